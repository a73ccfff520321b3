// Plain element-wise arithmetic. Each output element is one fixed sequence of
// single-precision operations; the SSE2 set repeats it lane by lane.
#include <cmath>
#include <cstddef>

#include "foundation/elementwise_loops.h"
#include "foundation/prim_datamove.h"
#include "foundation/prim_elementwise.h"

namespace {

// Null pointers are reported before a bad length, so a call with both gets kPrimNullPtr. Element i
// of the output depends on element i of the inputs alone and is written after both are read, so d
// may be a or b itself; the in-place forms below pass the same pointer as b and d.
template <class T, class Op>
PrimStatus map2(const T* a, const T* b, T* d, int len, Op op) {
  if (!a || !b || !d) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  for (int i = 0; i < len; ++i) d[i] = op(a[i], b[i]);
  return kPrimOk;
}

// One-input form of map2 with the same order of checks. A constant reaches the loop captured
// inside op, and s == d gives the in-place forms.
template <class Op>
PrimStatus map1(const float* s, float* d, int len, Op op) {
  if (!s || !d) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  for (int i = 0; i < len; ++i) d[i] = op(s[i]);
  return kPrimOk;
}

// Complex by complex: op(ar, ai, br, bi, re, im).
template <class Op>
PrimStatus mapCplx(const float* a, const float* b, float* d, int len, Op op) {
  if (!a || !b || !d) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  // The index is size_t because 2 * i passes the int range once len exceeds INT_MAX / 2.
  for (size_t i = 0, n = static_cast<size_t>(len); i < n; ++i) {
    // Both parts are computed into locals before either is stored, so the in-place callers may
    // pass d equal to a or b.
    float re, im;
    op(a[2 * i], a[2 * i + 1], b[2 * i], b[2 * i + 1], re, im);
    d[2 * i] = re;
    d[2 * i + 1] = im;
  }
  return kPrimOk;
}

// Real vector r applied to complex vector c: op(x, re, im, outRe, outIm).
template <class Op>
PrimStatus mapRealCplx(const float* r, const float* c, float* d, int len, Op op) {
  if (!r || !c || !d) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  for (size_t i = 0, n = static_cast<size_t>(len); i < n; ++i) {
    float re, im;
    // One real value serves one complex value: r[i] goes with c[2 * i] and c[2 * i + 1], so r
    // holds len floats while c and d hold 2 * len.
    op(r[i], c[2 * i], c[2 * i + 1], re, im);
    d[2 * i] = re;
    d[2 * i + 1] = im;
  }
  return kPrimOk;
}

// Clamps instead of wrapping: 30000 + 10000 = 40000 becomes 32767, and -30000 - 10000 = -40000
// becomes -32768.
inline int16_t sat16(int32_t v) {
  return static_cast<int16_t>(v > 32767 ? 32767 : (v < -32768 ? -32768 : v));
}

const auto kAdd = [](float x, float y) { return x + y; };
const auto kSub = [](float x, float y) { return y - x; };  // second minus first
const auto kMul = [](float x, float y) { return x * y; };
const auto kDiv = [](float x, float y) { return y / x; };  // second over first
// The operands are widened first, so the exact sum or difference of two shorts reaches sat16 and
// only the clamp can alter it.
const auto kAdd16 = [](int16_t x, int16_t y) { return sat16(int32_t{x} + int32_t{y}); };
// Second minus first, like kSub: x = -32768 and y = 1 give 32769, clamped to 32767.
const auto kSub16 = [](int16_t x, int16_t y) { return sat16(int32_t{y} - int32_t{x}); };

// (ar + i ai)(br + i bi), each part two products and one sum.
inline void cmul(float ar, float ai, float br, float bi, float& re, float& im) {
  // Example: (1 + 2i)(3 + 4i) gives re = 3 - 8 = -5 and im = 6 + 4 = 10.
  re = ar * br - ai * bi;
  im = ai * br + ar * bi;
}
// b / a without scaling against overflow.
inline void cdiv(float ar, float ai, float br, float bi, float& re, float& im) {
  // The divisor is the first argument. For a = 1 + 2i and b = 3 + 4i, d = 5, re = (8 + 3) / 5 =
  // 2.2 and im = (4 - 6) / 5 = -0.4. A zero divisor with finite b gives 0 / 0, so both parts
  // become NaN and no status reports it.
  const float d = ai * ai + ar * ar;
  re = (bi * ai + br * ar) / d;
  im = (bi * ar - br * ai) / d;
}

}  // namespace

PrimStatus Add_s16_I_CPP(const int16_t* src, int16_t* srcdst, int len) {
  return map2(src, srcdst, srcdst, len, kAdd16);
}
PrimStatus Add_s16_CPP(const int16_t* src1, const int16_t* src2, int16_t* dst, int len) {
  return map2(src1, src2, dst, len, kAdd16);
}
// The result is srcdst - src, because srcdst is passed as the second operand.
PrimStatus Sub_s16_I_CPP(const int16_t* src, int16_t* srcdst, int len) {
  return map2(src, srcdst, srcdst, len, kSub16);
}
// The result is src2 - src1, not the reverse: src1 = 3 and src2 = 10 give 7.
PrimStatus Sub_s16_CPP(const int16_t* src1, const int16_t* src2, int16_t* dst, int len) {
  return map2(src1, src2, dst, len, kSub16);
}

PrimStatus Add_f32_I_CPP(const float* src, float* srcdst, int len) {
  return map2(src, srcdst, srcdst, len, kAdd);
}
PrimStatus Add_f32_CPP(const float* src1, const float* src2, float* dst, int len) {
  return map2(src1, src2, dst, len, kAdd);
}
PrimStatus Sub_f32_I_CPP(const float* src, float* srcdst, int len) {
  return map2(src, srcdst, srcdst, len, kSub);
}
// Same operand order as the 16-bit form: dst = src2 - src1.
PrimStatus Sub_f32_CPP(const float* src1, const float* src2, float* dst, int len) {
  return map2(src1, src2, dst, len, kSub);
}
PrimStatus Mul_f32_I_CPP(const float* src, float* srcdst, int len) {
  return map2(src, srcdst, srcdst, len, kMul);
}
PrimStatus Mul_f32_CPP(const float* src1, const float* src2, float* dst, int len) {
  return map2(src1, src2, dst, len, kMul);
}
// Computes srcdst / src. A zero in src yields an infinity or NaN in that element and the status
// stays kPrimOk; kPrimDivByZero is returned for zero constants, not for vector elements.
PrimStatus Div_f32_I_CPP(const float* src, float* srcdst, int len) {
  return map2(src, srcdst, srcdst, len, kDiv);
}
// The divisor is src1: src1 = 2 and src2 = 10 give 5.
PrimStatus Div_f32_CPP(const float* src1, const float* src2, float* dst, int len) {
  return map2(src1, src2, dst, len, kDiv);
}

// ---- real vector on complex vector ----

namespace {
// A real addend has no imaginary part, so the imaginary input passes through unchanged.
const auto kAddRe = [](float x, float re, float im, float& oRe, float& oIm) {
  oRe = x + re;
  oIm = im;
};
const auto kSubRe = [](float x, float re, float im, float& oRe, float& oIm) {
  oRe = re - x;
  oIm = im;
};
// Scaling by a real number takes one product per part and needs no cross terms.
const auto kMulRe = [](float x, float re, float im, float& oRe, float& oIm) {
  oRe = x * re;
  oIm = im * x;
};
// Each part is divided directly, not multiplied by 1 / x, so it is rounded once.
const auto kDivRe = [](float x, float re, float im, float& oRe, float& oIm) {
  oRe = re / x;
  oIm = im / x;
};
}  // namespace

// src holds len real values and srcdst holds len complex values, that is 2 * len floats.
PrimStatus Add_f32cf32_I_CPP(const float* src, float* srcdst, int len) {
  return mapRealCplx(src, srcdst, srcdst, len, kAddRe);
}
PrimStatus Add_f32cf32_CPP(const float* src1, const float* src2, float* dst, int len) {
  return mapRealCplx(src1, src2, dst, len, kAddRe);
}
// Subtracts src from the real parts of srcdst; the imaginary parts keep their values.
PrimStatus Sub_f32cf32_I_CPP(const float* src, float* srcdst, int len) {
  return mapRealCplx(src, srcdst, srcdst, len, kSubRe);
}
PrimStatus Sub_f32cf32_CPP(const float* src1, const float* src2, float* dst, int len) {
  return mapRealCplx(src1, src2, dst, len, kSubRe);
}
PrimStatus Mul_f32cf32_I_CPP(const float* src, float* srcdst, int len) {
  return mapRealCplx(src, srcdst, srcdst, len, kMulRe);
}
PrimStatus Mul_f32cf32_CPP(const float* src1, const float* src2, float* dst, int len) {
  return mapRealCplx(src1, src2, dst, len, kMulRe);
}
PrimStatus Div_f32cf32_I_CPP(const float* src, float* srcdst, int len) {
  return mapRealCplx(src, srcdst, srcdst, len, kDivRe);
}
// The complex vector src2 is divided by the real vector src1, element by element.
PrimStatus Div_f32cf32_CPP(const float* src1, const float* src2, float* dst, int len) {
  return mapRealCplx(src1, src2, dst, len, kDivRe);
}

// ---- complex by complex ----

namespace {
// src1 x conj(src2)
inline void cmulConj(float ar, float ai, float br, float bi, float& re, float& im) {
  // Example: (1 + 2i) times the conjugate of 3 + 4i gives re = 3 + 8 = 11 and im = 6 - 4 = 2.
  // Swapping the operands would flip the sign of im.
  re = ar * br + ai * bi;
  im = ai * br - ar * bi;
}
}  // namespace

PrimStatus Mul_cf32_I_CPP(const float* src, float* srcdst, int len) {
  // srcdst is the first factor here, unlike in the other in-place forms. The product commutes, but
  // the SSE2 twin depends on the same order when it picks its tail arguments.
  return mapCplx(srcdst, src, srcdst, len, cmul);
}
PrimStatus Mul_cf32_CPP(const float* src1, const float* src2, float* dst, int len) {
  return mapCplx(src1, src2, dst, len, cmul);
}
PrimStatus MulConj_cf32_CPP(const float* src1, const float* src2, float* dst, int len) {
  return mapCplx(src1, src2, dst, len, cmulConj);
}
// Computes srcdst / src, since cdiv takes the divisor first.
PrimStatus Div_cf32_I_CPP(const float* src, float* srcdst, int len) {
  return mapCplx(src, srcdst, srcdst, len, cdiv);
}
PrimStatus Div_cf32_CPP(const float* src1, const float* src2, float* dst, int len) {
  return mapCplx(src1, src2, dst, len, cdiv);
}

// ---- real constants ----

PrimStatus AddC_f32_I_CPP(float c, float* srcdst, int len) {
  if (!srcdst) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  // The shortcut comes after the checks, so bad arguments are still reported. It leaves the buffer
  // untouched, so a -0 stays -0, while the out-of-place form computes 0 + -0 = +0.
  if (c == 0.0f) return kPrimOk;
  return map1(srcdst, srcdst, len, [c](float x) { return c + x; });
}
// There is no shortcut for zero here, because dst has to be written even when nothing is added.
PrimStatus AddC_f32_CPP(const float* src, float c, float* dst, int len) {
  return map1(src, dst, len, [c](float x) { return c + x; });
}
PrimStatus SubC_f32_I_CPP(float c, float* srcdst, int len) {
  if (!srcdst) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  if (c == 0.0f) return kPrimOk;
  return map1(srcdst, srcdst, len, [c](float x) { return x - c; });
}
PrimStatus SubC_f32_CPP(const float* src, float c, float* dst, int len) {
  return map1(src, dst, len, [c](float x) { return x - c; });
}
// Zero gets no shortcut: 0 - x still has to negate every element.
PrimStatus SubCRev_f32_I_CPP(float c, float* srcdst, int len) {
  return map1(srcdst, srcdst, len, [c](float x) { return c - x; });
}
PrimStatus SubCRev_f32_CPP(const float* src, float c, float* dst, int len) {
  return map1(src, dst, len, [c](float x) { return c - x; });
}
PrimStatus MulC_f32_I_CPP(float c, float* srcdst, int len) {
  if (!srcdst) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  // No product is formed for a zero constant, so a NaN or infinity in the buffer is not carried
  // through 0 * x. The comparison also holds for -0.
  if (c == 0.0f) return Zero_32_CPP(srcdst, len);
  if (c == 1.0f) return kPrimOk;
  return map1(srcdst, srcdst, len, [c](float x) { return c * x; });
}
PrimStatus MulC_f32_CPP(const float* src, float c, float* dst, int len) {
  if (!src || !dst) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  if (c == 0.0f) return Zero_32_CPP(dst, len);
  // Out of place, a factor of 1 still has to move the data, where the in-place form can simply
  // return.
  if (c == 1.0f) return Copy_32_CPP(src, dst, len);
  return map1(src, dst, len, [c](float x) { return c * x; });
}
PrimStatus DivC_f32_I_CPP(float c, float* srcdst, int len) {
  if (!srcdst) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  // A zero divisor, of either sign, is refused before any element is written.
  if (c == 0.0f) return kPrimDivByZero;
  if (c == 1.0f) return kPrimOk;
  return map1(srcdst, srcdst, len, [c](float x) { return x / c; });
}
PrimStatus DivC_f32_CPP(const float* src, float c, float* dst, int len) {
  if (!src || !dst) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  if (c == 0.0f) return kPrimDivByZero;
  if (c == 1.0f) return Copy_32_CPP(src, dst, len);
  return map1(src, dst, len, [c](float x) { return x / c; });
}
// Here the elements are the divisors, so a zero among them gives an infinity or NaN and not
// kPrimDivByZero.
PrimStatus DivCRev_f32_I_CPP(float c, float* srcdst, int len) {
  return map1(srcdst, srcdst, len, [c](float x) { return c / x; });
}
PrimStatus Abs_f32_I_CPP(float* srcdst, int len) {
  return map1(srcdst, srcdst, len, [](float x) { return std::fabs(x); });
}
PrimStatus Abs_f32_CPP(const float* src, float* dst, int len) {
  return map1(src, dst, len, [](float x) { return std::fabs(x); });
}

// ---- complex constants ----

namespace {
// Complex counterpart of map1: op sees one value as its two parts, and both results exist before
// either is stored, so s may equal d.
template <class Op>
PrimStatus mapCplxC(const float* s, float* d, int len, Op op) {
  if (!s || !d) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  for (size_t i = 0, n = static_cast<size_t>(len); i < n; ++i) {
    float re, im;
    op(s[2 * i], s[2 * i + 1], re, im);
    d[2 * i] = re;
    d[2 * i + 1] = im;
  }
  return kPrimOk;
}
}  // namespace

PrimStatus AddC_cf32_I_CPP(PrimCf32 c, float* srcdst, int len) {
  if (!srcdst) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  // Both parts must be zero to skip the work; a constant such as 0 + 2i still changes the
  // imaginary parts.
  if (c.re == 0.0f && c.im == 0.0f) return kPrimOk;
  return AddC_cf32_CPP(srcdst, c, srcdst, len);
}
PrimStatus AddC_cf32_CPP(const float* src, PrimCf32 c, float* dst, int len) {
  return mapCplxC(src, dst, len, [c](float re, float im, float& oRe, float& oIm) {
    oRe = re + c.re;
    oIm = im + c.im;
  });
}
PrimStatus SubC_cf32_I_CPP(PrimCf32 c, float* srcdst, int len) {
  if (!srcdst) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  if (c.re == 0.0f && c.im == 0.0f) return kPrimOk;
  return SubC_cf32_CPP(srcdst, c, srcdst, len);
}
PrimStatus SubC_cf32_CPP(const float* src, PrimCf32 c, float* dst, int len) {
  return mapCplxC(src, dst, len, [c](float re, float im, float& oRe, float& oIm) {
    oRe = re - c.re;
    oIm = im - c.im;
  });
}
PrimStatus MulC_cf32_CPP(const float* src, PrimCf32 c, float* dst, int len) {
  if (!src || !dst) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  // A real constant scales both parts alike, so the vector is treated as 2 * len floats and the
  // shortcuts for 0 and 1 in MulC_f32_CPP apply. onFloats splits the run where that count does not
  // fit an int.
  if (c.im == 0.0f)
    return ew::onFloats(len, [&](int off, int n) { return MulC_f32_CPP(src + off, c.re, dst + off, n); });
  return mapCplxC(src, dst, len, [c](float re, float im, float& oRe, float& oIm) {
    cmul(re, im, c.re, c.im, oRe, oIm);
  });
}
PrimStatus MulC_cf32_I_CPP(PrimCf32 c, float* srcdst, int len) {
  if (!srcdst) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  // Uses the in-place real form, so a constant of exactly 1 returns without copying the buffer
  // onto itself.
  if (c.im == 0.0f)
    return ew::onFloats(len, [&](int off, int n) { return MulC_f32_I_CPP(c.re, srcdst + off, n); });
  return MulC_cf32_CPP(srcdst, c, srcdst, len);
}
// With c = 2i the reciprocal is 0 - 0.5i, so 4 + 6i becomes 3 - 2i by one complex product. A zero
// constant has a zero imaginary part, takes the real path and returns kPrimDivByZero from
// DivC_f32_CPP.
PrimStatus DivC_cf32_CPP(const float* src, PrimCf32 c, float* dst, int len) {
  return ew::divCcf32<DivC_f32_CPP, MulC_f32_CPP, MulC_cf32_CPP>(src, c, dst, len);
}
PrimStatus DivC_cf32_I_CPP(PrimCf32 c, float* srcdst, int len) {
  return ew::divCcf32I<DivC_f32_I_CPP, MulC_f32_I_CPP, MulC_cf32_I_CPP>(c, srcdst, len);
}
