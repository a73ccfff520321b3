// Level 3's sixteen-lane activations: hard sigmoid and the relu family.
#include "nnkernels/nn_activation.h"
#include "nnkernels/simd_avx512.h"

namespace nn_avx512 {
namespace {

// max(min(in, bound), 0); a NaN input gives 0 as at levels 0 and 1.
int32_t Relu(float* out, const float* in, float bound, int32_t len) {
  if (!out || !in) return kNNBadPtrOrState;
  if (len < 1) return kNNBadDim;
  const __m512 vb = _mm512_set1_ps(bound);
  Map(out, len, [vb](__m512 x) { return Max(Min(vb, x), _mm512_setzero_ps()); }, in);
  return kNNOk;
}

}  // namespace

int32_t xa_nn_vec_hard_sigmoid_f32_f32(float* out, const float* in, int32_t len) {
  if (!out || !in) return kNNBadPtrOrState;
  if (len < 1) return kNNBadDim;
  Map(out, len, [](__m512 x) {
    const __m512 v = _mm512_fmadd_ps(x, _mm512_set1_ps(0.2f), _mm512_set1_ps(0.5f));
    return Min(Max(v, _mm512_setzero_ps()), _mm512_set1_ps(1.f));
  }, in);
  return kNNOk;
}

int32_t xa_nn_vec_relu_f32_f32(float* out, const float* in, float threshold, int32_t len) {
  return Relu(out, in, threshold, len);
}
int32_t xa_nn_vec_relu1_f32_f32(float* out, const float* in, int32_t len) { return Relu(out, in, 1.f, len); }
int32_t xa_nn_vec_relu6_f32_f32(float* out, const float* in, int32_t len) { return Relu(out, in, 6.f, len); }

}  // namespace nn_avx512
