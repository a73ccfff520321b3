// Transposed 2-D convolution: every input value spreads a k_h x k_w patch of
// the kernel into the output, patches stride_h rows and stride_w columns
// apart, pads cut from the full result's edges. Computed as the standard
// convolution (strides 1, no pads) of a zero-inserted, bordered copy of the
// input with the kernel turned by 180 degrees, both built in the scratch.
// Layout code 0: channels first, kernel [out_c][in_c][k_h][k_w]; code 1:
// channels last, kernel [out_c][k_h][k_w][in_c]; bias out_c values. The
// output grid is the caller's out_w x out_h; what lies beyond the fitting
// (in_w - 1)*stride_w + k_w - pad_l - pad_r columns (rows alike) is 0.
// The scratch is used as floats: query with precision -1. The query answers
// -5 when both strides and pad_t, pad_l, pad_r are negative; otherwise it
// counts without wrapping, as the standard convolution's does.
// out, in, kernel, bias and scratch must not overlap.
#pragma once
#include <cstdint>

#include "nnkernels/conv_common.h"
#include "nnkernels/nn_table.h"

NN_KERNEL_TYPE(xa_nn_transpose_conv_getsize,
               (int32_t in_w, int32_t in_h, int32_t in_c, int32_t k_w, int32_t k_h, int32_t out_c,
                int32_t stride_h, int32_t stride_w, int32_t pad_t, int32_t pad_b, int32_t pad_l,
                int32_t pad_r, int32_t precision));
NN_KERNEL_TYPE(xa_nn_transpose_conv_f32,
               (float* out, const float* in, const float* kernel, const float* bias, int32_t in_w,
                int32_t in_h, int32_t in_c, int32_t k_w, int32_t k_h, int32_t out_c,
                int32_t stride_h, int32_t stride_w, int32_t pad_t, int32_t pad_b, int32_t pad_l,
                int32_t pad_r, int32_t out_w, int32_t out_h, int32_t format, void* scratch));

#define NN_TCONV_DECLARE_LEVEL(ns)             \
  NN_DECLARE_AT(ns, xa_nn_transpose_conv_getsize) \
  NN_DECLARE_AT(ns, xa_nn_transpose_conv_f32)
NN_TCONV_DECLARE_LEVEL(nn_sse2)
NN_TCONV_DECLARE_LEVEL(nn_sse41)
NN_TCONV_DECLARE_LEVEL(nn_avx2)
#undef NN_TCONV_DECLARE_LEVEL

namespace nn_sse2 {
// The checked kernel and its query around a level's standard bodies; `lanes`
// is the channel multiple of the channels-last copies (0 at level 0).
int32_t TConvGetSize(int32_t lanes, int32_t in_w, int32_t in_h, int32_t in_c, int32_t k_w,
                     int32_t k_h, int32_t out_c, int32_t stride_h, int32_t stride_w,
                     int32_t pad_t, int32_t pad_b, int32_t pad_l, int32_t pad_r,
                     int32_t precision);
int32_t TConvF32(int32_t lanes, ConvBodyFn* body_cf, ConvBodyFn* body_cl, float* out,
                 const float* in, const float* kernel, const float* bias, int32_t in_w,
                 int32_t in_h, int32_t in_c, int32_t k_w, int32_t k_h, int32_t out_c,
                 int32_t stride_h, int32_t stride_w, int32_t pad_t, int32_t pad_b, int32_t pad_l,
                 int32_t pad_r, int32_t out_w, int32_t out_h, int32_t format, void* scratch);
}  // namespace nn_sse2

// The two entries of one level with channel multiple `lanes` and bodies.
#define NN_TCONV_ENTRIES(lanes, body_cf, body_cl)                                              \
  int32_t xa_nn_transpose_conv_getsize(int32_t in_w, int32_t in_h, int32_t in_c, int32_t k_w,  \
                                       int32_t k_h, int32_t out_c, int32_t stride_h,           \
                                       int32_t stride_w, int32_t pad_t, int32_t pad_b,         \
                                       int32_t pad_l, int32_t pad_r, int32_t precision) {      \
    return nn_sse2::TConvGetSize(lanes, in_w, in_h, in_c, k_w, k_h, out_c, stride_h, stride_w, \
                                 pad_t, pad_b, pad_l, pad_r, precision);                       \
  }                                                                                            \
  int32_t xa_nn_transpose_conv_f32(float* out, const float* in, const float* kernel,           \
                                   const float* bias, int32_t in_w, int32_t in_h,              \
                                   int32_t in_c, int32_t k_w, int32_t k_h, int32_t out_c,      \
                                   int32_t stride_h, int32_t stride_w, int32_t pad_t,          \
                                   int32_t pad_b, int32_t pad_l, int32_t pad_r, int32_t out_w, \
                                   int32_t out_h, int32_t format, void* scratch) {             \
    return nn_sse2::TConvF32(lanes, body_cf, body_cl, out, in, kernel, bias, in_w, in_h, in_c, \
                             k_w, k_h, out_c, stride_h, stride_w, pad_t, pad_b, pad_l, pad_r,  \
                             out_w, out_h, format, scratch);                                   \
  }

// Level 3 runs level 2's code.
#define NN_FAMILY_CONV_TRANSPOSE(X, L)                                              \
  X(xa_nn_transpose_conv_getsize, NN_PICK(L, nn_sse2, nn_sse41, nn_avx2, nn_avx2))  \
  X(xa_nn_transpose_conv_f32, NN_PICK(L, nn_sse2, nn_sse41, nn_avx2, nn_avx2))
