// Conversions and complex conjugate, SSE2 set: four elements a step (two
// complex elements for the conjugate), the rest through the plain function.
// Every element gets the plain set's value whatever its position.
#include <emmintrin.h>

#include <cmath>
#include <cstddef>

#include "foundation/prim_convert.h"

namespace {

// body(s, d) converts the kStep elements at s to d (kScalars scalars each);
// tail(s, d, n) converts the last n < kStep elements.
template <int kStep, int kScalars, class Src, class Dst, class Body, class Tail>
PrimStatus Vectorised(const Src* src, Dst* dst, int len, Body body, Tail tail) {
  if (!src || !dst) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  // Rounds len down to whole steps: len 11 with kStep 4 gives n = 8 and leaves 3 elements to tail.
  // The ptrdiff_t index keeps i * kScalars from overflowing an int when a complex run has more
  // than 2^30 elements.
  const ptrdiff_t n = len - len % kStep;
  for (ptrdiff_t i = 0; i < n; i += kStep) body(src + i * kScalars, dst + i * kScalars);
  // tail runs only when something is left, so it never gets a length of 0 from here; its status
  // becomes the result.
  if (n < len) return tail(src + n * kScalars, dst + n * kScalars, static_cast<int>(len - n));
  return kPrimOk;
}

// Four s16 values, each in the upper half of a 32-bit lane (x * 2^16).
__m128i LoadS16High(const int16_t* s) {
  // Zeros interleave below each value, so -3 becomes 0xFFFD0000, which is -3 * 65536 as an s32.
  // The 8-byte load reads no further than the four elements.
  return _mm_unpacklo_epi16(_mm_setzero_si128(),
                            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s)));
}
__m128i LoadS32(const int32_t* s) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(s)); }
void StoreS16(int16_t* d, __m128i v32) {
  // packs saturates, so 40000 is stored as 32767 and -40000 as -32768. Both halves of the packed
  // vector hold the same four values; only the low 8 bytes are written.
  _mm_storel_epi64(reinterpret_cast<__m128i*>(d), _mm_packs_epi32(v32, v32));
}
void StoreS32(int32_t* d, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(d), v); }

// x * 2^16 * 2^-(sf + 16) is x * 2^-sf as long as the folded factor is an
// exact float; otherwise the plain function takes the whole vector.
template <class Tail>
PrimStatus S16ToF32(const int16_t* src, float* dst, int len, int sf, Tail tail) {
  // At sf = -143 the factor is 2^127, the largest power of two a float holds; at sf = 133 it is
  // 2^-149, the smallest subnormal. One step further, ldexp would give infinity or zero.
  if (sf < -143 || sf > 133) return tail(src, dst, len);
  const __m128 f = _mm_set1_ps(std::ldexp(1.0f, -(sf + 16)));
  return Vectorised<4, 1>(
      src, dst, len,
      [=](const int16_t* s, float* d) {
        _mm_storeu_ps(d, _mm_mul_ps(_mm_cvtepi32_ps(LoadS16High(s)), f));
      },
      tail);
}

template <class Tail>
PrimStatus S32ToF32(const int32_t* src, float* dst, int len, int sf, Tail tail) {
  const ConvertScale scale = ConvertScaleFor(sf);
  // Without an exact float factor the whole array goes through tail, so one array never mixes two
  // ways of scaling.
  if (!scale.exact) return tail(src, dst, len);
  const __m128 f = _mm_set1_ps(scale.factor);
  return Vectorised<4, 1>(
      src, dst, len,
      [=](const int32_t* s, float* d) { _mm_storeu_ps(d, _mm_mul_ps(_mm_cvtepi32_ps(LoadS32(s)), f)); },
      tail);
}

// Scale, clamp (minps gives its second operand for a NaN, so a NaN takes the
// upper bound) and truncate. The clamped value always fits an s32.
template <class Int, class Tail>
PrimStatus FloatToInt(const float* src, Int* dst, int len, int sf, float lower, float upper,
                      Tail tail) {
  const ConvertScale scale = ConvertScaleFor(sf);
  if (!scale.exact) return tail(src, dst, len);
  const __m128 f = _mm_set1_ps(scale.factor);
  const __m128 lo = _mm_set1_ps(lower), hi = _mm_set1_ps(upper);
  return Vectorised<4, 1>(
      src, dst, len,
      [=](const float* s, Int* d) {
        const __m128 y = _mm_mul_ps(_mm_loadu_ps(s), f);
        // Operand order matters: with y first, a NaN leaves min as hi, and max then keeps hi. The
        // clamp must precede the conversion, since cvttps returns 0x80000000 for a NaN or a value
        // outside the s32 range. 2.9 becomes 2 and -2.9 becomes -2.
        const __m128i v = _mm_cvttps_epi32(_mm_max_ps(_mm_min_ps(y, hi), lo));
        // A plain if, so both branches must compile for both Int types, hence the casts. In the
        // branch that runs, the cast is to the type d already has.
        if (sizeof(Int) == 2) {
          StoreS16(reinterpret_cast<int16_t*>(d), v);
        } else {
          StoreS32(reinterpret_cast<int32_t*>(d), v);
        }
      },
      tail);
}

PrimStatus Conj(const float* src, float* dst, int len) {
  // setr puts its first argument in the lowest lane, so lanes 0 and 2 (real parts) keep their
  // value and lanes 1 and 3 (imaginary parts) are negated.
  const __m128 sign = _mm_setr_ps(1.0f, -1.0f, 1.0f, -1.0f);
  return Vectorised<2, 2>(
      src, dst, len, [=](const float* s, float* d) { _mm_storeu_ps(d, _mm_mul_ps(_mm_loadu_ps(s), sign)); },
      [](const float* s, float* d, int n) { return Conj_cf32_CPP(s, d, n); });
}

}  // namespace

// The lambda carries scaleFactor along so that leftover elements get the same scale; a scaleFactor
// of 3 turns 16 into 2.
PrimStatus Convert_s16f32_Sfs_SSE2(const int16_t* src, float* dst, int len, int scaleFactor) {
  return S16ToF32(src, dst, len, scaleFactor, [=](const int16_t* s, float* d, int n) {
    return Convert_s16f32_Sfs_CPP(s, d, n, scaleFactor);
  });
}
PrimStatus Convert_s16f32_SSE2(const int16_t* src, float* dst, int len) {
  return S16ToF32(src, dst, len, 0, Convert_s16f32_CPP);
}
PrimStatus Convert_s32f32_Sfs_SSE2(const int32_t* src, float* dst, int len, int scaleFactor) {
  return S32ToF32(src, dst, len, scaleFactor, [=](const int32_t* s, float* d, int n) {
    return Convert_s32f32_Sfs_CPP(s, d, n, scaleFactor);
  });
}
PrimStatus Convert_s32f32_SSE2(const int32_t* src, float* dst, int len) {
  return S32ToF32(src, dst, len, 0, Convert_s32f32_CPP);
}
PrimStatus Convert_f32s16_Sfs_SSE2(const float* src, int16_t* dst, int len, int rnd,
                                   int scaleFactor) {
  return FloatToInt(src, dst, len, scaleFactor, kConvertS16Lower, kConvertS16Upper,
                    [=](const float* s, int16_t* d, int n) {
                      return Convert_f32s16_Sfs_CPP(s, d, n, rnd, scaleFactor);
                    });
}
PrimStatus Convert_f32s16_SSE2(const float* src, int16_t* dst, int len) {
  return FloatToInt(src, dst, len, 0, kConvertS16Lower, kConvertS16Upper, Convert_f32s16_CPP);
}
PrimStatus Convert_f32s32_Sfs_SSE2(const float* src, int32_t* dst, int len, int rnd,
                                   int scaleFactor) {
  return FloatToInt(src, dst, len, scaleFactor, kConvertS32Lower, kConvertS32Upper,
                    [=](const float* s, int32_t* d, int n) {
                      return Convert_f32s32_Sfs_CPP(s, d, n, rnd, scaleFactor);
                    });
}
PrimStatus Convert_f32s32_SSE2(const float* src, int32_t* dst, int len) {
  return FloatToInt(src, dst, len, 0, kConvertS32Lower, kConvertS32Upper, Convert_f32s32_CPP);
}
PrimStatus Convert_s16s32_SSE2(const int16_t* src, int32_t* dst, int len) {
  // The arithmetic shift brings each value down with its sign: 0xFFFD0000 >> 16 is -3, where a
  // logical shift would give 65533.
  return Vectorised<4, 1>(
      src, dst, len,
      [](const int16_t* s, int32_t* d) { StoreS32(d, _mm_srai_epi32(LoadS16High(s), 16)); },
      Convert_s16s32_CPP);
}
// Narrowing relies on the saturating pack in StoreS16: 70000 becomes 32767 rather than wrapping to
// 4464.
PrimStatus Convert_s32s16_SSE2(const int32_t* src, int16_t* dst, int len) {
  return Vectorised<4, 1>(
      src, dst, len, [](const int32_t* s, int16_t* d) { StoreS16(d, LoadS32(s)); },
      Convert_s32s16_CPP);
}
PrimStatus Convert_f32f64_SSE2(const float* src, double* dst, int len) {
  return Vectorised<4, 1>(
      src, dst, len,
      [](const float* s, double* d) {
        const __m128 v = _mm_loadu_ps(s);
        _mm_storeu_pd(d, _mm_cvtps_pd(v));
        // cvtps_pd converts just the two low lanes, so movehl first moves the upper pair down.
        _mm_storeu_pd(d + 2, _mm_cvtps_pd(_mm_movehl_ps(v, v)));
      },
      Convert_f32f64_CPP);
}
PrimStatus Convert_f64f32_SSE2(const double* src, float* dst, int len) {
  return Vectorised<4, 1>(
      src, dst, len,
      [](const double* s, float* d) {
        const __m128 lo = _mm_cvtpd_ps(_mm_loadu_pd(s));
        const __m128 hi = _mm_cvtpd_ps(_mm_loadu_pd(s + 2));
        _mm_storeu_ps(d, _mm_movelh_ps(lo, hi));
      },
      Convert_f64f32_CPP);
}
PrimStatus Conj_cf32_I_SSE2(float* srcDst, int len) { return Conj(srcDst, srcDst, len); }
PrimStatus Conj_cf32_SSE2(const float* src, float* dst, int len) { return Conj(src, dst, len); }
