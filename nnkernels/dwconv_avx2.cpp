// Level 2 depthwise and grouped convolutions (level 3 runs these too): eight
// channels per vector with fused multiply-add in the per-channel step; the
// channels-first planes run the level-2 standard body.
#include <immintrin.h>

#include "nnkernels/nn_conv_depthwise.h"
#include "nnkernels/simd_avx2.h"

namespace nn_avx2 {
namespace {

using Vec = __m256;
constexpr int64_t kLanes = 8;
inline Vec VZero() { return _mm256_setzero_ps(); }
inline Vec VSet1(float v) { return _mm256_set1_ps(v); }
inline Vec VLoad(const float* p) { return _mm256_loadu_ps(p); }
inline Vec VLoadPart(const float* p, int32_t n) { return _mm256_maskload_ps(p, TailMask(n)); }
inline void VStore(float* p, Vec v) { _mm256_storeu_ps(p, v); }
inline void VStorePart(float* p, Vec v, int32_t n) { _mm256_maskstore_ps(p, TailMask(n), v); }
inline Vec VMulAdd(Vec a, Vec b, Vec acc) { return _mm256_fmadd_ps(a, b, acc); }

}  // namespace

#include "nnkernels/dwconv_lanes.inc"

namespace {
const nn_sse2::DwLevelOps dw_ops = {&DwChannelStep, &ConvStdBodyCF, &matXvec_core_f32};
}  // namespace

NN_DW_ENTRIES

}  // namespace nn_avx2
