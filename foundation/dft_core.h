// Pieces of the mixed-radix real DFT that both implementation sets share:
// stage geometry, twiddle rows, the digit-reversal permutations, the radix
// kernels and the transform drivers. The kernels are written once over a lane
// type V: float in the plain set, four floats of an SSE register in the SSE2
// set (each lane then an independent vector of the same stage). Either way
// every lane runs the same single-precision steps.
#pragma once
#include <cstddef>

#include "foundation/prim_dft.h"

#include "foundation/prim_datamove.h"
#include "foundation/prim_elementwise.h"

namespace dft {

constexpr int kMaxRadix = 37;
constexpr int kMaxLen = 4096;

// Stage i (1-based): stride s, radix r, group count g, twiddle step
// e^(-2 pi i / (s r)) in double.
struct Stage {
  int s, r, g;
  double stepRe, stepIm;
};
// Also makes the odd-radix roots in the spec when the stage's kernel uses them.
Stage BeginStage(DFTSpec* sp, int i);

// t = step^d, kept by repeated multiplication in double: the single-precision
// recurrence drifts by about 1e-4 over a few thousand steps.
struct Twiddle {
  double re, im;
};
inline Twiddle FirstTwiddle(const Stage& st) { return {st.stepRe, st.stepIm}; }
inline void Advance(Twiddle& t, const Stage& st) {
  const double re = t.re * st.stepRe - t.im * st.stepIm;
  t.im = t.re * st.stepIm + t.im * st.stepRe;
  t.re = re;
}
// re[m * laneStride], im[m * laneStride] = t^m for m = 0 .. r-1, carried in
// double and rounded once when stored.
void TwiddleRow(const Twiddle& t, int r, float* re, float* im, int laneStride);

// Digit reversal: real src into dst; or (srcRe, srcIm) conjugated into
// (dstRe, dstIm).
void PermuteReal(const DFTSpec* sp, const float* src, float* dst);
void PermuteConj(const DFTSpec* sp, const float* srcRe, const float* srcIm, float* dstRe,
                 float* dstIm);

// One radix-r vector of a stage, plain: group b of data index d, twiddled by
// the row in the spec's twRe/twIm when d > 0. realInput reads only the real
// plane (forward, d = 0).
void GroupCPP(DFTSpec* sp, float* re, float* im, const Stage& st, int d, int b, bool realInput);

// The two-plane moves and the scaling of the transforms: the set's own
// interleave, deinterleave, flip and constant multiplication primitives.
template <MulC_f32_I_t* MulC, Interleave_32_t* Merge, Deinterleave_32_t* Split, Flip_f32_t* Rev>
struct Moves {
  static void Scale(float c, float* p, int n) { MulC(c, p, n); }
  static void Interleave(const float* a, const float* b, float* dst, int n) {
    const void* const planes[2] = {a, b};
    Merge(planes, 2, n, dst);
  }
  static void Deinterleave(const float* src, float* a, float* b, int n) {
    void* const planes[2] = {a, b};
    Split(src, 2, n, planes);
  }
  static void Flip(const float* src, float* dst, int n) { Rev(src, dst, n); }
};
using PlainMoves = Moves<MulC_f32_I_CPP, Interleave_32_CPP, Deinterleave_32_CPP, Flip_f32_CPP>;
using Sse2Moves = Moves<MulC_f32_I_SSE2, Interleave_32_SSE2, Deinterleave_32_SSE2, Flip_f32_SSE2>;

// ---- kernels ---------------------------------------------------------------

template <class V>
struct C {
  V r, i;
};
template <class V>
inline C<V> operator+(C<V> a, C<V> b) {
  return {a.r + b.r, a.i + b.i};
}
template <class V>
inline C<V> operator-(C<V> a, C<V> b) {
  return {a.r - b.r, a.i - b.i};
}
template <class V>
inline C<V> operator*(C<V> a, float c) {
  return {a.r * c, a.i * c};
}
// -i z
template <class V>
inline C<V> NegI(C<V> a) {
  return {a.i, V(0.0f) - a.r};
}
template <class V>
inline C<V> Mul(C<V> a, C<V> b) {
  return {a.r * b.r - a.i * b.i, a.r * b.i + a.i * b.r};
}

// Scratch of the odd-radix kernel.
template <class V>
struct OddScratch {
  const float* rootRe;
  const float* rootIm;
  V* symRe;
  V* symIm;
  V* antiRe;
  V* antiIm;
};

template <class V>
inline void Radix2(C<V>* z) {
  const C<V> a = z[0], b = z[1];
  z[0] = a + b;
  z[1] = a - b;
}

template <class V>
inline void Radix3(C<V>* z) {
  const C<V> t = z[1] + z[2];
  const C<V> y0 = z[0] + t;
  const C<V> s1 = y0 - t * 1.5f;
  const C<V> m2 = NegI(z[1] - z[2]) * 0.8660254f;
  z[0] = y0;
  z[1] = s1 + m2;
  z[2] = s1 - m2;
}

// The four-point steps over E = a complex or a real value:
// y0 = t1 + t2, y2 = t1 - t2, y1 = m2 - i d, y3 = m2 + i d.
template <class E>
struct Four {
  E y0, y2, m2, d;
};
template <class E>
inline Four<E> Core4(E z0, E z1, E z2, E z3) {
  const E t1 = z0 + z2, t2 = z1 + z3;
  return {t1 + t2, t1 - t2, z0 - z2, z1 - z3};
}
template <class V>
inline void Radix4(C<V> z0, C<V> z1, C<V> z2, C<V> z3, C<V>* y) {
  const Four<C<V>> f = Core4(z0, z1, z2, z3);
  y[0] = f.y0;
  y[1] = f.m2 + NegI(f.d);
  y[2] = f.y2;
  y[3] = f.m2 - NegI(f.d);
}
template <class V>
inline void Radix4Real(V z0, V z1, V z2, V z3, C<V>* y) {
  const Four<V> f = Core4(z0, z1, z2, z3);
  const V zero(0.0f);
  y[0] = {f.y0, zero};
  y[1] = {f.m2, zero - f.d};
  y[2] = {f.y2, zero};
  y[3] = {f.m2, f.d};
}

// The five-point steps over E: y1 = s2 - i q1, y4 = s2 + i q1,
// y2 = s4 - i q2, y3 = s4 + i q2.
template <class E>
struct Five {
  E y0, s2, s4, q1, q2;
};
template <class E>
inline Five<E> Core5(E z0, E z1, E z2, E z3, E z4) {
  const E t1 = z1 + z4, t2 = z2 + z3, t3 = z1 - z4, t4 = z3 - z2, t5 = t1 + t2;
  const E y0 = z0 + t5;
  const E s1 = y0 - t5 * 1.25f;
  const E m2 = (t1 - t2) * 0.559017f;
  const E u = (t3 + t4) * 0.95105654f;
  return {y0, s1 + m2, s1 - m2, u - t4 * 1.5388417f, u - t3 * 0.36327127f};
}
template <class V>
inline void Radix5(C<V> z0, C<V> z1, C<V> z2, C<V> z3, C<V> z4, C<V>* y) {
  const Five<C<V>> f = Core5(z0, z1, z2, z3, z4);
  y[0] = f.y0;
  y[1] = f.s2 + NegI(f.q1);
  y[4] = f.s2 - NegI(f.q1);
  y[2] = f.s4 + NegI(f.q2);
  y[3] = f.s4 - NegI(f.q2);
}
template <class V>
inline void Radix5Real(V z0, V z1, V z2, V z3, V z4, C<V>* y) {
  const Five<V> f = Core5(z0, z1, z2, z3, z4);
  const V zero(0.0f);
  y[0] = {f.y0, zero};
  y[1] = {f.s2, zero - f.q1};
  y[4] = {f.s2, f.q1};
  y[2] = {f.s4, zero - f.q2};
  y[3] = {f.s4, f.q2};
}

// z[k] = a[k] + w^k b[k], z[k + 4] = a[k] - w^k b[k], w = e^(-i pi/4).
template <class V>
inline void Combine8(const C<V>* a, C<V>* b, C<V>* z) {
  const float h = 0.70710677f;
  b[1] = {(b[1].r + b[1].i) * h, (b[1].i - b[1].r) * h};
  b[2] = NegI(b[2]);
  b[3] = {(b[3].i - b[3].r) * h, V(0.0f) - (b[3].r + b[3].i) * h};
  for (int k = 0; k < 4; ++k) {
    z[k] = a[k] + b[k];
    z[k + 4] = a[k] - b[k];
  }
}
template <class V>
inline void Radix8(C<V>* z) {
  C<V> a[4], b[4];
  Radix4(z[0], z[2], z[4], z[6], a);
  Radix4(z[1], z[3], z[5], z[7], b);
  Combine8(a, b, z);
}
template <class V>
inline void Radix8Real(const V* x, C<V>* z) {
  C<V> a[4], b[4];
  Radix4Real(x[0], x[2], x[4], x[6], a);
  Radix4Real(x[1], x[3], x[5], x[7], b);
  Combine8(a, b, z);
}

// Good-Thomas split: five-point transforms of the even elements and of
// (z5, z7, z9, z1, z3), then y[k] = a[k mod 5] + (-1)^k b[k mod 5].
template <class V>
inline void Combine10(const C<V>* a, const C<V>* b, C<V>* z) {
  z[0] = a[0] + b[0];
  z[5] = a[0] - b[0];
  z[6] = a[1] + b[1];
  z[1] = a[1] - b[1];
  z[2] = a[2] + b[2];
  z[7] = a[2] - b[2];
  z[8] = a[3] + b[3];
  z[3] = a[3] - b[3];
  z[4] = a[4] + b[4];
  z[9] = a[4] - b[4];
}
template <class V>
inline void Radix10(C<V>* z) {
  C<V> a[5], b[5];
  Radix5(z[0], z[2], z[4], z[6], z[8], a);
  Radix5(z[5], z[7], z[9], z[1], z[3], b);
  Combine10(a, b, z);
}
template <class V>
inline void Radix10Real(const V* x, C<V>* z) {
  C<V> a[5], b[5];
  Radix5Real(x[0], x[2], x[4], x[6], x[8], a);
  Radix5Real(x[5], x[7], x[9], x[1], x[3], b);
  Combine10(a, b, z);
}

// Any odd radix n (1, 7 .. 37) from the roots of the radix, pairing j with
// n - j.
template <class V>
inline void RadixOdd(int n, C<V>* z, const OddScratch<V>& sc) {
  const int h = (n + 1) / 2;
  for (int j = 1; j < h; ++j) {
    sc.symRe[j] = z[j].r + z[n - j].r;
    sc.symIm[j] = z[j].i - z[n - j].i;
    sc.antiRe[j] = z[j].r - z[n - j].r;
    sc.antiIm[j] = z[j].i + z[n - j].i;
  }
  const C<V> z0 = z[0];
  for (int j = 1; j < h; ++j) {
    C<V> lo = z0, hi = z0;
    int k = j;
    for (int q = 1; q < h; ++q) {
      const float cr = sc.rootRe[k], ci = sc.rootIm[k];
      const V rr = sc.symRe[q] * cr, ii = sc.symIm[q] * ci;
      const V ri = sc.antiIm[q] * cr, ir = sc.antiRe[q] * ci;
      hi.r = hi.r + (rr + ii);
      hi.i = hi.i + (ri - ir);
      lo.r = lo.r + (rr - ii);
      lo.i = lo.i + (ri + ir);
      k += j;
      if (k >= n) k -= n;
    }
    z[j] = lo;
    z[n - j] = hi;
  }
  for (int q = 1; q < h; ++q) {
    z[0].r = z[0].r + sc.symRe[q];
    z[0].i = z[0].i + sc.antiIm[q];
  }
}
// The same for real input: y[n - j] = conj(y[j]) and y[0] is real.
template <class V>
inline void RadixOddReal(int n, const V* x, C<V>* z, const OddScratch<V>& sc) {
  const int h = (n + 1) / 2;
  for (int j = 1; j < h; ++j) {
    sc.symRe[j] = x[j] + x[n - j];
    sc.antiRe[j] = x[j] - x[n - j];
  }
  const V zero(0.0f);
  for (int j = 1; j < h; ++j) {
    V re = x[0], im = zero;
    int k = j;
    for (int q = 1; q < h; ++q) {
      re = re + sc.symRe[q] * sc.rootRe[k];
      im = im + sc.antiRe[q] * sc.rootIm[k];
      k += j;
      if (k >= n) k -= n;
    }
    z[j] = {re, im};
    z[n - j] = {re, zero - im};
  }
  V y0 = x[0];
  for (int q = 1; q < h; ++q) y0 = y0 + sc.symRe[q];
  z[0] = {y0, zero};
}

// The radix-r transform of z, in place.
template <class V>
inline void Kernel(int r, C<V>* z, const OddScratch<V>& sc) {
  switch (r) {
    case 2: Radix2(z); break;
    case 3: Radix3(z); break;
    case 4: Radix4(z[0], z[1], z[2], z[3], z); break;
    case 5: Radix5(z[0], z[1], z[2], z[3], z[4], z); break;
    case 8: Radix8(z); break;
    case 10: Radix10(z); break;
    default: RadixOdd(r, z, sc); break;
  }
}
// The same for the real vector x; Im z[0] is exactly 0.
template <class V>
inline void KernelReal(int r, const V* x, C<V>* z, const OddScratch<V>& sc) {
  switch (r) {
    case 2:
    case 3:
      for (int m = 0; m < r; ++m) z[m] = {x[m], V(0.0f)};
      Kernel(r, z, sc);
      break;
    case 4: Radix4Real(x[0], x[1], x[2], x[3], z); break;
    case 5: Radix5Real(x[0], x[1], x[2], x[3], x[4], z); break;
    case 8: Radix8Real(x, z); break;
    case 10: Radix10Real(x, z); break;
    default: RadixOddReal(r, x, z, sc); break;
  }
}

// ---- drivers ---------------------------------------------------------------
// Set provides Stage(sp, re, im, i, forward) and the moves above.

template <class Set>
PrimStatus Forward(const float* src, float* dst, DFTSpec* sp) {
  if (!src || !dst || !sp) return kPrimNullPtr;
  const int n = sp->len;
  PermuteReal(sp, src, sp->workRe);
  for (int i = 1; i <= sp->factorCount; ++i) Set::Stage(sp, sp->workRe, sp->workIm, i, true);
  if (sp->fwdScale != 1.0f) {
    Set::Scale(sp->fwdScale, sp->workRe, n);
    Set::Scale(sp->fwdScale, sp->workIm, n);
  }
  Set::Interleave(sp->workRe, sp->workIm, dst, n / 2 + 1);
  return kPrimOk;
}

template <class Set>
PrimStatus Inverse(const float* src, float* dst, DFTSpec* sp) {
  if (!src || !dst || !sp) return kPrimNullPtr;
  const int n = sp->len, h = n / 2 + 1, k = (n - 1) / 2;
  Set::Deinterleave(src, sp->specRe, sp->specIm, h);
  // The imaginary parts of X[0] and X[N/2] do not exist in a real signal's
  // spectrum; left in, they would leak into the output through rounding.
  sp->specIm[0] = 0.0f;
  if (n % 2 == 0) sp->specIm[n / 2] = 0.0f;
  if (k > 0) {
    Set::Flip(sp->specRe + 1, sp->specRe + h, k);
    Set::Flip(sp->specIm + 1, sp->specIm + h, k);
    Set::Scale(-1.0f, sp->specIm + h, k);
  }
  PermuteConj(sp, sp->specRe, sp->specIm, dst, sp->workIm);
  for (int i = 1; i <= sp->factorCount; ++i) Set::Stage(sp, dst, sp->workIm, i, false);
  if (sp->invScale != 1.0f) Set::Scale(sp->invScale, dst, n);
  return kPrimOk;
}

}  // namespace dft
