// Transcendental functions, plain set, and the logistic table.
#include <cmath>

#include "foundation/prim_transcendental.h"

// Entry k holds 1 / (1 + exp(-0.01 k)), so entry 0 is 0.5 and entry 100 about 0.731. Negative
// arguments are handled by symmetry.
alignas(64) float LogisticTable[kLogisticTableSize];

namespace {
uint8_t g_logisticBuilt = 0;  // written once at start-up, after the last entry

// Shared by the sigmoid (bound 10, scale 100) and tanh (bound 5, scale 200):
// interpolates T at scale * |x|. Callers have excluded NaN and the
// saturated range, so the index stays within 0..999.
inline float Interpolate(float x, float scale) {
  // The table covers non-negative arguments, so the magnitude is looked up and the caller applies
  // the symmetry for negative x.
  const float t = x >= 0.f ? scale * x : -scale * x;
  int i = static_cast<int>(t);
  if (i > kLogisticTableSize - 2) i = kLogisticTableSize - 2;  // defensive; unreachable
  const float f = t - static_cast<float>(i);
  return (LogisticTable[i + 1] - LogisticTable[i]) * f + LogisticTable[i];
}

// The argument clamp of the exponentials: a NaN gives the upper bound.
inline float ClampExponent(float x, float bound) {
  // The comparison is false for NaN, so m becomes bound and the lower test passes; the last test,
  // also false for NaN, returns bound.
  const float m = x < bound ? x : bound;
  if (!(m > -bound)) return -bound;
  if (!(bound > x)) return bound;
  return x;
}

// ln |x| floored at -87 (zero and NaN included).
inline float FlooredLn(float x) {
  const float l = std::log(std::fabs(x));
  return l > -87.f ? l : -87.f;
}

using Scalar = float (*)(float);

// Taking the function as a template argument gives each one its own loop. Source and destination
// may be the same array, since element i depends on src[i] alone.
template <Scalar kF>
PrimStatus Map(const float* src, float* dst, int len) {
  if (!src || !dst) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  for (int i = 0; i < len; ++i) dst[i] = kF(src[i]);
  return kPrimOk;
}

float SinF(float x) { return std::sin(x); }
float CosF(float x) { return std::cos(x); }
float TanF(float x) { return std::tan(x); }
float AtanF(float x) { return std::atan(x); }
float ExpF(float x) { return std::exp(ClampExponent(x, kExpBound)); }
float Exp2F(float x) { return std::pow(2.f, ClampExponent(x, kExp2Bound)); }
float Exp10F(float x) { return std::pow(10.f, ClampExponent(x, kExp10Bound)); }
float LnF(float x) { return FlooredLn(x); }
// Dividing after the floor moves the floor too: zero gives about -125.5 here and about -37.8 for
// the base 10 logarithm.
float Log2F(float x) { return FlooredLn(x) / 0.6931472f; }
float Log10F(float x) { return FlooredLn(x) / 2.3025851f; }
}  // namespace

float sigmoidByTable(float x) {
  if (x <= -10.f) return 0.f;
  if (!(x < 10.f)) return 1.f;  // NaN counts as saturated positive
  // For x = -1.005, t is 100.5, so the result lies halfway between entries 100 and 101, about
  // 0.732, and the symmetry 1 - v gives 0.268.
  const float v = Interpolate(x, 100.f);
  return x >= 0.f ? v : 1.f - v;
}

float tanhByTable(float x) {
  if (x <= -5.f) return -1.f;
  if (!(x < 5.f)) return 1.f;  // NaN counts as saturated positive
  // Uses tanh(x) = 2 * sigmoid(2x) - 1; the doubled argument is why the scale is 200 and the bound
  // 5. For x = -0.5, entry 100 gives v = 0.731, w = 0.269 and a result of -0.462.
  const float v = Interpolate(x, 200.f);
  if (x >= 0.f) return (v + v) - 1.f;
  const float w = 1.f - v;
  return (w + w) - 1.f;
}

// Must run before any sigmoid or tanh, scalar or SSE2, because the table is all zeros until then.
// Repeated calls return at once.
void initMathTables() {
  if (g_logisticBuilt) return;
  for (int k = 0; k < kLogisticTableSize; ++k) {
    const float e = std::exp(-(static_cast<float>(k) * 0.01f));
    LogisticTable[k] = 1.f / (e + 1.f);
  }
  g_logisticBuilt = 1;
}

// Defines the two-array and the in-place form from one scalar function, so both give the same
// values.
#define TEVRIN_PLAIN_PAIR(Name, F)                                                       \
  PrimStatus Name##_f32_CPP(const float* src, float* dst, int len) {                    \
    return Map<F>(src, dst, len);                                                       \
  }                                                                                     \
  PrimStatus Name##_f32_I_CPP(float* buf, int len) { return Map<F>(buf, buf, len); }
TEVRIN_PLAIN_PAIR(Sin, SinF)
TEVRIN_PLAIN_PAIR(Cos, CosF)
TEVRIN_PLAIN_PAIR(Tan, TanF)
TEVRIN_PLAIN_PAIR(Atan, AtanF)
TEVRIN_PLAIN_PAIR(Exp, ExpF)
TEVRIN_PLAIN_PAIR(Exp2, Exp2F)
TEVRIN_PLAIN_PAIR(Exp10, Exp10F)
TEVRIN_PLAIN_PAIR(Ln, LnF)
TEVRIN_PLAIN_PAIR(Log2, Log2F)
TEVRIN_PLAIN_PAIR(Log10, Log10F)
#undef TEVRIN_PLAIN_PAIR

PrimStatus Tanh_f32_CPP(const float* src, float* dst, int len) {
  return Map<tanhByTable>(src, dst, len);
}
PrimStatus Sigmoid_f32_CPP(const float* src, float* dst, int len) {
  return Map<sigmoidByTable>(src, dst, len);
}

PrimStatus Atan2_f32_CPP(const float* srcY, const float* srcX, float* dst, int len) {
  if (!srcY || !srcX || !dst) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  for (int i = 0; i < len; ++i) dst[i] = std::atan2(srcY[i], srcX[i]);
  return kPrimOk;
}

PrimStatus Phase_cf32_CPP(const float* src, float* dst, int len) {
  if (!src || !dst) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  // The source interleaves real and imaginary parts, so it holds 2 * len floats. The 64-bit index
  // keeps 2 * i + 1 from overflowing for large lengths.
  for (int64_t i = 0; i < len; ++i) dst[i] = std::atan2(src[2 * i + 1], src[2 * i]);
  return kPrimOk;
}

PrimStatus Pow_f32_CPP(const float* srcBase, const float* srcExp, float* dst, int len) {
  if (!srcBase || !srcExp || !dst) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  for (int i = 0; i < len; ++i) dst[i] = std::pow(srcBase[i], srcExp[i]);
  return kPrimOk;
}
