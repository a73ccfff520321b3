// Level 1 helpers: four-lane element-wise loops whose last partial group goes
// through zero-padded copies, so nothing past n is read or written.
#pragma once
#include <smmintrin.h>

#include <cstdint>
#include <cstring>

namespace nn_sse41 {

inline __m128 LoadPart(const float* p, int32_t n) {
  float t[4] = {0.f, 0.f, 0.f, 0.f};
  std::memcpy(t, p, sizeof(float) * n);
  return _mm_loadu_ps(t);
}
inline void StorePart(float* p, __m128 v, int32_t n) {
  float t[4];
  _mm_storeu_ps(t, v);
  std::memcpy(p, t, sizeof(float) * n);
}

// out[i] = f(src...[i]) four lanes at a time; every source is read before out
// is written, so out may be one of the sources.
template <class F, class... P>
void Map(float* out, int32_t n, F f, const P*... src) {
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) _mm_storeu_ps(out + i, f(_mm_loadu_ps(src + i)...));
  if (i < n) StorePart(out + i, f(LoadPart(src + i, n - i)...), n - i);
}

}  // namespace nn_sse41
