// First-order recursions y = a * y + input over a vector: constant input,
// vector input, or gained vector input; forward or backward; in or out of
// place. The state starts as init and is not returned: to continue over the
// next block, pass the last output as init.
#pragma once
#include "foundation/prim_table.h"

PRIM_DECLARE(OnePoleConst_f32, (float init, float a, float b, float* dst, int len));
PRIM_DECLARE(OnePole_f32_I, (float init, float a, float* srcDst, int len));
PRIM_DECLARE(OnePole_f32, (const float* src, float init, float a, float* dst, int len));
PRIM_DECLARE(OnePoleGain_f32_I, (float init, float a, float g, float* srcDst, int len));
PRIM_DECLARE(OnePoleGain_f32, (const float* src, float init, float a, float g, float* dst, int len));
PRIM_DECLARE(OnePoleConstRev_f32, (float init, float a, float b, float* dst, int len));
PRIM_DECLARE(OnePoleRev_f32_I, (float init, float a, float* srcDst, int len));
PRIM_DECLARE(OnePoleRev_f32, (const float* src, float init, float a, float* dst, int len));
PRIM_DECLARE(OnePoleGainRev_f32_I, (float init, float a, float g, float* srcDst, int len));
PRIM_DECLARE(OnePoleGainRev_f32, (const float* src, float init, float a, float g, float* dst, int len));

#define PRIM_FAMILY_ONEPOLE(X)                                             \
  X(OnePoleConst_f32, OnePoleConst_f32_CPP, OnePoleConst_f32_SSE2)         \
  X(OnePole_f32_I, OnePole_f32_I_CPP, OnePole_f32_I_SSE2)                  \
  X(OnePole_f32, OnePole_f32_CPP, OnePole_f32_SSE2)                        \
  X(OnePoleGain_f32_I, OnePoleGain_f32_I_CPP, OnePoleGain_f32_I_SSE2)      \
  X(OnePoleGain_f32, OnePoleGain_f32_CPP, OnePoleGain_f32_SSE2)            \
  X(OnePoleConstRev_f32, OnePoleConstRev_f32_CPP, OnePoleConstRev_f32_SSE2) \
  X(OnePoleRev_f32_I, OnePoleRev_f32_I_CPP, OnePoleRev_f32_I_SSE2)         \
  X(OnePoleRev_f32, OnePoleRev_f32_CPP, OnePoleRev_f32_SSE2)               \
  X(OnePoleGainRev_f32_I, OnePoleGainRev_f32_I_CPP, OnePoleGainRev_f32_I_SSE2) \
  X(OnePoleGainRev_f32, OnePoleGainRev_f32_CPP, OnePoleGainRev_f32_SSE2)
