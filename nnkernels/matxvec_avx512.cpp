// Level 3 float matrix-vector kernels: eight rows per block, sixteen partial
// sums per row fed by fused multiply-add, combined pairwise, then the bias.
// The int8 x int16 forms of this level are level 2's.
#include "nnkernels/simd_avx512.h"

#include "nnkernels/nn_matxvec.h"

namespace nn_avx512 {
namespace {

// Pairwise over eight lanes for rows a..d: ((P0+P1)+(P2+P3)) + ((P4+P5)+(P6+P7)).
__m128 Reduce4(__m256 a, __m256 b, __m256 c, __m256 d) {
  const __m256 s = _mm256_hadd_ps(_mm256_hadd_ps(a, b), _mm256_hadd_ps(c, d));
  return _mm_add_ps(_mm256_castps256_ps128(s), _mm256_extractf128_ps(s, 1));
}
// Sixteen lanes: (pairwise of P0..P7) + (pairwise of P8..P15).
__m128 Reduce4x16(__m512 a, __m512 b, __m512 c, __m512 d) {
  return _mm_add_ps(Reduce4(Lo256(a), Lo256(b), Lo256(c), Lo256(d)),
                    Reduce4(Hi256(a), Hi256(b), Hi256(c), Hi256(d)));
}

void Rows8(float* out, const float* row, const float* vec, const float* bias, int32_t cols) {
  const int64_t st = cols;
  __m512 a[8];
  for (auto& x : a) x = _mm512_setzero_ps();
  int32_t c = 0;
  for (; c + 16 <= cols; c += 16) {
    const __m512 v = _mm512_loadu_ps(vec + c);
    for (int k = 0; k < 8; ++k) a[k] = _mm512_fmadd_ps(_mm512_loadu_ps(row + k * st + c), v, a[k]);
  }
  if (c < cols) {
    const __mmask16 m = TailMask(cols - c);
    const __m512 v = _mm512_maskz_loadu_ps(m, vec + c);
    for (int k = 0; k < 8; ++k)
      a[k] = _mm512_fmadd_ps(_mm512_maskz_loadu_ps(m, row + k * st + c), v, a[k]);
  }
  _mm_storeu_ps(out, _mm_add_ps(Reduce4x16(a[0], a[1], a[2], a[3]), _mm_loadu_ps(bias)));
  _mm_storeu_ps(out + 4, _mm_add_ps(Reduce4x16(a[4], a[5], a[6], a[7]), _mm_loadu_ps(bias + 4)));
}

void Row1(float* out, const float* row, const float* vec, const float* bias, int32_t cols) {
  __m512 a = _mm512_setzero_ps();
  int32_t c = 0;
  for (; c + 16 <= cols; c += 16) a = _mm512_fmadd_ps(_mm512_loadu_ps(row + c), _mm512_loadu_ps(vec + c), a);
  if (c < cols) {
    const __mmask16 m = TailMask(cols - c);
    a = _mm512_fmadd_ps(_mm512_maskz_loadu_ps(m, row + c), _mm512_maskz_loadu_ps(m, vec + c), a);
  }
  _mm_store_ss(out, _mm_add_ss(Reduce4x16(a, a, a, a), _mm_load_ss(bias)));
}

}  // namespace

void matXvec_core_f32(float* out, const float* mat, const float* vec, const float* bias,
                      int32_t cols, int32_t rows) {
  int32_t r = 0;
  for (; r + 8 <= rows; r += 8) Rows8(out + r, mat + static_cast<int64_t>(r) * cols, vec, bias + r, cols);
  for (; r < rows; ++r) Row1(out + r, mat + static_cast<int64_t>(r) * cols, vec, bias + r, cols);
}

NN_MATXVEC_F32_ENTRIES

}  // namespace nn_avx512
