// Statistics and reductions, SSE2 set. Sums and dot products add in a fixed
// lane order (so they differ from the plain set in the last bits); the index
// searches keep only lane extremes and find the index by one strided walk.
#include <cfloat>
#include <cmath>

#include "foundation/map_sse2.h"
#include "foundation/prim_stats.h"

using namespace sse2map;

namespace {
inline float Lane(__m128 v, int k) {
  alignas(16) float l[4];
  _mm_store_ps(l, v);
  return l[k];
}
inline float SequentialLanes(__m128 v) {  // ((l0 + l1) + l2) + l3
  alignas(16) float l[4];
  _mm_store_ps(l, v);
  return ((l[0] + l[1]) + l[2]) + l[3];
}
inline float PairedLanes(__m128 v) {  // (l0 + l2) + (l1 + l3)
  alignas(16) float l[4];
  _mm_store_ps(l, v);
  return (l[0] + l[2]) + (l[1] + l[3]);
}
}  // namespace

PrimStatus PowerSpectr_cf32_SSE2(const float* src, float* dst, int len) {
  return Complex(
      src, dst, len,
      [](__m128 re, __m128 im) { return _mm_add_ps(_mm_mul_ps(re, re), _mm_mul_ps(im, im)); },
      PowerSpectr_cf32_CPP);
}

PrimStatus Magnitude_cf32_SSE2(const float* src, float* dst, int len) {
  return Complex(
      src, dst, len,
      [](__m128 re, __m128 im) {
        return _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(re, re), _mm_mul_ps(im, im)));
      },
      Magnitude_cf32_CPP);
}

PrimStatus PowerSpectrSplit_f32_SSE2(const float* srcRe, const float* srcIm, float* dst, int len) {
  return Binary(
      srcRe, srcIm, dst, len,
      [](__m128 re, __m128 im) { return _mm_add_ps(_mm_mul_ps(re, re), _mm_mul_ps(im, im)); },
      PowerSpectrSplit_f32_CPP);
}

namespace {
inline __m128 SquareV(__m128 v) { return _mm_mul_ps(v, v); }
inline __m128 PositiveSqrtV(__m128 v) {
  // Not greater than 0 (NaN included) gives +0.
  return _mm_and_ps(_mm_cmpgt_ps(v, _mm_setzero_ps()), _mm_sqrt_ps(v));
}
}  // namespace

PrimStatus Sqr_f32_SSE2(const float* src, float* dst, int len) {
  return Unary(src, dst, len, SquareV, Sqr_f32_CPP);
}
PrimStatus Sqr_f32_I_SSE2(float* buf, int len) {
  return UnaryInPlace(buf, len, SquareV, Sqr_f32_CPP);
}
PrimStatus Sqrt_f32_SSE2(const float* src, float* dst, int len) {
  return Unary(src, dst, len, PositiveSqrtV, Sqrt_f32_CPP);
}
PrimStatus Sqrt_f32_I_SSE2(float* buf, int len) {
  return UnaryInPlace(buf, len, PositiveSqrtV, Sqrt_f32_CPP);
}

// maxps(a, b) is a > b ? a : b and minps(a, b) is a < b ? a : b: the second
// operand wins on equality and NaN, exactly the plain rule. The in-place
// forms are the two-vector forms with the buffer as source 2 and destination.
PrimStatus MaxEvery_f32_I_SSE2(const float* src, float* buf, int len) {
  return MaxEvery_f32_SSE2(src, buf, buf, len);
}
PrimStatus MinEvery_f32_I_SSE2(const float* src, float* buf, int len) {
  return MinEvery_f32_SSE2(src, buf, buf, len);
}
PrimStatus MaxEvery_f32_SSE2(const float* src1, const float* src2, float* dst, int len) {
  return Binary(src1, src2, dst, len, [](__m128 a, __m128 b) { return _mm_max_ps(b, a); },
                MaxEvery_f32_CPP);
}
PrimStatus MinEvery_f32_SSE2(const float* src1, const float* src2, float* dst, int len) {
  return Binary(src1, src2, dst, len, [](__m128 a, __m128 b) { return _mm_min_ps(b, a); },
                MinEvery_f32_CPP);
}

PrimStatus CartToPolar_cf32_SSE2(const float* src, float* dstMag, float* dstPhase, int len) {
  if (!src || !dstMag || !dstPhase) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  Magnitude_cf32_SSE2(src, dstMag, len);
  for (int64_t i = 0; i < len; ++i) dstPhase[i] = std::atan2(src[2 * i + 1], src[2 * i]);
  return kPrimOk;
}

// ---- sums ---------------------------------------------------------------

namespace {
// Head to the plain sum, A and B over steps of 8 (one more step of 4 into A),
// ((t0 + t1) + t2) + t3 of A + B, plus the head, plus the plain tail sum.
template <bool kSquares>
float SumFrame(const float* src, int len) {
  auto plain = [](const float* p, int n) {
    float s = 0.f;
    if (n > 0) {
      if (kSquares)
        SumSqr_f32_CPP(p, n, &s);
      else
        Sum_f32_CPP(p, n, &s, 2);
    }
    return s;
  };
  auto term = [](__m128 v) { return kSquares ? _mm_mul_ps(v, v) : v; };
  const int head = HeadCount(src, len);
  const float h = plain(src, head);
  const float* p = src + head;
  const int rest = len - head;
  __m128 a = _mm_setzero_ps(), b = _mm_setzero_ps();
  int i = 0;
  for (; i + 8 <= rest; i += 8) {
    a = _mm_add_ps(a, term(_mm_load_ps(p + i)));
    b = _mm_add_ps(b, term(_mm_load_ps(p + i + 4)));
  }
  if (i + 4 <= rest) {
    a = _mm_add_ps(a, term(_mm_load_ps(p + i)));
    i += 4;
  }
  float s = SequentialLanes(_mm_add_ps(a, b));
  s = s + h;
  return s + plain(p + i, rest - i);
}
}  // namespace

PrimStatus Sum_f32_SSE2(const float* src, int len, float* pSum, int /*hint*/) {
  if (!src || !pSum) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  *pSum = SumFrame<false>(src, len);
  return kPrimOk;
}

PrimStatus SumSqr_f32_SSE2(const float* src, int len, float* pResult) {
  if (!src || !pResult) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  *pResult = SumFrame<true>(src, len);
  return kPrimOk;
}

namespace {
// One accumulator per source over steps of 4, reduced in lane order, then
// the last len mod 4 elements one at a time.
template <int kN>
void MultiSum(const float* const* srcs, int len, float* pSums) {
  const int body = len & ~3;
  for (int s = 0; s < kN; ++s) {
    __m128 acc = _mm_setzero_ps();
    for (int i = 0; i < body; i += 4) acc = _mm_add_ps(acc, _mm_loadu_ps(srcs[s] + i));
    float v = SequentialLanes(acc);
    for (int i = body; i < len; ++i) v += srcs[s][i];
    pSums[s] = v;
  }
}
}  // namespace

PrimStatus Sum2_f32_SSE2(const float* src1, const float* src2, int len, float* pSums) {
  if (!src1 || !src2 || !pSums) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  const float* srcs[2] = {src1, src2};
  MultiSum<2>(srcs, len, pSums);
  return kPrimOk;
}

PrimStatus Sum3_f32_SSE2(const float* src1, const float* src2, const float* src3, int len,
                         float* pSums) {
  if (!src1 || !src2 || !src3 || !pSums) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  const float* srcs[3] = {src1, src2, src3};
  MultiSum<3>(srcs, len, pSums);
  return kPrimOk;
}

// ---- dot products -------------------------------------------------------

PrimStatus DotProd_f32_SSE2(const float* src1, const float* src2, int len, float* pDp) {
  if (!src1 || !src2 || !pDp) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  if (len < 8) return DotProd_f32_CPP(src1, src2, len, pDp);
  float h = 0.f;
  int head = 0;
  if ((reinterpret_cast<uintptr_t>(src1) & 15u) != 0) {
    head = HeadCount(src2, len);
    if (head > 0) DotProd_f32_CPP(src1, src2, head, &h);
  }
  const float* a = src1 + head;
  const float* b = src2 + head;
  const int rest = len - head;
  __m128 acc = _mm_setzero_ps();
  int i = 0;
  for (; i + 8 <= rest; i += 8) {
    acc = _mm_add_ps(acc, _mm_mul_ps(_mm_loadu_ps(a + i), _mm_loadu_ps(b + i)));
    acc = _mm_add_ps(acc, _mm_mul_ps(_mm_loadu_ps(a + i + 4), _mm_loadu_ps(b + i + 4)));
  }
  if (i + 4 <= rest) {
    acc = _mm_add_ps(acc, _mm_mul_ps(_mm_loadu_ps(a + i), _mm_loadu_ps(b + i)));
    i += 4;
  }
  for (; i < rest; ++i) h += a[i] * b[i];
  *pDp = PairedLanes(acc) + h;
  return kPrimOk;
}

namespace {
// Partial sums per element index mod 4 for each part, combined as
// (S0 + S2) + (S1 + S3); an odd length's last element is added at the end.
template <bool kConj>
PrimStatus ComplexDotSSE2(const float* a, const float* b, int len, float* pDp) {
  if (!a || !b || !pDp) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  if (len < 8) return kConj ? DotProdConj_cf32_CPP(a, b, len, pDp) : DotProd_cf32_CPP(a, b, len, pDp);
  auto terms = [](__m128 ar, __m128 ai, __m128 br, __m128 bi, __m128* re, __m128* im) {
    if (kConj) {
      *re = _mm_add_ps(_mm_mul_ps(ar, br), _mm_mul_ps(ai, bi));
      *im = _mm_sub_ps(_mm_mul_ps(ai, br), _mm_mul_ps(ar, bi));
    } else {
      *re = _mm_sub_ps(_mm_mul_ps(ar, br), _mm_mul_ps(ai, bi));
      *im = _mm_add_ps(_mm_mul_ps(ar, bi), _mm_mul_ps(ai, br));
    }
  };
  __m128 sre = _mm_setzero_ps(), sim = _mm_setzero_ps();
  const int64_t body = len & ~3;  // 64-bit: 2 * body may pass 2^31
  for (int64_t i = 0; i < body; i += 4) {
    __m128 ar, ai, br, bi, re, im;
    LoadComplex4(a + 2 * i, &ar, &ai);
    LoadComplex4(b + 2 * i, &br, &bi);
    terms(ar, ai, br, bi, &re, &im);
    sre = _mm_add_ps(sre, re);
    sim = _mm_add_ps(sim, im);
  }
  if (len & 2) {
    // Two more elements into lanes 0 and 1; adding +0 leaves lanes 2 and 3.
    const __m128 va = _mm_loadu_ps(a + 2 * body), vb = _mm_loadu_ps(b + 2 * body);
    const __m128 z = _mm_setzero_ps();
    const __m128 ar = _mm_shuffle_ps(va, z, _MM_SHUFFLE(0, 0, 2, 0));
    const __m128 ai = _mm_shuffle_ps(va, z, _MM_SHUFFLE(0, 0, 3, 1));
    const __m128 br = _mm_shuffle_ps(vb, z, _MM_SHUFFLE(0, 0, 2, 0));
    const __m128 bi = _mm_shuffle_ps(vb, z, _MM_SHUFFLE(0, 0, 3, 1));
    __m128 re, im;
    terms(ar, ai, br, bi, &re, &im);
    sre = _mm_add_ps(sre, re);
    sim = _mm_add_ps(sim, im);
  }
  float re = PairedLanes(sre), im = PairedLanes(sim);
  if (len & 1) {
    float last[2];
    if (kConj)
      DotProdConj_cf32_CPP(a + 2 * int64_t(len - 1), b + 2 * int64_t(len - 1), 1, last);
    else
      DotProd_cf32_CPP(a + 2 * int64_t(len - 1), b + 2 * int64_t(len - 1), 1, last);
    re += last[0];
    im += last[1];
  }
  pDp[0] = re;
  pDp[1] = im;
  return kPrimOk;
}
}  // namespace

PrimStatus DotProd_cf32_SSE2(const float* src1, const float* src2, int len, float* pDp) {
  return ComplexDotSSE2<false>(src1, src2, len, pDp);
}
PrimStatus DotProdConj_cf32_SSE2(const float* src1, const float* src2, int len, float* pDp) {
  return ComplexDotSSE2<true>(src1, src2, len, pDp);
}

// ---- extremes -----------------------------------------------------------

namespace {
enum class Ext { kMax, kMin, kMaxAbs };

// Head and tail by the plain operation, two accumulators over the aligned
// body from a fixed start value, all combined with the strict rule.
template <Ext kE>
float ExtremeFrame(const float* src, int len) {
  const float start = kE == Ext::kMax ? -FLT_MAX : kE == Ext::kMin ? FLT_MAX : 0.f;
  auto plain = [](const float* p, int n) {
    float v = 0.f;
    if (kE == Ext::kMax) Max_f32_CPP(p, n, &v);
    if (kE == Ext::kMin) Min_f32_CPP(p, n, &v);
    if (kE == Ext::kMaxAbs) MaxAbs_f32_CPP(p, n, &v);
    return v;
  };
  // (x, acc): an element that is NaN never displaces the accumulator.
  auto step = [](__m128 acc, __m128 x) {
    if (kE == Ext::kMin) return _mm_min_ps(x, acc);
    if (kE == Ext::kMaxAbs) x = Abs(x);
    return _mm_max_ps(x, acc);
  };
  auto better = [](float cand, float cur) { return kE == Ext::kMin ? cand < cur : cand > cur; };
  const int head = HeadCount(src, len);
  const float* p = src + head;
  const int rest = len - head;
  __m128 a = _mm_set1_ps(start), b = a;
  int i = 0;
  for (; i + 8 <= rest; i += 8) {
    a = step(a, _mm_load_ps(p + i));
    b = step(b, _mm_load_ps(p + i + 4));
  }
  if (i + 4 <= rest) {
    a = step(a, _mm_load_ps(p + i));
    i += 4;
  }
  a = kE == Ext::kMin ? _mm_min_ps(b, a) : _mm_max_ps(b, a);
  float v = Lane(a, 0);
  for (int k = 1; k < 4; ++k)
    if (better(Lane(a, k), v)) v = Lane(a, k);
  if (head > 0) {
    const float hv = plain(src, head);
    if (better(hv, v)) v = hv;
  }
  if (i < rest) {
    const float tv = plain(p + i, rest - i);
    if (better(tv, v)) v = tv;
  }
  return v;
}

template <Ext kE>
PrimStatus ExtremeSSE2(const float* src, int len, float* pVal) {
  if (!src || !pVal) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  *pVal = ExtremeFrame<kE>(src, len);
  return kPrimOk;
}

// Eight lanes hold the extremes of the positions congruent to their number
// mod 8 over the first len rounded down to 4; the index is then found by
// walking the winning lane; the tail replaces only on a strict comparison.
template <bool kMax>
PrimStatus ExtremeIndexSSE2(const float* src, int len, float* pVal, int* pIndex) {
  if (!src || !pVal || !pIndex) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  if (len < 8)
    return kMax ? MaxIndx_f32_CPP(src, len, pVal, pIndex) : MinIndx_f32_CPP(src, len, pVal, pIndex);
  auto keep = [](__m128 acc, __m128 x) { return kMax ? _mm_max_ps(x, acc) : _mm_min_ps(x, acc); };
  auto better = [](float cand, float cur) { return kMax ? cand > cur : cand < cur; };
  __m128 lo = _mm_loadu_ps(src), hi = _mm_loadu_ps(src + 4);
  int i = 8;
  for (; i + 8 <= len; i += 8) {
    lo = keep(lo, _mm_loadu_ps(src + i));
    hi = keep(hi, _mm_loadu_ps(src + i + 4));
  }
  if (i + 4 <= len) {
    lo = keep(lo, _mm_loadu_ps(src + i));
    i += 4;
  }
  const int covered = i;
  alignas(16) float lanes[8];
  _mm_store_ps(lanes, lo);
  _mm_store_ps(lanes + 4, hi);
  float v = lanes[0];
  int lane = 0;
  for (int k = 1; k < 8; ++k) {
    if (better(lanes[k], v)) {
      v = lanes[k];
      lane = k;
    }
  }
  int at = lane;
  while (at + 8 < covered && better(v, src[at])) at += 8;
  for (; i < len; ++i) {
    if (better(src[i], v)) {
      v = src[i];
      at = i;
    }
  }
  *pVal = v;
  *pIndex = at;
  return kPrimOk;
}
}  // namespace

PrimStatus Max_f32_SSE2(const float* src, int len, float* pMax) {
  return ExtremeSSE2<Ext::kMax>(src, len, pMax);
}
PrimStatus Min_f32_SSE2(const float* src, int len, float* pMin) {
  return ExtremeSSE2<Ext::kMin>(src, len, pMin);
}
PrimStatus MaxAbs_f32_SSE2(const float* src, int len, float* pMax) {
  return ExtremeSSE2<Ext::kMaxAbs>(src, len, pMax);
}
PrimStatus MaxIndx_f32_SSE2(const float* src, int len, float* pMax, int* pIndex) {
  return ExtremeIndexSSE2<true>(src, len, pMax, pIndex);
}
PrimStatus MinIndx_f32_SSE2(const float* src, int len, float* pMin, int* pIndex) {
  return ExtremeIndexSSE2<false>(src, len, pMin, pIndex);
}

PrimStatus MaxMin_f32_SSE2(const float* src, int len, float* pMax, float* pMin) {
  if (!src || !pMax || !pMin) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  __m128 mx0 = _mm_set1_ps(src[0]), mx1 = mx0, mn0 = mx0, mn1 = mx0;
  int i = 0;
  for (; i + 8 <= len; i += 8) {
    const __m128 x0 = _mm_loadu_ps(src + i), x1 = _mm_loadu_ps(src + i + 4);
    mx0 = _mm_max_ps(x0, mx0);
    mx1 = _mm_max_ps(x1, mx1);
    mn0 = _mm_min_ps(x0, mn0);
    mn1 = _mm_min_ps(x1, mn1);
  }
  if (i + 4 <= len) {
    const __m128 x0 = _mm_loadu_ps(src + i);
    mx0 = _mm_max_ps(x0, mx0);
    mn0 = _mm_min_ps(x0, mn0);
    i += 4;
  }
  mx0 = _mm_max_ps(mx1, mx0);
  mn0 = _mm_min_ps(mn1, mn0);
  float mx = Lane(mx0, 0), mn = Lane(mn0, 0);
  for (int k = 1; k < 4; ++k) {
    if (Lane(mx0, k) > mx) mx = Lane(mx0, k);
    if (Lane(mn0, k) < mn) mn = Lane(mn0, k);
  }
  for (; i < len; ++i) {
    const float x = src[i];
    if (!(mx > x)) mx = x;
    if (!(x > mn)) mn = x;
  }
  *pMax = mx;
  *pMin = mn;
  return kPrimOk;
}
