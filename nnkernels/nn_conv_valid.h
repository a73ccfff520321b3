// Valid 2-D convolutions (no pads): direct forms, and gather forms that copy
// each output column's receptive field into a strip of the scratch and run
// the matrix-vector core once per output position. Float and int8 x int16
// (float output) forms.
// Kernel order per output channel: direct channels-first [in_c][k_h][k_w];
// direct channels-last and gathers from channels-last input [k_h][k_w][in_c];
// gathers from channels-first input [k_h][in_c][k_w].
// Scratch of the gather forms: float forms in_h*in_c*k_w floats for the strip
// plus out_c floats for channels-first outputs (slot 8: results first);
// int8 x int16 forms in_h*in_c*k_w int16 values, then out_c floats for
// channels-first outputs. The scratch record is only read.
// out, in, kernel, bias and scratch must not overlap.
#pragma once
#include <cstdint>

#include "nnkernels/nn_table.h"

#define NN_CONV_VALID_F32_ARGS                                                             \
  (float* out, const float* in, const float* kernel, const float* bias, int32_t in_w,      \
   int32_t in_h, int32_t in_c, int32_t k_w, int32_t k_h, int32_t out_c, int32_t stride_h, \
   int32_t stride_w)
#define NN_CONV_VALID_F32_GATHER_ARGS                                                      \
  (float* out, const float* in, const float* kernel, const float* bias, int32_t in_w,      \
   int32_t in_h, int32_t in_c, int32_t k_w, int32_t k_h, int32_t out_c, int32_t stride_h, \
   int32_t stride_w, float* scratch)
#define NN_CONV_VALID_8X16_ARGS                                                           \
  (float* out, const NNQuantTensor* in, const NNQuantTensor* kernel, const float* bias,   \
   int32_t in_w, int32_t in_h, int32_t in_c, int32_t k_w, int32_t k_h, int32_t out_c,     \
   int32_t stride_h, int32_t stride_w)
#define NN_CONV_VALID_8X16_GATHER_ARGS                                                    \
  (float* out, const NNQuantTensor* in, const NNQuantTensor* kernel, const float* bias,   \
   int32_t in_w, int32_t in_h, int32_t in_c, int32_t k_w, int32_t k_h, int32_t out_c,     \
   int32_t stride_h, int32_t stride_w, NNQuantTensor* scratch)

NN_KERNEL_TYPE(xa_nn_conv2d_valid_f32_hwc, NN_CONV_VALID_F32_ARGS);
NN_KERNEL_TYPE(xa_nn_conv2d_valid_f32_chw, NN_CONV_VALID_F32_ARGS);
NN_KERNEL_TYPE(xa_nn_conv2d_valid_gemv_f32_hwc2hwc_gather, NN_CONV_VALID_F32_GATHER_ARGS);
NN_KERNEL_TYPE(xa_nn_conv2d_valid_gemv_f32_chw2chw, NN_CONV_VALID_F32_GATHER_ARGS);
NN_KERNEL_TYPE(xa_nn_conv2d_valid_gemv_f32_hwc2hwc, NN_CONV_VALID_F32_GATHER_ARGS);
NN_KERNEL_TYPE(xa_nn_conv2d_valid_gemv_f32_hwc2chw, NN_CONV_VALID_F32_GATHER_ARGS);
NN_KERNEL_TYPE(xa_nn_conv2d_valid_8x16_f32_hwc, NN_CONV_VALID_8X16_ARGS);
NN_KERNEL_TYPE(xa_nn_conv2d_valid_8x16_f32_chw, NN_CONV_VALID_8X16_ARGS);
NN_KERNEL_TYPE(xa_nn_conv2d_valid_gemv_8x16_f32_hwc2hwc_gather, NN_CONV_VALID_8X16_GATHER_ARGS);
NN_KERNEL_TYPE(xa_nn_conv2d_valid_gemv_8x16_f32_chw2chw, NN_CONV_VALID_8X16_GATHER_ARGS);
NN_KERNEL_TYPE(xa_nn_conv2d_valid_gemv_8x16_f32_hwc2hwc, NN_CONV_VALID_8X16_GATHER_ARGS);
NN_KERNEL_TYPE(xa_nn_conv2d_valid_gemv_8x16_f32_hwc2chw, NN_CONV_VALID_8X16_GATHER_ARGS);

#define NN_CONV_VALID_DECLARE_LEVEL(ns)                              \
  NN_DECLARE_AT(ns, xa_nn_conv2d_valid_f32_hwc)                      \
  NN_DECLARE_AT(ns, xa_nn_conv2d_valid_f32_chw)                      \
  NN_DECLARE_AT(ns, xa_nn_conv2d_valid_gemv_f32_hwc2hwc_gather)      \
  NN_DECLARE_AT(ns, xa_nn_conv2d_valid_gemv_f32_chw2chw)             \
  NN_DECLARE_AT(ns, xa_nn_conv2d_valid_gemv_f32_hwc2hwc)             \
  NN_DECLARE_AT(ns, xa_nn_conv2d_valid_gemv_f32_hwc2chw)             \
  NN_DECLARE_AT(ns, xa_nn_conv2d_valid_8x16_f32_hwc)                 \
  NN_DECLARE_AT(ns, xa_nn_conv2d_valid_8x16_f32_chw)                 \
  NN_DECLARE_AT(ns, xa_nn_conv2d_valid_gemv_8x16_f32_hwc2hwc_gather) \
  NN_DECLARE_AT(ns, xa_nn_conv2d_valid_gemv_8x16_f32_chw2chw)        \
  NN_DECLARE_AT(ns, xa_nn_conv2d_valid_gemv_8x16_f32_hwc2hwc)        \
  NN_DECLARE_AT(ns, xa_nn_conv2d_valid_gemv_8x16_f32_hwc2chw)
NN_CONV_VALID_DECLARE_LEVEL(nn_sse2)
NN_CONV_VALID_DECLARE_LEVEL(nn_sse41)
NN_CONV_VALID_DECLARE_LEVEL(nn_avx2)
#undef NN_CONV_VALID_DECLARE_LEVEL

#define NN_CONV_VALID_AT(X, L, name) X(name, NN_PICK(L, nn_sse2, nn_sse41, nn_avx2, nn_avx2))
// Level 3 runs level 2's convolutions (and so level 2's matrix-vector cores).
#define NN_FAMILY_CONV_VALID(X, L)                                       \
  NN_CONV_VALID_AT(X, L, xa_nn_conv2d_valid_f32_hwc)                     \
  NN_CONV_VALID_AT(X, L, xa_nn_conv2d_valid_f32_chw)                     \
  NN_CONV_VALID_AT(X, L, xa_nn_conv2d_valid_gemv_f32_hwc2hwc_gather)     \
  NN_CONV_VALID_AT(X, L, xa_nn_conv2d_valid_gemv_f32_chw2chw)            \
  NN_CONV_VALID_AT(X, L, xa_nn_conv2d_valid_gemv_f32_hwc2hwc)            \
  NN_CONV_VALID_AT(X, L, xa_nn_conv2d_valid_gemv_f32_hwc2chw)            \
  NN_CONV_VALID_AT(X, L, xa_nn_conv2d_valid_8x16_f32_hwc)                \
  NN_CONV_VALID_AT(X, L, xa_nn_conv2d_valid_8x16_f32_chw)                \
  NN_CONV_VALID_AT(X, L, xa_nn_conv2d_valid_gemv_8x16_f32_hwc2hwc_gather) \
  NN_CONV_VALID_AT(X, L, xa_nn_conv2d_valid_gemv_8x16_f32_chw2chw)       \
  NN_CONV_VALID_AT(X, L, xa_nn_conv2d_valid_gemv_8x16_f32_hwc2hwc)       \
  NN_CONV_VALID_AT(X, L, xa_nn_conv2d_valid_gemv_8x16_f32_hwc2chw)
