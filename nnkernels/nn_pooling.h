// 2-D average and maximum pooling over float tensors with several channels.
// Layout 2: channels first, index (c*h + y)*w + x.
// Layout 1: columns outermost, channels innermost, index (x*h + y)*ch + c.
// The float kernels need scratch of the size their query returns for
// precision -1 (or 32); other precisions count other element sizes.
#pragma once
#include <cstdint>

#include "nnkernels/nn_table.h"

NN_KERNEL_TYPE(xa_nn_avgpool_getsize, (int32_t in_h, int32_t in_w, int32_t in_c, int32_t x_pad,
                                       int32_t y_pad, int32_t precision, int32_t format));
NN_KERNEL_TYPE(xa_nn_avgpool_f32,
               (float* out, const float* in, int32_t in_h, int32_t in_w, int32_t in_c, int32_t k_h,
                int32_t k_w, int32_t x_stride, int32_t y_stride, int32_t x_pad, int32_t y_pad,
                int32_t out_h, int32_t out_w, int32_t inp_format, int32_t out_format, void* scratch));
NN_KERNEL_TYPE(xa_nn_maxpool_getsize, (int32_t in_h, int32_t in_w, int32_t in_c, int32_t pad_l,
                                       int32_t pad_r, int32_t pad_t, int32_t pad_b, int32_t precision));
NN_KERNEL_TYPE(xa_nn_maxpool_f32,
               (float* out, const float* in, int32_t in_h, int32_t in_w, int32_t in_c, int32_t k_h,
                int32_t k_w, int32_t x_stride, int32_t y_stride, int32_t pad_l, int32_t pad_r,
                int32_t pad_t, int32_t pad_b, int32_t out_h, int32_t out_w, int32_t format,
                void* scratch));

NN_DECLARE_AT(nn_sse2, xa_nn_avgpool_getsize)
NN_DECLARE_AT(nn_sse2, xa_nn_maxpool_getsize)
NN_DECLARE_AT(nn_sse2, xa_nn_avgpool_f32)
NN_DECLARE_AT(nn_sse2, xa_nn_maxpool_f32)
NN_DECLARE_AT(nn_sse41, xa_nn_avgpool_f32)
NN_DECLARE_AT(nn_sse41, xa_nn_maxpool_f32)
NN_DECLARE_AT(nn_avx2, xa_nn_avgpool_f32)
NN_DECLARE_AT(nn_avx2, xa_nn_maxpool_f32)

// Level 3 runs level 2's pooling; the size queries are one function.
#define NN_FAMILY_POOLING(X, L)                                   \
  X(xa_nn_avgpool_getsize, nn_sse2)                               \
  X(xa_nn_avgpool_f32, NN_PICK(L, nn_sse2, nn_sse41, nn_avx2, nn_avx2)) \
  X(xa_nn_maxpool_getsize, nn_sse2)                               \
  X(xa_nn_maxpool_f32, NN_PICK(L, nn_sse2, nn_sse41, nn_avx2, nn_avx2))

namespace nn_sse2 {
// What the checks and the zero-bordered copy leave for the window loops of
// every level: the (possibly padded) source image and the output grid.
struct PoolJob {
  const float* src;  // input, or the padded copy in the scratch
  int64_t h, w, c;   // source rows, columns, channels
  int32_t layout;    // 1 or 2
  int64_t k_h, k_w, xs, ys;
  int64_t oh, ow;          // outputs computed
  int64_t out_h, out_w;    // output grid (row length / column length)
  float* out;
  float r;  // average: 1 / (k_h*k_w)
};
// Checks in order, builds the padded copy; 0 when `job` is ready.
int32_t MaxPoolPrepare(PoolJob* job, float* out, const float* in, int32_t in_h, int32_t in_w,
                       int32_t in_c, int32_t k_h, int32_t k_w, int32_t x_stride, int32_t y_stride,
                       int32_t pad_l, int32_t pad_r, int32_t pad_t, int32_t pad_b, int32_t out_h,
                       int32_t out_w, int32_t format, void* scratch);
int32_t AvgPoolPrepare(PoolJob* job, float* out, const float* in, int32_t in_h, int32_t in_w,
                       int32_t in_c, int32_t k_h, int32_t k_w, int32_t x_stride, int32_t y_stride,
                       int32_t x_pad, int32_t y_pad, int32_t out_h, int32_t out_w,
                       int32_t inp_format, void* scratch);
}  // namespace nn_sse2
