// Level 3 helpers: sixteen-lane element-wise loops with a masked last group,
// so nothing past n is read or written.
#pragma once
#if defined(__GNUC__) && !defined(__clang__)
// GCC 12's AVX-512 intrinsics pass an undefined vector as the unused merge
// source and then warn about it.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include <cstdint>

namespace nn_avx512 {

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
