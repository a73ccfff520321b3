// Activations (tanh, sigmoid, hard sigmoid, the relu family, softmax, ELU)
// and element-wise products, multiply-adds and interpolation.
#pragma once
#include <cstdint>

#include "nnkernels/nn_table.h"

NN_KERNEL_TYPE(xa_nn_vec_tanh_f32_f32, (float* out, const float* in, int32_t len));
NN_KERNEL_TYPE(xa_nn_vec_sigmoid_f32_f32, (float* out, const float* in, int32_t len));
NN_KERNEL_TYPE(xa_nn_vec_hard_sigmoid_f32_f32, (float* out, const float* in, int32_t len));
NN_KERNEL_TYPE(xa_nn_vec_relu_f32_f32, (float* out, const float* in, float threshold, int32_t len));
NN_KERNEL_TYPE(xa_nn_vec_relu1_f32_f32, (float* out, const float* in, int32_t len));
NN_KERNEL_TYPE(xa_nn_vec_relu6_f32_f32, (float* out, const float* in, int32_t len));
NN_KERNEL_TYPE(xa_nn_vec_softmax_f32_f32, (float* out, const float* in, int32_t len));
// out must not overlap in.
NN_KERNEL_TYPE(xa_nn_elu_f32, (float* out, const float* in, float alpha, int32_t len));
NN_KERNEL_TYPE(xa_nn_elm_mul_f32xf32_f32, (float* out, const float* a, const float* b, int32_t len));
NN_KERNEL_TYPE(xa_nn_elm_mul_add_f32xf32_f32,
               (float* out, const float* a, const float* b, const float* c, int32_t len));
NN_KERNEL_TYPE(xa_nn_elm_mul2_add_f32xf32_f32, (float* out, const float* a, const float* b,
                                                const float* c, const float* d, int32_t len));
NN_KERNEL_TYPE(xa_nn_vec_interpolation_f32,
               (float* out, const float* a, const float* b, const float* f, int32_t len));

#define NN_ACTIVATION_ALL(X)                                                          \
  X(xa_nn_vec_tanh_f32_f32) X(xa_nn_vec_sigmoid_f32_f32) X(xa_nn_vec_hard_sigmoid_f32_f32) \
  X(xa_nn_vec_relu_f32_f32) X(xa_nn_vec_relu1_f32_f32) X(xa_nn_vec_relu6_f32_f32)         \
  X(xa_nn_vec_softmax_f32_f32) X(xa_nn_elu_f32) X(xa_nn_elm_mul_f32xf32_f32)              \
  X(xa_nn_elm_mul_add_f32xf32_f32) X(xa_nn_elm_mul2_add_f32xf32_f32)                      \
  X(xa_nn_vec_interpolation_f32)
#define NN_ACT_AT_SSE2(name) NN_DECLARE_AT(nn_sse2, name)
NN_ACTIVATION_ALL(NN_ACT_AT_SSE2)
#undef NN_ACT_AT_SSE2

// Level 1's own kernels.
NN_DECLARE_AT(nn_sse41, xa_nn_vec_tanh_f32_f32)
NN_DECLARE_AT(nn_sse41, xa_nn_vec_sigmoid_f32_f32)
NN_DECLARE_AT(nn_sse41, xa_nn_vec_hard_sigmoid_f32_f32)
NN_DECLARE_AT(nn_sse41, xa_nn_vec_softmax_f32_f32)
NN_DECLARE_AT(nn_sse41, xa_nn_elu_f32)
NN_DECLARE_AT(nn_sse41, xa_nn_elm_mul_add_f32xf32_f32)
NN_DECLARE_AT(nn_sse41, xa_nn_vec_interpolation_f32)
// Level 2's own kernels (level 3 runs them too, except those below).
NN_DECLARE_AT(nn_avx2, xa_nn_vec_hard_sigmoid_f32_f32)
NN_DECLARE_AT(nn_avx2, xa_nn_vec_relu_f32_f32)
NN_DECLARE_AT(nn_avx2, xa_nn_vec_relu1_f32_f32)
NN_DECLARE_AT(nn_avx2, xa_nn_vec_relu6_f32_f32)
NN_DECLARE_AT(nn_avx2, xa_nn_vec_softmax_f32_f32)
NN_DECLARE_AT(nn_avx2, xa_nn_elu_f32)
NN_DECLARE_AT(nn_avx2, xa_nn_elm_mul_f32xf32_f32)
NN_DECLARE_AT(nn_avx2, xa_nn_elm_mul_add_f32xf32_f32)
NN_DECLARE_AT(nn_avx2, xa_nn_elm_mul2_add_f32xf32_f32)
NN_DECLARE_AT(nn_avx2, xa_nn_vec_interpolation_f32)
// Level 3's sixteen-lane kernels.
NN_DECLARE_AT(nn_avx512, xa_nn_vec_hard_sigmoid_f32_f32)
NN_DECLARE_AT(nn_avx512, xa_nn_vec_relu_f32_f32)
NN_DECLARE_AT(nn_avx512, xa_nn_vec_relu1_f32_f32)
NN_DECLARE_AT(nn_avx512, xa_nn_vec_relu6_f32_f32)

// e^(s * in[i]) for i < len, the vector exponential of levels 1 to 3 (level 3
// uses level 2's). No checks.
namespace nn_sse41 {
void vec_exp_f32(const float* in, float* out, int32_t len, float s);
}
namespace nn_avx2 {
void vec_exp_f32(const float* in, float* out, int32_t len, float s);
}

namespace nn_sse2 {
// Softmax shared by every level: out = e^(in - max) / sum, with `exp` applied
// in place to the shifted values. A NaN anywhere gives all-NaN output; an
// infinite maximum goes in equal shares to the entries equal to it.
using SoftmaxExpFn = void(float* buf, int32_t len);
int32_t SoftmaxWith(SoftmaxExpFn* exp, float* out, const float* in, int32_t len);
}  // namespace nn_sse2

#define NN_FAMILY_ACTIVATION(X, L)                                                        \
  X(xa_nn_vec_tanh_f32_f32, NN_PICK(L, nn_sse2, nn_sse41, nn_sse2, nn_sse2))              \
  X(xa_nn_vec_sigmoid_f32_f32, NN_PICK(L, nn_sse2, nn_sse41, nn_sse2, nn_sse2))           \
  X(xa_nn_vec_hard_sigmoid_f32_f32, NN_PICK(L, nn_sse2, nn_sse41, nn_avx2, nn_avx512))    \
  X(xa_nn_vec_relu_f32_f32, NN_PICK(L, nn_sse2, nn_sse2, nn_avx2, nn_avx512))             \
  X(xa_nn_vec_relu1_f32_f32, NN_PICK(L, nn_sse2, nn_sse2, nn_avx2, nn_avx512))            \
  X(xa_nn_vec_relu6_f32_f32, NN_PICK(L, nn_sse2, nn_sse2, nn_avx2, nn_avx512))            \
  X(xa_nn_vec_softmax_f32_f32, NN_PICK(L, nn_sse2, nn_sse41, nn_avx2, nn_avx2))           \
  X(xa_nn_elu_f32, NN_PICK(L, nn_sse2, nn_sse41, nn_avx2, nn_avx2))                       \
  X(xa_nn_elm_mul_f32xf32_f32, NN_PICK(L, nn_sse2, nn_sse2, nn_avx2, nn_avx2))            \
  X(xa_nn_elm_mul_add_f32xf32_f32, NN_PICK(L, nn_sse2, nn_sse41, nn_avx2, nn_avx2))       \
  X(xa_nn_elm_mul2_add_f32xf32_f32, NN_PICK(L, nn_sse2, nn_sse2, nn_avx2, nn_avx2))       \
  X(xa_nn_vec_interpolation_f32, NN_PICK(L, nn_sse2, nn_sse41, nn_avx2, nn_avx2))
