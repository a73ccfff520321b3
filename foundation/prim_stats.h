// Statistics and reductions: power spectra, magnitudes, sums, extremes,
// element-wise maxima and minima, polar conversion and dot products.
// Complex vectors are interleaved (re, im) float pairs; lengths count pairs.
#pragma once
#include "foundation/prim_table.h"

// src is one interleaved vector of 2 * len floats, read as len complex values.
PRIM_DECLARE(PowerSpectr_cf32, (const float* src, float* dst, int len));
// Same quantity from real and imaginary parts kept on two separate planes, each of len floats, so
// callers with split data need not interleave first.
PRIM_DECLARE(PowerSpectrSplit_f32, (const float* srcRe, const float* srcIm, float* dst, int len));
PRIM_DECLARE(Magnitude_cf32, (const float* src, float* dst, int len));
// meanOf calls this through its slot with its own output pointer as pSum, then divides the total
// in place. The result must therefore be written to pSum whenever kPrimOk is returned.
PRIM_DECLARE(Sum_f32, (const float* src, int len, float* pSum, int hint));
// Both sources share one len, and the results go out through the single pointer pSums, not one
// pointer per source.
PRIM_DECLARE(Sum2_f32, (const float* src1, const float* src2, int len, float* pSums));
PRIM_DECLARE(Sum3_f32,
             (const float* src1, const float* src2, const float* src3, int len, float* pSums));
PRIM_DECLARE(SumSqr_f32, (const float* src, int len, float* pResult));
PRIM_DECLARE(MaxAbs_f32, (const float* src, int len, float* pMax));
// In the _I forms the one buffer is both input and output, so the original values are lost. They
// have slots of their own because their parameter lists differ from the two-buffer forms.
PRIM_DECLARE(Sqr_f32_I, (float* buf, int len));
PRIM_DECLARE(Sqr_f32, (const float* src, float* dst, int len));
PRIM_DECLARE(Sqrt_f32_I, (float* buf, int len));
PRIM_DECLARE(Sqrt_f32, (const float* src, float* dst, int len));
PRIM_DECLARE(Max_f32, (const float* src, int len, float* pMax));
// Reports a position as well as the value. The index goes out through an int pointer, separate
// from the float result.
PRIM_DECLARE(MaxIndx_f32, (const float* src, int len, float* pMax, int* pIndex));
PRIM_DECLARE(Min_f32, (const float* src, int len, float* pMin));
PRIM_DECLARE(MinIndx_f32, (const float* src, int len, float* pMin, int* pIndex));
PRIM_DECLARE(MaxMin_f32, (const float* src, int len, float* pMax, float* pMin));
// buf is the second operand and also receives the result; src is only read.
PRIM_DECLARE(MaxEvery_f32_I, (const float* src, float* buf, int len));
PRIM_DECLARE(MinEvery_f32_I, (const float* src, float* buf, int len));
PRIM_DECLARE(MaxEvery_f32, (const float* src1, const float* src2, float* dst, int len));
PRIM_DECLARE(MinEvery_f32, (const float* src1, const float* src2, float* dst, int len));
// Splits each (re, im) pair over two planes: magnitudes in dstMag and phases in dstPhase, len
// floats each.
PRIM_DECLARE(CartToPolar_cf32, (const float* src, float* dstMag, float* dstPhase, int len));
// One function serves both sets.
PRIM_TYPE(PolarToCart_cf32, (const float* srcMag, const float* srcPhase, float* dst, int len));
// Declares a function through its type alias, not a variable. PRIM_TYPE is used alone above
// because PRIM_DECLARE would also declare an SSE2 function.
PolarToCart_cf32_t PolarToCart_cf32_CPP;
PRIM_DECLARE(DotProd_f32, (const float* src1, const float* src2, int len, float* pDp));
// len counts complex pairs here, so each source holds 2 * len floats; in DotProd_f32 it counts
// single floats.
PRIM_DECLARE(DotProd_cf32, (const float* src1, const float* src2, int len, float* pDp));
PRIM_DECLARE(DotProdConj_cf32, (const float* src1, const float* src2, int len, float* pDp));

// The second column goes into the table for the plain set, the third for the SSE2 set.
// PolarToCart_cf32 names its plain function in both, so its slot is the same at either level. A
// function whose signature differs from its slot's type fails to compile when the table is filled.
#define PRIM_FAMILY_STATS(X)                                            \
  X(PowerSpectr_cf32, PowerSpectr_cf32_CPP, PowerSpectr_cf32_SSE2)      \
  X(PowerSpectrSplit_f32, PowerSpectrSplit_f32_CPP, PowerSpectrSplit_f32_SSE2) \
  X(Magnitude_cf32, Magnitude_cf32_CPP, Magnitude_cf32_SSE2)            \
  X(Sum_f32, Sum_f32_CPP, Sum_f32_SSE2)                                 \
  X(Sum2_f32, Sum2_f32_CPP, Sum2_f32_SSE2)                              \
  X(Sum3_f32, Sum3_f32_CPP, Sum3_f32_SSE2)                              \
  X(SumSqr_f32, SumSqr_f32_CPP, SumSqr_f32_SSE2)                        \
  X(MaxAbs_f32, MaxAbs_f32_CPP, MaxAbs_f32_SSE2)                        \
  X(Sqr_f32_I, Sqr_f32_I_CPP, Sqr_f32_I_SSE2)                           \
  X(Sqr_f32, Sqr_f32_CPP, Sqr_f32_SSE2)                                 \
  X(Sqrt_f32_I, Sqrt_f32_I_CPP, Sqrt_f32_I_SSE2)                        \
  X(Sqrt_f32, Sqrt_f32_CPP, Sqrt_f32_SSE2)                              \
  X(Max_f32, Max_f32_CPP, Max_f32_SSE2)                                 \
  X(MaxIndx_f32, MaxIndx_f32_CPP, MaxIndx_f32_SSE2)                     \
  X(Min_f32, Min_f32_CPP, Min_f32_SSE2)                                 \
  X(MinIndx_f32, MinIndx_f32_CPP, MinIndx_f32_SSE2)                     \
  X(MaxMin_f32, MaxMin_f32_CPP, MaxMin_f32_SSE2)                        \
  X(MaxEvery_f32_I, MaxEvery_f32_I_CPP, MaxEvery_f32_I_SSE2)            \
  X(MinEvery_f32_I, MinEvery_f32_I_CPP, MinEvery_f32_I_SSE2)            \
  X(MaxEvery_f32, MaxEvery_f32_CPP, MaxEvery_f32_SSE2)                  \
  X(MinEvery_f32, MinEvery_f32_CPP, MinEvery_f32_SSE2)                  \
  X(CartToPolar_cf32, CartToPolar_cf32_CPP, CartToPolar_cf32_SSE2)      \
  X(PolarToCart_cf32, PolarToCart_cf32_CPP, PolarToCart_cf32_CPP)       \
  X(DotProd_f32, DotProd_f32_CPP, DotProd_f32_SSE2)                     \
  X(DotProd_cf32, DotProd_cf32_CPP, DotProd_cf32_SSE2)                  \
  X(DotProdConj_cf32, DotProdConj_cf32_CPP, DotProdConj_cf32_SSE2)
