// Level 1 matrix-vector kernels: four rows per block, four partial sums per
// row (column c goes to partial c mod 4), ((P0 + P1) + (P2 + P3)) + bias.
#include <smmintrin.h>

#include <cstring>

#include "nnkernels/nn_matxvec.h"
#include "nnkernels/simd_sse41.h"

namespace nn_sse41 {
namespace {

// Four rows starting at row, cols columns each.
void Rows4(float* out, const float* row, const float* vec, const float* bias, int32_t cols) {
  // Widened so that 3 * st plus the column cannot overflow for wide matrices.
  const int64_t st = cols;
  // One accumulator per row; lane i gathers the columns c with c mod 4 = i.
  __m128 a0 = _mm_setzero_ps(), a1 = a0, a2 = a0, a3 = a0;
  int32_t c = 0;
  for (; c + 4 <= cols; c += 4) {
    const __m128 v = _mm_loadu_ps(vec + c);
    a0 = _mm_add_ps(a0, _mm_mul_ps(_mm_loadu_ps(row + c), v));
    a1 = _mm_add_ps(a1, _mm_mul_ps(_mm_loadu_ps(row + st + c), v));
    a2 = _mm_add_ps(a2, _mm_mul_ps(_mm_loadu_ps(row + 2 * st + c), v));
    a3 = _mm_add_ps(a3, _mm_mul_ps(_mm_loadu_ps(row + 3 * st + c), v));
  }
  // The last 1 to 3 columns: cols = 10 leaves columns 8 and 9, which join partials 0 and 1. Both
  // operands are loaded partially, so nothing past the row or the vector takes part.
  if (c < cols) {
    const int32_t n = cols - c;
    const __m128 v = LoadPart(vec + c, n);
    a0 = _mm_add_ps(a0, _mm_mul_ps(LoadPart(row + c, n), v));
    a1 = _mm_add_ps(a1, _mm_mul_ps(LoadPart(row + st + c, n), v));
    a2 = _mm_add_ps(a2, _mm_mul_ps(LoadPart(row + 2 * st + c, n), v));
    a3 = _mm_add_ps(a3, _mm_mul_ps(LoadPart(row + 3 * st + c, n), v));
  }
  // hadd twice: lane r = (P0 + P1) + (P2 + P3) of row r.
  const __m128 s = _mm_hadd_ps(_mm_hadd_ps(a0, a1), _mm_hadd_ps(a2, a3));
  // The four biases are loaded before the store, so out may be the same array as bias.
  _mm_storeu_ps(out, _mm_add_ps(s, _mm_loadu_ps(bias)));
}

// Uses the same chunks and order of additions as Rows4, so a leftover row rounds just as it would
// inside a block.
void Row1(float* out, const float* row, const float* vec, const float* bias, int32_t cols) {
  __m128 a = _mm_setzero_ps();
  int32_t c = 0;
  for (; c + 4 <= cols; c += 4)
    a = _mm_add_ps(a, _mm_mul_ps(_mm_loadu_ps(row + c), _mm_loadu_ps(vec + c)));
  if (c < cols) a = _mm_add_ps(a, _mm_mul_ps(LoadPart(row + c, cols - c), LoadPart(vec + c, cols - c)));
  // The first hadd puts P0 + P1 and P2 + P3 in lanes 0 and 1, and the second adds those into lane
  // 0. Its second operand only affects upper lanes, which are not stored.
  const __m128 s = _mm_hadd_ps(_mm_hadd_ps(a, a), a);
  _mm_store_ss(out, _mm_add_ss(s, _mm_load_ss(bias)));
}

}  // namespace

// With 7 rows, one block covers rows 0 to 3 and Row1 handles 4, 5 and 6.
void matXvec_core_f32(float* out, const float* mat, const float* vec, const float* bias,
                      int32_t cols, int32_t rows) {
  int32_t r = 0;
  for (; r + 4 <= rows; r += 4) Rows4(out + r, mat + static_cast<int64_t>(r) * cols, vec, bias + r, cols);
  for (; r < rows; ++r) Row1(out + r, mat + static_cast<int64_t>(r) * cols, vec, bias + r, cols);
}

void matXvec_core_8x16(float* out, const NNQuantTensor* mat, const NNQuantTensor* vec,
                       const float* bias, int32_t cols, int32_t rows) {
  const int8_t* m = static_cast<const int8_t*>(mat->data);
  const int16_t* v = static_cast<const int16_t*>(vec->data);
  const float scale = mat->scale * vec->scale;
  for (int32_t r = 0; r < rows; ++r) {
    const int8_t* row = m + static_cast<int64_t>(r) * cols;
    __m128i acc = _mm_setzero_si128();
    int32_t c = 0;
    for (; c + 8 <= cols; c += 8) {
      // Loads exactly 8 bytes, so the loop bound keeps the read inside the row.
      const __m128i mw = _mm_cvtepi8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + c)));
      const __m128i vw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + c));
      acc = _mm_add_epi32(acc, _mm_madd_epi16(mw, vw));  // lanes wrap
    }
    // Adds the swapped halves, then the swapped neighbours, so lane 0 ends with the sum of all
    // four lanes.
    acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, _MM_SHUFFLE(1, 0, 3, 2)));
    acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, _MM_SHUFFLE(2, 3, 0, 1)));
    uint32_t s = static_cast<uint32_t>(_mm_cvtsi128_si32(acc));
    // With cols = 21 the vector loop covers 16 columns and this adds the other 5, wrapping in the
    // same way.
    s = nn_sse2::DotWrap8x16(s, row, v, c, cols);
    // Multiply and add stay separate steps as in level 0, and the integer sum is the same, wrap
    // included.
    const float p = static_cast<float>(static_cast<int32_t>(s)) * scale;
    out[r] = p + bias[r];
  }
}

NN_MATXVEC_F32_ENTRIES
NN_MATXVEC_8X16_ENTRIES

}  // namespace nn_sse41
