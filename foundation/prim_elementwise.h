// Element-wise arithmetic on float, complex-float and saturating 16-bit
// vectors. A two-vector subtraction or division computes source 2 minus (over)
// source 1; in-place forms write back into their last buffer argument.
// Complex vectors are interleaved (re, im) float pairs; lengths count
// complex elements. Both sets give bit-identical results.
#pragma once
#include <cstdint>

#include "foundation/prim_table.h"

// A complex constant, passed by value.
struct PrimCf32 {
  // Real part first, the same order as a pair in the interleaved vectors.
  float re;
  float im;
};

// Saturating: 30000 + 10000 gives 32767, where wrapping 16-bit arithmetic would give -25536;
// -30000 + -10000 gives -32768.
PRIM_DECLARE(Add_s16_I, (const int16_t* src, int16_t* srcdst, int len));
PRIM_DECLARE(Add_s16, (const int16_t* src1, const int16_t* src2, int16_t* dst, int len));
// Saturation is for the 16-bit forms; floats follow ordinary float arithmetic. Float addition is
// not associative, so a reordered calculation in one set can break the bit-identical match with
// the other.
PRIM_DECLARE(Add_f32_I, (const float* src, float* srcdst, int len));
PRIM_DECLARE(Add_f32, (const float* src1, const float* src2, float* dst, int len));
// Mixed form: src holds len real floats, srcdst 2 * len floats. A real addend affects the real
// part alone: 5 added to (1, 2) gives (6, 2).
PRIM_DECLARE(Add_f32cf32_I, (const float* src, float* srcdst, int len));
PRIM_DECLARE(Add_f32cf32, (const float* src1, const float* src2, float* dst, int len));
// The constant comes first in the in-place forms but after src in the two-buffer forms below; the
// same holds for SubC, MulC and DivC.
PRIM_DECLARE(AddC_f32_I, (float c, float* srcdst, int len));
PRIM_DECLARE(AddC_f32, (const float* src, float c, float* dst, int len));
// Each part of the constant goes to its own part of the element: (1, 2) plus (10, 20) gives (11,
// 22).
PRIM_DECLARE(AddC_cf32_I, (PrimCf32 c, float* srcdst, int len));
PRIM_DECLARE(AddC_cf32, (const float* src, PrimCf32 c, float* dst, int len));

// srcdst takes the part of source 2, so this is srcdst - src, saturated: srcdst = -30000 and src =
// 10000 give -32768.
PRIM_DECLARE(Sub_s16_I, (const int16_t* src, int16_t* srcdst, int len));
// The first argument is what gets subtracted: src1 = 3 and src2 = 10 give 7, not -7.
PRIM_DECLARE(Sub_s16, (const int16_t* src1, const int16_t* src2, int16_t* dst, int len));
PRIM_DECLARE(Sub_f32_I, (const float* src, float* srcdst, int len));
PRIM_DECLARE(Sub_f32, (const float* src1, const float* src2, float* dst, int len));
// The real vector is subtracted from the complex one: src = 3 and srcdst = (5, 2) give (2, 2).
PRIM_DECLARE(Sub_f32cf32_I, (const float* src, float* srcdst, int len));
PRIM_DECLARE(Sub_f32cf32, (const float* src1, const float* src2, float* dst, int len));
PRIM_DECLARE(SubC_f32_I, (float c, float* srcdst, int len));
PRIM_DECLARE(SubC_f32, (const float* src, float c, float* dst, int len));
PRIM_DECLARE(SubC_cf32_I, (PrimCf32 c, float* srcdst, int len));
PRIM_DECLARE(SubC_cf32, (const float* src, PrimCf32 c, float* dst, int len));
// Computes c - x, where SubC computes x - c: for x = 3 and c = 10 that is 7 against -7. With c = 0
// it negates, except that +0 stays +0, because 0 - 0 is +0. There is no complex counterpart.
PRIM_DECLARE(SubCRev_f32_I, (float c, float* srcdst, int len));
PRIM_DECLARE(SubCRev_f32, (const float* src, float c, float* dst, int len));

PRIM_DECLARE(Mul_f32_I, (const float* src, float* srcdst, int len));
PRIM_DECLARE(Mul_f32, (const float* src1, const float* src2, float* dst, int len));
// (1, 2) times (3, 4) is (1*3 - 2*4, 1*4 + 2*3) = (-5, 10). Each output part needs both input
// parts, so in place the old pair must be read in full before either half is stored.
PRIM_DECLARE(Mul_cf32_I, (const float* src, float* srcdst, int len));
PRIM_DECLARE(Mul_cf32, (const float* src1, const float* src2, float* dst, int len));
// Unlike Mul_cf32, the source order matters. For (1, 2) and (3, 4) the real part is 11 either way,
// but the imaginary part is 2 or -2 depending on which source is conjugated.
PRIM_DECLARE(MulConj_cf32, (const float* src1, const float* src2, float* dst, int len));
// One real factor scales both floats of a pair: 2 times (3, 4) gives (6, 8). Factor i therefore
// belongs to floats 2i and 2i + 1 of srcdst.
PRIM_DECLARE(Mul_f32cf32_I, (const float* src, float* srcdst, int len));
PRIM_DECLARE(Mul_f32cf32, (const float* src1, const float* src2, float* dst, int len));
PRIM_DECLARE(MulC_f32_I, (float c, float* srcdst, int len));
PRIM_DECLARE(MulC_f32, (const float* src, float c, float* dst, int len));
// A complex constant can rotate as well as scale: c = (0, 1) turns (3, 4) into (-4, 3).
PRIM_DECLARE(MulC_cf32_I, (PrimCf32 c, float* srcdst, int len));
PRIM_DECLARE(MulC_cf32, (const float* src, PrimCf32 c, float* dst, int len));

// src is the divisor: src = 2 and srcdst = 10 give 5. The two-buffer form likewise divides src2 by
// src1.
PRIM_DECLARE(Div_f32_I, (const float* src, float* srcdst, int len));
PRIM_DECLARE(Div_f32, (const float* src1, const float* src2, float* dst, int len));
// Dividing by a complex number amounts to multiplying by its conjugate and dividing by its squared
// magnitude: (2, 4) over (1, 1) is (6, 2) / 2 = (3, 1). Here (1, 1) is source 1.
PRIM_DECLARE(Div_cf32_I, (const float* src, float* srcdst, int len));
PRIM_DECLARE(Div_cf32, (const float* src1, const float* src2, float* dst, int len));
// The divisor is the real vector, one value for both parts: (6, 8) over 2 gives (3, 4).
PRIM_DECLARE(Div_f32cf32_I, (const float* src, float* srcdst, int len));
PRIM_DECLARE(Div_f32cf32, (const float* src1, const float* src2, float* dst, int len));
// Dividing by c and multiplying by a rounded 1/c can differ in the last bit, so one set cannot
// switch between them alone without breaking the match.
PRIM_DECLARE(DivC_f32_I, (float c, float* srcdst, int len));
PRIM_DECLARE(DivC_f32, (const float* src, float c, float* dst, int len));
PRIM_DECLARE(DivC_cf32_I, (PrimCf32 c, float* srcdst, int len));
PRIM_DECLARE(DivC_cf32, (const float* src, PrimCf32 c, float* dst, int len));
// Computes c / x, so c = 1 gives reciprocals: 4 becomes 0.25. It exists in place only; a caller
// that still needs the input must copy it first.
PRIM_DECLARE(DivCRev_f32_I, (float c, float* srcdst, int len));

// Clearing the sign bit turns -0 into +0, whereas a test such as x < 0 ? -x : x leaves -0 as it
// is. Both sets have to agree on this to stay bit-identical.
PRIM_DECLARE(Abs_f32_I, (float* srcdst, int len));
PRIM_DECLARE(Abs_f32, (const float* src, float* dst, int len));

// clang-format off
#define PRIM_FAMILY_ELEMENTWISE(X)                                                       \
  X(Add_s16_I, Add_s16_I_CPP, Add_s16_I_SSE2) X(Add_s16, Add_s16_CPP, Add_s16_SSE2)      \
  X(Add_f32_I, Add_f32_I_CPP, Add_f32_I_SSE2) X(Add_f32, Add_f32_CPP, Add_f32_SSE2)      \
  X(Add_f32cf32_I, Add_f32cf32_I_CPP, Add_f32cf32_I_SSE2)                                \
  X(Add_f32cf32, Add_f32cf32_CPP, Add_f32cf32_SSE2)                                      \
  X(AddC_f32_I, AddC_f32_I_CPP, AddC_f32_I_SSE2) X(AddC_f32, AddC_f32_CPP, AddC_f32_SSE2) \
  X(AddC_cf32_I, AddC_cf32_I_CPP, AddC_cf32_I_SSE2)                                      \
  X(AddC_cf32, AddC_cf32_CPP, AddC_cf32_SSE2)                                            \
  X(Sub_s16_I, Sub_s16_I_CPP, Sub_s16_I_SSE2) X(Sub_s16, Sub_s16_CPP, Sub_s16_SSE2)      \
  X(Sub_f32_I, Sub_f32_I_CPP, Sub_f32_I_SSE2) X(Sub_f32, Sub_f32_CPP, Sub_f32_SSE2)      \
  X(Sub_f32cf32_I, Sub_f32cf32_I_CPP, Sub_f32cf32_I_SSE2)                                \
  X(Sub_f32cf32, Sub_f32cf32_CPP, Sub_f32cf32_SSE2)                                      \
  X(SubC_f32_I, SubC_f32_I_CPP, SubC_f32_I_SSE2) X(SubC_f32, SubC_f32_CPP, SubC_f32_SSE2) \
  X(SubC_cf32_I, SubC_cf32_I_CPP, SubC_cf32_I_SSE2)                                      \
  X(SubC_cf32, SubC_cf32_CPP, SubC_cf32_SSE2)                                            \
  X(SubCRev_f32_I, SubCRev_f32_I_CPP, SubCRev_f32_I_SSE2)                                \
  X(SubCRev_f32, SubCRev_f32_CPP, SubCRev_f32_SSE2)                                      \
  X(Mul_f32_I, Mul_f32_I_CPP, Mul_f32_I_SSE2) X(Mul_f32, Mul_f32_CPP, Mul_f32_SSE2)      \
  X(Mul_cf32_I, Mul_cf32_I_CPP, Mul_cf32_I_SSE2) X(Mul_cf32, Mul_cf32_CPP, Mul_cf32_SSE2) \
  X(MulConj_cf32, MulConj_cf32_CPP, MulConj_cf32_SSE2)                                   \
  X(Mul_f32cf32_I, Mul_f32cf32_I_CPP, Mul_f32cf32_I_SSE2)                                \
  X(Mul_f32cf32, Mul_f32cf32_CPP, Mul_f32cf32_SSE2)                                      \
  X(MulC_f32_I, MulC_f32_I_CPP, MulC_f32_I_SSE2) X(MulC_f32, MulC_f32_CPP, MulC_f32_SSE2) \
  X(MulC_cf32_I, MulC_cf32_I_CPP, MulC_cf32_I_SSE2)                                      \
  X(MulC_cf32, MulC_cf32_CPP, MulC_cf32_SSE2)                                            \
  X(Div_f32_I, Div_f32_I_CPP, Div_f32_I_SSE2) X(Div_f32, Div_f32_CPP, Div_f32_SSE2)      \
  X(Div_cf32_I, Div_cf32_I_CPP, Div_cf32_I_SSE2) X(Div_cf32, Div_cf32_CPP, Div_cf32_SSE2) \
  X(Div_f32cf32_I, Div_f32cf32_I_CPP, Div_f32cf32_I_SSE2)                                \
  X(Div_f32cf32, Div_f32cf32_CPP, Div_f32cf32_SSE2)                                      \
  X(DivC_f32_I, DivC_f32_I_CPP, DivC_f32_I_SSE2) X(DivC_f32, DivC_f32_CPP, DivC_f32_SSE2) \
  X(DivC_cf32_I, DivC_cf32_I_CPP, DivC_cf32_I_SSE2)                                      \
  X(DivC_cf32, DivC_cf32_CPP, DivC_cf32_SSE2)                                            \
  X(DivCRev_f32_I, DivCRev_f32_I_CPP, DivCRev_f32_I_SSE2)                                \
  X(Abs_f32_I, Abs_f32_I_CPP, Abs_f32_I_SSE2) X(Abs_f32, Abs_f32_CPP, Abs_f32_SSE2)
// clang-format on
