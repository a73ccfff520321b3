/*
 * Runs the convolutions, thresholds and clamps four floats at a time and leaves the remainder to
 * the plain functions. A threshold or clamp checks its arguments, lets body4 cover the largest
 * multiple of four, then calls its plain counterpart on the last one to three elements. The
 * operand order of the min and max instructions carries the NaN behaviour, so it has to agree with
 * the scalar comparisons. The convolutions differ from the plain ones in the kernel they hand to
 * the shared loop.
 */
#include <emmintrin.h>

#include "foundation/prim_products.h"
#include "foundation/prim_threshold.h"

namespace {
// Unaligned loads and stores put no 16-byte alignment demand on the caller's arrays.
inline __m128 ld(const float* p) { return _mm_loadu_ps(p); }
inline void st(float* p, __m128 v) { _mm_storeu_ps(p, v); }

// Four floats per step; returns how many the body covered.
template <class Body>
int body4(int len, Body body) {
  // A length of 10 runs the body at 0 and 4 and returns 8; a length of 3 runs nothing and returns
  // 0.
  int i = 0;
  for (; i + 4 <= len; i += 4) body(i);
  return i;
}
}  // namespace

// The sources stay read-only: every length runs the plain loop with the SSE2
// multiply-accumulate, so the result equals the plain set's.
PrimStatus Conv_f32_SSE2(const float* src1, int len1, const float* src2, int len2, float* dst) {
  return convdetail::convolve(src1, len1, src2, len2, dst, true, AddProductC_f32_SSE2);
}
PrimStatus ConvAdd_f32_SSE2(const float* src1, int len1, const float* src2, int len2, float* dst) {
  return convdetail::convolve(src1, len1, src2, len2, dst, false, AddProductC_f32_SSE2);
}

PrimStatus Threshold_LTInv_f32_SSE2(const float* src, float* dst, int len, float level) {
  if (!src || !dst) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  if (level < 0.0f) return kPrimNegativeLevel;
  const __m128 one = _mm_set1_ps(1.0f), zero = _mm_setzero_ps();
  int done;
  PrimStatus st0 = kPrimOk;
  if (level == 0.0f) {
    __m128 anyZero = zero;
    done = body4(len, [&](int i) {
      const __m128 x = ld(src + i);
      // Collects zero lanes over all steps, so the loop needs no branch; the division itself
      // already yields infinity there.
      anyZero = _mm_or_ps(anyZero, _mm_cmpeq_ps(x, zero));
      st(dst + i, _mm_div_ps(one, x));
    });
    if (_mm_movemask_ps(anyZero)) st0 = kPrimWarnZeroInvThreshold;
  } else {
    // min(1/|x|, 1/level) with the sign of x; a NaN reciprocal yields 1/level.
    const __m128 inv = _mm_set1_ps(1.0f / level);
    // Negative zero has just the sign bit set, so this mask strips the sign with andnot and
    // extracts it with and. For level 0.5 and x = -0.25, min(4, 2) is 2 and the restored sign
    // makes it -2.
    const __m128 sign = _mm_set1_ps(-0.0f);
    done = body4(len, [&](int i) {
      const __m128 x = ld(src + i);
      const __m128 m = _mm_min_ps(_mm_div_ps(one, _mm_andnot_ps(sign, x)), inv);
      st(dst + i, _mm_or_ps(m, _mm_and_ps(sign, x)));
    });
  }
  // The plain function rejects a length below 1, so a fully covered array must return here.
  if (done == len) return st0;
  const PrimStatus tail = Threshold_LTInv_f32_CPP(src + done, dst + done, len - done, level);
  // A zero in either the vector part or the tail must surface as the warning, so neither status
  // may simply replace the other.
  return tail != kPrimOk ? tail : st0;
}

PrimStatus Threshold_LT_f32_SSE2(const float* src, float* dst, int len, float level) {
  if (!src || !dst) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  const __m128 l = _mm_set1_ps(level);
  // When a lane is NaN, maxps returns its second operand, so level has to stand second to match
  // the plain version.
  const int done = body4(len, [&](int i) { st(dst + i, _mm_max_ps(ld(src + i), l)); });
  return done == len ? kPrimOk : Threshold_LT_f32_CPP(src + done, dst + done, len - done, level);
}
PrimStatus Threshold_LT_f32_I_SSE2(float* srcdst, int len, float level) {
  return Threshold_LT_f32_SSE2(srcdst, srcdst, len, level);
}

PrimStatus Threshold_GT_f32_SSE2(const float* src, float* dst, int len, float level) {
  if (!src || !dst) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  const __m128 l = _mm_set1_ps(level);
  const int done = body4(len, [&](int i) { st(dst + i, _mm_min_ps(ld(src + i), l)); });
  return done == len ? kPrimOk : Threshold_GT_f32_CPP(src + done, dst + done, len - done, level);
}
PrimStatus Threshold_GT_f32_I_SSE2(float* srcdst, int len, float level) {
  return Threshold_GT_f32_SSE2(srcdst, srcdst, len, level);
}

PrimStatus Clamp_f32_SSE2(const float* src, float* dst, int len, float lo, float hi) {
  if (!src || !dst) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  if (lo > hi) return kPrimBoundsOrder;
  const __m128 l = _mm_set1_ps(lo), h = _mm_set1_ps(hi);
  // A NaN becomes lo in the max step, and the min step then keeps it within hi.
  const int done = body4(len, [&](int i) { st(dst + i, _mm_min_ps(_mm_max_ps(ld(src + i), l), h)); });
  return done == len ? kPrimOk : Clamp_f32_CPP(src + done, dst + done, len - done, lo, hi);
}
PrimStatus Clamp_f32_I_SSE2(float* srcdst, int len, float lo, float hi) {
  return Clamp_f32_SSE2(srcdst, srcdst, len, lo, hi);
}

PrimStatus Threshold_LTValGTVal_f32_SSE2(const float* src, float* dst, int len, float levelLT,
                                         float valueLT, float levelGT, float valueGT) {
  if (!src || !dst) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  if (levelLT > levelGT) return kPrimBoundsOrder;
  // Levels equal to their values make this a clamp (which maps NaN to levelLT).
  if (levelLT == valueLT && levelGT == valueGT) return Clamp_f32_SSE2(src, dst, len, levelLT, levelGT);
  const __m128 lt = _mm_set1_ps(levelLT), vlt = _mm_set1_ps(valueLT);
  const __m128 gt = _mm_set1_ps(levelGT), vgt = _mm_set1_ps(valueGT);
  const int done = body4(len, [&](int i) {
    const __m128 x = ld(src + i);
    const __m128 below = _mm_cmplt_ps(x, lt);
    // Removing the lanes in below keeps the masks disjoint, as the OR that merges the three parts
    // requires. A NaN lane sets neither mask and passes through keep.
    const __m128 above = _mm_andnot_ps(below, _mm_cmpgt_ps(x, gt));
    const __m128 keep = _mm_andnot_ps(_mm_or_ps(below, above), x);
    st(dst + i, _mm_or_ps(keep, _mm_or_ps(_mm_and_ps(below, vlt), _mm_and_ps(above, vgt))));
  });
  return done == len ? kPrimOk
                     : Threshold_LTValGTVal_f32_CPP(src + done, dst + done, len - done, levelLT,
                                                    valueLT, levelGT, valueGT);
}
