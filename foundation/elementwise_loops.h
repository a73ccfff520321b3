// Pieces shared by the plain and SSE2 element-wise sets: the complex
// constant paths that fall back to real operations of the same set.
#pragma once
#include <climits>

#include "foundation/prim_elementwise.h"

namespace ew {

// Runs f(offsetInFloats, floatCount) over the 2 x len floats of a complex
// vector, in two halves when 2 x len does not fit an int.
template <class F>
PrimStatus onFloats(int len, F f) {
  if (len <= INT_MAX / 2) return f(0, 2 * len);
  const PrimStatus st = f(0, len);
  return st != kPrimOk ? st : f(len, len);
}

using RealC = PrimStatus (*)(const float*, float, float*, int);
using RealCI = PrimStatus (*)(float, float*, int);
using CplxC = PrimStatus (*)(const float*, PrimCf32, float*, int);
using CplxCI = PrimStatus (*)(PrimCf32, float*, int);

// Division by a complex constant: the real path when the imaginary part is 0,
// otherwise a product with the reciprocal, formed once; a reciprocal whose
// imaginary part rounds to 0 takes the real product path.
template <RealC divReal, RealC mulReal, CplxC mulCplx>
PrimStatus divCcf32(const float* src, PrimCf32 c, float* dst, int len) {
  if (!src || !dst) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  if (c.im == 0.0f)
    return onFloats(len, [&](int off, int n) { return divReal(src + off, c.re, dst + off, n); });
  const float d = c.re * c.re + c.im * c.im;
  const PrimCf32 r{c.re / d, -(c.im / d)};
  if (r.im == 0.0f)
    return onFloats(len, [&](int off, int n) { return mulReal(src + off, r.re, dst + off, n); });
  return mulCplx(src, r, dst, len);
}

template <RealCI divReal, RealCI mulReal, CplxCI mulCplx>
PrimStatus divCcf32I(PrimCf32 c, float* srcdst, int len) {
  if (!srcdst) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  if (c.im == 0.0f)
    return onFloats(len, [&](int off, int n) { return divReal(c.re, srcdst + off, n); });
  const float d = c.re * c.re + c.im * c.im;
  const PrimCf32 r{c.re / d, -(c.im / d)};
  if (r.im == 0.0f)
    return onFloats(len, [&](int off, int n) { return mulReal(r.re, srcdst + off, n); });
  return mulCplx(r, srcdst, len);
}

}  // namespace ew
