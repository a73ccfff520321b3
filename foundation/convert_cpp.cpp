// Conversions and complex conjugate, plain set.
#include <cmath>
#include <cstddef>
#include <cstring>

#include "foundation/prim_convert.h"

ConvertScale ConvertScaleFor(int sf) {
  const int s = sf < -300 ? -300 : sf > 300 ? 300 : sf;
  ConvertScale c;
  c.exact = s >= -127 && s <= 149;
  c.factor = c.exact ? std::ldexp(1.0f, -s) : 0.0f;
  c.wide = std::ldexp(1.0, -s);
  return c;
}

namespace {

template <class Src, class Dst, class F>
PrimStatus Map(const Src* src, Dst* dst, int len, F f) {
  if (!src || !dst) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  for (int i = 0; i < len; ++i) dst[i] = f(src[i]);
  return kPrimOk;
}

// Clamp to [lower, upper] with a NaN going to the upper bound, then truncate.
// The comparisons are those of the SSE2 min and max, so both sets agree.
template <class Int>
Int Saturate(float y, float lower, float upper) {
  const float m = y < upper ? y : upper;
  return static_cast<Int>(static_cast<int32_t>(m > lower ? m : lower));
}

template <class Int>
PrimStatus FloatToInt(const float* src, Int* dst, int len, int sf, float lower, float upper) {
  if (sf == 0) return Map(src, dst, len, [=](float x) { return Saturate<Int>(x, lower, upper); });
  const ConvertScale s = ConvertScaleFor(sf);
  if (s.exact) {
    const float f = s.factor;
    return Map(src, dst, len, [=](float x) { return Saturate<Int>(x * f, lower, upper); });
  }
  const double w = s.wide;
  return Map(src, dst, len,
             [=](float x) { return Saturate<Int>(static_cast<float>(x * w), lower, upper); });
}

template <class Int>
PrimStatus IntToFloat(const Int* src, float* dst, int len, int sf) {
  const ConvertScale s = ConvertScaleFor(sf);
  if (s.exact) {
    const float f = s.factor;
    return Map(src, dst, len, [=](Int x) { return static_cast<float>(x) * f; });
  }
  const double w = s.wide;
  return Map(src, dst, len, [=](Int x) {
    return static_cast<float>(static_cast<double>(static_cast<float>(x)) * w);
  });
}

float FlipSign(float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  bits ^= 0x80000000u;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

PrimStatus Conj(const float* src, float* dst, int len) {
  if (!src || !dst) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  for (ptrdiff_t i = 0; i < static_cast<ptrdiff_t>(len) * 2; i += 2) {
    dst[i] = src[i];
    dst[i + 1] = FlipSign(src[i + 1]);
  }
  return kPrimOk;
}

}  // namespace

PrimStatus Convert_s16f32_Sfs_CPP(const int16_t* src, float* dst, int len, int scaleFactor) {
  return IntToFloat(src, dst, len, scaleFactor);
}
PrimStatus Convert_s16f32_CPP(const int16_t* src, float* dst, int len) {
  return IntToFloat(src, dst, len, 0);
}
PrimStatus Convert_s32f32_Sfs_CPP(const int32_t* src, float* dst, int len, int scaleFactor) {
  return IntToFloat(src, dst, len, scaleFactor);
}
PrimStatus Convert_s32f32_CPP(const int32_t* src, float* dst, int len) {
  return IntToFloat(src, dst, len, 0);
}
PrimStatus Convert_f32s16_Sfs_CPP(const float* src, int16_t* dst, int len, int /*rnd*/,
                                  int scaleFactor) {
  return FloatToInt(src, dst, len, scaleFactor, kConvertS16Lower, kConvertS16Upper);
}
PrimStatus Convert_f32s16_CPP(const float* src, int16_t* dst, int len) {
  return FloatToInt(src, dst, len, 0, kConvertS16Lower, kConvertS16Upper);
}
PrimStatus Convert_f32s32_Sfs_CPP(const float* src, int32_t* dst, int len, int /*rnd*/,
                                  int scaleFactor) {
  return FloatToInt(src, dst, len, scaleFactor, kConvertS32Lower, kConvertS32Upper);
}
PrimStatus Convert_f32s32_CPP(const float* src, int32_t* dst, int len) {
  return FloatToInt(src, dst, len, 0, kConvertS32Lower, kConvertS32Upper);
}
PrimStatus Convert_s16s32_CPP(const int16_t* src, int32_t* dst, int len) {
  return Map(src, dst, len, [](int16_t x) { return static_cast<int32_t>(x); });
}
PrimStatus Convert_s32s16_CPP(const int32_t* src, int16_t* dst, int len) {
  return Map(src, dst, len, [](int32_t x) {
    return static_cast<int16_t>(x < -32768 ? -32768 : x > 32767 ? 32767 : x);
  });
}
PrimStatus Convert_f32f64_CPP(const float* src, double* dst, int len) {
  return Map(src, dst, len, [](float x) { return static_cast<double>(x); });
}
// Rounds under the default rounding mode; beyond the float range gives +-inf.
PrimStatus Convert_f64f32_CPP(const double* src, float* dst, int len) {
  return Map(src, dst, len, [](double x) { return static_cast<float>(x); });
}
PrimStatus Conj_cf32_I_CPP(float* srcDst, int len) { return Conj(srcDst, srcDst, len); }
PrimStatus Conj_cf32_CPP(const float* src, float* dst, int len) { return Conj(src, dst, len); }
