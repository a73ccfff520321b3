// Transcendental functions, SSE2 set: polynomial and bit-level approximations
// in the vector bodies, the plain functions for head and tail elements.
#include <cmath>

#include "foundation/map_sse2.h"
#include "foundation/prim_transcendental.h"

using namespace sse2map;

namespace {
inline __m128 C(float v) { return _mm_set1_ps(v); }
inline __m128 Bits(uint32_t b) { return _mm_castsi128_ps(_mm_set1_epi32(static_cast<int>(b))); }

// ---- exponentials -------------------------------------------------------

enum class Base { k2, kE, k10 };

// Splits the power into 2^n times e^r, with n an integer and r at most about half of ln 2 in size,
// then evaluates e^r by a polynomial and builds 2^n from exponent bits. Base 10 is first turned
// into a natural exponent, which is why it shares kExpBound.
template <Base kB>
__m128 ExpV(__m128 x) {
  const float bound = kB == Base::k2 ? kExp2Bound : kExpBound;
  __m128 y = kB == Base::k10 ? _mm_mul_ps(x, C(2.30258512f)) : x;
  y = _mm_max_ps(_mm_min_ps(y, C(bound)), C(-bound));  // minps gives the bound for NaN
  const __m128 g = kB == Base::k2 ? _mm_add_ps(y, C(0.5f))
                                  : _mm_add_ps(_mm_mul_ps(y, C(1.44269502f)), C(0.5f));
  __m128 n = _mm_cvtepi32_ps(_mm_cvttps_epi32(g));
  // The conversion truncates toward zero, so a negative g needs one taken off. For 2^-1.2, g is
  // -0.7, which truncates to 0 and becomes n = -1; r is then -0.2 * ln 2.
  n = _mm_sub_ps(n, _mm_and_ps(_mm_cmpgt_ps(n, g), C(1.f)));  // floor
  const __m128 y0 = kB == Base::k2 ? _mm_mul_ps(y, C(0.693147182f)) : y;
  // Subtracts n * ln 2 in two parts. The first constant is 355/512, short enough for its product
  // with a small n to be exact; the second is negative and so adds the excess back. One rounded
  // constant would lose low bits of r.
  const __m128 r = _mm_sub_ps(_mm_sub_ps(y0, _mm_mul_ps(n, C(0.693359375f))),
                              _mm_mul_ps(n, C(-2.12194442e-4f)));
  // Horner steps for the series of e^r, with coefficients close to 1/5040 down to 1/2; the terms r
  // and 1 are added last.
  __m128 p = _mm_add_ps(_mm_mul_ps(C(1.98413007e-4f), r), C(1.38888904e-3f));
  p = _mm_add_ps(_mm_mul_ps(p, r), C(8.33333377e-3f));
  p = _mm_add_ps(_mm_mul_ps(p, r), C(4.16666679e-2f));
  p = _mm_add_ps(_mm_mul_ps(p, r), C(0.166666672f));
  p = _mm_add_ps(_mm_mul_ps(p, r), C(0.5f));
  const __m128 e = _mm_add_ps(_mm_add_ps(_mm_mul_ps(p, _mm_mul_ps(r, r)), r), C(1.f));
  // Writes n + 127 into the exponent field, so n = -1 gives 126 and the factor 0.5. Values outside
  // 1 to 254 do not encode a power of two, so the clamp above must keep n in range.
  const __m128i biased = _mm_add_epi32(_mm_cvttps_epi32(n), _mm_set1_epi32(127));
  return _mm_mul_ps(e, _mm_castsi128_ps(_mm_slli_epi32(biased, 23)));
}

// ---- logarithms ---------------------------------------------------------

// log2 |x| by exponent extraction and one polynomial in 1 - m.
inline __m128 Log2CoreV(__m128 x) {
  __m128 a = Abs(x);
  // Subnormals have no normalised exponent field, so they are scaled up by about 2^23 and the bias
  // grows from 126 to 149 to take that factor out again.
  const __m128 tiny = _mm_cmplt_ps(a, Bits(0x007FFFE1u));
  a = Select(tiny, _mm_mul_ps(a, Bits(0x4B000002u)), a);
  const __m128i bias = _mm_or_si128(_mm_and_si128(_mm_castps_si128(tiny), _mm_set1_epi32(149)),
                                    _mm_andnot_si128(_mm_castps_si128(tiny), _mm_set1_epi32(126)));
  const __m128i ai = _mm_castps_si128(a);
  // Replaces the exponent bits so that m lies in [0.5, 1), which is why the bias is 126 and not
  // 127.
  __m128 m = _mm_castsi128_ps(
      _mm_or_si128(_mm_and_si128(ai, _mm_set1_epi32(0x007FFFFF)), _mm_set1_epi32(0x3F000000)));
  __m128 e = _mm_cvtepi32_ps(_mm_sub_epi32(_mm_srli_epi32(ai, 23), bias));
  // Mantissas below about sqrt(1/2) are doubled and their exponent lowered, which centres m around
  // 1 and keeps z small. For x = 10, m goes from 0.625 to 1.25 and e from 4 to 3.
  const __m128 small = _mm_cmplt_ps(m, Bits(0x3F3504F7u));
  m = Select(small, _mm_add_ps(m, m), m);
  e = _mm_sub_ps(e, _mm_and_ps(small, C(1.f)));
  const __m128 z = _mm_sub_ps(C(1.f), m), z2 = _mm_mul_ps(z, z);
  auto lin = [&](uint32_t hi, uint32_t lo) { return _mm_add_ps(_mm_mul_ps(Bits(hi), z), Bits(lo)); };
  __m128 q = _mm_add_ps(_mm_mul_ps(lin(0xBDDEC99Fu, 0xBE3C579Fu), z2), lin(0xBE42FD76u, 0xBE51D14Eu));
  q = _mm_add_ps(_mm_mul_ps(q, z2), lin(0xBE757ABCu, 0xBE93BD9Du));
  q = _mm_add_ps(_mm_mul_ps(q, z2), lin(0xBEB8AC9Fu, 0xBEF63843u));
  q = _mm_add_ps(_mm_mul_ps(q, z2), lin(0xBF38AA32u, 0xBFB8AA65u));
  // The polynomial has no constant term, so powers of two come out exact: for 8, z is 0 and the
  // result is 3. Zero gives -150 and infinity 128, both finite.
  return _mm_add_ps(_mm_mul_ps(q, z), e);
}

// The core's -150 for a zero input becomes about -104 here, and the floor lifts it to -87 as in
// the plain version.
__m128 LnV(__m128 x) { return _mm_max_ps(_mm_mul_ps(Log2CoreV(x), C(0.693147182f)), C(-87.f)); }
__m128 Log2V(__m128 x) { return _mm_max_ps(Log2CoreV(x), C(-kExp2Bound)); }
__m128 Log10V(__m128 x) {
  return _mm_max_ps(_mm_mul_ps(Log2CoreV(x), C(0.30103001f)), C(-kExp10Bound));
}

// ---- sine, cosine, tangent ----------------------------------------------

struct Reduced {
  __m128 r;
  __m128i q;
};
// a = q * pi/2 + r with q the nearest quadrant count.
inline Reduced ReduceQuadrant(__m128 a) {
  // Adding 0.5 and truncating rounds to nearest for non-negative input alone, so callers pass the
  // magnitude and restore the sign themselves. For a = 2, q is 1 and r about 0.429.
  const __m128i q = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(a, C(0.636619747f)), C(0.5f)));
  const __m128 qf = _mm_cvtepi32_ps(q);
  // Takes q * pi/2 off in six parts, largest first. The leading parts are meant to cancel most of
  // a before the small ones correct the remainder, so the order matters and the steps must not be
  // merged.
  __m128 r = _mm_sub_ps(a, _mm_mul_ps(qf, C(1.578125f)));
  r = _mm_sub_ps(r, _mm_mul_ps(qf, C(-0.00732422015f)));
  r = _mm_sub_ps(r, _mm_mul_ps(qf, C(-4.47035018e-6f)));
  r = _mm_sub_ps(r, _mm_mul_ps(qf, C(1.58324998e-8f)));
  r = _mm_sub_ps(r, _mm_mul_ps(qf, C(6.09361034e-11f)));
  r = _mm_sub_ps(r, _mm_mul_ps(qf, C(-1.65139996e-13f)));
  return {r, q};
}
inline __m128 BitMask(__m128i q, int bit) {  // all ones where the bit is set
  const __m128i b = _mm_set1_epi32(bit);
  return _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(q, b), b));
}

__m128 SinV(__m128 x) {
  const Reduced red = ReduceQuadrant(Abs(x));
  const __m128 r = red.r, z = _mm_mul_ps(r, r);
  __m128 pc = _mm_add_ps(_mm_mul_ps(C(-0.00136058952f), z), C(0.0416566245f));
  pc = _mm_sub_ps(_mm_mul_ps(pc, z), C(0.499998868f));
  const __m128 cosPart = _mm_add_ps(_mm_mul_ps(z, pc), C(1.f));
  __m128 ps = _mm_add_ps(_mm_mul_ps(C(-0.000195263143f), z), C(0.00833221525f));
  ps = _mm_sub_ps(_mm_mul_ps(ps, z), C(0.166666538f));
  const __m128 sinPart = _mm_add_ps(_mm_mul_ps(_mm_mul_ps(z, r), ps), r);
  // Bit 0 of q chooses the cosine polynomial and bit 1 negates, giving sin r, cos r, -sin r and
  // -cos r for q = 0 to 3. For x = 2 this is cos 0.429, about 0.909.
  __m128 v = Select(BitMask(red.q, 1), cosPart, sinPart);
  v = _mm_xor_ps(v, _mm_and_ps(BitMask(red.q, 2), Bits(0x80000000u)));
  // Sine is odd, so the sign removed before the reduction is applied last.
  return _mm_xor_ps(v, SignBit(x));
}
// The shift is added to the signed x, before SinV takes the magnitude: x = -2 becomes -0.429 and
// gives -0.416.
__m128 CosV(__m128 x) { return SinV(_mm_add_ps(x, C(1.57079637f))); }

__m128 TanV(__m128 x) {
  const Reduced red = ReduceQuadrant(Abs(x));
  const __m128 r = red.r, z = _mm_mul_ps(r, r), w = _mm_mul_ps(z, z);
  const __m128 hi = _mm_add_ps(_mm_mul_ps(w, C(0.00427002786f)),
                               _mm_add_ps(_mm_mul_ps(z, C(0.000292623037f)), C(0.0106881391f)));
  const __m128 lo =
      _mm_add_ps(_mm_mul_ps(w, _mm_add_ps(_mm_mul_ps(z, C(0.0213324763f)), C(0.0540521704f))),
                 _mm_add_ps(_mm_mul_ps(z, C(0.133326992f)), C(0.333333522f)));
  const __m128 t = _mm_add_ps(
      r, _mm_mul_ps(_mm_add_ps(_mm_mul_ps(hi, _mm_mul_ps(w, w)), lo), _mm_mul_ps(z, r)));
  const __m128 odd = BitMask(red.q, 1);
  // The reciprocal is an estimate good to about 12 bits, so odd quadrants carry its error. For x =
  // 2, tan 0.429 is 0.458, and the negated reciprocal is about -2.185.
  const __m128 v = Select(odd, _mm_rcp_ps(t), t);
  // tan(q pi/2 + r) = -1/tan r for odd q; the sign of x flips once more.
  return _mm_xor_ps(v, _mm_xor_ps(_mm_and_ps(odd, Bits(0x80000000u)), SignBit(x)));
}

// ---- arc tangents -------------------------------------------------------

// atan u for u in [0, 1], coefficient set 1 where useSet1.
inline __m128 AtanPoly(__m128 u, __m128 useSet1) {
  static const float k1[8] = {-0.0249939989f, 0.157700375f, -0.404795736f, 0.483820975f,
                              -0.118805595f, -0.303798348f, -0.00393454544f, 0.00020502627f};
  static const float k2[8] = {0.0918364525f,  -0.172621191f, 0.00255691353f, 0.20085378f,
                              -0.000241854563f, -0.333310753f, -7.7190316e-7f, 6.03172712e-9f};
  __m128 k[8];
  // Both sets are merged lane by lane, so one evaluation serves lanes from both halves of the
  // range.
  for (int j = 0; j < 8; ++j) k[j] = Select(useSet1, C(k1[j]), C(k2[j]));
  const __m128 u2 = _mm_mul_ps(u, u), u4 = _mm_mul_ps(u2, u2);
  // Coefficients run from the highest power down: the result is u + u * P(u), where k[0] belongs
  // to u^7 and k[7] is the constant of P.
  auto lin = [&](int a, int b) { return _mm_add_ps(_mm_mul_ps(k[a], u), k[b]); };
  const __m128 A = _mm_mul_ps(_mm_add_ps(_mm_mul_ps(lin(0, 1), u2), lin(2, 3)), u4);
  const __m128 B = _mm_add_ps(_mm_mul_ps(lin(4, 5), u2), lin(6, 7));
  return _mm_add_ps(u, _mm_mul_ps(_mm_add_ps(A, B), u));
}

__m128 AtanV(__m128 x) {
  const __m128 a = Abs(x);
  const __m128 big = _mm_cmpgt_ps(a, C(1.f));
  // Magnitudes above 1 use atan a = pi/2 - atan(1/a), which keeps u in the polynomial's range. An
  // infinite input has reciprocal 0 and ends at pi/2.
  const __m128 u = Select(big, _mm_rcp_ps(a), a);
  __m128 v = AtanPoly(u, _mm_cmpgt_ps(u, C(0.5f)));
  v = Select(big, _mm_sub_ps(C(1.57079637f), v), v);
  return _mm_or_ps(v, SignBit(x));
}

__m128 Atan2V(__m128 y, __m128 x) {
  const __m128 ax = Abs(x), ay = Abs(y);
  // Dividing the smaller magnitude by the larger keeps the ratio in [0, 1] and avoids dividing by
  // a zero x; the steps after the polynomial restore the octant.
  __m128 mn = _mm_min_ps(ax, ay), mx = _mm_max_ps(ax, ay);
  // A subnormal minimum scales both values by 2^23, leaving the ratio unchanged. A huge mx may
  // overflow to infinity here; the infinity case below then sets the ratio to 0.
  const __m128 sub = _mm_cmplt_ps(mn, C(1.17549435e-38f));
  mn = Select(sub, _mm_mul_ps(mn, C(8388608.f)), mn);
  mx = Select(sub, _mm_mul_ps(mx, C(8388608.f)), mx);
  const __m128 r0 = _mm_rcp_ps(mx);
  // One Newton step sharpens the reciprocal estimate, and the line forming t corrects the quotient
  // by its remaining error.
  const __m128 r1 = _mm_add_ps(r0, _mm_mul_ps(_mm_sub_ps(C(1.f), _mm_mul_ps(r0, mx)), r0));
  const __m128 q0 = _mm_mul_ps(r1, mn);
  __m128 t = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(mn, _mm_mul_ps(q0, mx)), r1), q0);
  const __m128 inf = C(INFINITY);
  // The division yields NaN for the special pairs, so they are overwritten: 0/0 becomes 0, two
  // infinities become 1 (an angle of pi/4 before the quadrant step), and a finite value over
  // infinity becomes 0.
  t = _mm_andnot_ps(_mm_cmpeq_ps(mx, _mm_setzero_ps()), t);
  t = Select(_mm_cmpeq_ps(mn, inf), C(1.f), t);
  t = _mm_andnot_ps(_mm_and_ps(_mm_cmpeq_ps(mx, inf), _mm_cmplt_ps(mn, inf)), t);
  __m128 v = AtanPoly(t, _mm_cmpnlt_ps(t, C(0.5f)));
  v = Select(_mm_cmpgt_ps(ay, ax), _mm_sub_ps(C(1.57079637f), v), v);
  // Spreads the sign bit over the lane instead of comparing with zero, so x = -0.0 counts as
  // negative and y = 0 then gives pi. For y = 1, x = -2 the angle is pi - 0.464, about 2.678.
  v = Select(_mm_castsi128_ps(_mm_srai_epi32(_mm_castps_si128(x), 31)),
             _mm_sub_ps(C(3.14159274f), v), v);
  return _mm_xor_ps(v, SignBit(y));
}

// ---- sigmoid and tanh ---------------------------------------------------

// Saturated lanes (NaN included) never index the table; the others
// interpolate exactly as the scalar table functions do.
template <int kBound, int kScale>
inline void TableV(__m128 x, __m128* v, __m128* sat) {
  // With the bound as second operand, minps turns a NaN into the bound, which the next test marks
  // as saturated.
  const __m128 a = _mm_min_ps(Abs(x), C(static_cast<float>(kBound)));
  *sat = _mm_cmpnlt_ps(a, C(static_cast<float>(kBound)));
  const __m128 t = _mm_mul_ps(a, C(static_cast<float>(kScale)));
  // Saturated lanes get index 0. At the bound itself t is 1000, and the pair lookup would also ask
  // for entry 1001. Their v is meaningless, so callers must replace it using sat.
  const __m128i i = _mm_andnot_si128(_mm_castps_si128(*sat), _mm_cvttps_epi32(t));
  alignas(16) int idx[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(idx), i);
  const __m128 t0 = _mm_setr_ps(LogisticTable[idx[0]], LogisticTable[idx[1]],
                                LogisticTable[idx[2]], LogisticTable[idx[3]]);
  const __m128 t1 = _mm_setr_ps(LogisticTable[idx[0] + 1], LogisticTable[idx[1] + 1],
                                LogisticTable[idx[2] + 1], LogisticTable[idx[3] + 1]);
  const __m128 f = _mm_sub_ps(t, _mm_cvtepi32_ps(i));
  *v = _mm_add_ps(t0, _mm_mul_ps(f, _mm_sub_ps(t1, t0)));
}

__m128 SigmoidV(__m128 x) {
  __m128 v, sat;
  TableV<10, 100>(x, &v, &sat);
  const __m128 neg = _mm_cmplt_ps(x, _mm_setzero_ps());
  const __m128 pos = Select(sat, C(1.f), v);
  // A saturated negative lane is cleared to 0. A NaN is not less than zero, so it takes the
  // positive side and gives 1.
  const __m128 negv = _mm_andnot_ps(sat, _mm_sub_ps(C(1.f), v));
  return Select(neg, negv, pos);
}

__m128 TanhV(__m128 x) {
  __m128 v, sat;
  TableV<5, 200>(x, &v, &sat);
  const __m128 r = Select(sat, C(1.f), _mm_add_ps(_mm_mul_ps(v, C(2.f)), C(-1.f)));
  // Tanh is odd, so negative lanes negate the result for the magnitude, which also turns a
  // saturated 1 into -1.
  return Select(_mm_cmplt_ps(x, _mm_setzero_ps()), _mm_sub_ps(_mm_setzero_ps(), r), r);
}
}  // namespace

// Each pair hands over a vector kernel and the plain function for the elements outside the vector
// body. The two approximate differently, so equal inputs may differ slightly in result by
// position.
#define TEVRIN_SSE2_PAIR(Name, V)                                                       \
  PrimStatus Name##_f32_SSE2(const float* src, float* dst, int len) {                  \
    return Unary(src, dst, len, V, Name##_f32_CPP);                                    \
  }                                                                                    \
  PrimStatus Name##_f32_I_SSE2(float* buf, int len) {                                  \
    return UnaryInPlace(buf, len, V, Name##_f32_CPP);                                  \
  }
TEVRIN_SSE2_PAIR(Sin, SinV)
TEVRIN_SSE2_PAIR(Cos, CosV)
TEVRIN_SSE2_PAIR(Tan, TanV)
TEVRIN_SSE2_PAIR(Atan, AtanV)
TEVRIN_SSE2_PAIR(Exp, ExpV<Base::kE>)
TEVRIN_SSE2_PAIR(Exp2, ExpV<Base::k2>)
TEVRIN_SSE2_PAIR(Exp10, ExpV<Base::k10>)
TEVRIN_SSE2_PAIR(Ln, LnV)
TEVRIN_SSE2_PAIR(Log2, Log2V)
TEVRIN_SSE2_PAIR(Log10, Log10V)
#undef TEVRIN_SSE2_PAIR

PrimStatus Sigmoid_f32_SSE2(const float* src, float* dst, int len) {
  // Both the vector kernel and the plain function read LogisticTable, so initMathTables must have
  // run; the same holds for tanh.
  return Unary(src, dst, len, SigmoidV, Sigmoid_f32_CPP);
}
PrimStatus Tanh_f32_SSE2(const float* src, float* dst, int len) {
  return Unary(src, dst, len, TanhV, Tanh_f32_CPP);
}

PrimStatus Atan2_f32_SSE2(const float* srcY, const float* srcX, float* dst, int len) {
  return Binary(srcY, srcX, dst, len, Atan2V, Atan2_f32_CPP);
}

PrimStatus Phase_cf32_SSE2(const float* src, float* dst, int len) {
  // Complex supplies the real part first while Atan2V takes y first, so the lambda swaps them.
  return Complex(
      src, dst, len, [](__m128 re, __m128 im) { return Atan2V(im, re); }, Phase_cf32_CPP);
}

// 2^(exp * log2 |base|) by the SSE2 logarithm and exponential. A negative
// base keeps the C library's sign rules: an odd integer exponent negates the
// result, a non-integer one gives NaN. Blocks go through a local buffer so
// that dst may be one of the sources.
PrimStatus Pow_f32_SSE2(const float* srcBase, const float* srcExp, float* dst, int len) {
  if (!srcBase || !srcExp || !dst) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  constexpr int kBlock = 256;
  alignas(16) float tmp[kBlock];
  for (int start = 0; start < len; start += kBlock) {
    const int n = len - start < kBlock ? len - start : kBlock;
    const float* b = srcBase + start;
    const float* e = srcExp + start;
    // The logarithm ignores the sign of the base, so tmp holds the power of |base| until the loop
    // below applies the sign rules.
    Log2_f32_SSE2(b, tmp, n);
    for (int i = 0; i < n; ++i) tmp[i] = tmp[i] * e[i];
    Exp2_f32_I_SSE2(tmp, n);
    for (int i = 0; i < n; ++i) {
      // The plain tail of the logarithm gives inf for an infinite base, and
      // inf * 0 would make the exponential saturate instead of giving 1.
      if (e[i] == 0.f) tmp[i] = 1.f;
      if (b[i] < 0.f) {
        const float ex = e[i];
        // The negated test also catches a NaN exponent. Floats from 2^24 upward are all even
        // integers, so the parity test skips them, which also keeps infinities out of the integer
        // cast. For (-2)^3, 8 becomes -8.
        if (!(std::trunc(ex) == ex))
          tmp[i] = NAN;
        else if (std::fabs(ex) < 16777216.f && (static_cast<int64_t>(ex) & 1))
          tmp[i] = -tmp[i];
      }
    }
    // Copying comes last because the loop above still reads b and e, which dst may overwrite. A
    // dst shifted against a source would spoil inputs of the next block.
    for (int i = 0; i < n; ++i) dst[start + i] = tmp[i];
  }
  return kPrimOk;
}
