// Level 2 convolutions (level 3 runs these too): as level 1 with eight-lane
// fused multiply-add accumulators, each reduced by horizontal adds and an add
// of its two halves. A last partial chunk is loaded masked in both operands,
// so the lanes beyond the row are exactly 0 and nothing past it is read.
#include <immintrin.h>

#include "nnkernels/conv_common.h"
#include "nnkernels/simd_avx2.h"

namespace nn_avx2 {
namespace {

using Vec = __m256;
constexpr int64_t kLanes = 8;
inline Vec VZero() { return _mm256_setzero_ps(); }
inline Vec VLoad(const float* p) { return _mm256_loadu_ps(p); }
inline Vec VLoadPart(const float* p, int32_t n) { return _mm256_maskload_ps(p, TailMask(n)); }
inline Vec VMulAdd(Vec a, Vec b, Vec acc) { return _mm256_fmadd_ps(a, b, acc); }

// Lane k: ((a_k0 + a_k1) + (a_k2 + a_k3)) + ((a_k4 + a_k5) + (a_k6 + a_k7)).
__m128 Reduce4(__m256 a, __m256 b, __m256 c, __m256 d) {
  const __m256 s = _mm256_hadd_ps(_mm256_hadd_ps(a, b), _mm256_hadd_ps(c, d));
  return _mm_add_ps(_mm256_castps256_ps128(s), _mm256_extractf128_ps(s, 1));
}

// Wrapping int16 x int8 sums of N rows, sixteen pairs per step: lane k holds
// row k's sum of the first *done pairs.
template <int N>
__m128i LaneSums8x16(const int16_t* x, int64_t xs, const int8_t* w, int64_t ws, int64_t n,
                     int64_t* done) {
  __m256i a[4] = {_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256(),
                  _mm256_setzero_si256()};
  int64_t i = 0;
  for (; i + 16 <= n; i += 16)
    for (int k = 0; k < N; ++k) {
      const __m256i wv =
          _mm256_cvtepi8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(w + k * ws + i)));
      const __m256i xv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + k * xs + i));
      a[k] = _mm256_add_epi32(a[k], _mm256_madd_epi16(wv, xv));  // lanes wrap
    }
  // lane k of each half: a[k]'s lanes of that half, summed; then the halves
  const __m256i h = _mm256_hadd_epi32(_mm256_hadd_epi32(a[0], a[1]), _mm256_hadd_epi32(a[2], a[3]));
  const __m128i q = _mm_add_epi32(_mm256_castsi256_si128(h), _mm256_extracti128_si256(h, 1));
  *done = i;
  return q;
}

}  // namespace

#include "nnkernels/conv_lanes.inc"

namespace {

// The 1-D row product: one accumulator over chunks of eight.
float RowDot(const float* a, const float* b, int32_t n) {
  Vec acc = VZero();
  RowInto<1>(&acc, a, 0, b, n);
  return _mm_cvtss_f32(Reduce4(acc, acc, acc, acc));
}

const nn_sse2::ConvLevelOps ops = {8,    &ConvStdBodyCF, &ConvStdBodyCL,    &RowDot,
                                   true, &Dots8x16,      &matXvec_core_f32, &matXvec_core_8x16};
}  // namespace

NN_CONV_ENTRIES

}  // namespace nn_avx2
