// One-pole recursions, SSE2 set. Up to 8 elements, and for the first
// k = 4 + len % 4 outputs (backward: the last k), the plain recursion; then
// blocks of four outputs, each from the four outputs before it (backward: after
// it) and the recursion unrolled four steps with precomputed powers of a.
#include <emmintrin.h>

#include "foundation/prim_onepole.h"

namespace {

enum Kind { kConst, kVector, kGain };

// Four consecutive floats starting `lanes` lanes into lo and running on into
// hi, the vector at the next higher addresses. Bit moves only.
template <int lanes>
__m128 Window(__m128 lo, __m128 hi) {
  const __m128i l = _mm_srli_si128(_mm_castps_si128(lo), 4 * lanes);
  const __m128i h = _mm_slli_si128(_mm_castps_si128(hi), 16 - 4 * lanes);
  return _mm_castsi128_ps(_mm_or_si128(l, h));
}

// bg is b for the constant forms, g for the gain forms. head(offset, count)
// runs the plain function of the same operation over dst[offset, offset+count).
template <Kind K, bool kBackward, class Head>
PrimStatus Run(const float* src, float a, float bg, float* dst, int len, Head head) {
  if (!dst || (K != kConst && !src)) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  if (len <= 8) return head(0, len);

  const int k = 4 + len % 4;
  const int edgeAt = kBackward ? len - k : k - 4;
  // The inputs next to the head; in place the head overwrites them.
  __m128 edge = K == kConst ? _mm_setzero_ps() : _mm_loadu_ps(src + edgeAt);
  head(kBackward ? len - k : 0, k);
  __m128 p = _mm_loadu_ps(dst + edgeAt);

  const float a2 = a * a;
  const float a3 = a2 * a;
  const float a4 = a2 * a2;
  const __m128 va4 = _mm_set1_ps(a4);
  // Constant input: c4 = b (1 + a + a^2 + a^3), factored so that it neither
  // divides nor cancels near a = 1 or a = -1; exactly 4b for a = 1.
  const __m128 vc4 = _mm_set1_ps(bg * ((1.0f + a) * (1.0f + a2)));
  // Weights of the inputs three, two and one step back and of the current one.
  const float g = K == kGain ? bg : 1.0f;
  const __m128 w3 = _mm_set1_ps(K == kGain ? a3 * g : a3);
  const __m128 w2 = _mm_set1_ps(K == kGain ? a2 * g : a2);
  const __m128 w1 = _mm_set1_ps(K == kGain ? a * g : a);
  const __m128 w0 = _mm_set1_ps(g);

  const int blocks = len / 4 - 1;
  for (int j = 0; j < blocks; ++j) {
    const int n = kBackward ? len - k - 4 - 4 * j : k + 4 * j;
    __m128 y = _mm_mul_ps(p, va4);
    if (K == kConst) {
      y = _mm_add_ps(y, vc4);
    } else {
      const __m128 x0 = _mm_loadu_ps(src + n);
      const __m128 x1 = kBackward ? Window<1>(x0, edge) : Window<3>(edge, x0);
      const __m128 x2 = Window<2>(kBackward ? x0 : edge, kBackward ? edge : x0);
      const __m128 x3 = kBackward ? Window<3>(x0, edge) : Window<1>(edge, x0);
      if (K == kVector) {
        y = _mm_add_ps(y, x0);
        y = _mm_add_ps(y, _mm_mul_ps(w3, x3));
        y = _mm_add_ps(y, _mm_mul_ps(w2, x2));
        y = _mm_add_ps(y, _mm_mul_ps(w1, x1));
      } else {
        y = _mm_add_ps(y, _mm_mul_ps(w3, x3));
        y = _mm_add_ps(y, _mm_mul_ps(w2, x2));
        y = _mm_add_ps(y, _mm_mul_ps(w1, x1));
        y = _mm_add_ps(y, _mm_mul_ps(w0, x0));
      }
      edge = x0;
    }
    _mm_storeu_ps(dst + n, y);
    p = y;
  }
  return kPrimOk;
}

}  // namespace

PrimStatus OnePoleConst_f32_SSE2(float init, float a, float b, float* dst, int len) {
  return Run<kConst, false>(nullptr, a, b, dst, len, [&](int at, int n) {
    return OnePoleConst_f32_CPP(init, a, b, dst + at, n);
  });
}
PrimStatus OnePoleConstRev_f32_SSE2(float init, float a, float b, float* dst, int len) {
  return Run<kConst, true>(nullptr, a, b, dst, len, [&](int at, int n) {
    return OnePoleConstRev_f32_CPP(init, a, b, dst + at, n);
  });
}
PrimStatus OnePole_f32_SSE2(const float* src, float init, float a, float* dst, int len) {
  return Run<kVector, false>(src, a, 0.0f, dst, len, [&](int at, int n) {
    return OnePole_f32_CPP(src + at, init, a, dst + at, n);
  });
}
PrimStatus OnePoleRev_f32_SSE2(const float* src, float init, float a, float* dst, int len) {
  return Run<kVector, true>(src, a, 0.0f, dst, len, [&](int at, int n) {
    return OnePoleRev_f32_CPP(src + at, init, a, dst + at, n);
  });
}
PrimStatus OnePole_f32_I_SSE2(float init, float a, float* srcDst, int len) {
  return Run<kVector, false>(srcDst, a, 0.0f, srcDst, len, [&](int at, int n) {
    return OnePole_f32_I_CPP(init, a, srcDst + at, n);
  });
}
PrimStatus OnePoleRev_f32_I_SSE2(float init, float a, float* srcDst, int len) {
  return Run<kVector, true>(srcDst, a, 0.0f, srcDst, len, [&](int at, int n) {
    return OnePoleRev_f32_I_CPP(init, a, srcDst + at, n);
  });
}
PrimStatus OnePoleGain_f32_SSE2(const float* src, float init, float a, float g, float* dst,
                                int len) {
  return Run<kGain, false>(src, a, g, dst, len, [&](int at, int n) {
    return OnePoleGain_f32_CPP(src + at, init, a, g, dst + at, n);
  });
}
PrimStatus OnePoleGainRev_f32_SSE2(const float* src, float init, float a, float g, float* dst,
                                   int len) {
  return Run<kGain, true>(src, a, g, dst, len, [&](int at, int n) {
    return OnePoleGainRev_f32_CPP(src + at, init, a, g, dst + at, n);
  });
}
PrimStatus OnePoleGain_f32_I_SSE2(float init, float a, float g, float* srcDst, int len) {
  return Run<kGain, false>(srcDst, a, g, srcDst, len, [&](int at, int n) {
    return OnePoleGain_f32_I_CPP(init, a, g, srcDst + at, n);
  });
}
PrimStatus OnePoleGainRev_f32_I_SSE2(float init, float a, float g, float* srcDst, int len) {
  return Run<kGain, true>(srcDst, a, g, srcDst, len, [&](int at, int n) {
    return OnePoleGainRev_f32_I_CPP(init, a, g, srcDst + at, n);
  });
}
