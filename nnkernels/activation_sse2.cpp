// Level 0 activations and element-wise kernels (most are one primitive call),
// the kernels levels 1 to 3 share with it, and the softmax frame.
#include <cmath>
#include <limits>

#include "nnkernels/nn_activation.h"
#include "nnkernels/nn_prim_use.h"

namespace nn_sse2 {

int32_t xa_nn_vec_tanh_f32_f32(float* out, const float* in, int32_t len) {
  return PRIM(Tanh_f32)(in, out, len);
}
int32_t xa_nn_vec_sigmoid_f32_f32(float* out, const float* in, int32_t len) {
  return PRIM(Sigmoid_f32)(in, out, len);
}

int32_t xa_nn_vec_hard_sigmoid_f32_f32(float* out, const float* in, int32_t len) {
  if (!out || !in) return kNNBadPtrOrState;
  if (len < 1) return kNNBadDim;
  const float k = 0.2f;  // 0x3E4CCCCD
  for (int32_t i = 0; i < len; ++i) {
    float v = k * in[i];
    v = v + 0.5f;
    v = v > 0.f ? v : 0.f;
    out[i] = v < 1.f ? v : 1.f;
  }
  return kNNOk;
}

int32_t xa_nn_vec_relu_f32_f32(float* out, const float* in, float threshold, int32_t len) {
  return PRIM(Clamp_f32)(in, out, len, 0.f, threshold);
}
int32_t xa_nn_vec_relu1_f32_f32(float* out, const float* in, int32_t len) {
  return PRIM(Clamp_f32)(in, out, len, 0.f, 1.f);
}
int32_t xa_nn_vec_relu6_f32_f32(float* out, const float* in, int32_t len) {
  return PRIM(Clamp_f32)(in, out, len, 0.f, 6.f);
}

int32_t SoftmaxWith(SoftmaxExpFn* exp, float* out, const float* in, int32_t len) {
  if (!out || !in) return kNNBadPtrOrState;
  if (len < 1) return kNNBadDim;
  // Shifting by the maximum keeps the sum finite; without it a few inputs near
  // the exponent clamp overflow the sum and every output becomes 0.
  float mx = -std::numeric_limits<float>::infinity();
  for (int32_t i = 0; i < len; ++i) {
    if (std::isnan(in[i])) {
      for (int32_t j = 0; j < len; ++j) out[j] = std::numeric_limits<float>::quiet_NaN();
      return kNNOk;
    }
    if (in[i] > mx) mx = in[i];
  }
  // An infinite maximum is the limit of a huge one: the entries equal to it
  // share the weight, the rest get 0 (all -inf: every entry shares). The
  // shifted form would give inf - inf.
  if (std::isinf(mx)) {
    int32_t ties = 0;
    for (int32_t i = 0; i < len; ++i) ties += in[i] == mx;
    const float share = 1.f / static_cast<float>(ties);
    for (int32_t i = 0; i < len; ++i) out[i] = in[i] == mx ? share : 0.f;
    return kNNOk;
  }
  for (int32_t i = 0; i < len; ++i) out[i] = in[i] - mx;
  exp(out, len);
  float sum = 0.f;
  PRIM(Sum_f32)(out, len, &sum, 2);
  PRIM(DivC_f32_I)(sum, out, len);
  return kNNOk;
}

namespace {
void ExpInPlace(float* buf, int32_t len) { PRIM(Exp_f32_I)(buf, len); }
}  // namespace

int32_t xa_nn_vec_softmax_f32_f32(float* out, const float* in, int32_t len) {
  return SoftmaxWith(&ExpInPlace, out, in, len);
}

int32_t xa_nn_elu_f32(float* out, const float* in, float alpha, int32_t len) {
  if (!out || !in) return kNNBadPtrOrState;
  if (len < 0 || alpha < 0.f || alpha > 1.f) return kNNBadDim;
  if (len == 0) return kNNOk;
  PRIM(Exp_f32)(in, out, len);
  // The exponential clamps NaN to a finite value, so NaN takes the input's branch.
  for (int32_t i = 0; i < len; ++i) out[i] = !(in[i] < 0.f) ? in[i] : (out[i] - 1.f) * alpha;
  return kNNOk;
}

int32_t xa_nn_elm_mul_f32xf32_f32(float* out, const float* a, const float* b, int32_t len) {
  return PRIM(Mul_f32)(a, b, out, len);
}

// Element by element, reading c before out is written: out may be c.
int32_t xa_nn_elm_mul_add_f32xf32_f32(float* out, const float* a, const float* b, const float* c,
                                      int32_t len) {
  if (!out || !a || !b || !c) return kNNBadPtrOrState;
  if (len < 1) return kNNBadDim;
  for (int32_t i = 0; i < len; ++i) {
    const float p = a[i] * b[i];
    out[i] = p + c[i];
  }
  return kNNOk;
}

int32_t xa_nn_elm_mul2_add_f32xf32_f32(float* out, const float* a, const float* b,
                                       const float* c, const float* d, int32_t len) {
  return PRIM(SumOfProducts_f32)(a, b, c, d, out, len);
}

int32_t xa_nn_vec_interpolation_f32(float* out, const float* a, const float* b, const float* f,
                                    int32_t len) {
  if (!out || !a || !b || !f) return kNNBadPtrOrState;
  if (len < 1) return kNNBadDim;
  for (int32_t i = 0; i < len; ++i) {
    const float p = f[i] * a[i];
    const float q = (1.f - f[i]) * b[i];
    out[i] = p + q;
  }
  return kNNOk;
}

}  // namespace nn_sse2
