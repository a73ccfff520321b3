// Conversions between s16, s32, f32 and f64 vectors, with and without a
// power-of-two scale factor (the _Sfs forms multiply by 2^-sf), and the complex
// conjugate. Float-to-integer conversions saturate (a NaN gives the upper
// bound) and truncate toward zero; the rnd argument is accepted and ignored.
// Complex vectors are interleaved (re, im) floats, lengths in complex elements.
#pragma once
#include <cstdint>

#include "foundation/prim_table.h"

PRIM_DECLARE(Convert_s16f32_Sfs, (const int16_t* src, float* dst, int len, int scaleFactor));
PRIM_DECLARE(Convert_s16f32, (const int16_t* src, float* dst, int len));
PRIM_DECLARE(Convert_s32f32_Sfs, (const int32_t* src, float* dst, int len, int scaleFactor));
PRIM_DECLARE(Convert_s32f32, (const int32_t* src, float* dst, int len));
PRIM_DECLARE(Convert_f32s16_Sfs,
             (const float* src, int16_t* dst, int len, int rnd, int scaleFactor));
PRIM_DECLARE(Convert_f32s16, (const float* src, int16_t* dst, int len));
PRIM_DECLARE(Convert_f32s32_Sfs,
             (const float* src, int32_t* dst, int len, int rnd, int scaleFactor));
PRIM_DECLARE(Convert_f32s32, (const float* src, int32_t* dst, int len));
PRIM_DECLARE(Convert_s16s32, (const int16_t* src, int32_t* dst, int len));
PRIM_DECLARE(Convert_s32s16, (const int32_t* src, int16_t* dst, int len));
PRIM_DECLARE(Convert_f32f64, (const float* src, double* dst, int len));
PRIM_DECLARE(Convert_f64f32, (const double* src, float* dst, int len));
PRIM_DECLARE(Conj_cf32_I, (float* srcDst, int len));
PRIM_DECLARE(Conj_cf32, (const float* src, float* dst, int len));

#define PRIM_FAMILY_CONVERT(X)                                               \
  X(Convert_s16f32_Sfs, Convert_s16f32_Sfs_CPP, Convert_s16f32_Sfs_SSE2)     \
  X(Convert_s16f32, Convert_s16f32_CPP, Convert_s16f32_SSE2)                 \
  X(Convert_s32f32_Sfs, Convert_s32f32_Sfs_CPP, Convert_s32f32_Sfs_SSE2)     \
  X(Convert_s32f32, Convert_s32f32_CPP, Convert_s32f32_SSE2)                 \
  X(Convert_f32s16_Sfs, Convert_f32s16_Sfs_CPP, Convert_f32s16_Sfs_SSE2)     \
  X(Convert_f32s16, Convert_f32s16_CPP, Convert_f32s16_SSE2)                 \
  X(Convert_f32s32_Sfs, Convert_f32s32_Sfs_CPP, Convert_f32s32_Sfs_SSE2)     \
  X(Convert_f32s32, Convert_f32s32_CPP, Convert_f32s32_SSE2)                 \
  X(Convert_s16s32, Convert_s16s32_CPP, Convert_s16s32_SSE2)                 \
  X(Convert_s32s16, Convert_s32s16_CPP, Convert_s32s16_SSE2)                 \
  X(Convert_f32f64, Convert_f32f64_CPP, Convert_f32f64_SSE2)                 \
  X(Convert_f64f32, Convert_f64f32_CPP, Convert_f64f32_SSE2)                 \
  X(Conj_cf32_I, Conj_cf32_I_CPP, Conj_cf32_I_SSE2)                          \
  X(Conj_cf32, Conj_cf32_CPP, Conj_cf32_SSE2)

// Saturation bounds. The s32 upper bound is the largest float below 2^31, so
// every saturated value converts to the integer type without overflow.
constexpr float kConvertS16Lower = -32768.0f;
constexpr float kConvertS16Upper = 32767.0f;
constexpr float kConvertS32Lower = -2147483648.0f;
constexpr float kConvertS32Upper = 2147483520.0f;

// The scale 2^-sf. For -127 <= sf <= 149 it is an exact float and the _Sfs
// forms multiply by it. Outside that range a float factor would be 0 or
// infinite (0 * inf = NaN), so each element is scaled exactly in double by
// `wide` and rounded to float once; sf is first clamped to -300..300, where
// the results no longer change.
struct ConvertScale {
  bool exact;
  float factor;
  double wide;
};
ConvertScale ConvertScaleFor(int sf);
