// Statistics and reductions, plain set. Sums add in index order into single
// precision accumulators; extremes replace only on a strict comparison.
#include <cmath>

#include "foundation/prim_stats.h"

namespace {
// On equality or when either value is NaN the comparison fails and b is returned. Argument order
// therefore matters: MaxRule(NaN, 1) is 1, but MaxRule(1, NaN) is NaN.
inline float MaxRule(float a, float b) { return a > b ? a : b; }
inline float MinRule(float a, float b) { return a < b ? a : b; }
// Negative values, -0 and NaN fail the test and give +0, so the result is never NaN.
inline float PositiveSqrt(float x) { return x > 0.f ? std::sqrt(x) : 0.f; }
}  // namespace

PrimStatus PowerSpectr_cf32_CPP(const float* src, float* dst, int len) {
  if (!src || !dst) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  // The index is 64-bit because 2 * i can pass the int range for a valid len.
  for (int64_t i = 0; i < len; ++i) {
    // Both parts are read before dst[i] is written, and i never passes 2 * i, so dst may start at
    // the same address as src.
    const float re = src[2 * i], im = src[2 * i + 1];
    dst[i] = re * re + im * im;
  }
  return kPrimOk;
}

PrimStatus PowerSpectrSplit_f32_CPP(const float* srcRe, const float* srcIm, float* dst, int len) {
  if (!srcRe || !srcIm || !dst) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  for (int i = 0; i < len; ++i) dst[i] = srcRe[i] * srcRe[i] + srcIm[i] * srcIm[i];
  return kPrimOk;
}

PrimStatus Magnitude_cf32_CPP(const float* src, float* dst, int len) {
  if (!src || !dst) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  for (int64_t i = 0; i < len; ++i) {
    const float re = src[2 * i], im = src[2 * i + 1];
    // The squares are formed first, so large parts overflow before the root: 1e20 squared exceeds
    // the float range and gives infinity.
    dst[i] = std::sqrt(re * re + im * im);
  }
  return kPrimOk;
}

// The hint has no effect on the result here.
PrimStatus Sum_f32_CPP(const float* src, int len, float* pSum, int /*hint*/) {
  if (!src || !pSum) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  float s = 0.f;
  // The order of additions is part of the result, since each one rounds to float: 16777216 + 1
  // stays 16777216.
  for (int i = 0; i < len; ++i) s += src[i];
  *pSum = s;
  return kPrimOk;
}

// One pass over both arrays with separate accumulators, so each total equals what Sum_f32_CPP
// gives for that array. pSums needs room for two floats.
PrimStatus Sum2_f32_CPP(const float* src1, const float* src2, int len, float* pSums) {
  if (!src1 || !src2 || !pSums) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  float a = 0.f, b = 0.f;
  for (int i = 0; i < len; ++i) {
    a += src1[i];
    b += src2[i];
  }
  pSums[0] = a;
  pSums[1] = b;
  return kPrimOk;
}

PrimStatus Sum3_f32_CPP(const float* src1, const float* src2, const float* src3, int len,
                        float* pSums) {
  if (!src1 || !src2 || !src3 || !pSums) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  float a = 0.f, b = 0.f, c = 0.f;
  for (int i = 0; i < len; ++i) {
    a += src1[i];
    b += src2[i];
    c += src3[i];
  }
  pSums[0] = a;
  pSums[1] = b;
  pSums[2] = c;
  return kPrimOk;
}

PrimStatus SumSqr_f32_CPP(const float* src, int len, float* pResult) {
  if (!src || !pResult) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  float s = 0.f;
  for (int i = 0; i < len; ++i) s += src[i] * src[i];
  *pResult = s;
  return kPrimOk;
}

PrimStatus MaxAbs_f32_CPP(const float* src, int len, float* pMax) {
  if (!src || !pMax) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  // Zero is a valid start because no absolute value lies below it.
  float m = 0.f;
  for (int i = 0; i < len; ++i) {
    const float a = std::fabs(src[i]);
    // The negated test also lets a NaN replace m, and the next element then replaces the NaN. For
    // 1, NaN, 2 the result is 2; a NaN survives only as the last element.
    if (!(m > a)) m = a;
  }
  *pMax = m;
  return kPrimOk;
}

PrimStatus Sqr_f32_CPP(const float* src, float* dst, int len) {
  if (!src || !dst) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  for (int i = 0; i < len; ++i) dst[i] = src[i] * src[i];
  return kPrimOk;
}
// Passing the buffer twice works because each element is read before its own slot is written. The
// pointer and length checks happen in the called function.
PrimStatus Sqr_f32_I_CPP(float* buf, int len) { return Sqr_f32_CPP(buf, buf, len); }

PrimStatus Sqrt_f32_CPP(const float* src, float* dst, int len) {
  if (!src || !dst) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  for (int i = 0; i < len; ++i) dst[i] = PositiveSqrt(src[i]);
  return kPrimOk;
}
PrimStatus Sqrt_f32_I_CPP(float* buf, int len) { return Sqrt_f32_CPP(buf, buf, len); }

namespace {
// First index of the extreme under a strict comparison.
template <bool kMax>
PrimStatus ExtremeIndex(const float* src, int len, float* pVal, int* pIndex) {
  if (!src || !pVal || !pIndex) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  // Starting from the first element makes index 0 the answer when nothing beats it. A NaN here
  // stays, since every comparison with it is false; a later NaN is skipped.
  float v = src[0];
  int at = 0;
  for (int i = 1; i < len; ++i) {
    // Ties keep the earlier index: for 3, 7, 7 the maximum is 7 at index 1.
    if (kMax ? src[i] > v : src[i] < v) {
      v = src[i];
      at = i;
    }
  }
  *pVal = v;
  *pIndex = at;
  return kPrimOk;
}

// Reuses the index search and drops the position; the length check is left to ExtremeIndex.
template <bool kMax>
PrimStatus Extreme(const float* src, int len, float* pVal) {
  if (!src || !pVal) return kPrimNullPtr;
  int at = 0;
  return ExtremeIndex<kMax>(src, len, pVal, &at);
}
}  // namespace

PrimStatus Max_f32_CPP(const float* src, int len, float* pMax) {
  return Extreme<true>(src, len, pMax);
}
PrimStatus Min_f32_CPP(const float* src, int len, float* pMin) {
  return Extreme<false>(src, len, pMin);
}
PrimStatus MaxIndx_f32_CPP(const float* src, int len, float* pMax, int* pIndex) {
  return ExtremeIndex<true>(src, len, pMax, pIndex);
}
PrimStatus MinIndx_f32_CPP(const float* src, int len, float* pMin, int* pIndex) {
  return ExtremeIndex<false>(src, len, pMin, pIndex);
}

PrimStatus MaxMin_f32_CPP(const float* src, int len, float* pMax, float* pMin) {
  if (!src || !pMax || !pMin) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  float mx = src[0], mn = src[0];
  for (int i = 1; i < len; ++i) {
    const float x = src[i];
    // The negated tests handle NaN differently from Max_f32_CPP and Min_f32_CPP: a NaN replaces
    // both extremes, and the next element then replaces it. For 5, NaN, 2 both results are 2,
    // while Max_f32_CPP returns 5.
    if (!(mx > x)) mx = x;
    if (!(x > mn)) mn = x;
  }
  *pMax = mx;
  *pMin = mn;
  return kPrimOk;
}

PrimStatus MaxEvery_f32_I_CPP(const float* src, float* buf, int len) {
  if (!src || !buf) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  // buf goes first, so the value from src is taken on equality or NaN. A NaN in buf is thus
  // replaced, while one in src is copied into buf.
  for (int i = 0; i < len; ++i) buf[i] = MaxRule(buf[i], src[i]);
  return kPrimOk;
}
PrimStatus MinEvery_f32_I_CPP(const float* src, float* buf, int len) {
  if (!src || !buf) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  for (int i = 0; i < len; ++i) buf[i] = MinRule(buf[i], src[i]);
  return kPrimOk;
}
PrimStatus MaxEvery_f32_CPP(const float* src1, const float* src2, float* dst, int len) {
  if (!src1 || !src2 || !dst) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  // src2 goes first on purpose of the tie rule: src1 wins on equality or NaN, which matches the
  // in-place form with buf as src2.
  for (int i = 0; i < len; ++i) dst[i] = MaxRule(src2[i], src1[i]);
  return kPrimOk;
}
PrimStatus MinEvery_f32_CPP(const float* src1, const float* src2, float* dst, int len) {
  if (!src1 || !src2 || !dst) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  for (int i = 0; i < len; ++i) dst[i] = MinRule(src2[i], src1[i]);
  return kPrimOk;
}

// Splits interleaved complex values into a magnitude array and a phase array in radians.
PrimStatus CartToPolar_cf32_CPP(const float* src, float* dstMag, float* dstPhase, int len) {
  if (!src || !dstMag || !dstPhase) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  for (int64_t i = 0; i < len; ++i) {
    const float re = src[2 * i], im = src[2 * i + 1];
    dstMag[i] = std::sqrt(re * re + im * im);
    // atan2 takes the imaginary part first and uses both signs, so the phase covers -pi to pi; re
    // = 0, im = 1 gives pi / 2.
    dstPhase[i] = std::atan2(im, re);
  }
  return kPrimOk;
}

PrimStatus PolarToCart_cf32_CPP(const float* srcMag, const float* srcPhase, float* dst, int len) {
  if (!srcMag || !srcPhase || !dst) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  for (int64_t i = 0; i < len; ++i) {
    // Magnitude and phase are copied before the writes; dst takes two floats per element, cosine
    // part first.
    const float m = srcMag[i], ph = srcPhase[i];
    dst[2 * i] = std::cos(ph) * m;
    dst[2 * i + 1] = std::sin(ph) * m;
  }
  return kPrimOk;
}

PrimStatus DotProd_f32_CPP(const float* src1, const float* src2, int len, float* pDp) {
  if (!src1 || !src2 || !pDp) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  // Starting from the first product instead of zero keeps a lone -0 product, which 0 + -0 would
  // turn into +0.
  float s = src1[0] * src2[0];
  for (int i = 1; i < len; ++i) s += src1[i] * src2[i];
  *pDp = s;
  return kPrimOk;
}

namespace {
// With kConj the second operand is conjugated. For a = 1 + 2i and b = 3 + 4i the plain form gives
// -5 + 10i, and the conjugate form gives 3 + 8 = 11 and 6 - 4 = 2.
template <bool kConj>
PrimStatus ComplexDot(const float* a, const float* b, int len, float* pDp) {
  if (!a || !b || !pDp) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  float re = 0.f, im = 0.f;
  for (int64_t i = 0; i < len; ++i) {
    const float ar = a[2 * i], ai = a[2 * i + 1], br = b[2 * i], bi = b[2 * i + 1];
    if (kConj) {
      re += ar * br + ai * bi;
      im += ai * br - ar * bi;
    } else {
      re += ar * br - ai * bi;
      im += ar * bi + ai * br;
    }
  }
  // Written only after the loop, so pDp may overlap the inputs without disturbing the sums.
  pDp[0] = re;
  pDp[1] = im;
  return kPrimOk;
}
}  // namespace

PrimStatus DotProd_cf32_CPP(const float* src1, const float* src2, int len, float* pDp) {
  return ComplexDot<false>(src1, src2, len, pDp);
}
// The conjugate applies to src2, so swapping the sources flips the sign of the imaginary part.
PrimStatus DotProdConj_cf32_CPP(const float* src1, const float* src2, int len, float* pDp) {
  return ComplexDot<true>(src1, src2, len, pDp);
}
