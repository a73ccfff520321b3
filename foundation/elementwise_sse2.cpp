// SSE2 element-wise arithmetic: 8 floats (4 complex values, 16 shorts) per
// step, then one half step, the rest through the plain twin. Every lane runs
// the plain set's single-precision steps, so results match it bit for bit.
#include <emmintrin.h>

#include <cstddef>

#include "foundation/elementwise_loops.h"
#include "foundation/prim_datamove.h"
#include "foundation/prim_elementwise.h"
#include "foundation/prim_products.h"

namespace {

// Unaligned loads and stores accept any float address, so the lead-in steps below are not needed
// for correctness.
inline __m128 ld(const float* p) { return _mm_loadu_ps(p); }
inline void st(float* p, __m128 v) { _mm_storeu_ps(p, v); }

// Elements of `width` bytes before p's next 16-byte boundary, at most len.
inline int leadIn(const void* p, int len, size_t width) {
  // Example: an address 4 bytes past a boundary with 4-byte elements gives (16 - 4) / 4 = 3
  // leading elements.
  const uintptr_t m = reinterpret_cast<uintptr_t>(p) % 16;
  // When the offset is not a multiple of the element size, no whole number of elements reaches the
  // boundary, so none are split off.
  if (m == 0 || m % width != 0) return 0;
  const int h = static_cast<int>((16 - m) / width);
  return h < len ? h : len;
}

// ---- float bodies: they return how many elements they did ----

template <class Op>
size_t body2(const float* a, const float* b, float* d, size_t n, Op op) {
  // Example with n = 15: one step of 8, one half step of 4, and 12 is returned, leaving 3 for the
  // caller. Below 4 elements nothing is done and 0 is returned.
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    // All four registers are loaded before the first store, so d may be the same pointer as a or
    // b.
    const __m128 x0 = ld(a + i), x1 = ld(a + i + 4), y0 = ld(b + i), y1 = ld(b + i + 4);
    st(d + i, op(x0, y0));
    st(d + i + 4, op(x1, y1));
  }
  // Fewer than 8 elements remain here, so a single half step is enough and at most 3 are left.
  if (i + 4 <= n) {
    st(d + i, op(ld(a + i), ld(b + i)));
    i += 4;
  }
  return i;
}

// One-input form of body2 with the same stepping. The returned count is always a multiple of 4,
// which cplxPartsC relies on to stop between complex values.
template <class Op>
size_t body1(const float* s, float* d, size_t n, Op op) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m128 x0 = ld(s + i), x1 = ld(s + i + 4);
    st(d + i, op(x0));
    st(d + i + 4, op(x1));
  }
  if (i + 4 <= n) {
    st(d + i, op(ld(s + i)));
    i += 4;
  }
  return i;
}

// Two vectors out of place; tail(a, b, d, n) is the plain twin.
template <class Op, class Tail>
PrimStatus vec2(const float* a, const float* b, float* d, int len, Op op, Tail tail) {
  if (!a || !b || !d) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  const int done = static_cast<int>(body2(a, b, d, static_cast<size_t>(len), op));
  // The tail gets 1 to 3 elements and is skipped when none are left, since the plain twin would
  // answer a length of 0 with kPrimBadLength.
  return done < len ? tail(a + done, b + done, d + done, len - done) : kPrimOk;
}

// Two vectors in place on b; tail(a, b, n) is the plain twin.
template <class Op, class Tail>
PrimStatus vec2I(const float* a, float* b, int len, Op op, Tail tail) {
  if (!a || !b) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  // Only the written buffer b is brought to a boundary; a may stay unaligned. With b 8 bytes past
  // a boundary and len = 20, the split is 2 leading elements, 16 in the body and 2 in the tail.
  const int head = leadIn(b, len, 4);
  // The status can be dropped: the pointers were checked above and head is at least 1. If head
  // equals len, the body does nothing and the function returns kPrimOk.
  if (head) tail(a, b, head);
  const int done = head + static_cast<int>(body2(a + head, b + head, b + head,
                                                 static_cast<size_t>(len - head), op));
  return done < len ? tail(a + done, b + done, len - done) : kPrimOk;
}

// One vector out of place (constant forms, absolute value).
template <class Op, class Tail>
PrimStatus vec1(const float* s, float* d, int len, Op op, Tail tail) {
  if (!s || !d) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  // No lead-in is done out of place; the body starts at the first element whatever the alignment
  // of s and d.
  const int done = static_cast<int>(body1(s, d, static_cast<size_t>(len), op));
  return done < len ? tail(s + done, d + done, len - done) : kPrimOk;
}

// One vector in place; the checks and shortcuts are the caller's.
template <class Op, class Tail>
PrimStatus vec1I(float* p, int len, Op op, Tail tail) {
  // The caller must have rejected a null p and a len below 1, because a negative length could turn
  // into a huge size_t in the body call.
  const int head = leadIn(p, len, 4);
  // The head runs through the same plain twin as the tail, with the constant already bound inside
  // the callable.
  if (head) tail(p, head);
  const int done = head + static_cast<int>(body1(p + head, p + head, static_cast<size_t>(len - head), op));
  return done < len ? tail(p + done, len - done) : kPrimOk;
}

// ---- complex bodies: 4 complex values per step, parts in separate registers ----

inline void split(const float* p, __m128& re, __m128& im) {
  // Memory r0 i0 r1 i1 | r2 i2 r3 i3 becomes re = r0 r1 r2 r3 and im = i0 i1 i2 i3.
  const __m128 a = ld(p), b = ld(p + 4);
  re = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
  im = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
}
inline void merge(float* p, __m128 re, __m128 im) {
  // Undoes split: the low halves interleave to r0 i0 r1 i1 and the high halves to r2 i2 r3 i3,
  // restoring the original order.
  st(p, _mm_unpacklo_ps(re, im));
  st(p + 4, _mm_unpackhi_ps(re, im));
}

// op(ar, ai, br, bi, re, im)
template <class Op, class Tail>
PrimStatus vecCplx(const float* a, const float* b, float* d, int len, Op op, Tail tail) {
  if (!a || !b || !d) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  // i counts complex values, so float offsets are 2 * i, kept in size_t because they can exceed
  // the int range.
  size_t i = 0;
  const size_t n = static_cast<size_t>(len);
  for (; i + 4 <= n; i += 4) {
    __m128 ar, ai, br, bi, re, im;
    // Both operands are fully read before merge writes, so d may equal a or b.
    split(a + 2 * i, ar, ai);
    split(b + 2 * i, br, bi);
    op(ar, ai, br, bi, re, im);
    merge(d + 2 * i, re, im);
  }
  // At most 3 complex values remain for the plain twin, so the cast back to int cannot lose
  // anything.
  return i < n ? tail(a + 2 * i, b + 2 * i, d + 2 * i, static_cast<int>(n - i)) : kPrimOk;
}

// Real vector r on complex vector c: op(x, re, im, outRe, outIm).
template <class Op, class Tail>
PrimStatus vecRealCplx(const float* r, const float* c, float* d, int len, Op op, Tail tail) {
  if (!r || !c || !d) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  size_t i = 0;
  const size_t n = static_cast<size_t>(len);
  for (; i + 4 <= n; i += 4) {
    __m128 re, im, oRe, oIm;
    split(c + 2 * i, re, im);
    // Four reals from r line up with four complex values from c, so r advances by i while c and d
    // advance by 2 * i.
    op(ld(r + i), re, im, oRe, oIm);
    merge(d + 2 * i, oRe, oIm);
  }
  return i < n ? tail(r + i, c + 2 * i, d + 2 * i, static_cast<int>(n - i)) : kPrimOk;
}

// Four products at once, with the same operations as the plain cmul. A change of formula here has
// to be made there too, or the tail elements of a vector would be rounded differently from the
// rest.
inline void cmul(__m128 ar, __m128 ai, __m128 br, __m128 bi, __m128& re, __m128& im) {
  re = _mm_sub_ps(_mm_mul_ps(ar, br), _mm_mul_ps(ai, bi));
  im = _mm_add_ps(_mm_mul_ps(ai, br), _mm_mul_ps(ar, bi));
}
// Only the two signs differ from cmul, since conjugating b negates bi.
inline void cmulConj(__m128 ar, __m128 ai, __m128 br, __m128 bi, __m128& re, __m128& im) {
  re = _mm_add_ps(_mm_mul_ps(ar, br), _mm_mul_ps(ai, bi));
  im = _mm_sub_ps(_mm_mul_ps(ai, br), _mm_mul_ps(ar, bi));
}
// b / a
inline void cdiv(__m128 ar, __m128 ai, __m128 br, __m128 bi, __m128& re, __m128& im) {
  // The divisor comes first. For a = 2i and b = 4 + 6i a lane gets d = 4, re = 12 / 4 = 3 and im =
  // -8 / 4 = -2.
  const __m128 d = _mm_add_ps(_mm_mul_ps(ai, ai), _mm_mul_ps(ar, ar));
  re = _mm_div_ps(_mm_add_ps(_mm_mul_ps(bi, ai), _mm_mul_ps(br, ar)), d);
  im = _mm_div_ps(_mm_sub_ps(_mm_mul_ps(bi, ar), _mm_mul_ps(br, ai)), d);
}

// ---- 16-bit saturating: 16 per step, then 8 ----

inline __m128i ldi(const int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void sti(int16_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// Example with len = 45: two steps of 16, one half step of 8, and 5 elements for the plain twin.
// The loads are unaligned and there is no lead-in, in place or not.
template <class Op, class Tail>
PrimStatus vec16(const int16_t* a, const int16_t* b, int16_t* d, int len, Op op, Tail tail) {
  if (!a || !b || !d) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  int i = 0;
  for (; i + 16 <= len; i += 16) {
    const __m128i x0 = ldi(a + i), x1 = ldi(a + i + 8), y0 = ldi(b + i), y1 = ldi(b + i + 8);
    sti(d + i, op(x0, y0));
    sti(d + i + 8, op(x1, y1));
  }
  if (i + 8 <= len) {
    sti(d + i, op(ldi(a + i), ldi(b + i)));
    i += 8;
  }
  return i < len ? tail(a + i, b + i, d + i, len - i) : kPrimOk;
}

const auto kAdd = [](__m128 x, __m128 y) { return _mm_add_ps(x, y); };
// The arguments are swapped on purpose: like the plain kSub, this is second minus first, so the
// in-place forms yield srcdst - src.
const auto kSub = [](__m128 x, __m128 y) { return _mm_sub_ps(y, x); };
const auto kMul = [](__m128 x, __m128 y) { return _mm_mul_ps(x, y); };
// Second over first, so x holds the divisors; a zero lane gives an infinity or NaN without raising
// a status.
const auto kDiv = [](__m128 x, __m128 y) { return _mm_div_ps(y, x); };
// The saturating instruction clamps each lane to -32768 .. 32767, as sat16 does in the plain set.
const auto kAdd16 = [](__m128i x, __m128i y) { return _mm_adds_epi16(x, y); };
// Second minus first with saturation: x = 1 and y = -32768 stay at -32768 instead of wrapping to
// 32767.
const auto kSub16 = [](__m128i x, __m128i y) { return _mm_subs_epi16(y, x); };

// An in-place twin (src, srcdst, len) as the tail of a body run with d = b.
template <class F>
auto inPlaceTail(F f) {
  // The bodies call a tail with three pointers, but an in-place twin takes two. The middle one can
  // be dropped because b and d started equal and advance together. The generic parameters let one
  // adapter serve both shorts and floats.
  return [f](const auto* a, const auto*, auto* d, int n) { return f(a, d, n); };
}

}  // namespace

// srcdst is passed as both second operand and destination, which is the condition inPlaceTail
// needs.
PrimStatus Add_s16_I_SSE2(const int16_t* src, int16_t* srcdst, int len) {
  return vec16(src, srcdst, srcdst, len, kAdd16, inPlaceTail(Add_s16_I_CPP));
}
PrimStatus Add_s16_SSE2(const int16_t* src1, const int16_t* src2, int16_t* dst, int len) {
  return vec16(src1, src2, dst, len, kAdd16, Add_s16_CPP);
}
PrimStatus Sub_s16_I_SSE2(const int16_t* src, int16_t* srcdst, int len) {
  return vec16(src, srcdst, srcdst, len, kSub16, inPlaceTail(Sub_s16_I_CPP));
}
// Gives src2 - src1 in the body and in the tail, since kSub16 and Sub_s16_CPP use the same operand
// order.
PrimStatus Sub_s16_SSE2(const int16_t* src1, const int16_t* src2, int16_t* dst, int len) {
  return vec16(src1, src2, dst, len, kSub16, Sub_s16_CPP);
}

// The in-place twin fits vec2I directly, as that helper calls its tail with two pointers; no
// adapter is needed.
PrimStatus Add_f32_I_SSE2(const float* src, float* srcdst, int len) {
  return vec2I(src, srcdst, len, kAdd, Add_f32_I_CPP);
}
PrimStatus Add_f32_SSE2(const float* src1, const float* src2, float* dst, int len) {
  return vec2(src1, src2, dst, len, kAdd, Add_f32_CPP);
}
PrimStatus Sub_f32_I_SSE2(const float* src, float* srcdst, int len) {
  return vec2I(src, srcdst, len, kSub, Sub_f32_I_CPP);
}
// dst = src2 - src1, the same order as the plain twin that finishes the tail.
PrimStatus Sub_f32_SSE2(const float* src1, const float* src2, float* dst, int len) {
  return vec2(src1, src2, dst, len, kSub, Sub_f32_CPP);
}
PrimStatus Mul_f32_I_SSE2(const float* src, float* srcdst, int len) {
  return vec2I(src, srcdst, len, kMul, Mul_f32_I_CPP);
}
PrimStatus Mul_f32_SSE2(const float* src1, const float* src2, float* dst, int len) {
  return vec2(src1, src2, dst, len, kMul, Mul_f32_CPP);
}
// src holds the divisors and srcdst the dividends, which are overwritten by the quotients.
PrimStatus Div_f32_I_SSE2(const float* src, float* srcdst, int len) {
  return vec2I(src, srcdst, len, kDiv, Div_f32_I_CPP);
}
PrimStatus Div_f32_SSE2(const float* src1, const float* src2, float* dst, int len) {
  return vec2(src1, src2, dst, len, kDiv, Div_f32_CPP);
}

// ---- real vector on complex vector ----

namespace {
// Only the real register changes; split has already set the imaginary parts aside, so they are
// merged back as read.
const auto kAddRe = [](__m128 x, __m128 re, __m128 im, __m128& oRe, __m128& oIm) {
  oRe = _mm_add_ps(x, re);
  oIm = im;
};
const auto kSubRe = [](__m128 x, __m128 re, __m128 im, __m128& oRe, __m128& oIm) {
  oRe = _mm_sub_ps(re, x);
  oIm = im;
};
// Serves the out-of-place product only; the in-place one goes through scaleRows2_SSE2.
const auto kMulRe = [](__m128 x, __m128 re, __m128 im, __m128& oRe, __m128& oIm) {
  oRe = _mm_mul_ps(x, re);
  oIm = _mm_mul_ps(im, x);
};
// Divides both registers by x instead of multiplying by a reciprocal, which would round twice and
// could differ from the plain twin.
const auto kDivRe = [](__m128 x, __m128 re, __m128 im, __m128& oRe, __m128& oIm) {
  oRe = _mm_div_ps(re, x);
  oIm = _mm_div_ps(im, x);
};
}  // namespace

PrimStatus Add_f32cf32_I_SSE2(const float* src, float* srcdst, int len) {
  return vecRealCplx(src, srcdst, srcdst, len, kAddRe, inPlaceTail(Add_f32cf32_I_CPP));
}
PrimStatus Add_f32cf32_SSE2(const float* src1, const float* src2, float* dst, int len) {
  return vecRealCplx(src1, src2, dst, len, kAddRe, Add_f32cf32_CPP);
}
PrimStatus Sub_f32cf32_I_SSE2(const float* src, float* srcdst, int len) {
  return vecRealCplx(src, srcdst, srcdst, len, kSubRe, inPlaceTail(Sub_f32cf32_I_CPP));
}
PrimStatus Sub_f32cf32_SSE2(const float* src1, const float* src2, float* dst, int len) {
  return vecRealCplx(src1, src2, dst, len, kSubRe, Sub_f32cf32_CPP);
}
PrimStatus Mul_f32cf32_I_SSE2(const float* src, float* srcdst, int len) {
  // The checks stand here because no status is taken from scaleRows2_SSE2; kPrimOk is returned
  // whenever they pass.
  if (!src || !srcdst) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  scaleRows2_SSE2(src, srcdst, len);
  return kPrimOk;
}
PrimStatus Mul_f32cf32_SSE2(const float* src1, const float* src2, float* dst, int len) {
  return vecRealCplx(src1, src2, dst, len, kMulRe, Mul_f32cf32_CPP);
}
PrimStatus Div_f32cf32_I_SSE2(const float* src, float* srcdst, int len) {
  return vecRealCplx(src, srcdst, srcdst, len, kDivRe, inPlaceTail(Div_f32cf32_I_CPP));
}
PrimStatus Div_f32cf32_SSE2(const float* src1, const float* src2, float* dst, int len) {
  return vecRealCplx(src1, src2, dst, len, kDivRe, Div_f32cf32_CPP);
}

// ---- complex by complex ----

PrimStatus Mul_cf32_I_SSE2(const float* src, float* srcdst, int len) {
  // srcdst is the first operand here, so the tail has to take its source from b. inPlaceTail would
  // hand over a, which is srcdst itself, and the last values would be squared instead of
  // multiplied by src.
  return vecCplx(srcdst, src, srcdst, len, cmul,
                 [](const float*, const float* b, float* d, int n) { return Mul_cf32_I_CPP(b, d, n); });
}
PrimStatus Mul_cf32_SSE2(const float* src1, const float* src2, float* dst, int len) {
  return vecCplx(src1, src2, dst, len, cmul, Mul_cf32_CPP);
}
PrimStatus MulConj_cf32_SSE2(const float* src1, const float* src2, float* dst, int len) {
  return vecCplx(src1, src2, dst, len, cmulConj, MulConj_cf32_CPP);
}
// Here src is the first operand, as the divisor, so inPlaceTail passes the right source.
PrimStatus Div_cf32_I_SSE2(const float* src, float* srcdst, int len) {
  return vecCplx(src, srcdst, srcdst, len, cdiv, inPlaceTail(Div_cf32_I_CPP));
}
PrimStatus Div_cf32_SSE2(const float* src1, const float* src2, float* dst, int len) {
  return vecCplx(src1, src2, dst, len, cdiv, Div_cf32_CPP);
}

// ---- real constants ----

PrimStatus AddC_f32_I_SSE2(float c, float* srcdst, int len) {
  if (!srcdst) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  // Adding zero is skipped only after the arguments were checked, and the buffer keeps its exact
  // contents, a -0 included.
  if (c == 0.0f) return kPrimOk;
  const __m128 v = _mm_set1_ps(c);
  // vec1I makes no checks of its own, which is why they come first in this function. The callable
  // that binds c serves both the lead-in and the tail.
  return vec1I(srcdst, len, [v](__m128 x) { return _mm_add_ps(v, x); },
               [c](float* p, int n) { return AddC_f32_I_CPP(c, p, n); });
}
// The checks are left to vec1. A zero constant is not skipped, because dst must still be filled.
PrimStatus AddC_f32_SSE2(const float* src, float c, float* dst, int len) {
  const __m128 v = _mm_set1_ps(c);
  return vec1(src, dst, len, [v](__m128 x) { return _mm_add_ps(v, x); },
              [c](const float* s, float* d, int n) { return AddC_f32_CPP(s, c, d, n); });
}
// Follows AddC_f32_I_SSE2 step by step with x - c; subtracting zero leaves the buffer as it is.
PrimStatus SubC_f32_I_SSE2(float c, float* srcdst, int len) {
  if (!srcdst) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  if (c == 0.0f) return kPrimOk;
  const __m128 v = _mm_set1_ps(c);
  return vec1I(srcdst, len, [v](__m128 x) { return _mm_sub_ps(x, v); },
               [c](float* p, int n) { return SubC_f32_I_CPP(c, p, n); });
}
PrimStatus SubC_f32_SSE2(const float* src, float c, float* dst, int len) {
  const __m128 v = _mm_set1_ps(c);
  return vec1(src, dst, len, [v](__m128 x) { return _mm_sub_ps(x, v); },
              [c](const float* s, float* d, int n) { return SubC_f32_CPP(s, c, d, n); });
}
// Computes c - x, so c = 0 still negates every element and cannot return early.
PrimStatus SubCRev_f32_I_SSE2(float c, float* srcdst, int len) {
  if (!srcdst) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  const __m128 v = _mm_set1_ps(c);
  return vec1I(srcdst, len, [v](__m128 x) { return _mm_sub_ps(v, x); },
               [c](float* p, int n) { return SubCRev_f32_I_CPP(c, p, n); });
}
PrimStatus SubCRev_f32_SSE2(const float* src, float c, float* dst, int len) {
  const __m128 v = _mm_set1_ps(c);
  return vec1(src, dst, len, [v](__m128 x) { return _mm_sub_ps(v, x); },
              [c](const float* s, float* d, int n) { return SubCRev_f32_CPP(s, c, d, n); });
}
PrimStatus MulC_f32_I_SSE2(float c, float* srcdst, int len) {
  if (!srcdst) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  // Decided before the vector path, so no 0 * x product is formed and a NaN or infinity in the
  // buffer does not spread into the result.
  if (c == 0.0f) return Zero_32_SSE2(srcdst, len);
  // After this point c is neither 0 nor 1, so the plain twin called for the head and tail does not
  // take its shortcuts either.
  if (c == 1.0f) return kPrimOk;
  const __m128 v = _mm_set1_ps(c);
  return vec1I(srcdst, len, [v](__m128 x) { return _mm_mul_ps(v, x); },
               [c](float* p, int n) { return MulC_f32_I_CPP(c, p, n); });
}
PrimStatus MulC_f32_SSE2(const float* src, float c, float* dst, int len) {
  if (!src || !dst) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  if (c == 0.0f) return Zero_32_SSE2(dst, len);
  // A factor of 1 must still move src to dst, unlike in the in-place form.
  if (c == 1.0f) return Copy_32_SSE2(src, dst, len);
  const __m128 v = _mm_set1_ps(c);
  return vec1(src, dst, len, [v](__m128 x) { return _mm_mul_ps(v, x); },
              [c](const float* s, float* d, int n) { return MulC_f32_CPP(s, c, d, n); });
}
PrimStatus DivC_f32_I_SSE2(float c, float* srcdst, int len) {
  if (!srcdst) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  // Refuses a zero of either sign before anything is written, so the buffer is unchanged on this
  // error.
  if (c == 0.0f) return kPrimDivByZero;
  if (c == 1.0f) return kPrimOk;
  const __m128 v = _mm_set1_ps(c);
  // A true division in each lane: multiplying by 1 / c would round twice and could differ in the
  // last bit from the elements done by the plain twin.
  return vec1I(srcdst, len, [v](__m128 x) { return _mm_div_ps(x, v); },
               [c](float* p, int n) { return DivC_f32_I_CPP(c, p, n); });
}
PrimStatus DivC_f32_SSE2(const float* src, float c, float* dst, int len) {
  if (!src || !dst) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  // dst is left unwritten when the divisor is zero.
  if (c == 0.0f) return kPrimDivByZero;
  if (c == 1.0f) return Copy_32_SSE2(src, dst, len);
  const __m128 v = _mm_set1_ps(c);
  return vec1(src, dst, len, [v](__m128 x) { return _mm_div_ps(x, v); },
              [c](const float* s, float* d, int n) { return DivC_f32_CPP(s, c, d, n); });
}
// The elements are the divisors, so a zero element gives an infinity or NaN and c itself needs no
// special case.
PrimStatus DivCRev_f32_I_SSE2(float c, float* srcdst, int len) {
  if (!srcdst) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  const __m128 v = _mm_set1_ps(c);
  return vec1I(srcdst, len, [v](__m128 x) { return _mm_div_ps(v, x); },
               [c](float* p, int n) { return DivCRev_f32_I_CPP(c, p, n); });
}

namespace {
// Wraps the two-pointer plain twin; the in-place form passes the same pointer twice to fit vec1I.
const auto kAbsTail = [](const float* s, float* d, int n) { return Abs_f32_CPP(s, d, n); };
// The mask keeps all bits of a lane but the top one, which is the sign: -2.5 becomes 2.5 and -0
// becomes +0, without any rounding.
inline __m128 absV(__m128 x) { return _mm_and_ps(x, _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff))); }
}  // namespace

PrimStatus Abs_f32_I_SSE2(float* srcdst, int len) {
  if (!srcdst) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  return vec1I(srcdst, len, absV, [](float* p, int n) { return kAbsTail(p, p, n); });
}
PrimStatus Abs_f32_SSE2(const float* src, float* dst, int len) {
  return vec1(src, dst, len, absV, kAbsTail);
}

// ---- complex constants ----

namespace {
// Parts handled separately: a float body against (re, im, re, im), the odd
// complex value through the plain twin.
template <class Op, class Tail>
PrimStatus cplxPartsC(const float* s, float* d, int len, Op op, Tail tail) {
  // Counted in size_t because 2 * len may not fit an int.
  const size_t floats = 2 * static_cast<size_t>(len);
  // body1 stops at a multiple of 4 floats, so halving gives a whole number of complex values. With
  // len = 7 there are 14 floats, 12 are done, and done = 6 leaves one value for the tail.
  const size_t done = body1(s, d, floats, op) / 2;
  return done < static_cast<size_t>(len) ? tail(s + 2 * done, d + 2 * done, static_cast<int>(len - done))
                                         : kPrimOk;
}

// In place: one leading complex value by itself when the buffer sits 8 bytes
// past a 16-byte boundary.
template <class Op, class Tail>
PrimStatus cplxPartsCI(float* p, int len, Op op, Tail tail) {
  int head = 0;
  // One complex value is 8 bytes, so stepping over one reaches the boundary only from an offset of
  // 8. Other offsets go to the body as they are. The caller must ensure len is at least 1, because
  // this value is processed without a check.
  if (reinterpret_cast<uintptr_t>(p) % 16 == 8) {
    head = 1;
    tail(p, p, 1);
  }
  // With len = 1 and a leading value, nothing is left and the tail must not be called with a
  // length of 0.
  return head < len ? cplxPartsC(p + 2 * head, p + 2 * head, len - head, op, tail) : kPrimOk;
}

// The lanes follow memory order re, im, re, im. This holds for each load because the bodies start
// on a real part and advance by 4 floats.
inline __m128 pairPattern(PrimCf32 c) { return _mm_setr_ps(c.re, c.im, c.re, c.im); }
}  // namespace

PrimStatus AddC_cf32_I_SSE2(PrimCf32 c, float* srcdst, int len) {
  if (!srcdst) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  // Both parts have to be zero; a constant with one zero part still goes through the full loop.
  if (c.re == 0.0f && c.im == 0.0f) return kPrimOk;
  const __m128 v = pairPattern(c);
  // Addition acts on each part alone, so the values need no split and merge. The out-of-place
  // plain twin serves as tail, with source and destination the same.
  return cplxPartsCI(srcdst, len, [v](__m128 x) { return _mm_add_ps(x, v); },
                     [c](const float* s, float* d, int n) { return AddC_cf32_CPP(s, c, d, n); });
}
PrimStatus AddC_cf32_SSE2(const float* src, PrimCf32 c, float* dst, int len) {
  // cplxPartsC does not check its arguments, so each caller has to do it first.
  if (!src || !dst) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  const __m128 v = pairPattern(c);
  return cplxPartsC(src, dst, len, [v](__m128 x) { return _mm_add_ps(x, v); },
                    [c](const float* s, float* d, int n) { return AddC_cf32_CPP(s, c, d, n); });
}
PrimStatus SubC_cf32_I_SSE2(PrimCf32 c, float* srcdst, int len) {
  if (!srcdst) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  // Returns with the buffer untouched, as in the addition form.
  if (c.re == 0.0f && c.im == 0.0f) return kPrimOk;
  const __m128 v = pairPattern(c);
  return cplxPartsCI(srcdst, len, [v](__m128 x) { return _mm_sub_ps(x, v); },
                     [c](const float* s, float* d, int n) { return SubC_cf32_CPP(s, c, d, n); });
}
PrimStatus SubC_cf32_SSE2(const float* src, PrimCf32 c, float* dst, int len) {
  if (!src || !dst) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  const __m128 v = pairPattern(c);
  // The pattern is subtracted lane by lane, x - c, and an odd last value goes to SubC_cf32_CPP
  // with the same constant.
  return cplxPartsC(src, dst, len, [v](__m128 x) { return _mm_sub_ps(x, v); },
                    [c](const float* s, float* d, int n) { return SubC_cf32_CPP(s, c, d, n); });
}

PrimStatus MulC_cf32_SSE2(const float* src, PrimCf32 c, float* dst, int len) {
  if (!src || !dst) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  // A real constant needs no cross terms, so both parts are scaled as a plain float run, with the
  // shortcuts of MulC_f32_SSE2 for 0 and 1. onFloats handles a float count beyond the int range by
  // making two calls.
  if (c.im == 0.0f)
    return ew::onFloats(len, [&](int off, int n) { return MulC_f32_SSE2(src + off, c.re, dst + off, n); });
  // The two parts of c fill a register each, matching the separated parts that split yields.
  const __m128 cr = _mm_set1_ps(c.re), ci = _mm_set1_ps(c.im);
  size_t i = 0;
  const size_t n = static_cast<size_t>(len);
  for (; i + 4 <= n; i += 4) {
    __m128 ar, ai, re, im;
    // All 8 floats are read before merge stores them, which lets MulC_cf32_I_SSE2 pass the same
    // buffer as src and dst.
    split(src + 2 * i, ar, ai);
    cmul(ar, ai, cr, ci, re, im);
    merge(dst + 2 * i, re, im);
  }
  // c.im is not 0 here, so the plain twin also takes its complex path for the last 1 to 3 values.
  return i < n ? MulC_cf32_CPP(src + 2 * i, c, dst + 2 * i, static_cast<int>(n - i)) : kPrimOk;
}
PrimStatus MulC_cf32_I_SSE2(PrimCf32 c, float* srcdst, int len) {
  if (!srcdst) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  // Goes to the in-place real form, where a constant of 1 returns at once instead of copying the
  // buffer onto itself.
  if (c.im == 0.0f)
    return ew::onFloats(len, [&](int off, int n) { return MulC_f32_I_SSE2(c.re, srcdst + off, n); });
  return MulC_cf32_SSE2(srcdst, c, srcdst, len);
}
// For c = 3 + 4i the shared code forms d = 25 and the reciprocal 0.12 - 0.16i, then makes one
// complex product per value. This rounds differently from the element-wise cdiv, so the two need
// not agree in the last bits. A zero constant ends in DivC_f32_SSE2, which returns kPrimDivByZero.
PrimStatus DivC_cf32_SSE2(const float* src, PrimCf32 c, float* dst, int len) {
  return ew::divCcf32<DivC_f32_SSE2, MulC_f32_SSE2, MulC_cf32_SSE2>(src, c, dst, len);
}
// The three template arguments must be in-place forms of this set, in the order real division,
// real product, complex product; the first two share a signature, so the compiler would not notice
// a swap.
PrimStatus DivC_cf32_I_SSE2(PrimCf32 c, float* srcdst, int len) {
  return ew::divCcf32I<DivC_f32_I_SSE2, MulC_f32_I_SSE2, MulC_cf32_I_SSE2>(c, srcdst, len);
}
