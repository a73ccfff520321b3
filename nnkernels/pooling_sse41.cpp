// Pooling at level 1: four lanes.
#include <smmintrin.h>

#include <cmath>

#include "nnkernels/nn_pooling.h"

namespace nn_sse41 {
namespace {
using Vec = __m128;
constexpr int64_t kLanes = 4;
inline Vec VLoad(const float* p) { return _mm_loadu_ps(p); }
// The stride counts floats: s = 3 reads p[0], p[3], p[6] and p[9] into lanes 0 to 3.
inline Vec VLoadStrided(const float* p, int64_t s) { return _mm_setr_ps(p[0], p[s], p[2 * s], p[3 * s]); }
inline Vec VSet1(float x) { return _mm_set1_ps(x); }
// If either operand is NaN the instruction returns b, so the argument order decides whether a NaN
// survives.
inline Vec VMax(Vec a, Vec b) { return _mm_max_ps(a, b); }
inline Vec VAdd(Vec a, Vec b) { return _mm_add_ps(a, b); }
inline Vec VMul(Vec a, Vec b) { return _mm_mul_ps(a, b); }
inline void VStore(float* p, Vec v) { _mm_storeu_ps(p, v); }
}  // namespace
#include "nnkernels/pooling_lanes.inc"
}  // namespace nn_sse41
