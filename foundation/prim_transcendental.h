// Transcendental functions and the logistic table the sigmoid and tanh
// interpolate. The plain set uses the C library after fixed clamps; the SSE2
// set uses its own approximations in its vector bodies.
#pragma once
#include <cstdint>

#include "foundation/prim_table.h"

// The _I forms overwrite buf with the results; the others read src and write dst. Both forms have
// a slot of their own.
PRIM_DECLARE(Sin_f32_I, (float* buf, int len));
PRIM_DECLARE(Sin_f32, (const float* src, float* dst, int len));
PRIM_DECLARE(Cos_f32_I, (float* buf, int len));
PRIM_DECLARE(Cos_f32, (const float* src, float* dst, int len));
PRIM_DECLARE(Tan_f32_I, (float* buf, int len));
PRIM_DECLARE(Tan_f32, (const float* src, float* dst, int len));
PRIM_DECLARE(Atan_f32_I, (float* buf, int len));
PRIM_DECLARE(Atan_f32, (const float* src, float* dst, int len));
// Takes y before x, as the C library's atan2 does.
PRIM_DECLARE(Atan2_f32, (const float* srcY, const float* srcX, float* dst, int len));
PRIM_DECLARE(Tanh_f32, (const float* src, float* dst, int len));
PRIM_DECLARE(Sigmoid_f32, (const float* src, float* dst, int len));
// Each element has its own exponent: srcBase and srcExp are both vectors of len floats.
PRIM_DECLARE(Pow_f32, (const float* srcBase, const float* srcExp, float* dst, int len));
PRIM_DECLARE(Exp2_f32_I, (float* buf, int len));
PRIM_DECLARE(Exp2_f32, (const float* src, float* dst, int len));
PRIM_DECLARE(Exp_f32_I, (float* buf, int len));
PRIM_DECLARE(Exp_f32, (const float* src, float* dst, int len));
PRIM_DECLARE(Exp10_f32_I, (float* buf, int len));
PRIM_DECLARE(Exp10_f32, (const float* src, float* dst, int len));
PRIM_DECLARE(Log2_f32_I, (float* buf, int len));
PRIM_DECLARE(Log2_f32, (const float* src, float* dst, int len));
PRIM_DECLARE(Ln_f32_I, (float* buf, int len));
PRIM_DECLARE(Ln_f32, (const float* src, float* dst, int len));
PRIM_DECLARE(Log10_f32_I, (float* buf, int len));
PRIM_DECLARE(Log10_f32, (const float* src, float* dst, int len));
// src holds len interleaved (re, im) pairs, thus 2 * len floats, while dst receives one angle per
// pair.
PRIM_DECLARE(Phase_cf32, (const float* src, float* dst, int len));

// T[k] = 1 / (1 + e^(-k/100)), k = 0..1000; built once at start-up.
constexpr int kLogisticTableSize = 1001;
// The step is 0.01 and the range ends at x = 10: T[0] is 0.5, T[250] belongs to x = 2.5 and
// T[1000] is about 0.99995. Only x >= 0 is stored; the logistic function's symmetry, s(-x) = 1 -
// s(x), covers the other half. Read it only after initMathTables has run.
extern float LogisticTable[kLogisticTableSize];
// Builds LogisticTable unless it is already built.
void initMathTables();
// Sigmoid and tanh interpolated from LogisticTable; NaN gives 1.
float sigmoidByTable(float x);
// tanh(x) equals 2 * s(2x) - 1 for the logistic function s, which is why one table can serve both.
// The table's end at 10 then corresponds to x = 5.
float tanhByTable(float x);

// Clamp and floor constants shared by both sets.
constexpr float kExpBound = 87.0f;
// About 87 / ln 2, so 2 to this power matches e^87, roughly 6e37. That is still below the largest
// float, and e^-87, about 1.6e-38, is still a normal one. Change the three bounds together.
constexpr float kExp2Bound = 125.514465f;
// About 87 / ln 10, the same limit expressed for base 10.
constexpr float kExp10Bound = 37.7836189f;

// This list is expanded by the selection step, not by the fill functions. PrimTableFillCPP and
// PrimTableFillSSE2 therefore leave these slots alone; PrimTableSelect writes them, as does
// PrimTableFillInto when asked.
#define PRIM_FAMILY_TRANSCENDENTAL(X)                    \
  X(Sin_f32_I, Sin_f32_I_CPP, Sin_f32_I_SSE2)            \
  X(Sin_f32, Sin_f32_CPP, Sin_f32_SSE2)                  \
  X(Cos_f32_I, Cos_f32_I_CPP, Cos_f32_I_SSE2)            \
  X(Cos_f32, Cos_f32_CPP, Cos_f32_SSE2)                  \
  X(Tan_f32_I, Tan_f32_I_CPP, Tan_f32_I_SSE2)            \
  X(Tan_f32, Tan_f32_CPP, Tan_f32_SSE2)                  \
  X(Atan_f32_I, Atan_f32_I_CPP, Atan_f32_I_SSE2)         \
  X(Atan_f32, Atan_f32_CPP, Atan_f32_SSE2)               \
  X(Atan2_f32, Atan2_f32_CPP, Atan2_f32_SSE2)            \
  X(Tanh_f32, Tanh_f32_CPP, Tanh_f32_SSE2)               \
  X(Sigmoid_f32, Sigmoid_f32_CPP, Sigmoid_f32_SSE2)      \
  X(Pow_f32, Pow_f32_CPP, Pow_f32_SSE2)                  \
  X(Exp2_f32_I, Exp2_f32_I_CPP, Exp2_f32_I_SSE2)         \
  X(Exp2_f32, Exp2_f32_CPP, Exp2_f32_SSE2)               \
  X(Exp_f32_I, Exp_f32_I_CPP, Exp_f32_I_SSE2)            \
  X(Exp_f32, Exp_f32_CPP, Exp_f32_SSE2)                  \
  X(Exp10_f32_I, Exp10_f32_I_CPP, Exp10_f32_I_SSE2)      \
  X(Exp10_f32, Exp10_f32_CPP, Exp10_f32_SSE2)            \
  X(Log2_f32_I, Log2_f32_I_CPP, Log2_f32_I_SSE2)         \
  X(Log2_f32, Log2_f32_CPP, Log2_f32_SSE2)               \
  X(Ln_f32_I, Ln_f32_I_CPP, Ln_f32_I_SSE2)               \
  X(Ln_f32, Ln_f32_CPP, Ln_f32_SSE2)                     \
  X(Log10_f32_I, Log10_f32_I_CPP, Log10_f32_I_SSE2)      \
  X(Log10_f32, Log10_f32_CPP, Log10_f32_SSE2)            \
  X(Phase_cf32, Phase_cf32_CPP, Phase_cf32_SSE2)
