// Level 3 helpers: sixteen-lane element-wise loops with a masked last group,
// so nothing past n is read or written.
#pragma once
#include <immintrin.h>

#include <cstdint>

namespace nn_avx512 {

// GCC 12's max, min and 256-bit extract intrinsics pass an undefined vector as
// the merge source of their unmasked form and then warn about it where they
// are inlined; these wrappers keep that warning to themselves.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
inline __m512 Max(__m512 a, __m512 b) { return _mm512_max_ps(a, b); }
inline __m512 Min(__m512 a, __m512 b) { return _mm512_min_ps(a, b); }
inline __m256 Lo256(__m512 x) { return _mm512_castps512_ps256(x); }
inline __m256 Hi256(__m512 x) { return _mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(x), 1)); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

inline __mmask16 TailMask(int32_t n) { return static_cast<__mmask16>((1u << n) - 1u); }

// out[i] = f(src...[i]) sixteen lanes at a time; out may be one of the sources.
template <class F, class... P>
void Map(float* out, int32_t n, F f, const P*... src) {
  int32_t i = 0;
  for (; i + 16 <= n; i += 16) _mm512_storeu_ps(out + i, f(_mm512_loadu_ps(src + i)...));
  if (i < n) {
    const __mmask16 m = TailMask(n - i);
    _mm512_mask_storeu_ps(out + i, m, f(_mm512_maskz_loadu_ps(m, src + i)...));
  }
}

}  // namespace nn_avx512
