// Level 1 depthwise and grouped convolutions: four channels per vector in the
// per-channel step; the channels-first planes run the level-1 standard body.
#include <smmintrin.h>

#include "nnkernels/nn_conv_depthwise.h"
#include "nnkernels/simd_sse41.h"

namespace nn_sse41 {
namespace {

using Vec = __m128;
constexpr int64_t kLanes = 4;
inline Vec VZero() { return _mm_setzero_ps(); }
inline Vec VSet1(float v) { return _mm_set1_ps(v); }
inline Vec VLoad(const float* p) { return _mm_loadu_ps(p); }
inline Vec VLoadPart(const float* p, int32_t n) { return LoadPart(p, n); }
inline void VStore(float* p, Vec v) { _mm_storeu_ps(p, v); }
inline void VStorePart(float* p, Vec v, int32_t n) { StorePart(p, v, n); }
inline Vec VMulAdd(Vec a, Vec b, Vec acc) { return _mm_add_ps(acc, _mm_mul_ps(a, b)); }

}  // namespace

#include "nnkernels/dwconv_lanes.inc"

namespace {
const nn_sse2::DwLevelOps dw_ops = {&DwChannelStep, &ConvStdBodyCF, &matXvec_core_f32};
}  // namespace

NN_DW_ENTRIES

}  // namespace nn_sse41
