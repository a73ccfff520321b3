/*
 * Applies plain scalar loops to float arrays: full linear convolution, thresholds and clamps, and
 * symmetric windows multiplied in place. Null pointers are rejected first, then short lengths,
 * then levels with a wrong sign or order, and no output is written before the checks pass. The
 * in-place thresholds and clamp pass one pointer as source and destination, which works because an
 * element depends on nothing but the input at its own index. The convolution core takes its
 * multiply-accumulate kernel as a parameter, so another instruction set can reuse the loop.
 */
#include <cmath>
#include <cstdint>
#include <cstring>

#include "foundation/prim_products.h"
#include "foundation/prim_threshold.h"

namespace convdetail {
PrimStatus convolve(const float* src1, int len1, const float* src2, int len2, float* dst, bool clear,
                    AddProductCFn addProductC) {
  if (!src1 || !src2 || !dst) return kPrimNullPtr;
  if (len1 < 1 || len2 < 1) return kPrimBadLength;
  // Convolution is commutative, so the longer input can serve as the vector operand whichever
  // argument it came from; the kernel then runs few times over long stretches.
  const bool firstLonger = len1 >= len2;
  const float* l = firstLonger ? src1 : src2;
  const float* s = firstLonger ? src2 : src1;
  const int m = firstLonger ? len1 : len2, n = firstLonger ? len2 : len1;
  if (clear) {
    // The sum is formed in 64 bits because two large int lengths could overflow. Lengths 5 and 3
    // give 7 output elements.
    const int64_t out = static_cast<int64_t>(m) + n - 1;
    std::memset(dst, 0, sizeof(float) * static_cast<size_t>(out));
  }
  // Row k adds s[k] times the long input at offset k. With m = 5 and n = 3 the last row covers
  // dst[2] to dst[6], the end of the output. Inputs are still read after dst has been written, so
  // dst must not overlap them.
  for (int k = 0; k < n; ++k) addProductC(l, s[k], dst + k, m);
  return kPrimOk;
}
}  // namespace convdetail

PrimStatus Conv_f32_CPP(const float* src1, int len1, const float* src2, int len2, float* dst) {
  return convdetail::convolve(src1, len1, src2, len2, dst, true, AddProductC_f32_CPP);
}
// Adds onto what dst holds, so the caller must have set all len1 + len2 - 1 elements beforehand.
PrimStatus ConvAdd_f32_CPP(const float* src1, int len1, const float* src2, int len2, float* dst) {
  return convdetail::convolve(src1, len1, src2, len2, dst, false, AddProductC_f32_CPP);
}

PrimStatus Threshold_LTInv_f32_CPP(const float* src, float* dst, int len, float level) {
  if (!src || !dst) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  if (level < 0.0f) return kPrimNegativeLevel;
  if (level == 0.0f) {
    bool zero = false;
    for (int i = 0; i < len; ++i) {
      const float x = src[i];
      if (x == 0.0f) {
        zero = true;
        // A negative zero also compares equal to zero and so gives positive infinity. The loop
        // goes on, so the warning comes with a fully written output.
        dst[i] = HUGE_VALF;
      } else {
        dst[i] = 1.0f / x;
      }
    }
    return zero ? kPrimWarnZeroInvThreshold : kPrimOk;
  }
  // Limits the reciprocal's magnitude to 1/level. With level 0.5, inputs 0.25, -0.25 and 4 give 2,
  // -2 and 0.25.
  const float inv = 1.0f / level;
  for (int i = 0; i < len; ++i) {
    const float x = src[i];
    if (x >= 0.0f && x <= level) dst[i] = inv;
    else if (x < 0.0f && x >= -level) dst[i] = -inv;
    else dst[i] = 1.0f / x;
  }
  return kPrimOk;
}

PrimStatus Threshold_LT_f32_CPP(const float* src, float* dst, int len, float level) {
  if (!src || !dst) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  // A NaN fails the comparison and becomes level; swapping the operands would let it through.
  for (int i = 0; i < len; ++i) dst[i] = src[i] > level ? src[i] : level;
  return kPrimOk;
}
PrimStatus Threshold_LT_f32_I_CPP(float* srcdst, int len, float level) {
  return Threshold_LT_f32_CPP(srcdst, srcdst, len, level);
}

PrimStatus Threshold_GT_f32_CPP(const float* src, float* dst, int len, float level) {
  if (!src || !dst) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  for (int i = 0; i < len; ++i) dst[i] = level > src[i] ? src[i] : level;
  return kPrimOk;
}
PrimStatus Threshold_GT_f32_I_CPP(float* srcdst, int len, float level) {
  return Threshold_GT_f32_CPP(srcdst, srcdst, len, level);
}

PrimStatus Threshold_LTValGTVal_f32_CPP(const float* src, float* dst, int len, float levelLT,
                                        float valueLT, float levelGT, float valueGT) {
  if (!src || !dst) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  if (levelLT > levelGT) return kPrimBoundsOrder;
  for (int i = 0; i < len; ++i) {
    const float x = src[i];
    // A NaN fails both comparisons and is copied unchanged.
    dst[i] = x < levelLT ? valueLT : (x > levelGT ? valueGT : x);
  }
  return kPrimOk;
}

PrimStatus Clamp_f32_CPP(const float* src, float* dst, int len, float lo, float hi) {
  if (!src || !dst) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  if (lo > hi) return kPrimBoundsOrder;
  for (int i = 0; i < len; ++i) {
    const float y = src[i] > lo ? src[i] : lo;
    dst[i] = hi > y ? y : hi;
  }
  return kPrimOk;
}
PrimStatus Clamp_f32_I_CPP(float* srcdst, int len, float lo, float hi) {
  return Clamp_f32_CPP(srcdst, srcdst, len, lo, hi);
}

namespace {
// Symmetric window: w(n) scales elements n and N-1-n; an odd middle stays.
template <class Weight>
PrimStatus applyWindow(float* x, int len, int minLen, Weight weight) {
  if (!x) return kPrimNullPtr;
  if (len < minLen) return kPrimBadLength;
  const float denom = static_cast<float>(len - 1);
  // Length 5 handles the pairs (0, 4) and (1, 3). Element 2 is left alone, which is right just for
  // weights that reach 1 in the middle.
  for (int n = 0; n < len / 2; ++n) {
    const float s = std::sin((static_cast<float>(n) * 3.1415927f) / denom);
    const float w = weight(n, s, denom);
    x[n] *= w;
    x[len - 1 - n] *= w;
  }
  return kPrimOk;
}
}  // namespace

PrimStatus WinBartlett_f32_I_CPP(float* srcdst, int len) {
  return applyWindow(srcdst, len, 3, [](int n, float, float denom) {
    return (static_cast<float>(n) + static_cast<float>(n)) / denom;
  });
}
PrimStatus WinHann_f32_I_CPP(float* srcdst, int len) {
  return applyWindow(srcdst, len, 3, [](int, float s, float) { return s * s; });
}
PrimStatus WinHamming_f32_I_CPP(float* srcdst, int len) {
  return applyWindow(srcdst, len, 3, [](int, float s, float) { return (s * s) * 0.92f + 0.08f; });
}
PrimStatus WinBlackmanOpt_f32_I_CPP(float* srcdst, int len) {
  // The guard keeps a length of 1 from dividing by zero here, before applyWindow rejects it.
  const float c = len > 1 ? std::cos(3.1415927f / static_cast<float>(len - 1)) : 1.0f;
  const float k = -1.0f / (c * c);
  // The weight equals s2 * (1 - cos2 / c^2), which is zero at n = 0 and again, up to rounding, at
  // n = 1. Length 3 would make c nearly zero, hence the minimum of 4.
  return applyWindow(srcdst, len, 4, [k](int, float s, float) {
    const float s2 = s * s;
    return (s2 * k) * (1.0f - s2) + s2;
  });
}
