/*
 * Computes products, weighted sums, mixes and row scaling one element at a time in plain C++. Each
 * primitive checks its pointers first and its lengths second, and returns before writing anything
 * if a check fails. Several then compare their constants exactly with 0, 1 or -1 and take a
 * shorter route, often through the prodvec helpers, which check nothing themselves. These routes
 * also decide what happens to NaN and infinity: a zero factor drops the input instead of
 * multiplying it.
 */
#include <cstdint>
#include <cstring>

#include "foundation/prim_products.h"

namespace prodvec {
// dst may be a or b itself, because element i is read before it is written; callers rely on this
// to accumulate in place.
void add(const float* a, const float* b, float* dst, int n) {
  for (int i = 0; i < n; ++i) dst[i] = a[i] + b[i];
}
// Subtracts the first argument from the second, so callers pass the value to be taken away first.
void sub(const float* a, const float* b, float* dst, int n) {
  for (int i = 0; i < n; ++i) dst[i] = b[i] - a[i];
}
// n must not be negative, since it is converted to size_t for the byte count. Zero clears x even
// where it held NaN or infinity, which a multiplication would leave as NaN; -0.0 compares equal to
// 0 and clears too.
void mulCInPlace(float c, float* x, int n) {
  if (c == 0.0f) {
    std::memset(x, 0, sizeof(float) * static_cast<size_t>(n));
    return;
  }
  if (c == 1.0f) return;
  for (int i = 0; i < n; ++i) x[i] = c * x[i];
}
void fill(float v, float* dst, int n) {
  for (int i = 0; i < n; ++i) dst[i] = v;
}
}  // namespace prodvec

PrimStatus ScaleRows_f32_I_CPP(const float* scale, float* srcdst, int rowLen, int nRows) {
  if (!scale || !srcdst) return kPrimNullPtr;
  if (rowLen < 1 || nRows < 1) return kPrimBadLength;
  for (int r = 0; r < nRows; ++r) {
    // The row offset is computed in 64 bits because r * rowLen can exceed int for large matrices.
    // With rowLen 4, row 3 starts at float 12.
    float* row = srcdst + static_cast<int64_t>(r) * rowLen;
    const float f = scale[r];
    for (int j = 0; j < rowLen; ++j) row[j] *= f;
  }
  return kPrimOk;
}

PrimStatus MulRows_f32_I_CPP(const float* colScale, float* srcdst, int rowLen, int nRows) {
  if (!colScale || !srcdst) return kPrimNullPtr;
  if (rowLen < 1 || nRows < 1) return kPrimBadLength;
  for (int r = 0; r < nRows; ++r) {
    float* row = srcdst + static_cast<int64_t>(r) * rowLen;
    for (int j = 0; j < rowLen; ++j) row[j] *= colScale[j];
  }
  return kPrimOk;
}

PrimStatus MulCAddC_f32_I_CPP(float a, float b, float* srcdst, int len) {
  if (!srcdst) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  // The input is not read here, so NaN or infinity in it does not reach the result.
  if (a == 0.0f) {
    prodvec::fill(b, srcdst, len);
  } else if (a == 1.0f) {
    // With a = 1 and b = 0 the buffer is left untouched, so a -0.0 stays -0.0.
    if (b != 0.0f)
      for (int i = 0; i < len; ++i) srcdst[i] = b + srcdst[i];
  } else if (b == 0.0f) {
    prodvec::mulCInPlace(a, srcdst, len);
  } else {
    for (int i = 0; i < len; ++i) srcdst[i] = a * srcdst[i] + b;
  }
  return kPrimOk;
}

PrimStatus MulCAddC_f32_CPP(const float* src, float a, float b, float* dst, int len) {
  if (!src || !dst) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  if (a == 0.0f) {
    prodvec::fill(b, dst, len);
  } else if (a == 1.0f) {
    // Runs even for b = 0, since dst still has to be filled from src; adding +0.0 turns a -0.0
    // into +0.0.
    for (int i = 0; i < len; ++i) dst[i] = b + src[i];
  } else if (b == 0.0f) {
    for (int i = 0; i < len; ++i) dst[i] = a * src[i];
  } else {
    for (int i = 0; i < len; ++i) dst[i] = a * src[i] + b;
  }
  return kPrimOk;
}

PrimStatus Lerp_f32_I_CPP(float* srcdst, const float* src, float w, int len) {
  if (!srcdst || !src) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  // With srcdst 2, src 10 and w 0.25 this gives 2 + 8 * 0.25 = 4. At w = 1 rounding of the
  // difference can keep the result from being exactly src.
  for (int i = 0; i < len; ++i) srcdst[i] = srcdst[i] + (src[i] - srcdst[i]) * w;
  return kPrimOk;
}

PrimStatus WeightedSum_f32_CPP(const float* src1, float w1, const float* src2, float w2, float* dst,
                               int len) {
  if (!src1 || !src2 || !dst) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  // Equal weights need one multiplication: 3 and 5 at 0.5 each give 8 * 0.5 = 4. The sum is
  // rounded before scaling, so the last bits can differ from the general loop.
  if (w1 == w2) {
    prodvec::add(src2, src1, dst, len);
    prodvec::mulCInPlace(w1, dst, len);
  } else if (w1 == -w2) {
    // Opposite weights: sub yields src1 - src2, which w1 then scales. For 5 and 3 with weights 2
    // and -2 that is 2 * 2 = 4.
    prodvec::sub(src2, src1, dst, len);
    prodvec::mulCInPlace(w1, dst, len);
  } else if (static_cast<float>(w1 + w2) == 1.0f && (dst == src1 || dst == src2)) {
    // The weights add up to 1 and dst is one of the sources, so the sum becomes a step from dst
    // towards the other source by that source's weight. With dst = src1, values 8 and 4 and
    // weights 0.25 and 0.75, 8 + (4 - 8) * 0.75 = 5, as 2 + 3 would give.
    if (dst != src1) return Lerp_f32_I_CPP(dst, src1, w1, len);
    return Lerp_f32_I_CPP(dst, src2, w2, len);
  } else {
    for (int i = 0; i < len; ++i) dst[i] = w1 * src1[i] + w2 * src2[i];
  }
  return kPrimOk;
}

PrimStatus Mix2x2_f32_CPP(const float* src1, float a, float b, const float* src2, float c, float d,
                          float* dst1, float* dst2, int len) {
  if (!src1 || !src2 || !dst1 || !dst2) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  for (int i = 0; i < len; ++i) {
    // Both inputs are copied before either store, so dst1 and dst2 may be src1 and src2
    // themselves. Reading src1[i] again after the first store would feed the new value into dst2.
    const float x = src1[i], y = src2[i];
    dst1[i] = x * a + y * c;
    dst2[i] = x * b + y * d;
  }
  return kPrimOk;
}

PrimStatus AddProductC_f32_CPP(const float* src, float c, float* srcdst, int len) {
  if (!src || !srcdst) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  // Adding nothing leaves srcdst as it is, and NaN or infinity in src is ignored.
  if (c == 0.0f) return kPrimOk;
  if (c == 1.0f) {
    prodvec::add(src, srcdst, srcdst, len);
  } else if (c == -1.0f) {
    // sub takes its first argument from its second, so this is srcdst - src.
    prodvec::sub(src, srcdst, srcdst, len);
  } else {
    for (int i = 0; i < len; ++i) srcdst[i] = srcdst[i] + c * src[i];
  }
  return kPrimOk;
}

PrimStatus MulCAdd_f32_CPP(const float* src1, float c, const float* src2, float* dst, int len) {
  if (!src1 || !src2 || !dst) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  if (c == 0.0f) {
    // memmove allows src2 and dst to overlap partly; when they are the same buffer there is
    // nothing to copy.
    if (dst != src2) std::memmove(dst, src2, sizeof(float) * static_cast<size_t>(len));
  } else if (c == 1.0f) {
    prodvec::add(src1, src2, dst, len);
  } else if (c == -1.0f) {
    prodvec::sub(src1, src2, dst, len);
  } else {
    for (int i = 0; i < len; ++i) dst[i] = c * src1[i] + src2[i];
  }
  return kPrimOk;
}

PrimStatus AddProduct_f32_CPP(const float* src1, const float* src2, float* srcdst, int len) {
  if (!src1 || !src2 || !srcdst) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  for (int i = 0; i < len; ++i) srcdst[i] = srcdst[i] + src1[i] * src2[i];
  return kPrimOk;
}

PrimStatus SubProduct_f32_CPP(const float* src1, const float* src2, float* srcdst, int len) {
  if (!src1 || !src2 || !srcdst) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  for (int i = 0; i < len; ++i) srcdst[i] = srcdst[i] - src1[i] * src2[i];
  return kPrimOk;
}

PrimStatus AddProduct_cf32_CPP(const float* src1, const float* src2, float* srcdst, int len) {
  if (!src1 || !src2 || !srcdst) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  // The 64-bit index keeps 2 * i + 1 from overflowing int once len passes 2^30.
  for (int64_t i = 0; i < len; ++i) {
    // All four parts are loaded before the stores, so srcdst may also be src1 or src2. For (1, 2)
    // times (3, 4) the real part adds 3 - 8 = -5 and the imaginary part 6 + 4 = 10.
    const float ar = src1[2 * i], ai = src1[2 * i + 1], br = src2[2 * i], bi = src2[2 * i + 1];
    srcdst[2 * i] = srcdst[2 * i] + (ar * br - ai * bi);
    srcdst[2 * i + 1] = srcdst[2 * i + 1] + (ai * br + ar * bi);
  }
  return kPrimOk;
}

PrimStatus SumOfProducts_f32_CPP(const float* s1, const float* s2, const float* s3, const float* s4,
                                 float* dst, int len) {
  if (!s1 || !s2 || !s3 || !s4 || !dst) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  for (int i = 0; i < len; ++i) dst[i] = s1[i] * s2[i] + s3[i] * s4[i];
  return kPrimOk;
}

PrimStatus DiffOfProducts_f32_CPP(const float* s1, const float* s2, const float* s3, const float* s4,
                                  float* dst, int len) {
  if (!s1 || !s2 || !s3 || !s4 || !dst) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  // For inputs 2, 3, 4, 5 this gives 20 - 6 = 14.
  for (int i = 0; i < len; ++i) dst[i] = s3[i] * s4[i] - s1[i] * s2[i];
  return kPrimOk;
}
