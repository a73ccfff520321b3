// Products with constants, weighted sums, mixes and row scaling.
#pragma once
#include "foundation/prim_table.h"

// Row r is multiplied by scale[r], so scale holds nRows factors and srcdst holds rowLen * nRows
// floats with no gap between rows.
PRIM_DECLARE(ScaleRows_f32_I, (const float* scale, float* srcdst, int rowLen, int nRows));
// The counterpart of ScaleRows: colScale holds rowLen factors, and the same factors are applied
// again to every row.
PRIM_DECLARE(MulRows_f32_I, (const float* colScale, float* srcdst, int rowLen, int nRows));
// Computes a * x + b for each element x. A zero a gives b whatever x is, NaN included, in the
// plain set.
PRIM_DECLARE(MulCAddC_f32_I, (float a, float b, float* srcdst, int len));
PRIM_DECLARE(MulCAddC_f32, (const float* src, float a, float b, float* dst, int len));
// Gives w1 * src1 + w2 * src2. dst may be exactly src1 or src2; the plain form tests for that case
// and picks a different formula.
PRIM_DECLARE(WeightedSum_f32,
             (const float* src1, float w1, const float* src2, float w2, float* dst, int len));
// The factors are grouped by source, not by output: dst1 = a * src1 + c * src2 and dst2 = b * src1
// + d * src2.
PRIM_DECLARE(Mix2x2_f32, (const float* src1, float a, float b, const float* src2, float c, float d,
                          float* dst1, float* dst2, int len));
// Adds c * src to srcdst. The signature matches convdetail::AddProductCFn, so changing it affects
// the convolutions too.
PRIM_DECLARE(AddProductC_f32, (const float* src, float c, float* srcdst, int len));
PRIM_DECLARE(MulCAdd_f32, (const float* src1, float c, const float* src2, float* dst, int len));
PRIM_DECLARE(AddProduct_f32, (const float* src1, const float* src2, float* srcdst, int len));
// len counts complex values, so each vector holds 2 * len floats as (re, im) pairs.
PRIM_DECLARE(AddProduct_cf32, (const float* src1, const float* src2, float* srcdst, int len));
PRIM_DECLARE(SubProduct_f32, (const float* src1, const float* src2, float* srcdst, int len));
// Moves srcdst towards src by the fraction w: 0 keeps srcdst, 0.5 gives the midpoint. w is not
// clamped.
PRIM_DECLARE(Lerp_f32_I, (float* srcdst, const float* src, float w, int len));
PRIM_DECLARE(SumOfProducts_f32,
             (const float* s1, const float* s2, const float* s3, const float* s4, float* dst, int len));
// The first pair is the one subtracted: dst = s3 * s4 - s1 * s2.
PRIM_DECLARE(DiffOfProducts_f32,
             (const float* s1, const float* s2, const float* s3, const float* s4, float* dst, int len));

// Element-wise steps the shortcuts hand over to; every set computes them with
// the same single roundings, so one plain form serves both.
namespace prodvec {
void add(const float* a, const float* b, float* dst, int n);        // a + b
void sub(const float* a, const float* b, float* dst, int n);        // b - a
void mulCInPlace(float c, float* x, int n);                         // 0: +0.0 fill, 1: nothing
void fill(float v, float* dst, int n);
}  // namespace prodvec

// SSE2 kernel scaling rows of two floats by one factor each (also serves the
// complex-by-real in-place product).
void scaleRows2_SSE2(const float* scale, float* x, int nRows);

// Each entry pairs a slot with its plain and SSE2 function. The table fill looks slots up by name,
// so the order of entries here does not matter.
#define PRIM_FAMILY_PRODUCTS(X)                                        \
  X(ScaleRows_f32_I, ScaleRows_f32_I_CPP, ScaleRows_f32_I_SSE2)        \
  X(MulRows_f32_I, MulRows_f32_I_CPP, MulRows_f32_I_SSE2)              \
  X(MulCAddC_f32_I, MulCAddC_f32_I_CPP, MulCAddC_f32_I_SSE2)           \
  X(MulCAddC_f32, MulCAddC_f32_CPP, MulCAddC_f32_SSE2)                 \
  X(WeightedSum_f32, WeightedSum_f32_CPP, WeightedSum_f32_SSE2)        \
  X(Mix2x2_f32, Mix2x2_f32_CPP, Mix2x2_f32_SSE2)                       \
  X(AddProductC_f32, AddProductC_f32_CPP, AddProductC_f32_SSE2)        \
  X(MulCAdd_f32, MulCAdd_f32_CPP, MulCAdd_f32_SSE2)                    \
  X(AddProduct_f32, AddProduct_f32_CPP, AddProduct_f32_SSE2)           \
  X(AddProduct_cf32, AddProduct_cf32_CPP, AddProduct_cf32_SSE2)        \
  X(SubProduct_f32, SubProduct_f32_CPP, SubProduct_f32_SSE2)           \
  X(Lerp_f32_I, Lerp_f32_I_CPP, Lerp_f32_I_SSE2)                       \
  X(SumOfProducts_f32, SumOfProducts_f32_CPP, SumOfProducts_f32_SSE2)  \
  X(DiffOfProducts_f32, DiffOfProducts_f32_CPP, DiffOfProducts_f32_SSE2)
