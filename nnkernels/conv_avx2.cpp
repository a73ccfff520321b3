// Level 2 convolutions (level 3 runs these too): as level 1 with eight-lane
// fused multiply-add accumulators, each reduced by horizontal adds and an add
// of its two halves. A last partial chunk is loaded zero-filled in both
// operands, so the lanes beyond the row are exactly 0 and nothing past it is
// read; no masked loads, which are slow on some processors. Channels-first
// kernel rows of up to four weights go two to a chunk.
#include <immintrin.h>

#include "nnkernels/conv_common.h"
#include "nnkernels/simd_avx2.h"

namespace nn_avx2 {
namespace {

using Vec = __m256;
constexpr int64_t kLanes = 8;
constexpr int kPositionsCL = 1;
inline Vec VZero() { return _mm256_setzero_ps(); }
inline Vec VLoad(const float* p) { return _mm256_loadu_ps(p); }
#include "nnkernels/part4.inc"
// Lanes n.. are 0 (0 < n < 8), put together from four-lane pieces.
inline Vec VLoadPart(const float* p, int32_t n) {
  return n <= 4 ? _mm256_set_m128(_mm_setzero_ps(), Load4Part(p, n))
                : _mm256_set_m128(Load4Part(p + 4, n - 4), _mm_loadu_ps(p));
}
inline Vec VTailMask(int32_t n) { return n ? _mm256_castsi256_ps(TailMask(n)) : VZero(); }
inline Vec VAnd(Vec a, Vec b) { return _mm256_and_ps(a, b); }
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

// Kernel rows of at most four weights, two rows to a chunk: lanes 0-3 hold
// row q, lanes 4-7 row q + 1 (rows counted channel outer, kernel row inner),
// the lanes beyond k_w 0 in both operands. kWhole: every input run can be
// read as four whole floats inside the image and masked afterwards.
template <int N, bool kWhole>
void ShortPairs(Vec* acc, const nn_sse2::ConvStdJob& j, const float* px, const float* ko) {
  const int32_t kw = static_cast<int32_t>(j.k_w);
  const __m128 half = _mm256_castps256_ps128(_mm256_castsi256_ps(TailMask(kw)));
  const Vec mask = _mm256_set_m128(half, half);
  auto runs = [&](const float* a, const float* b) {
    return kWhole ? _mm256_and_ps(_mm256_set_m128(_mm_loadu_ps(b), _mm_loadu_ps(a)), mask)
                  : _mm256_set_m128(Load4Part(b, kw), Load4Part(a, kw));
  };
  const int64_t rows = j.img_c * j.k_h, skip = (j.img_h - j.k_h) * j.img_w;
  const float* rp = px;  // input run of row q
  int64_t r = 0;
  auto next = [&] {
    const float* at = rp;
    rp += j.img_w;
    if (++r == j.k_h) r = 0, rp += skip;
    return at;
  };
  int64_t q = 0;
  for (; q + 2 <= rows; q += 2, ko += 2 * kw) {
    const float* a = next();
    const float* b = next();
    const Vec wv = _mm256_set_m128(Load4Part(ko + kw, kw), Load4Part(ko, kw));
    for (int k = 0; k < N; ++k)
      acc[k] = VMulAdd(runs(a + k * j.stride_w, b + k * j.stride_w), wv, acc[k]);
  }
  if (q < rows) {
    const Vec wv = _mm256_set_m128(_mm_setzero_ps(), Load4Part(ko, kw));
    for (int k = 0; k < N; ++k) {
      const __m128 x = kWhole ? _mm_and_ps(_mm_loadu_ps(rp + k * j.stride_w), half)
                              : Load4Part(rp + k * j.stride_w, kw);
      acc[k] = VMulAdd(_mm256_set_m128(_mm_setzero_ps(), x), wv, acc[k]);
    }
  }
}

// One short row per eight-lane chunk would leave most lanes idle.
template <int N>
bool ShortRowsCF(Vec* acc, const nn_sse2::ConvStdJob& j, const float* px, const float* ko) {
  if (j.k_w > 4) return false;
  const int64_t last = (px - j.img) + ((j.img_c - 1) * j.img_h + j.k_h - 1) * j.img_w +
                       (N - 1) * j.stride_w;
  if (last + 4 <= j.img_c * j.img_h * j.img_w)
    ShortPairs<N, true>(acc, j, px, ko);
  else
    ShortPairs<N, false>(acc, j, px, ko);
  return true;
}

}  // namespace

#include "nnkernels/conv_lanes.inc"

namespace {

// Lane k: acc[k] reduced as ((a0 + a1) + (a2 + a3)) + ((a4 + a5) + (a6 + a7)),
// for the four accumulators from acc.
inline __m128 Reduce4Of(const Vec* a) { return Reduce4(a[0], a[1], a[2], a[3]); }

// The running sums of eight 1-D output positions p[0..7] over every row, as
// two halves of four: each row product in its own accumulator (chunks of
// eight, the last one zeroed beyond k_w in both operands), the eight reduced
// together. Plain: the tail chunks may be read in full and masked, as they end
// inside the image.
template <bool Plain>
void Conv1dSums(const nn_sse2::Conv1dJob& j, const float* ko, const float* const* p, __m128* s) {
  const int64_t full = j.k_w & ~int64_t(7);
  const int32_t tail = static_cast<int32_t>(j.k_w - full);
  const Vec m = VTailMask(tail);
  s[0] = s[1] = _mm_setzero_ps();
  for (int64_t q = 0; q < j.rows; ++q) {
    const float* w = ko + q * j.k_w;
    const int64_t at = q * j.rw;
    Vec acc[8];
    for (auto& a : acc) a = VZero();
    for (int64_t i = 0; i < full; i += 8) {
      const Vec wv = VLoad(w + i);
      for (int k = 0; k < 8; ++k) acc[k] = VMulAdd(VLoad(p[k] + at + i), wv, acc[k]);
    }
    if (tail) {
      const Vec wv = VLoadPart(w + full, tail);
      for (int k = 0; k < 8; ++k) {
        const float* x = p[k] + at + full;
        acc[k] = VMulAdd(Plain ? VAnd(VLoad(x), m) : VLoadPart(x, tail), wv, acc[k]);
      }
    }
    s[0] = _mm_add_ps(s[0], Reduce4Of(acc));
    s[1] = _mm_add_ps(s[1], Reduce4Of(acc + 4));
  }
}

// Eight output positions of a channel per pass; a short last pass repeats its
// last position in the spare lanes and stores only its own.
void Conv1dBody(const nn_sse2::Conv1dJob& j) {
  const float* end = j.img + j.rows * j.rw;
  const int64_t chunks = (j.k_w + 7) & ~int64_t(7);
  for (int64_t o = 0; o < j.out_c; ++o) {
    const float* ko = j.kernel + o * j.rows * j.k_w;
    for (int64_t x = 0; x < j.out_w; x += 8) {
      const int64_t n = j.out_w - x < 8 ? j.out_w - x : 8;
      const float* p[8];
      for (int64_t k = 0; k < 8; ++k) p[k] = j.img + (x + (k < n ? k : n - 1)) * j.stride;
      __m128 s[2];
      if (p[7] + (j.rows - 1) * j.rw + chunks <= end)
        Conv1dSums<true>(j, ko, p, s);
      else
        Conv1dSums<false>(j, ko, p, s);
      float* op = j.out + o * j.out_w + x;
      const float* bp = j.bias + o * j.out_w + x;
      const __m256 sums = _mm256_set_m128(s[1], s[0]);
      if (n == 8) {
        _mm256_storeu_ps(op, _mm256_add_ps(sums, VLoad(bp)));
      } else {
        const __m256i m = TailMask(static_cast<int32_t>(n));
        _mm256_maskstore_ps(op, m, _mm256_add_ps(sums, _mm256_maskload_ps(bp, m)));
      }
    }
  }
}

const nn_sse2::ConvLevelOps ops = {8,    &ConvStdBodyCF, &ConvStdBodyCL,    &Conv1dBody,
                                   true, &Dots8x16,      &matXvec_core_f32, &matXvec_core_8x16};
}  // namespace

NN_CONV_ENTRIES

}  // namespace nn_avx2
