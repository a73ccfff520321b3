// Level 1 convolutions: four output columns (channels first) or four output
// channels (channels last) per pass with four-lane accumulators, reduced by
// two horizontal adds, then the bias. The last partial chunk of a row comes
// through zero-filling partial loads of both operands, so it adds exactly 0 beyond
// the row and reads nothing past it.
#include <smmintrin.h>

#include "nnkernels/conv_common.h"

namespace nn_sse41 {
namespace {

using Vec = __m128;
constexpr int64_t kLanes = 4;
constexpr int kPositionsCL = 2;
inline Vec VZero() { return _mm_setzero_ps(); }
inline Vec VLoad(const float* p) { return _mm_loadu_ps(p); }
#include "nnkernels/part4.inc"
inline Vec VLoadPart(const float* p, int32_t n) { return Load4Part(p, n); }
inline Vec VTailMask(int32_t n) {
  return _mm_castsi128_ps(_mm_cmpgt_epi32(_mm_set1_epi32(n), _mm_setr_epi32(0, 1, 2, 3)));
}
inline Vec VAnd(Vec a, Vec b) { return _mm_and_ps(a, b); }
inline Vec VMulAdd(Vec a, Vec b, Vec acc) { return _mm_add_ps(acc, _mm_mul_ps(a, b)); }

// Lane k of the result: (a_k0 + a_k1) + (a_k2 + a_k3).
__m128 Reduce4(__m128 a0, __m128 a1, __m128 a2, __m128 a3) {
  return _mm_hadd_ps(_mm_hadd_ps(a0, a1), _mm_hadd_ps(a2, a3));
}

// Wrapping int16 x int8 sums of N rows, eight pairs per step: lane k holds row
// k's sum of the first *done pairs.
template <int N>
__m128i LaneSums8x16(const int16_t* x, int64_t xs, const int8_t* w, int64_t ws, int64_t n,
                     int64_t* done) {
  __m128i a[4] = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};
  int64_t i = 0;
  for (; i + 8 <= n; i += 8)
    for (int k = 0; k < N; ++k) {
      const __m128i wv = _mm_cvtepi8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(w + k * ws + i)));
      const __m128i xv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + k * xs + i));
      a[k] = _mm_add_epi32(a[k], _mm_madd_epi16(wv, xv));  // lanes wrap
    }
  // lane k: the sum of a[k]'s lanes
  const __m128i h = _mm_hadd_epi32(_mm_hadd_epi32(a[0], a[1]), _mm_hadd_epi32(a[2], a[3]));
  *done = i;
  return h;
}

// Four lanes already hold a short kernel row: no packing of rows.
template <int N>
bool ShortRowsCF(Vec*, const nn_sse2::ConvStdJob&, const float*, const float*) {
  return false;
}

}  // namespace

#include "nnkernels/conv_lanes.inc"

int32_t xa_nn_conv1d_std_getsize(int32_t in_w, int32_t in_h, int32_t in_c, int32_t pad,
                                 int32_t precision) {
  return nn_sse2::Conv1dGetSize(false, in_w, in_h, in_c, pad, precision);
}

namespace {
const nn_sse2::ConvLevelOps ops = {4,    &ConvStdBodyCF, &ConvStdBodyCL,    &nn_sse2::Conv1dBodyPrim,
                                   true, &Dots8x16,      &matXvec_core_f32, &matXvec_core_8x16};
}  // namespace

NN_CONV_ENTRIES

}  // namespace nn_sse41
