// What the convolution kernels share: the size queries' bytes per element,
// the zero-bordered copy, the output-size rule with its zero fill, strip
// gathering, the checked entries, and per level the unchecked standard
// convolution bodies over a prepared image. A level passes its own bodies and
// cores in a ConvLevelOps; everything else is one piece of code.
#pragma once
#include <cstdint>

#include "nnkernels/nn_conv_std.h"
#include "nnkernels/nn_conv_valid.h"
#include "nnkernels/nn_matxvec.h"
#include "nnkernels/nn_table.h"

namespace nn_sse2 {

// Bytes per element of a convolution size query: 4 for -1, else p / 8
// truncating toward zero (64 gives 8, 16 gives 2, -2 gives 0).
int32_t ConvBytesPerElement(int32_t precision);
// A size query's answer: the byte count itself when it lies in the signed
// 32-bit range (negative for arguments the kernel refuses or a negative
// precision other than -1), else -6.
int32_t ConvQueryBytes(__int128 bytes);
// in_c rounded up to a multiple of `lanes` (toward plus infinity, also for
// counts the kernels refuse); in_c itself when lanes is 0.
__int128 ConvLaneChannels(int32_t lanes, int32_t in_c);
// Sets n floats to 0 with Zero_32, in pieces that fit its length argument.
void ConvZeroFloats(float* p, int64_t n);
// Zero-bordered copy of an in_h x in_w image with in_c channels into a ph x pw
// image, top rows down and left columns in. format 0: channels first; 1:
// channels last, stored with cw >= in_c values per pixel (extra ones 0).
void ConvBuildBordered(float* dst, const float* in, int64_t in_h, int64_t in_w, int64_t in_c,
                       int64_t ph, int64_t pw, int64_t top, int64_t left, int32_t format,
                       int64_t cw);
// A channels-last kernel [out_c][k_h][k_w][in_c] re-laid with cw channels.
void ConvWidenKernel(float* dst, const float* kernel, int64_t out_c, int64_t k_h, int64_t k_w,
                     int64_t in_c, int64_t cw);
// Output-size rule: the block of positions that fit a pw x ph image, cut to
// the caller's out_w x out_h; when it is smaller than the caller's grid the
// whole output (planes x out_h x out_w) is set to 0 first.
void ConvOutputBlock(float* out, int64_t planes, int64_t pw, int64_t ph, int64_t k_w,
                     int64_t k_h, int64_t stride_w, int64_t stride_h, int64_t out_w,
                     int64_t out_h, int64_t* ow, int64_t* oh);
// The strip of output column x: in_h rows of in_c * k_w elements (2 or 4
// bytes). Channels-last input: the run of k_w pixels at x * stride_w; channels
// first: for each channel its k_w values there.
void ConvGatherStrip(void* strip, const void* in, int elem_bytes, bool channels_first,
                     int64_t in_w, int64_t in_h, int64_t in_c, int64_t k_w, int64_t stride_w,
                     int64_t x);
// Wrapping sum of n int16 x int8 products.
uint32_t ConvDot8x16(const int16_t* x, const int8_t* w, int64_t n);
// acc[k] = wrapping sum of x[k*x_step + i] * w[k*w_step + i] over i < n, for
// k < count (1 to 4): several output columns or channels from one pass.
using ConvDots8x16Fn = void(const int16_t* x, int64_t x_step, const int8_t* w, int64_t w_step,
                            int64_t n, int32_t count, uint32_t* acc);
ConvDots8x16Fn ConvDots8x16;

// A prepared standard convolution for a level's body: no pads, no scratch.
// Channels first: image [img_c][img_h][img_w], kernel [out_c][img_c][k_h][k_w],
// out[(o*out_h + y)*out_w + x]. Channels last: image [img_h][img_w][img_c],
// kernel [out_c][k_h][k_w][img_c], out[(y*out_w + x)*out_c + o].
// The body computes the ow x oh block of every output channel.
struct ConvStdJob {
  float* out;
  const float* img;
  const float* kernel;
  const float* bias;
  int64_t img_w, img_h, img_c;
  int64_t k_w, k_h, out_c, stride_w, stride_h;
  int64_t ow, oh;        // block computed
  int64_t out_w, out_h;  // caller's grid
  bool bias_first;       // level 0 channels first: the sum starts at the bias
};
using ConvBodyFn = void(const ConvStdJob& job);

// A prepared 1-D convolution: rows planes-and-rows of the input, each rw
// values long; out[o*out_w + x] sums row q from x*stride against
// kernel[(o*rows + q)*k_w ...], q in order, then adds bias[o*out_w + x].
struct Conv1dJob {
  float* out;
  const float* img;
  const float* kernel;
  const float* bias;
  int64_t rows, rw, k_w, out_c, stride, out_w;
};
using Conv1dBodyFn = void(const Conv1dJob& job);
// Row products through DotProd_f32 (levels 0 and 1).
Conv1dBodyFn Conv1dBodyPrim;

struct ConvLevelOps {
  int32_t lanes;  // channel multiple of the channels-last body; 0 at level 0
  ConvBodyFn* body_cf;
  ConvBodyFn* body_cl;
  Conv1dBodyFn* body_1d;
  bool plain_fill;  // 1-D scratch cleared by a memory fill, not Zero_32
  ConvDots8x16Fn* dots8x16;
  matXvec_core_f32_fn* core_f32;
  matXvec_core_8x16_fn* core_8x16;
};

// Level 0 bodies.
ConvBodyFn ConvStdBodyCF;
ConvBodyFn ConvStdBodyCL;

// The checked kernels, the same at every level.
int32_t ConvStdGetSize(int32_t lanes, int32_t in_w, int32_t in_h, int32_t in_c, int32_t k_w,
                       int32_t k_h, int32_t out_c, int32_t pad_t, int32_t pad_b, int32_t pad_l,
                       int32_t pad_r, int32_t precision);
int32_t Conv1dGetSize(bool refuse_no_pad, int32_t in_w, int32_t in_h, int32_t in_c, int32_t pad,
                      int32_t precision);
int32_t ConvStdF32(const ConvLevelOps& ops, float* out, const float* in, const float* kernel,
                   const float* bias, int32_t in_w, int32_t in_h, int32_t in_c, int32_t k_w,
                   int32_t k_h, int32_t out_c, int32_t stride_h, int32_t stride_w, int32_t pad_t,
                   int32_t pad_b, int32_t pad_l, int32_t pad_r, int32_t out_w, int32_t out_h,
                   int32_t format, void* scratch);
int32_t Conv1dF32(const ConvLevelOps& ops, float* out, const float* in, const float* kernel,
                  const float* bias, int32_t in_w, int32_t in_h, int32_t in_c, int32_t k_w,
                  int32_t out_c, int32_t stride, int32_t pad, int32_t out_w, int32_t format,
                  void* scratch);

// Valid forms by layout.
enum ConvValidKind : int {
  kValidChw,         // direct channels first / gather chw2chw
  kValidHwc,         // direct channels last / gather hwc2hwc (in place when k_w = in_w)
  kValidHwcGather,   // gather hwc2hwc, always gathering
  kValidHwc2Chw,     // gather hwc2chw (in place when k_w = in_w)
};
int32_t ConvValidDirectF32(const ConvLevelOps& ops, ConvValidKind kind, float* out,
                           const float* in, const float* kernel, const float* bias, int32_t in_w,
                           int32_t in_h, int32_t in_c, int32_t k_w, int32_t k_h, int32_t out_c,
                           int32_t stride_h, int32_t stride_w);
int32_t ConvValidGatherF32(const ConvLevelOps& ops, ConvValidKind kind, float* out,
                           const float* in, const float* kernel, const float* bias, int32_t in_w,
                           int32_t in_h, int32_t in_c, int32_t k_w, int32_t k_h, int32_t out_c,
                           int32_t stride_h, int32_t stride_w, float* scratch);
int32_t ConvValidDirect8x16(const ConvLevelOps& ops, ConvValidKind kind, float* out,
                            const NNQuantTensor* in, const NNQuantTensor* kernel,
                            const float* bias, int32_t in_w, int32_t in_h, int32_t in_c,
                            int32_t k_w, int32_t k_h, int32_t out_c, int32_t stride_h,
                            int32_t stride_w);
int32_t ConvValidGather8x16(const ConvLevelOps& ops, ConvValidKind kind, float* out,
                            const NNQuantTensor* in, const NNQuantTensor* kernel,
                            const float* bias, int32_t in_w, int32_t in_h, int32_t in_c,
                            int32_t k_w, int32_t k_h, int32_t out_c, int32_t stride_h,
                            int32_t stride_w, const NNQuantTensor* scratch);

}  // namespace nn_sse2

// The bodies of levels 1 and 2 (level 3 runs level 2's).
namespace nn_sse41 {
nn_sse2::ConvBodyFn ConvStdBodyCF;
nn_sse2::ConvBodyFn ConvStdBodyCL;
}  // namespace nn_sse41
namespace nn_avx2 {
nn_sse2::ConvBodyFn ConvStdBodyCF;
nn_sse2::ConvBodyFn ConvStdBodyCL;
}  // namespace nn_avx2

// The kernel entries of one level around its ConvLevelOps `ops`; the 1-D size
// query is written out where it differs.
#define NN_CONV_ENTRY_F32(name, fn, kind)                                                     \
  int32_t name NN_CONV_VALID_F32_ARGS {                                                       \
    return nn_sse2::fn(ops, nn_sse2::kind, out, in, kernel, bias, in_w, in_h, in_c, k_w, k_h, \
                       out_c, stride_h, stride_w);                                            \
  }
#define NN_CONV_ENTRY_F32_GATHER(name, kind)                                                  \
  int32_t name NN_CONV_VALID_F32_GATHER_ARGS {                                                \
    return nn_sse2::ConvValidGatherF32(ops, nn_sse2::kind, out, in, kernel, bias, in_w, in_h, \
                                       in_c, k_w, k_h, out_c, stride_h, stride_w, scratch);   \
  }
#define NN_CONV_ENTRY_8X16(name, kind)                                                         \
  int32_t name NN_CONV_VALID_8X16_ARGS {                                                       \
    return nn_sse2::ConvValidDirect8x16(ops, nn_sse2::kind, out, in, kernel, bias, in_w, in_h, \
                                        in_c, k_w, k_h, out_c, stride_h, stride_w);            \
  }
#define NN_CONV_ENTRY_8X16_GATHER(name, kind)                                                  \
  int32_t name NN_CONV_VALID_8X16_GATHER_ARGS {                                                \
    return nn_sse2::ConvValidGather8x16(ops, nn_sse2::kind, out, in, kernel, bias, in_w, in_h, \
                                        in_c, k_w, k_h, out_c, stride_h, stride_w, scratch);   \
  }
#define NN_CONV_ENTRIES                                                                         \
  int32_t xa_nn_conv2d_std_getsize(int32_t in_w, int32_t in_h, int32_t in_c, int32_t k_w,       \
                                   int32_t k_h, int32_t out_c, int32_t, int32_t, int32_t pad_t, \
                                   int32_t pad_b, int32_t pad_l, int32_t pad_r,                 \
                                   int32_t precision) {                                         \
    return nn_sse2::ConvStdGetSize(ops.lanes, in_w, in_h, in_c, k_w, k_h, out_c, pad_t, pad_b,  \
                                   pad_l, pad_r, precision);                                    \
  }                                                                                             \
  int32_t xa_nn_conv2d_std_f32(float* out, const float* in, const float* kernel,                \
                               const float* bias, int32_t in_w, int32_t in_h, int32_t in_c,     \
                               int32_t k_w, int32_t k_h, int32_t out_c, int32_t stride_h,       \
                               int32_t stride_w, int32_t pad_t, int32_t pad_b, int32_t pad_l,   \
                               int32_t pad_r, int32_t out_w, int32_t out_h, int32_t format,     \
                               void* scratch) {                                                 \
    return nn_sse2::ConvStdF32(ops, out, in, kernel, bias, in_w, in_h, in_c, k_w, k_h, out_c,   \
                               stride_h, stride_w, pad_t, pad_b, pad_l, pad_r, out_w, out_h,    \
                               format, scratch);                                                \
  }                                                                                             \
  int32_t xa_nn_conv1d_std_f32(float* out, const float* in, const float* kernel,                \
                               const float* bias, int32_t in_w, int32_t in_h, int32_t in_c,     \
                               int32_t k_w, int32_t out_c, int32_t stride, int32_t pad,         \
                               int32_t out_w, int32_t format, void* scratch) {                  \
    return nn_sse2::Conv1dF32(ops, out, in, kernel, bias, in_w, in_h, in_c, k_w, out_c, stride, \
                              pad, out_w, format, scratch);                                     \
  }                                                                                             \
  NN_CONV_ENTRY_F32(xa_nn_conv2d_valid_f32_hwc, ConvValidDirectF32, kValidHwc)                  \
  NN_CONV_ENTRY_F32(xa_nn_conv2d_valid_f32_chw, ConvValidDirectF32, kValidChw)                  \
  NN_CONV_ENTRY_F32_GATHER(xa_nn_conv2d_valid_gemv_f32_hwc2hwc_gather, kValidHwcGather)         \
  NN_CONV_ENTRY_F32_GATHER(xa_nn_conv2d_valid_gemv_f32_chw2chw, kValidChw)                      \
  NN_CONV_ENTRY_F32_GATHER(xa_nn_conv2d_valid_gemv_f32_hwc2hwc, kValidHwc)                      \
  NN_CONV_ENTRY_F32_GATHER(xa_nn_conv2d_valid_gemv_f32_hwc2chw, kValidHwc2Chw)                  \
  NN_CONV_ENTRY_8X16(xa_nn_conv2d_valid_8x16_f32_hwc, kValidHwc)                                \
  NN_CONV_ENTRY_8X16(xa_nn_conv2d_valid_8x16_f32_chw, kValidChw)                                \
  NN_CONV_ENTRY_8X16_GATHER(xa_nn_conv2d_valid_gemv_8x16_f32_hwc2hwc_gather, kValidHwcGather)   \
  NN_CONV_ENTRY_8X16_GATHER(xa_nn_conv2d_valid_gemv_8x16_f32_chw2chw, kValidChw)                \
  NN_CONV_ENTRY_8X16_GATHER(xa_nn_conv2d_valid_gemv_8x16_f32_hwc2hwc, kValidHwc)                \
  NN_CONV_ENTRY_8X16_GATHER(xa_nn_conv2d_valid_gemv_8x16_f32_hwc2chw, kValidHwc2Chw)
