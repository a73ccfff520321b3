// Convolutions that do not sum over all input channels at once: depthwise
// with a channel multiplier M (output channel m*in_c + c), grouped (groups of
// G consecutive channels, output channel m*(in_c / G) + g) and pointwise.
// Valid members (no pads): ow = (in_w - k_w) / stride_w + 1, oh likewise.
//   21 direct, channels-last in and out, kernel [m][k_h][k_w][c], bias M*in_c
//   22 direct, channels-first in and out, kernel [m][c][k_h][k_w], bias M*in_c
//   23/24 gather, channels-last input, channels-last/-first output, kernel
//         [m][k_h][k_w][c], bias M*in_c; scratch: the strip (in_h*k_w*in_c
//         floats, none when k_w = in_w), then for 24 the M*in_c results
//   27/28 grouped gather, channels-last input, channels-last/-first output,
//         kernel [m][k_h][k_w][in_c], bias M; scratch: the strip, then M*in_c
//         results (27 with k_w = in_w and in_c = 1 needs none)
// Padded member 26 stores the width outermost: code 2 [c][w][h] with kernel
// [m][c][k_w][k_h] and output [m][c][ow][oh]; code 3 [w][h][c] with kernel
// [m][k_w][k_h][c] and output [ow][oh][m][c]; bias M. Its scratch (the
// bordered image, floats) is what query 25 returns with precision -1; the
// query counts without wrapping, as the standard convolution's does.
// Pointwise 29: input [p][in_c] (p = y*in_w + x), kernel [out_c][in_c],
// output [p][out_c], bias out_c; in_c a multiple of 4, format 1.
// out, in, kernel, bias and scratch must not overlap.
#pragma once
#include <cstdint>

#include "nnkernels/conv_common.h"
#include "nnkernels/nn_table.h"

#define NN_DW_VALID_ARGS                                                                   \
  (float* out, const float* in, const float* kernel, const float* bias, int32_t in_w,      \
   int32_t in_h, int32_t in_c, int32_t k_w, int32_t k_h, int32_t mult, int32_t stride_h, \
   int32_t stride_w)
#define NN_DW_GATHER_ARGS                                                                  \
  (float* out, const float* in, const float* kernel, const float* bias, int32_t in_w,      \
   int32_t in_h, int32_t in_c, int32_t k_w, int32_t k_h, int32_t mult, int32_t stride_h, \
   int32_t stride_w, float* scratch)
#define NN_DW_PADDED_ARGS                                                                   \
  (float* out, const float* kernel, const float* in, const float* bias, int32_t in_w,       \
   int32_t in_h, int32_t in_c, int32_t k_w, int32_t k_h, int32_t mult, int32_t stride_h,  \
   int32_t stride_w, int32_t pad_t, int32_t pad_b, int32_t pad_l, int32_t pad_r,          \
   int32_t out_w, int32_t out_h, int32_t format, void* scratch)
#define NN_GROUP_ARGS                                                                      \
  (float* out, const float* in, const float* kernel, const float* bias, int32_t in_w,      \
   int32_t in_h, int32_t in_c, int32_t k_w, int32_t k_h, int32_t mult, int32_t group,    \
   int32_t stride_h, int32_t stride_w, float* scratch)

NN_KERNEL_TYPE(xa_nn_conv2d_depthwise_valid_f32_hwc, NN_DW_VALID_ARGS);
NN_KERNEL_TYPE(xa_nn_conv2d_depthwise_valid_f32_chw, NN_DW_VALID_ARGS);
NN_KERNEL_TYPE(xa_nn_conv2d_depthwise_valid_gemv_f32_hwc, NN_DW_GATHER_ARGS);
NN_KERNEL_TYPE(xa_nn_conv2d_depthwise_valid_gemv_f32_chw, NN_DW_GATHER_ARGS);
NN_KERNEL_TYPE(xa_nn_conv2d_depthwise_getsize,
               (int32_t in_w, int32_t in_h, int32_t in_c, int32_t pad_t, int32_t pad_b,
                int32_t pad_l, int32_t pad_r, int32_t precision));
NN_KERNEL_TYPE(xa_nn_conv2d_depthwise_f32, NN_DW_PADDED_ARGS);
NN_KERNEL_TYPE(xa_nn_conv2d_group_valid_gemv_f32_hwc, NN_GROUP_ARGS);
NN_KERNEL_TYPE(xa_nn_conv2d_group_valid_gemv_f32_chw, NN_GROUP_ARGS);
NN_KERNEL_TYPE(xa_nn_conv2d_pointwise_f32,
               (float* out, const float* kernel, const float* in, const float* bias,
                int32_t in_w, int32_t in_h, int32_t in_c, int32_t out_c, int32_t format));

#define NN_DW_DECLARE_LEVEL(ns)                               \
  NN_DECLARE_AT(ns, xa_nn_conv2d_depthwise_valid_f32_hwc)     \
  NN_DECLARE_AT(ns, xa_nn_conv2d_depthwise_valid_f32_chw)     \
  NN_DECLARE_AT(ns, xa_nn_conv2d_depthwise_valid_gemv_f32_hwc) \
  NN_DECLARE_AT(ns, xa_nn_conv2d_depthwise_valid_gemv_f32_chw) \
  NN_DECLARE_AT(ns, xa_nn_conv2d_depthwise_f32)               \
  NN_DECLARE_AT(ns, xa_nn_conv2d_group_valid_gemv_f32_hwc)    \
  NN_DECLARE_AT(ns, xa_nn_conv2d_group_valid_gemv_f32_chw)
NN_DW_DECLARE_LEVEL(nn_sse2)
NN_DW_DECLARE_LEVEL(nn_sse41)
NN_DW_DECLARE_LEVEL(nn_avx2)
#undef NN_DW_DECLARE_LEVEL
// One size query and one pointwise kernel serve every level.
NN_DECLARE_AT(nn_sse2, xa_nn_conv2d_depthwise_getsize)
NN_DECLARE_AT(nn_sse2, xa_nn_conv2d_pointwise_f32)

namespace nn_sse2 {

// Per-channel products over one window of k_a rows of k_b pixels of c values
// (rows row_stride floats apart, pixels c apart), kernel [k_a][k_b][c]:
// res[i] = start + sum over (r, j) in order of kernel * window, where start
// is bias[i] (bias_step 1), bias[0] (bias_step 0) or 0 (bias null).
using DwChannelStepFn = void(float* res, const float* win, int64_t row_stride, const float* k,
                             const float* bias, int bias_step, int64_t k_a, int64_t k_b,
                             int64_t c);

// What a level passes: its per-channel step, its single-plane channels-first
// body (a ConvStdJob with img_c = out_c = 1) and its matrix-vector core.
struct DwLevelOps {
  DwChannelStepFn* channel_step;
  ConvBodyFn* plane_body;
  matXvec_core_f32_fn* core_f32;
};

DwChannelStepFn DwChannelStep;
ConvBodyFn DwPlaneBody;

// The checked kernels, the same at every level.
enum DwGatherKind : int { kDwHwc, kDwChw, kGroupHwc, kGroupChw };
int32_t DwValidDirect(const DwLevelOps& ops, bool channels_first, float* out, const float* in,
                      const float* kernel, const float* bias, int32_t in_w, int32_t in_h,
                      int32_t in_c, int32_t k_w, int32_t k_h, int32_t mult, int32_t stride_h,
                      int32_t stride_w);
int32_t DwValidGather(const DwLevelOps& ops, DwGatherKind kind, float* out, const float* in,
                      const float* kernel, const float* bias, int32_t in_w, int32_t in_h,
                      int32_t in_c, int32_t k_w, int32_t k_h, int32_t mult, int32_t group,
                      int32_t stride_h, int32_t stride_w, float* scratch);
int32_t DwPadded(const DwLevelOps& ops, float* out, const float* kernel, const float* in,
                 const float* bias, int32_t in_w, int32_t in_h, int32_t in_c, int32_t k_w,
                 int32_t k_h, int32_t mult, int32_t stride_h, int32_t stride_w, int32_t pad_t,
                 int32_t pad_b, int32_t pad_l, int32_t pad_r, int32_t out_w, int32_t out_h,
                 int32_t format, void* scratch);

}  // namespace nn_sse2

// The kernel entries of one level around its DwLevelOps `dw_ops`.
#define NN_DW_ENTRIES                                                                         \
  int32_t xa_nn_conv2d_depthwise_valid_f32_hwc NN_DW_VALID_ARGS {                             \
    return nn_sse2::DwValidDirect(dw_ops, false, out, in, kernel, bias, in_w, in_h, in_c, k_w, \
                                  k_h, mult, stride_h, stride_w);                             \
  }                                                                                           \
  int32_t xa_nn_conv2d_depthwise_valid_f32_chw NN_DW_VALID_ARGS {                             \
    return nn_sse2::DwValidDirect(dw_ops, true, out, in, kernel, bias, in_w, in_h, in_c, k_w,  \
                                  k_h, mult, stride_h, stride_w);                             \
  }                                                                                           \
  int32_t xa_nn_conv2d_depthwise_valid_gemv_f32_hwc NN_DW_GATHER_ARGS {                       \
    return nn_sse2::DwValidGather(dw_ops, nn_sse2::kDwHwc, out, in, kernel, bias, in_w, in_h,  \
                                  in_c, k_w, k_h, mult, 1, stride_h, stride_w, scratch);      \
  }                                                                                           \
  int32_t xa_nn_conv2d_depthwise_valid_gemv_f32_chw NN_DW_GATHER_ARGS {                       \
    return nn_sse2::DwValidGather(dw_ops, nn_sse2::kDwChw, out, in, kernel, bias, in_w, in_h,  \
                                  in_c, k_w, k_h, mult, 1, stride_h, stride_w, scratch);      \
  }                                                                                           \
  int32_t xa_nn_conv2d_depthwise_f32 NN_DW_PADDED_ARGS {                                      \
    return nn_sse2::DwPadded(dw_ops, out, kernel, in, bias, in_w, in_h, in_c, k_w, k_h, mult,  \
                             stride_h, stride_w, pad_t, pad_b, pad_l, pad_r, out_w, out_h,    \
                             format, scratch);                                                \
  }                                                                                           \
  int32_t xa_nn_conv2d_group_valid_gemv_f32_hwc NN_GROUP_ARGS {                               \
    return nn_sse2::DwValidGather(dw_ops, nn_sse2::kGroupHwc, out, in, kernel, bias, in_w,     \
                                  in_h, in_c, k_w, k_h, mult, group, stride_h, stride_w,      \
                                  scratch);                                                   \
  }                                                                                           \
  int32_t xa_nn_conv2d_group_valid_gemv_f32_chw NN_GROUP_ARGS {                               \
    return nn_sse2::DwValidGather(dw_ops, nn_sse2::kGroupChw, out, in, kernel, bias, in_w,     \
                                  in_h, in_c, k_w, k_h, mult, group, stride_h, stride_w,      \
                                  scratch);                                                   \
  }

#define NN_DW_AT(X, L, name) X(name, NN_PICK(L, nn_sse2, nn_sse41, nn_avx2, nn_avx2))
// Level 3 runs level 2's code.
#define NN_FAMILY_CONV_DEPTHWISE(X, L)                          \
  NN_DW_AT(X, L, xa_nn_conv2d_depthwise_valid_f32_hwc)          \
  NN_DW_AT(X, L, xa_nn_conv2d_depthwise_valid_f32_chw)          \
  NN_DW_AT(X, L, xa_nn_conv2d_depthwise_valid_gemv_f32_hwc)     \
  NN_DW_AT(X, L, xa_nn_conv2d_depthwise_valid_gemv_f32_chw)     \
  X(xa_nn_conv2d_depthwise_getsize, nn_sse2)                    \
  NN_DW_AT(X, L, xa_nn_conv2d_depthwise_f32)                    \
  NN_DW_AT(X, L, xa_nn_conv2d_group_valid_gemv_f32_hwc)         \
  NN_DW_AT(X, L, xa_nn_conv2d_group_valid_gemv_f32_chw)         \
  X(xa_nn_conv2d_pointwise_f32, nn_sse2)
