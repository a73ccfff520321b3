// Primitive operations the kernels call through the primitive table. Their
// types come from the primitive family headers; while a family has not landed
// in this tree its types are given here, with the family's own signatures.
#pragma once
#include "foundation/prim_families.h"

#if !__has_include("foundation/prim_datamove.h")
PRIM_TYPE(Copy_32, (const void* src, void* dst, int len));
#endif
#if !__has_include("foundation/prim_elementwise.h")
PRIM_TYPE(Add_f32_I, (const float* src, float* srcdst, int len));
PRIM_TYPE(AddC_f32_I, (float c, float* srcdst, int len));
PRIM_TYPE(AddC_f32, (const float* src, float c, float* dst, int len));
PRIM_TYPE(Sub_f32, (const float* src1, const float* src2, float* dst, int len));
PRIM_TYPE(Mul_f32_I, (const float* src, float* srcdst, int len));
PRIM_TYPE(Mul_f32, (const float* src1, const float* src2, float* dst, int len));
PRIM_TYPE(MulC_f32, (const float* src, float c, float* dst, int len));
PRIM_TYPE(Div_f32, (const float* src1, const float* src2, float* dst, int len));
PRIM_TYPE(DivC_f32_I, (float c, float* srcdst, int len));
#endif
#if !__has_include("foundation/prim_products.h")
PRIM_TYPE(SumOfProducts_f32, (const float* s1, const float* s2, const float* s3, const float* s4,
                              float* dst, int len));
#endif
#if !__has_include("foundation/prim_stats.h")
PRIM_TYPE(Sum_f32, (const float* src, int len, float* pSum, int hint));
PRIM_TYPE(Sqrt_f32_I, (float* srcdst, int len));
#endif
#if !__has_include("foundation/prim_threshold.h")
PRIM_TYPE(Clamp_f32, (const float* src, float* dst, int len, float lo, float hi));
#endif
#if !__has_include("foundation/prim_transcendental.h")
PRIM_TYPE(Tanh_f32, (const float* src, float* dst, int len));
PRIM_TYPE(Sigmoid_f32, (const float* src, float* dst, int len));
PRIM_TYPE(Exp_f32_I, (float* srcdst, int len));
#endif
#if !__has_include("foundation/prim_transcendental.h")
PRIM_TYPE(Exp_f32, (const float* src, float* dst, int len));
#endif
