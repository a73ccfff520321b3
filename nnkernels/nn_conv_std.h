// Standard 2-D convolution with pads and 1-D convolution over float tensors,
// with their scratch-size queries.
// Layout code 0: channels first, index (c*h + y)*w + x; kernel [out_c][in_c][k_h][k_w].
// Layout code 1: channels last, index (y*w + x)*c + ch; kernel [out_c][k_h][k_w][in_c].
// out, in, kernel, bias and scratch must not overlap. The kernels use the
// scratch as floats: only a query with precision -1 (or 32 and above) asks for
// enough of it; 16 counts 2 bytes per element and -2 counts 0.
// Every convolution size query counts without wrapping: a count in the signed
// 32-bit range is returned as it is, negative ones too (arguments the kernel
// refuses, or a negative precision other than -1); any other count is -6.
#pragma once
#include <cstdint>

#include "nnkernels/nn_table.h"

NN_KERNEL_TYPE(xa_nn_conv2d_std_getsize,
               (int32_t in_w, int32_t in_h, int32_t in_c, int32_t k_w, int32_t k_h, int32_t out_c,
                int32_t stride_h, int32_t stride_w, int32_t pad_t, int32_t pad_b, int32_t pad_l,
                int32_t pad_r, int32_t precision));
NN_KERNEL_TYPE(xa_nn_conv2d_std_f32,
               (float* out, const float* in, const float* kernel, const float* bias, int32_t in_w,
                int32_t in_h, int32_t in_c, int32_t k_w, int32_t k_h, int32_t out_c,
                int32_t stride_h, int32_t stride_w, int32_t pad_t, int32_t pad_b, int32_t pad_l,
                int32_t pad_r, int32_t out_w, int32_t out_h, int32_t format, void* scratch));
// Planar input [in_c][in_h][in_w], kernel [out_c][in_c][in_h][k_w], output and
// bias [out_c][out_w]; pad zero columns go after the end of each row.
NN_KERNEL_TYPE(xa_nn_conv1d_std_getsize,
               (int32_t in_w, int32_t in_h, int32_t in_c, int32_t pad, int32_t precision));
NN_KERNEL_TYPE(xa_nn_conv1d_std_f32,
               (float* out, const float* in, const float* kernel, const float* bias, int32_t in_w,
                int32_t in_h, int32_t in_c, int32_t k_w, int32_t out_c, int32_t stride,
                int32_t pad, int32_t out_w, int32_t format, void* scratch));

#define NN_CONV_STD_DECLARE_LEVEL(ns)            \
  NN_DECLARE_AT(ns, xa_nn_conv2d_std_getsize)    \
  NN_DECLARE_AT(ns, xa_nn_conv2d_std_f32)        \
  NN_DECLARE_AT(ns, xa_nn_conv1d_std_f32)
NN_CONV_STD_DECLARE_LEVEL(nn_sse2)
NN_CONV_STD_DECLARE_LEVEL(nn_sse41)
NN_CONV_STD_DECLARE_LEVEL(nn_avx2)
#undef NN_CONV_STD_DECLARE_LEVEL
// Level 0's 1-D query refuses a pad below 1; levels 1 to 3 share one that
// answers 0 then.
NN_DECLARE_AT(nn_sse2, xa_nn_conv1d_std_getsize)
NN_DECLARE_AT(nn_sse41, xa_nn_conv1d_std_getsize)

// Level 3 runs level 2's convolutions.
#define NN_FAMILY_CONV_STD(X, L)                                                  \
  X(xa_nn_conv2d_std_getsize, NN_PICK(L, nn_sse2, nn_sse41, nn_avx2, nn_avx2))    \
  X(xa_nn_conv2d_std_f32, NN_PICK(L, nn_sse2, nn_sse41, nn_avx2, nn_avx2))        \
  X(xa_nn_conv1d_std_getsize, NN_PICK(L, nn_sse2, nn_sse41, nn_sse41, nn_sse41))  \
  X(xa_nn_conv1d_std_f32, NN_PICK(L, nn_sse2, nn_sse41, nn_avx2, nn_avx2))
