// Pooling at levels 2 and 3: eight lanes.
#include <immintrin.h>

#include <cmath>

#include "nnkernels/nn_pooling.h"

namespace nn_avx2 {
namespace {
using Vec = __m256;
constexpr int64_t kLanes = 8;
inline Vec VLoad(const float* p) { return _mm256_loadu_ps(p); }
// Lane i receives p[i * s], because setr puts its first argument in the lowest lane. The stride
// counts floats, and p[7 * s] must be readable.
inline Vec VLoadStrided(const float* p, int64_t s) {
  return _mm256_setr_ps(p[0], p[s], p[2 * s], p[3 * s], p[4 * s], p[5 * s], p[6 * s], p[7 * s]);
}
inline Vec VSet1(float x) { return _mm256_set1_ps(x); }
// When either operand is NaN the result is b, so swapping the arguments changes NaN results.
inline Vec VMax(Vec a, Vec b) { return _mm256_max_ps(a, b); }
inline Vec VAdd(Vec a, Vec b) { return _mm256_add_ps(a, b); }
inline Vec VMul(Vec a, Vec b) { return _mm256_mul_ps(a, b); }
inline void VStore(float* p, Vec v) { _mm256_storeu_ps(p, v); }
}  // namespace
#include "nnkernels/pooling_lanes.inc"
}  // namespace nn_avx2
