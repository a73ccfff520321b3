// Thresholds, clamps, the inverse threshold, windows and linear convolution.
#pragma once
#include "foundation/prim_table.h"

// A full linear convolution has len1 + len2 - 1 results, so dst needs that much room: 6 floats for
// lengths 4 and 3.
PRIM_DECLARE(Conv_f32, (const float* src1, int len1, const float* src2, int len2, float* dst));
// Adds the convolution to what dst already holds, so dst must contain valid values before the
// call.
PRIM_DECLARE(ConvAdd_f32, (const float* src1, int len1, const float* src2, int len2, float* dst));
PRIM_DECLARE(Threshold_LTInv_f32, (const float* src, float* dst, int len, float level));
// The in-place and two-buffer forms take len and level in the same order; only the buffer
// arguments differ.
PRIM_DECLARE(Threshold_LT_f32_I, (float* srcdst, int len, float level));
PRIM_DECLARE(Threshold_LT_f32, (const float* src, float* dst, int len, float level));
PRIM_DECLARE(Threshold_GT_f32_I, (float* srcdst, int len, float level));
PRIM_DECLARE(Threshold_GT_f32, (const float* src, float* dst, int len, float level));
// Takes two independent level and value pairs, so what replaces an element need not equal the
// level it crossed. Each level comes directly before its own value.
PRIM_DECLARE(Threshold_LTValGTVal_f32, (const float* src, float* dst, int len, float levelLT,
                                        float valueLT, float levelGT, float valueGT));
// The lower bound comes first. Both bounds are plain floats, so the compiler cannot notice them
// being swapped.
PRIM_DECLARE(Clamp_f32_I, (float* srcdst, int len, float lo, float hi));
PRIM_DECLARE(Clamp_f32, (const float* src, float* dst, int len, float lo, float hi));
// The windows have one implementation, installed in both sets.
PRIM_TYPE(WinBartlett_f32_I, (float* srcdst, int len));
PRIM_TYPE(WinBlackmanOpt_f32_I, (float* srcdst, int len));
PRIM_TYPE(WinHamming_f32_I, (float* srcdst, int len));
PRIM_TYPE(WinHann_f32_I, (float* srcdst, int len));
// These four lines declare functions through their type aliases. No SSE2 names exist for the
// windows, which is why the list below repeats the plain name in the third column.
WinBartlett_f32_I_t WinBartlett_f32_I_CPP;
WinBlackmanOpt_f32_I_t WinBlackmanOpt_f32_I_CPP;
WinHamming_f32_I_t WinHamming_f32_I_CPP;
WinHann_f32_I_t WinHann_f32_I_CPP;

// Conv_f32 and ConvAdd_f32 are separate slots with identical signatures, so swapping their
// functions here would still compile.
#define PRIM_FAMILY_THRESHOLD(X)                                                         \
  X(Conv_f32, Conv_f32_CPP, Conv_f32_SSE2)                                               \
  X(ConvAdd_f32, ConvAdd_f32_CPP, ConvAdd_f32_SSE2)                                      \
  X(Threshold_LTInv_f32, Threshold_LTInv_f32_CPP, Threshold_LTInv_f32_SSE2)              \
  X(Threshold_LT_f32_I, Threshold_LT_f32_I_CPP, Threshold_LT_f32_I_SSE2)                 \
  X(Threshold_LT_f32, Threshold_LT_f32_CPP, Threshold_LT_f32_SSE2)                       \
  X(Threshold_GT_f32_I, Threshold_GT_f32_I_CPP, Threshold_GT_f32_I_SSE2)                 \
  X(Threshold_GT_f32, Threshold_GT_f32_CPP, Threshold_GT_f32_SSE2)                       \
  X(Threshold_LTValGTVal_f32, Threshold_LTValGTVal_f32_CPP, Threshold_LTValGTVal_f32_SSE2) \
  X(Clamp_f32_I, Clamp_f32_I_CPP, Clamp_f32_I_SSE2)                                      \
  X(Clamp_f32, Clamp_f32_CPP, Clamp_f32_SSE2)                                            \
  X(WinBartlett_f32_I, WinBartlett_f32_I_CPP, WinBartlett_f32_I_CPP)                     \
  X(WinBlackmanOpt_f32_I, WinBlackmanOpt_f32_I_CPP, WinBlackmanOpt_f32_I_CPP)            \
  X(WinHamming_f32_I, WinHamming_f32_I_CPP, WinHamming_f32_I_CPP)                        \
  X(WinHann_f32_I, WinHann_f32_I_CPP, WinHann_f32_I_CPP)

// Shared by both convolution sets: the longer source (src1 on a tie) is
// accumulated once per element of the shorter through the given
// multiply-accumulate, after clearing dst when `clear`.
namespace convdetail {
using AddProductCFn = PrimStatus (*)(const float* src, float c, float* srcdst, int len);
// With lengths 4 and 3 the longer source is added three times, 4 elements each, at offsets 0, 1
// and 2 of dst, scaled by one element of the shorter source each time. dst must not overlap a
// source, since clearing or accumulating would change values still to be read. Passing the
// multiply-accumulate in lets both sets share this loop and differ only in that step.
PrimStatus convolve(const float* src1, int len1, const float* src2, int len2, float* dst, bool clear,
                    AddProductCFn addProductC);
}  // namespace convdetail
