// Level 2 matrix-vector kernels: eight rows per block, eight partial sums per
// row fed by fused multiply-add, halves ((P0+P1)+(P2+P3)) and ((P4+P5)+(P6+P7))
// added, then the bias.
#include <immintrin.h>

#include "nnkernels/nn_matxvec.h"
#include "nnkernels/simd_avx2.h"

namespace nn_avx2 {
namespace {

// Per row (lanes of the result): ((P0+P1)+(P2+P3)) + ((P4+P5)+(P6+P7)) of rows a..d.
__m128 Reduce4(__m256 a, __m256 b, __m256 c, __m256 d) {
  // hadd works within each 128-bit half, so the low half of s holds P0 to P3 summed for rows a, b,
  // c, d and the high half holds P4 to P7 in the same row order.
  const __m256 s = _mm256_hadd_ps(_mm256_hadd_ps(a, b), _mm256_hadd_ps(c, d));
  return _mm_add_ps(_mm256_castps256_ps128(s), _mm256_extractf128_ps(s, 1));
}

// Computes eight outputs in one pass over vec, so each chunk of vec is loaded once for all eight
// rows.
void Rows8(float* out, const float* row, const float* vec, const float* bias, int32_t cols) {
  const int64_t st = cols;
  __m256 a[8];
  for (auto& x : a) x = _mm256_setzero_ps();
  int32_t c = 0;
  for (; c + 8 <= cols; c += 8) {
    const __m256 v = _mm256_loadu_ps(vec + c);
    for (int k = 0; k < 8; ++k) a[k] = _mm256_fmadd_ps(_mm256_loadu_ps(row + k * st + c), v, a[k]);
  }
  // The last 1 to 7 columns: cols = 19 leaves 3 after two full chunks. Masked-off lanes are not
  // read and load as 0, so their partial sums keep their value.
  if (c < cols) {
    const __m256i m = TailMask(cols - c);
    const __m256 v = _mm256_maskload_ps(vec + c, m);
    for (int k = 0; k < 8; ++k)
      a[k] = _mm256_fmadd_ps(_mm256_maskload_ps(row + k * st + c, m), v, a[k]);
  }
  _mm_storeu_ps(out, _mm_add_ps(Reduce4(a[0], a[1], a[2], a[3]), _mm_loadu_ps(bias)));
  _mm_storeu_ps(out + 4, _mm_add_ps(Reduce4(a[4], a[5], a[6], a[7]), _mm_loadu_ps(bias + 4)));
}

// Follows the same chunks, reduction and bias step as Rows8, so a row's result does not depend on
// whether it falls in a block.
void Row1(float* out, const float* row, const float* vec, const float* bias, int32_t cols) {
  __m256 a = _mm256_setzero_ps();
  int32_t c = 0;
  for (; c + 8 <= cols; c += 8) a = _mm256_fmadd_ps(_mm256_loadu_ps(row + c), _mm256_loadu_ps(vec + c), a);
  if (c < cols) {
    const __m256i m = TailMask(cols - c);
    a = _mm256_fmadd_ps(_mm256_maskload_ps(row + c, m), _mm256_maskload_ps(vec + c, m), a);
  }
  // Only lane 0 is stored; the repeated arguments merely fill the others.
  _mm_store_ss(out, _mm_add_ss(Reduce4(a, a, a, a), _mm_load_ss(bias)));
}

}  // namespace

// With 11 rows, Rows8 takes rows 0 to 7 and Row1 takes 8, 9 and 10. The row offset is widened
// because r * cols can exceed 32 bits.
void matXvec_core_f32(float* out, const float* mat, const float* vec, const float* bias,
                      int32_t cols, int32_t rows) {
  int32_t r = 0;
  for (; r + 8 <= rows; r += 8) Rows8(out + r, mat + static_cast<int64_t>(r) * cols, vec, bias + r, cols);
  for (; r < rows; ++r) Row1(out + r, mat + static_cast<int64_t>(r) * cols, vec, bias + r, cols);
}

void matXvec_core_8x16(float* out, const NNQuantTensor* mat, const NNQuantTensor* vec,
                       const float* bias, int32_t cols, int32_t rows) {
  const int8_t* m = static_cast<const int8_t*>(mat->data);
  const int16_t* v = static_cast<const int16_t*>(vec->data);
  const float scale = mat->scale * vec->scale;
  for (int32_t r = 0; r < rows; ++r) {
    const int8_t* row = m + static_cast<int64_t>(r) * cols;
    __m256i acc = _mm256_setzero_si256();
    int32_t c = 0;
    for (; c + 16 <= cols; c += 16) {
      const __m256i mw = _mm256_cvtepi8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + c)));
      const __m256i vw = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + c));
      // A product is at most 128 * 32768 = 4194304 in size, so a madd pair fits in 32 bits and
      // only the accumulation can wrap.
      acc = _mm256_add_epi32(acc, _mm256_madd_epi16(mw, vw));  // lanes wrap
    }
    // Folds eight lanes to four, then adds the swapped halves, then the swapped neighbours,
    // leaving the total in lane 0.
    __m128i h = _mm_add_epi32(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
    h = _mm_add_epi32(h, _mm_shuffle_epi32(h, _MM_SHUFFLE(1, 0, 3, 2)));
    h = _mm_add_epi32(h, _mm_shuffle_epi32(h, _MM_SHUFFLE(2, 3, 0, 1)));
    uint32_t s = static_cast<uint32_t>(_mm_cvtsi128_si32(h));
    // Adds the columns left after the last 16. Addition modulo 2^32 is independent of order, so
    // the integer sum equals level 0's.
    s = nn_sse2::DotWrap8x16(s, row, v, c, cols);
    // The fused step rounds once, where level 0 rounds the scaled product before adding the bias.
    out[r] = _mm_cvtss_f32(_mm_fmadd_ss(_mm_set_ss(static_cast<float>(static_cast<int32_t>(s))),
                                        _mm_set_ss(scale), _mm_set_ss(bias[r])));
  }
}

NN_MATXVEC_F32_ENTRIES
NN_MATXVEC_8X16_ENTRIES

}  // namespace nn_avx2
