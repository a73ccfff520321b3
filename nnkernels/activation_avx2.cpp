// Level 2 activations and element-wise kernels (level 3 runs most of them):
// eight lanes, fused multiply-add where a product meets an addition.
#include "nnkernels/nn_activation.h"
#include "nnkernels/simd_avx2.h"

namespace nn_avx2 {
namespace {

// e^t as at level 1, with fused multiply-add.
__m256 Exp8(__m256 t) {
  t = _mm256_min_ps(_mm256_set1_ps(87.f), _mm256_max_ps(_mm256_set1_ps(-87.f), t));
  const __m256 n = _mm256_floor_ps(_mm256_fmadd_ps(t, _mm256_set1_ps(1.442695f), _mm256_set1_ps(0.5f)));
  __m256 r = _mm256_fnmadd_ps(n, _mm256_set1_ps(0.693359375f), t);
  r = _mm256_fnmadd_ps(n, _mm256_set1_ps(-0.00021219444f), r);
  __m256 q = _mm256_fmadd_ps(r, _mm256_set1_ps(0.000198413f), _mm256_set1_ps(0.001388889f));
  q = _mm256_fmadd_ps(q, r, _mm256_set1_ps(0.008333334f));
  q = _mm256_fmadd_ps(q, r, _mm256_set1_ps(0.041666668f));
  q = _mm256_fmadd_ps(q, r, _mm256_set1_ps(0.16666667f));
  q = _mm256_fmadd_ps(q, r, _mm256_set1_ps(0.5f));
  const __m256 p = _mm256_add_ps(_mm256_fmadd_ps(q, _mm256_mul_ps(r, r), r), _mm256_set1_ps(1.f));
  const __m256i e = _mm256_slli_epi32(_mm256_add_epi32(_mm256_cvtps_epi32(n), _mm256_set1_epi32(127)), 23);
  return _mm256_mul_ps(p, _mm256_castsi256_ps(e));
}

void ExpInPlace(float* buf, int32_t len) { vec_exp_f32(buf, buf, len, 1.f); }

// max(min(in, bound), 0); a NaN input gives 0 as at levels 0 and 1.
int32_t Relu(float* out, const float* in, float bound, int32_t len) {
  if (!out || !in) return kNNBadPtrOrState;
  if (len < 1) return kNNBadDim;
  const __m256 vb = _mm256_set1_ps(bound);
  Map(out, len, [vb](__m256 x) { return _mm256_max_ps(_mm256_min_ps(vb, x), _mm256_setzero_ps()); }, in);
  return kNNOk;
}

}  // namespace

void vec_exp_f32(const float* in, float* out, int32_t len, float s) {
  const __m256 vs = _mm256_set1_ps(s);
  Map(out, len, [vs](__m256 x) { return Exp8(_mm256_mul_ps(vs, x)); }, in);
}

int32_t xa_nn_vec_hard_sigmoid_f32_f32(float* out, const float* in, int32_t len) {
  if (!out || !in) return kNNBadPtrOrState;
  if (len < 1) return kNNBadDim;
  Map(out, len, [](__m256 x) {
    const __m256 v = _mm256_fmadd_ps(x, _mm256_set1_ps(0.2f), _mm256_set1_ps(0.5f));
    return _mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), _mm256_set1_ps(1.f));
  }, in);
  return kNNOk;
}

int32_t xa_nn_vec_relu_f32_f32(float* out, const float* in, float threshold, int32_t len) {
  return Relu(out, in, threshold, len);
}
int32_t xa_nn_vec_relu1_f32_f32(float* out, const float* in, int32_t len) { return Relu(out, in, 1.f, len); }
int32_t xa_nn_vec_relu6_f32_f32(float* out, const float* in, int32_t len) { return Relu(out, in, 6.f, len); }

int32_t xa_nn_vec_softmax_f32_f32(float* out, const float* in, int32_t len) {
  return nn_sse2::SoftmaxWith(&ExpInPlace, out, in, len);
}

int32_t xa_nn_elu_f32(float* out, const float* in, float alpha, int32_t len) {
  if (!out || !in) return kNNBadPtrOrState;
  if (len < 0 || alpha < 0.f || alpha > 1.f) return kNNBadDim;
  const __m256 va = _mm256_set1_ps(alpha);
  Map(out, len, [va](__m256 x) {
    const __m256 neg = _mm256_fmsub_ps(Exp8(x), va, va);
    return _mm256_blendv_ps(neg, x, _mm256_cmp_ps(x, _mm256_setzero_ps(), _CMP_NLT_UQ));  // NaN passes through
  }, in);
  return kNNOk;
}

int32_t xa_nn_elm_mul_f32xf32_f32(float* out, const float* a, const float* b, int32_t len) {
  if (!out || !a || !b) return kNNBadPtrOrState;
  if (len < 1) return kNNBadDim;
  Map(out, len, [](__m256 x, __m256 y) { return _mm256_mul_ps(x, y); }, a, b);
  return kNNOk;
}

int32_t xa_nn_elm_mul_add_f32xf32_f32(float* out, const float* a, const float* b, const float* c,
                                      int32_t len) {
  if (!out || !a || !b || !c) return kNNBadPtrOrState;
  if (len < 1) return kNNBadDim;
  Map(out, len, [](__m256 x, __m256 y, __m256 z) { return _mm256_fmadd_ps(x, y, z); }, a, b, c);
  return kNNOk;
}

int32_t xa_nn_elm_mul2_add_f32xf32_f32(float* out, const float* a, const float* b,
                                       const float* c, const float* d, int32_t len) {
  if (!out || !a || !b || !c || !d) return kNNBadPtrOrState;
  if (len < 1) return kNNBadDim;
  Map(out, len, [](__m256 w, __m256 x, __m256 y, __m256 z) {
    return _mm256_fmadd_ps(y, z, _mm256_mul_ps(w, x));
  }, a, b, c, d);
  return kNNOk;
}

int32_t xa_nn_vec_interpolation_f32(float* out, const float* a, const float* b, const float* f,
                                    int32_t len) {
  if (!out || !a || !b || !f) return kNNBadPtrOrState;
  if (len < 1) return kNNBadDim;
  Map(out, len, [](__m256 x, __m256 y, __m256 g) {
    return _mm256_fmadd_ps(_mm256_sub_ps(_mm256_set1_ps(1.f), g), y, _mm256_mul_ps(g, x));
  }, a, b, f);
  return kNNOk;
}

}  // namespace nn_avx2
