// The SSE2 frame of element-wise primitives: a 4-lane body, the leftovers to
// the plain function of the same operation. Included by *_sse2.cpp only.
#pragma once
#include <emmintrin.h>

#include <cstdint>

#include "foundation/prim_table.h"

namespace sse2map {

// Elements before p's next 16-byte boundary, never more than len.
inline int HeadCount(const void* p, int len) {
  const int h = static_cast<int>(((16u - (reinterpret_cast<uintptr_t>(p) & 15u)) & 15u) >> 2);
  return h < len ? h : len;
}

inline __m128 Abs(__m128 v) { return _mm_and_ps(v, _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF))); }
inline __m128 SignBit(__m128 v) {
  return _mm_and_ps(v, _mm_castsi128_ps(_mm_set1_epi32(static_cast<int>(0x80000000u))));
}
inline __m128 Select(__m128 mask, __m128 a, __m128 b) {  // mask ? a : b
  return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}

using PlainUnary = PrimStatus(const float*, float*, int);

// dst[i] = op(src[i]); the last len mod 4 elements go to the plain function.
template <class Op>
PrimStatus Unary(const float* src, float* dst, int len, Op op, PlainUnary* plain) {
  if (!src || !dst) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  const int body = len & ~3;
  for (int i = 0; i < body; i += 4) _mm_storeu_ps(dst + i, op(_mm_loadu_ps(src + i)));
  if (body < len) plain(src + body, dst + body, len - body);
  return kPrimOk;
}

// In place: the elements before the 16-byte boundary go to the plain function
// first, then aligned steps, then the plain function for what is left.
template <class Op>
PrimStatus UnaryInPlace(float* buf, int len, Op op, PlainUnary* plain) {
  if (!buf) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  const int head = HeadCount(buf, len);
  if (head > 0) plain(buf, buf, head);
  if (head == len) return kPrimOk;
  return Unary(buf + head, buf + head, len - head, op, plain);
}

using PlainBinary = PrimStatus(const float*, const float*, float*, int);

// dst[i] = op(a[i], b[i]) with the same split as Unary.
template <class Op>
PrimStatus Binary(const float* a, const float* b, float* dst, int len, Op op, PlainBinary* plain) {
  if (!a || !b || !dst) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  const int body = len & ~3;
  for (int i = 0; i < body; i += 4)
    _mm_storeu_ps(dst + i, op(_mm_loadu_ps(a + i), _mm_loadu_ps(b + i)));
  if (body < len) plain(a + body, b + body, dst + body, len - body);
  return kPrimOk;
}

// Four interleaved complex values at p into their real and imaginary parts.
inline void LoadComplex4(const float* p, __m128* re, __m128* im) {
  const __m128 lo = _mm_loadu_ps(p), hi = _mm_loadu_ps(p + 4);
  *re = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0));
  *im = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1));
}

// dst[i] = op(re[i], im[i]) over interleaved complex src.
template <class Op>
PrimStatus Complex(const float* src, float* dst, int len, Op op, PlainUnary* plain) {
  if (!src || !dst) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  const int body = len & ~3;
  for (int i = 0; i < body; i += 4) {
    __m128 re, im;
    LoadComplex4(src + 2 * i, &re, &im);
    _mm_storeu_ps(dst + i, op(re, im));
  }
  if (body < len) plain(src + 2 * body, dst + body, len - body);
  return kPrimOk;
}

}  // namespace sse2map
