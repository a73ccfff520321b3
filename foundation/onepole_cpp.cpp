// One-pole recursions, plain set: one element after the other, every product
// rounded on its own before the addition.
#include "foundation/prim_onepole.h"

namespace {

// input(i) gives the term added at element i; it is read before element i of
// dst is written, so the in-place forms may pass dst as their source.
template <bool kBackward, class Input>
PrimStatus Recur(float y, float a, float* dst, int len, Input input) {
  if (!dst) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  if (kBackward) {
    for (int i = len - 1; i >= 0; --i) {
      y = y * a + input(i);
      dst[i] = y;
    }
  } else {
    for (int i = 0; i < len; ++i) {
      y = y * a + input(i);
      dst[i] = y;
    }
  }
  return kPrimOk;
}

template <bool kBackward>
PrimStatus Const(float init, float a, float b, float* dst, int len) {
  return Recur<kBackward>(init, a, dst, len, [b](int) { return b; });
}

template <bool kBackward>
PrimStatus Plain(const float* src, float init, float a, float* dst, int len) {
  if (!src) return kPrimNullPtr;
  return Recur<kBackward>(init, a, dst, len, [src](int i) { return src[i]; });
}

// y = g * x + y * a: the sum of two rounded products, in either order.
template <bool kBackward>
PrimStatus Gain(const float* src, float init, float a, float g, float* dst, int len) {
  if (!src) return kPrimNullPtr;
  return Recur<kBackward>(init, a, dst, len, [src, g](int i) { return g * src[i]; });
}

}  // namespace

PrimStatus OnePoleConst_f32_CPP(float init, float a, float b, float* dst, int len) {
  return Const<false>(init, a, b, dst, len);
}
PrimStatus OnePoleConstRev_f32_CPP(float init, float a, float b, float* dst, int len) {
  return Const<true>(init, a, b, dst, len);
}
PrimStatus OnePole_f32_CPP(const float* src, float init, float a, float* dst, int len) {
  return Plain<false>(src, init, a, dst, len);
}
PrimStatus OnePoleRev_f32_CPP(const float* src, float init, float a, float* dst, int len) {
  return Plain<true>(src, init, a, dst, len);
}
PrimStatus OnePole_f32_I_CPP(float init, float a, float* srcDst, int len) {
  return Plain<false>(srcDst, init, a, srcDst, len);
}
PrimStatus OnePoleRev_f32_I_CPP(float init, float a, float* srcDst, int len) {
  return Plain<true>(srcDst, init, a, srcDst, len);
}
PrimStatus OnePoleGain_f32_CPP(const float* src, float init, float a, float g, float* dst, int len) {
  return Gain<false>(src, init, a, g, dst, len);
}
PrimStatus OnePoleGainRev_f32_CPP(const float* src, float init, float a, float g, float* dst,
                                  int len) {
  return Gain<true>(src, init, a, g, dst, len);
}
PrimStatus OnePoleGain_f32_I_CPP(float init, float a, float g, float* srcDst, int len) {
  return Gain<false>(srcDst, init, a, g, srcDst, len);
}
PrimStatus OnePoleGainRev_f32_I_CPP(float init, float a, float g, float* srcDst, int len) {
  return Gain<true>(srcDst, init, a, g, srcDst, len);
}
