// Level 2 helpers: eight-lane element-wise loops with a masked last group, so
// nothing past n is read or written.
#pragma once
#include <immintrin.h>

#include <cstdint>

namespace nn_avx2 {

// Lanes 0..n-1 on (0 < n < 8).
inline __m256i TailMask(int32_t n) {
  alignas(32) static const int32_t src[16] = {-1, -1, -1, -1, -1, -1, -1, -1,
                                              0,  0,  0,  0,  0,  0,  0,  0};
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 8 - n));
}

// out[i] = f(src...[i]) eight lanes at a time; every source is read before out
// is written, so out may be one of the sources.
template <class F, class... P>
void Map(float* out, int32_t n, F f, const P*... src) {
  int32_t i = 0;
  for (; i + 8 <= n; i += 8) _mm256_storeu_ps(out + i, f(_mm256_loadu_ps(src + i)...));
  if (i < n) {
    const __m256i m = TailMask(n - i);
    _mm256_maskstore_ps(out + i, m, f(_mm256_maskload_ps(src + i, m)...));
  }
}

}  // namespace nn_avx2
