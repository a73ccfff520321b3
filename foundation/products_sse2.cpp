/*
 * Scales, blends and multiply-adds float arrays four lanes at a time, leaving leftovers and some
 * special constants to plain code. The PrimStatus functions test pointers, then length, before
 * touching data. Flat real arrays go through body4, whose return value tells where the zero to
 * three remaining elements start; a scalar loop or the _CPP twin finishes from there. Rows of 2,
 * 4, 6 or 8 floats go through rowKernel, fed by scaleRowsKernel with one factor per row or by
 * mulRowsKernel with one per column. Complex data has its own loop, which splits real and
 * imaginary parts.
 */
#include <emmintrin.h>

#include <cstdint>

#include "foundation/prim_products.h"

namespace {
// Unaligned load and store, so callers need no 16-byte alignment; each touches exactly four
// floats.
inline __m128 ld(const float* p) { return _mm_loadu_ps(p); }
inline void st(float* p, __m128 v) { _mm_storeu_ps(p, v); }
inline __m128 mul(__m128 a, __m128 b) { return _mm_mul_ps(a, b); }
inline __m128 add(__m128 a, __m128 b) { return _mm_add_ps(a, b); }
inline __m128 sub(__m128 a, __m128 b) { return _mm_sub_ps(a, b); }

// Runs body(i) for i = 0, 4, 8, ... while four elements remain; returns the
// count covered, the rest goes to the plain twin.
template <class Body>
int body4(int len, Body body) {
  int i = 0;
  // Two steps per pass. With len = 15 this runs body(0) and body(4), the test below adds body(8),
  // and 12 is returned, leaving 3 elements.
  for (; i + 8 <= len; i += 8) {
    body(i);
    body(i + 4);
  }
  // Fewer than 8 elements remain here, so at most one more step fits.
  if (i + 4 <= len) {
    body(i);
    i += 4;
  }
  return i;
}

// Rows of 2, 4, 6 or 8 floats, each step whole rows with the factors spread
// over the lanes; factor(r) gives the vectors for the rows starting at r.
template <class Factors>
void rowKernel(float* x, int rowLen, int nRows, Factors factors) {
  // Rows of 2 or 6 floats fill whole vectors only in pairs: 2 * 2 = 4 floats is one vector and 6 *
  // 2 = 12 is three. Rows of 4 or 8 fill one or two vectors on their own.
  const int perStep = (rowLen == 2 || rowLen == 6) ? 2 : 1;
  const int vecs = rowLen * perStep / 4;
  int r = 0;
  for (; r + perStep <= nRows; r += perStep) {
    // The 64-bit product keeps the offset right when r * rowLen exceeds the int range.
    float* p = x + static_cast<int64_t>(r) * rowLen;
    // Zeroed because a factors callback may set fewer than three vectors, while the single-row
    // path below stores all three.
    __m128 f[3] = {_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()};
    factors(r, f);
    for (int v = 0; v < vecs; ++v) st(p + 4 * v, mul(ld(p + 4 * v), f[v]));
  }
  for (; r < nRows; ++r) {  // the last single row of a two-row kernel
    float* p = x + static_cast<int64_t>(r) * rowLen;
    __m128 f[3] = {_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()};
    factors(r, f);
    // A full vector step would write past the last row, so the factors are spilled to memory and
    // just the first rowLen lanes are applied. This works because every callback puts the factors
    // of row r in the leading lanes.
    alignas(16) float lanes[12];
    for (int v = 0; v < 3; ++v) _mm_store_ps(lanes + 4 * v, f[v]);
    for (int j = 0; j < rowLen; ++j) p[j] = p[j] * lanes[j];
  }
}

void scaleRowsKernel(const float* s, float* x, int rowLen, int nRows) {
  rowKernel(x, rowLen, nRows, [&](int r, __m128* f) {
    // s[r + 1] is read only if that row exists. For the last single row b is 0, and it lands in
    // lanes the scalar loop doesn't use.
    const float a = s[r], b = r + 1 < nRows ? s[r + 1] : 0.0f;
    if (rowLen == 2) {
      f[0] = _mm_setr_ps(a, a, b, b);
    } else if (rowLen == 6) {
      // Twelve lanes for two rows of 6: a fills lanes 0 to 5 and b lanes 6 to 11, so the middle
      // vector is split between the rows.
      f[0] = _mm_set1_ps(a);
      f[1] = _mm_setr_ps(a, a, b, b);
      f[2] = _mm_set1_ps(b);
    } else {
      f[0] = f[1] = f[2] = _mm_set1_ps(a);
    }
  });
}

// The column factors repeat for every row, so the vectors are built once and the callback ignores
// its row number.
void mulRowsKernel(const float* c, float* x, int rowLen, int nRows) {
  __m128 g[3] = {_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()};
  if (rowLen == 2) {
    // Built from single elements since c holds just two floats here; ld(c) would read beyond them.
    g[0] = _mm_setr_ps(c[0], c[1], c[0], c[1]);
  } else if (rowLen == 4) {
    g[0] = ld(c);
  } else if (rowLen == 6) {
    g[0] = ld(c);
    // The pattern of six wraps inside the vectors: c0 c1 c2 c3, c4 c5 c0 c1, c2 c3 c4 c5. Lanes 0
    // to 5 still hold c0 to c5 in order, as a last single row requires.
    g[1] = _mm_setr_ps(c[4], c[5], c[0], c[1]);
    g[2] = _mm_setr_ps(c[2], c[3], c[4], c[5]);
  } else {
    g[0] = ld(c);
    g[1] = ld(c + 4);
  }
  // These copies only give the unused vectors a value: rowKernel applies one vector per step for
  // lengths 2 and 4, and two for length 8.
  if (rowLen == 4) g[1] = g[2] = g[0];
  if (rowLen == 2) g[1] = g[2] = g[0];
  if (rowLen == 8) g[2] = g[0];
  rowKernel(x, rowLen, nRows, [&](int, __m128* f) { f[0] = g[0]; f[1] = g[1]; f[2] = g[2]; });
}

// Must accept just the lengths rowKernel can split into whole vectors; for example, 3 * 1 / 4
// would give zero vectors and leave the data unscaled.
bool hasRowKernel(int rowLen) { return rowLen == 2 || rowLen == 4 || rowLen == 6 || rowLen == 8; }
}  // namespace

// Does no checks of its own: the pointers must be valid for nRows factors and 2 * nRows values. An
// nRows below 1 does nothing.
void scaleRows2_SSE2(const float* scale, float* x, int nRows) { scaleRowsKernel(scale, x, 2, nRows); }

PrimStatus ScaleRows_f32_I_SSE2(const float* scale, float* srcdst, int rowLen, int nRows) {
  if (!scale || !srcdst) return kPrimNullPtr;
  if (rowLen < 1 || nRows < 1) return kPrimBadLength;
  // With one float per row this is an element-by-element product of two arrays, so it needs no row
  // layout.
  if (rowLen == 1) {
    const int done = body4(nRows, [&](int i) { st(srcdst + i, mul(ld(scale + i), ld(srcdst + i))); });
    for (int i = done; i < nRows; ++i) srcdst[i] = scale[i] * srcdst[i];
    return kPrimOk;
  }
  if (!hasRowKernel(rowLen)) return ScaleRows_f32_I_CPP(scale, srcdst, rowLen, nRows);
  scaleRowsKernel(scale, srcdst, rowLen, nRows);
  return kPrimOk;
}

PrimStatus MulRows_f32_I_SSE2(const float* colScale, float* srcdst, int rowLen, int nRows) {
  if (!colScale || !srcdst) return kPrimNullPtr;
  if (rowLen < 1 || nRows < 1) return kPrimBadLength;
  if (rowLen == 1) {
    // A column of one: the in-place constant product, with its 0 and 1 shortcuts.
    const float c = colScale[0];
    // The test also matches -0.0f. A NaN constant matches neither value and goes through the
    // multiply below.
    if (c == 0.0f || c == 1.0f) {
      prodvec::mulCInPlace(c, srcdst, nRows);
      return kPrimOk;
    }
    const __m128 v = _mm_set1_ps(c);
    const int done = body4(nRows, [&](int i) { st(srcdst + i, mul(v, ld(srcdst + i))); });
    for (int i = done; i < nRows; ++i) srcdst[i] = c * srcdst[i];
    return kPrimOk;
  }
  if (!hasRowKernel(rowLen)) return MulRows_f32_I_CPP(colScale, srcdst, rowLen, nRows);
  mulRowsKernel(colScale, srcdst, rowLen, nRows);
  return kPrimOk;
}

PrimStatus MulCAddC_f32_I_SSE2(float a, float b, float* srcdst, int len) {
  if (!srcdst) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  // These constants go to the plain twin for the whole array. In the loop below, a = 0 times
  // infinity would give NaN, and adding b = +0 would turn a product of -0 into +0.
  if (a == 0.0f || a == 1.0f || b == 0.0f) return MulCAddC_f32_I_CPP(a, b, srcdst, len);
  const __m128 va = _mm_set1_ps(a), vb = _mm_set1_ps(b);
  const int done = body4(len, [&](int i) { st(srcdst + i, add(mul(va, ld(srcdst + i)), vb)); });
  for (int i = done; i < len; ++i) srcdst[i] = a * srcdst[i] + b;
  return kPrimOk;
}

// dst may equal src, because each step loads its four values before storing them. If the ranges
// overlap at an offset, a step may read values from before an earlier element's write, unlike an
// element-by-element loop.
PrimStatus MulCAddC_f32_SSE2(const float* src, float a, float b, float* dst, int len) {
  if (!src || !dst) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  if (a == 0.0f || a == 1.0f || b == 0.0f) return MulCAddC_f32_CPP(src, a, b, dst, len);
  const __m128 va = _mm_set1_ps(a), vb = _mm_set1_ps(b);
  const int done = body4(len, [&](int i) { st(dst + i, add(mul(va, ld(src + i)), vb)); });
  for (int i = done; i < len; ++i) dst[i] = a * src[i] + b;
  return kPrimOk;
}

// Moves srcdst towards src by the fraction w, as x + (src - x) * w. With x = 2, src = 10 and w =
// 0.25 the result is 2 + 8 * 0.25 = 4.
PrimStatus Lerp_f32_I_SSE2(float* srcdst, const float* src, float w, int len) {
  if (!srcdst || !src) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  const __m128 vw = _mm_set1_ps(w);
  const int done = body4(len, [&](int i) {
    const __m128 x = ld(srcdst + i);
    st(srcdst + i, add(x, mul(sub(ld(src + i), x), vw)));
  });
  // The twin is called only when elements remain, so it never gets a length of 0.
  return done == len ? kPrimOk : Lerp_f32_I_CPP(srcdst + done, src + done, w, len - done);
}

PrimStatus WeightedSum_f32_SSE2(const float* src1, float w1, const float* src2, float w2, float* dst,
                                int len) {
  if (!src1 || !src2 || !dst) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  // Tested before the blend below, so weights of 0.5 and 0.5 come here although they sum to 1.
  if (w1 == w2 || w1 == -w2) return WeightedSum_f32_CPP(src1, w1, src2, w2, dst, len);
  // Weights that sum to 1 make an in-place call a blend: dst moves towards the other source by
  // that source's weight. With dst == src2, src1 = 4, src2 = 8, w1 = 0.25 and w2 = 0.75, the
  // result is 8 + (4 - 8) * 0.25 = 7, the same as 1 + 6. The cast makes the comparison use the sum
  // rounded to float.
  if (static_cast<float>(w1 + w2) == 1.0f && (dst == src1 || dst == src2))
    return dst != src1 ? Lerp_f32_I_SSE2(dst, src1, w1, len) : Lerp_f32_I_SSE2(dst, src2, w2, len);
  const __m128 a = _mm_set1_ps(w1), b = _mm_set1_ps(w2);
  const int done =
      body4(len, [&](int i) { st(dst + i, add(mul(a, ld(src1 + i)), mul(b, ld(src2 + i)))); });
  return done == len ? kPrimOk
                     : WeightedSum_f32_CPP(src1 + done, w1, src2 + done, w2, dst + done, len - done);
}

// The first source is weighted by a and b, the second by c and d: dst1 = a * x + c * y and dst2 =
// b * x + d * y. For x = 10, y = 1 and factors 1, 2, 3, 4 this gives 13 and 24.
PrimStatus Mix2x2_f32_SSE2(const float* src1, float a, float b, const float* src2, float c, float d,
                           float* dst1, float* dst2, int len) {
  if (!src1 || !src2 || !dst1 || !dst2) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  const __m128 va = _mm_set1_ps(a), vb = _mm_set1_ps(b), vc = _mm_set1_ps(c), vd = _mm_set1_ps(d);
  const int done = body4(len, [&](int i) {
    // Both inputs are loaded before either store, so dst1 and dst2 may be the source arrays
    // themselves.
    const __m128 x = ld(src1 + i), y = ld(src2 + i);
    st(dst1 + i, add(mul(x, va), mul(y, vc)));
    st(dst2 + i, add(mul(x, vb), mul(y, vd)));
  });
  return done == len ? kPrimOk
                     : Mix2x2_f32_CPP(src1 + done, a, b, src2 + done, c, d, dst1 + done, dst2 + done,
                                      len - done);
}

PrimStatus AddProductC_f32_SSE2(const float* src, float c, float* srcdst, int len) {
  if (!src || !srcdst) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  // Returns with srcdst untouched, so an infinity or NaN in src has no effect when c is 0.
  if (c == 0.0f) return kPrimOk;
  const __m128 vc = _mm_set1_ps(c);
  int done;
  // Factors of 1 and -1 need no multiply, and the results match the general form.
  if (c == 1.0f)
    done = body4(len, [&](int i) { st(srcdst + i, add(ld(src + i), ld(srcdst + i))); });
  else if (c == -1.0f)
    done = body4(len, [&](int i) { st(srcdst + i, sub(ld(srcdst + i), ld(src + i))); });
  else
    done = body4(len, [&](int i) { st(srcdst + i, add(ld(srcdst + i), mul(vc, ld(src + i)))); });
  return done == len ? kPrimOk : AddProductC_f32_CPP(src + done, c, srcdst + done, len - done);
}

PrimStatus MulCAdd_f32_SSE2(const float* src1, float c, const float* src2, float* dst, int len) {
  if (!src1 || !src2 || !dst) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  // Unlike AddProductC_f32_SSE2, a zero factor can't return early, because dst still has to be
  // written.
  if (c == 0.0f) return MulCAdd_f32_CPP(src1, c, src2, dst, len);
  const __m128 vc = _mm_set1_ps(c);
  int done;
  if (c == 1.0f)
    done = body4(len, [&](int i) { st(dst + i, add(ld(src1 + i), ld(src2 + i))); });
  else if (c == -1.0f)
    done = body4(len, [&](int i) { st(dst + i, sub(ld(src2 + i), ld(src1 + i))); });
  else
    done = body4(len, [&](int i) { st(dst + i, add(mul(vc, ld(src1 + i)), ld(src2 + i))); });
  return done == len ? kPrimOk : MulCAdd_f32_CPP(src1 + done, c, src2 + done, dst + done, len - done);
}

PrimStatus AddProduct_f32_SSE2(const float* src1, const float* src2, float* srcdst, int len) {
  if (!src1 || !src2 || !srcdst) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  const int done =
      body4(len, [&](int i) { st(srcdst + i, add(ld(srcdst + i), mul(ld(src1 + i), ld(src2 + i)))); });
  return done == len ? kPrimOk : AddProduct_f32_CPP(src1 + done, src2 + done, srcdst + done, len - done);
}

// Subtracts the product from the value already in srcdst: 10 with factors 2 and 3 becomes 4.
PrimStatus SubProduct_f32_SSE2(const float* src1, const float* src2, float* srcdst, int len) {
  if (!src1 || !src2 || !srcdst) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  const int done =
      body4(len, [&](int i) { st(srcdst + i, sub(ld(srcdst + i), mul(ld(src1 + i), ld(src2 + i)))); });
  return done == len ? kPrimOk : SubProduct_f32_CPP(src1 + done, src2 + done, srcdst + done, len - done);
}

// Here len counts complex elements, so each array holds 2 * len floats, real part first.
PrimStatus AddProduct_cf32_SSE2(const float* src1, const float* src2, float* srcdst, int len) {
  if (!src1 || !src2 || !srcdst) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  // Four complex elements per step, real and imaginary parts in separate registers.
  int64_t i = 0;
  // The 64-bit i keeps 2 * i from overflowing once len exceeds 2^30.
  for (; i + 4 <= len; i += 4) {
    const __m128 a0 = ld(src1 + 2 * i), a1 = ld(src1 + 2 * i + 4);
    const __m128 b0 = ld(src2 + 2 * i), b1 = ld(src2 + 2 * i + 4);
    const __m128 d0 = ld(srcdst + 2 * i), d1 = ld(srcdst + 2 * i + 4);
    // From r0 i0 r1 i1 and r2 i2 r3 i3, the first shuffle picks r0 r1 r2 r3 and the second i0 i1
    // i2 i3.
    const __m128 ar = _mm_shuffle_ps(a0, a1, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 ai = _mm_shuffle_ps(a0, a1, _MM_SHUFFLE(3, 1, 3, 1));
    const __m128 br = _mm_shuffle_ps(b0, b1, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 bi = _mm_shuffle_ps(b0, b1, _MM_SHUFFLE(3, 1, 3, 1));
    const __m128 dr = _mm_shuffle_ps(d0, d1, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 di = _mm_shuffle_ps(d0, d1, _MM_SHUFFLE(3, 1, 3, 1));
    // Complex product added to the old value: (1 + 2i)(3 + 4i) adds 3 - 8 = -5 to the real part
    // and 6 + 4 = 10 to the imaginary part.
    const __m128 rr = add(dr, sub(mul(ar, br), mul(ai, bi)));
    const __m128 ri = add(di, add(mul(ai, br), mul(ar, bi)));
    // Interleaves the parts again: the low halves give elements 0 and 1, the high halves 2 and 3.
    st(srcdst + 2 * i, _mm_unpacklo_ps(rr, ri));
    st(srcdst + 2 * i + 4, _mm_unpackhi_ps(rr, ri));
  }
  const int done = static_cast<int>(i);
  return done == len ? kPrimOk
                     : AddProduct_cf32_CPP(src1 + 2 * i, src2 + 2 * i, srcdst + 2 * i, len - done);
}

PrimStatus SumOfProducts_f32_SSE2(const float* s1, const float* s2, const float* s3, const float* s4,
                                  float* dst, int len) {
  if (!s1 || !s2 || !s3 || !s4 || !dst) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  const int done = body4(len, [&](int i) {
    st(dst + i, add(mul(ld(s1 + i), ld(s2 + i)), mul(ld(s3 + i), ld(s4 + i))));
  });
  return done == len ? kPrimOk
                     : SumOfProducts_f32_CPP(s1 + done, s2 + done, s3 + done, s4 + done, dst + done,
                                             len - done);
}

// The first pair is the one subtracted: dst = s3 * s4 - s1 * s2. Sources 2, 3, 4, 5 give 20 - 6 =
// 14, so swapping the pairs flips the sign.
PrimStatus DiffOfProducts_f32_SSE2(const float* s1, const float* s2, const float* s3, const float* s4,
                                   float* dst, int len) {
  if (!s1 || !s2 || !s3 || !s4 || !dst) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  const int done = body4(len, [&](int i) {
    st(dst + i, sub(mul(ld(s3 + i), ld(s4 + i)), mul(ld(s1 + i), ld(s2 + i))));
  });
  return done == len ? kPrimOk
                     : DiffOfProducts_f32_CPP(s1 + done, s2 + done, s3 + done, s4 + done, dst + done,
                                              len - done);
}
