// Level 1 activations: its own vector exponential, sigmoid e/(e + 1), the
// standard library's tanh, and four-lane element-wise kernels.
#include <cmath>

#include "nnkernels/nn_activation.h"
#include "nnkernels/simd_sse41.h"

namespace nn_sse41 {
namespace {

// e^t: clamp to [-87, 87] keeping NaN, t = n ln2 + r, a degree-7 Taylor
// polynomial in r, times 2^n built in the exponent field.
__m128 Exp4(__m128 t) {
  t = _mm_min_ps(_mm_set1_ps(87.f), _mm_max_ps(_mm_set1_ps(-87.f), t));
  const __m128 n = _mm_floor_ps(_mm_add_ps(_mm_mul_ps(t, _mm_set1_ps(1.442695f)), _mm_set1_ps(0.5f)));
  __m128 r = _mm_sub_ps(t, _mm_mul_ps(n, _mm_set1_ps(0.693359375f)));
  r = _mm_sub_ps(r, _mm_mul_ps(n, _mm_set1_ps(-0.00021219444f)));
  __m128 q = _mm_add_ps(_mm_mul_ps(r, _mm_set1_ps(0.000198413f)), _mm_set1_ps(0.001388889f));
  q = _mm_add_ps(_mm_mul_ps(q, r), _mm_set1_ps(0.008333334f));
  q = _mm_add_ps(_mm_mul_ps(q, r), _mm_set1_ps(0.041666668f));
  q = _mm_add_ps(_mm_mul_ps(q, r), _mm_set1_ps(0.16666667f));
  q = _mm_add_ps(_mm_mul_ps(q, r), _mm_set1_ps(0.5f));
  const __m128 p = _mm_add_ps(_mm_add_ps(_mm_mul_ps(q, _mm_mul_ps(r, r)), r), _mm_set1_ps(1.f));
  const __m128i e = _mm_slli_epi32(_mm_add_epi32(_mm_cvtps_epi32(n), _mm_set1_epi32(127)), 23);
  return _mm_mul_ps(p, _mm_castsi128_ps(e));
}

void ExpInPlace(float* buf, int32_t len) { vec_exp_f32(buf, buf, len, 1.f); }

}  // namespace

void vec_exp_f32(const float* in, float* out, int32_t len, float s) {
  const __m128 vs = _mm_set1_ps(s);
  Map(out, len, [vs](__m128 x) { return Exp4(_mm_mul_ps(vs, x)); }, in);
}

int32_t xa_nn_vec_tanh_f32_f32(float* out, const float* in, int32_t len) {
  if (!out || !in) return kNNBadPtrOrState;
  if (len < 1) return kNNBadDim;
  for (int32_t i = 0; i < len; ++i) out[i] = std::tanh(in[i]);
  return kNNOk;
}

int32_t xa_nn_vec_sigmoid_f32_f32(float* out, const float* in, int32_t len) {
  if (!out || !in) return kNNBadPtrOrState;
  if (len < 1) return kNNBadDim;
  Map(out, len, [](__m128 x) {
    const __m128 e = Exp4(x);
    return _mm_div_ps(e, _mm_add_ps(e, _mm_set1_ps(1.f)));
  }, in);
  return kNNOk;
}

int32_t xa_nn_vec_hard_sigmoid_f32_f32(float* out, const float* in, int32_t len) {
  if (!out || !in) return kNNBadPtrOrState;
  if (len < 1) return kNNBadDim;
  Map(out, len, [](__m128 x) {
    const __m128 v = _mm_add_ps(_mm_mul_ps(x, _mm_set1_ps(0.2f)), _mm_set1_ps(0.5f));
    return _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(1.f));
  }, in);
  return kNNOk;
}

int32_t xa_nn_vec_softmax_f32_f32(float* out, const float* in, int32_t len) {
  return nn_sse2::SoftmaxWith(&ExpInPlace, out, in, len);
}

int32_t xa_nn_elu_f32(float* out, const float* in, float alpha, int32_t len) {
  if (!out || !in) return kNNBadPtrOrState;
  if (len < 0 || alpha < 0.f || alpha > 1.f) return kNNBadDim;
  const __m128 va = _mm_set1_ps(alpha);
  Map(out, len, [va](__m128 x) {
    const __m128 neg = _mm_sub_ps(_mm_mul_ps(Exp4(x), va), va);
    return _mm_blendv_ps(neg, x, _mm_cmpnlt_ps(x, _mm_setzero_ps()));  // NaN passes through
  }, in);
  return kNNOk;
}

int32_t xa_nn_elm_mul_add_f32xf32_f32(float* out, const float* a, const float* b, const float* c,
                                      int32_t len) {
  if (!out || !a || !b || !c) return kNNBadPtrOrState;
  if (len < 1) return kNNBadDim;
  Map(out, len, [](__m128 x, __m128 y, __m128 z) { return _mm_add_ps(_mm_mul_ps(x, y), z); }, a, b, c);
  return kNNOk;
}

int32_t xa_nn_vec_interpolation_f32(float* out, const float* a, const float* b, const float* f,
                                    int32_t len) {
  if (!out || !a || !b || !f) return kNNBadPtrOrState;
  if (len < 1) return kNNBadDim;
  Map(out, len, [](__m128 x, __m128 y, __m128 g) {
    return _mm_add_ps(_mm_mul_ps(g, x), _mm_mul_ps(_mm_sub_ps(_mm_set1_ps(1.f), g), y));
  }, a, b, f);
  return kNNOk;
}

}  // namespace nn_sse41
