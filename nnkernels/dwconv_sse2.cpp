// Depthwise, grouped and pointwise convolutions: the checks and loops every
// level shares, the level-0 steps, the size query and the pointwise kernel.
#include <emmintrin.h>

#include <climits>

#include "foundation/prim_datamove.h"
#include "foundation/prim_table.h"
#include "nnkernels/nn_conv_depthwise.h"

namespace nn_sse2 {
namespace {

using i128 = __int128;

// Takes a 128-bit value so that a product can be tested for the 32-bit range before anything
// narrows it.
bool Fits32(i128 v) { return v >= 0 && v <= INT32_MAX; }

// Dimensions the valid members need; G only for the grouped ones.
bool ValidDims(int32_t in_w, int32_t in_h, int32_t in_c, int32_t k_w, int32_t k_h, int32_t mult,
               int32_t stride_h, int32_t stride_w) {
  // The kernel may not exceed the image, which keeps every output size derived from these at 1 or
  // more: in_w 5, k_w 3 and stride_w 2 give (5 - 3) / 2 + 1 = 2 columns. Strides have no upper
  // limit here, so windows may skip input.
  return in_w >= 1 && in_h >= 1 && in_c >= 1 && k_w >= 1 && k_w <= in_w && k_h >= 1 &&
         k_h <= in_h && stride_h >= 1 && stride_w >= 1 && mult >= 1;
}

}  // namespace

// Computes one output position for c interleaved channels. win is the window's first element,
// row_stride the floats between its rows, and k holds k_a x k_b points of c weights each. A null
// bias starts the sums at 0; bias_step 1 takes one bias per channel, and 0 gives bias[0] to all of
// them.
void DwChannelStep(float* res, const float* win, int64_t row_stride, const float* k,
                   const float* bias, int bias_step, int64_t k_a, int64_t k_b, int64_t c) {
  // res is overwritten before the window is read, so the two must not overlap.
  for (int64_t i = 0; i < c; ++i) res[i] = bias ? bias[bias_step * i] : 0.f;
  for (int64_t r = 0; r < k_a; ++r)
    for (int64_t j = 0; j < k_b; ++j) {
      // With c = 3, row_stride = 30 and k_b = 3, the point r = 1, j = 2 reads the image at offset
      // 30 + 6 = 36 and the kernel at (3 + 2) * 3 = 15.
      const float* w = win + r * row_stride + j * c;
      const float* kk = k + (r * k_b + j) * c;
      for (int64_t i = 0; i < c; ++i) res[i] += kk[i] * w[i];
    }
}

// Convolves one single-channel plane. Only bias[0] is used, and output rows are out_w apart, which
// need not equal the ow columns written.
void DwPlaneBody(const ConvStdJob& jb) {
  for (int64_t y = 0; y < jb.oh; ++y)
    for (int64_t x = 0; x < jb.ow; ++x) {
      const float* px = jb.img + y * jb.stride_h * jb.img_w + x * jb.stride_w;
      float s = 0.f;
      for (int64_t r = 0; r < jb.k_h; ++r)
        for (int64_t j = 0; j < jb.k_w; ++j) s += px[r * jb.img_w + j] * jb.kernel[r * jb.k_w + j];
      // The bias joins last, while DwChannelStep starts from it, so the two can round differently
      // on the same data.
      jb.out[y * jb.out_w + x] = s + jb.bias[0];
    }
}

// Convolves without padding and reads the input where it lies, so no scratch is needed. Channels
// first goes plane by plane through plane_body; channels last goes position by position through
// channel_step.
int32_t DwValidDirect(const DwLevelOps& ops, bool channels_first, float* out, const float* in,
                      const float* kernel, const float* bias, int32_t in_w, int32_t in_h,
                      int32_t in_c, int32_t k_w, int32_t k_h, int32_t mult, int32_t stride_h,
                      int32_t stride_w) {
  if (!out || !in || !kernel || !bias) return kNNBadPtrOrState;
  if (!ValidDims(in_w, in_h, in_c, k_w, k_h, mult, stride_h, stride_w)) return kNNBadDim;
  const int64_t ow = (int64_t(in_w) - k_w) / stride_w + 1, oh = (int64_t(in_h) - k_h) / stride_h + 1;
  const int64_t kk = int64_t(k_w) * k_h;
  if (channels_first) {
    // One single-channel plane convolution per (m, c).
    for (int64_t m = 0; m < mult; ++m)
      for (int64_t c = 0; c < in_c; ++c) {
        // Output channels run over all inputs for one m before the next: with in_c = 3, m = 1 and
        // c = 2 give channel 5, which has its own kernel, bias and output plane but reads input
        // plane 2.
        const int64_t oc = m * in_c + c;
        const ConvStdJob jb{out + oc * oh * ow, in + c * int64_t(in_h) * in_w, kernel + oc * kk,
                            bias + oc, in_w, in_h, 1, k_w, k_h, 1, stride_w, stride_h, ow, oh,
                            ow, oh, false};
        ops.plane_body(jb);
      }
    return kNNOk;
  }
  // line is the floats in one input row, the step between kernel rows inside a window.
  const int64_t oc_all = int64_t(mult) * in_c, line = int64_t(in_w) * in_c;
  for (int64_t y = 0; y < oh; ++y)
    for (int64_t x = 0; x < ow; ++x) {
      const float* win = in + y * stride_h * line + x * stride_w * in_c;
      // Each m fills in_c neighbouring outputs from its own block of kk * in_c weights and in_c
      // biases.
      for (int64_t m = 0; m < mult; ++m)
        ops.channel_step(out + (y * ow + x) * oc_all + m * in_c, win, line, kernel + m * kk * in_c,
                         bias + m * in_c, 1, k_h, k_w, in_c);
    }
  return kNNOk;
}

// Convolves channels-last input through a strip k_w columns wide and in_h rows high, gathered once
// per output column. Results go out channels last directly, or through scratch when the output is
// channels first.
int32_t DwValidGather(const DwLevelOps& ops, DwGatherKind kind, float* out, const float* in,
                      const float* kernel, const float* bias, int32_t in_w, int32_t in_h,
                      int32_t in_c, int32_t k_w, int32_t k_h, int32_t mult, int32_t group,
                      int32_t stride_h, int32_t stride_w, float* scratch) {
  const bool grouped = kind == kGroupHwc || kind == kGroupChw;
  const bool cf_out = kind == kDwChw || kind == kGroupChw;
  // A kernel as wide as the image allows a single output column, and the input rows already have
  // the strip's length, so the input serves as the strip.
  const bool in_place = k_w == in_w;
  if (!out || !in || !kernel || !bias) return kNNBadPtrOrState;
  // Without a strip, the channels-last forms need scratch only for the
  // grouped per-channel products (none when there is one channel).
  const bool needs_scratch = cf_out || !in_place || (kind == kGroupHwc && in_c != 1);
  if (needs_scratch && !scratch) return kNNBadPtrOrState;
  if (!ValidDims(in_w, in_h, in_c, k_w, k_h, mult, stride_h, stride_w)) return kNNBadDim;
  if (grouped && (group < 1 || group > in_c)) return kNNBadDim;
  // The strip rows and the core's columns are counts of 32-bit calls.
  const int64_t kk = int64_t(k_w) * k_h, row = int64_t(k_w) * in_c;
  // kk alone can approach 2^62, so the product with in_c needs 128 bits. This check also makes the
  // narrowing of kk for core_f32 below lossless.
  if (!Fits32(i128(kk) * in_c)) return kNNBadDim;

  const int64_t ow = (int64_t(in_w) - k_w) / stride_w + 1, oh = (int64_t(in_h) - k_h) / stride_h + 1;
  // group counts channels per group: in_c = 8 with group = 2 gives 4 groups, and mult = 3 then
  // gives 12 output channels.
  const int64_t groups = grouped ? in_c / group : in_c;
  const int64_t oc_all = int64_t(mult) * groups;  // output channels
  float* strip = scratch;
  // Holds the values of one position, up to mult * in_c floats, and is reused for the next
  // position.
  float* results = in_place ? scratch : scratch + row * in_h;  // after the strip
  const float* base = in;
  // Columns are the outer loop so that one gathered strip serves every y.
  for (int64_t x = 0; x < ow; ++x) {
    if (!in_place) {
      ConvGatherStrip(strip, in, 4, false, in_w, in_h, in_c, k_w, stride_w, x);
      base = strip;
    }
    for (int64_t y = 0; y < oh; ++y) {
      const float* win = base + y * stride_h * row;
      // In channels-first output the channels of one position lie oh * ow apart, so they are
      // collected in results and scattered at the end of the step.
      float* dst = cf_out ? results : out + (y * ow + x) * oc_all;
      if (in_c == 1) {
        // With one channel the window is kk contiguous floats, so the mult kernels act as a matrix
        // of mult rows and kk columns. This also covers the grouped kinds, since group can only be
        // 1 here.
        ops.core_f32(dst, kernel, win, bias, static_cast<int32_t>(kk), mult);
      } else if (!grouped) {
        for (int64_t m = 0; m < mult; ++m)
          ops.channel_step(dst + m * in_c, win, row, kernel + m * kk * in_c, bias + m * in_c, 1,
                           k_h, k_w, in_c);
      } else {
        // Products without bias, then each group's sum plus bias[m]. The sums
        // are stored in order over the products they were read from.
        for (int64_t m = 0; m < mult; ++m)
          ops.channel_step(results + m * in_c, win, row, kernel + m * kk * in_c, nullptr, 0, k_h,
                           k_w, in_c);
        // Writing slot m * groups + g never overtakes the reads, which start at m * in_c + g *
        // group. With in_c = 4 and group = 2, m = 1 and g = 0 write slot 2 after reading slots 4
        // and 5.
        for (int64_t m = 0; m < mult; ++m)
          for (int64_t g = 0; g < groups; ++g) {
            const float* p = results + m * in_c + g * group;
            float s = 0.f;
            for (int64_t i = 0; i < group; ++i) s += p[i];
            // All groups of one m share a single bias.
            dst[m * groups + g] = s + bias[m];
          }
      }
      if (cf_out)
        for (int64_t o = 0; o < oc_all; ++o) out[o * oh * ow + y * ow + x] = results[o];
    }
  }
  return kNNOk;
}

// Convolves with optional zero or more padding on each side, over images stored column by column.
// Format 2 keeps each channel in its own plane and format 3 interleaves channels. In both, one
// bias serves all input channels of an m.
int32_t DwPadded(const DwLevelOps& ops, float* out, const float* kernel, const float* in,
                 const float* bias, int32_t in_w, int32_t in_h, int32_t in_c, int32_t k_w,
                 int32_t k_h, int32_t mult, int32_t stride_h, int32_t stride_w, int32_t pad_t,
                 int32_t pad_b, int32_t pad_l, int32_t pad_r, int32_t out_w, int32_t out_h,
                 int32_t format, void* scratch) {
  if (!out || !in || !kernel || !bias) return kNNBadPtrOrState;
  if (in_w < 1 || in_h < 1 || in_c < 1 || k_w < 1 || k_w > in_w || k_h < 1 || k_h > in_h ||
      mult < 1 || stride_h < 1 || stride_h > k_h || stride_w < 1 || stride_w > k_w || pad_t < 0 ||
      pad_b < 0 || pad_l < 0 || pad_r < 0 || out_w < 1 || out_h < 1)
    return kNNBadDim;
  // Widened first, because the padded sizes can exceed 32 bits.
  const int64_t pw = int64_t(in_w) + pad_l + pad_r, ph = int64_t(in_h) + pad_t + pad_b;
  const bool bordered = pw > in_w || ph > in_h;
  // The bordered image must be one that the size query can count; refused
  // with the dimensions, before anything else is looked at.
  if (bordered && !Fits32(i128(pw) * ph * in_c * 4)) return kNNBadDim;
  if (format != 2 && format != 3) return kNNBadLayout;
  const int64_t ow = (pw - k_w) / stride_w + 1, oh = (ph - k_h) / stride_h + 1;
  // The caller's sizes must match exactly: in_w 5 with padding 1 and 1, k_w 3 and stride_w 2 needs
  // out_w = (7 - 3) / 2 + 1 = 3.
  if (out_w != ow || out_h != oh) return kNNBadDim;
  if (bordered && !scratch) return kNNBadPtrOrState;

  // Width outermost: a column is what a channels-first row is elsewhere.
  const float* img = in;
  if (bordered) {
    float* s = static_cast<float*>(scratch);
    ConvBuildBordered(s, in, in_w, in_h, in_c, pw, ph, pad_l, pad_t, format == 2 ? 0 : 1, in_c);
    img = s;
  }
  const int64_t kk = int64_t(k_w) * k_h;
  for (int64_t m = 0; m < mult; ++m) {
    if (format == 2) {
      for (int64_t c = 0; c < in_c; ++c) {
        const int64_t oc = m * in_c + c;
        // Height values go where DwValidDirect passes width values, and the reverse, because
        // neighbours in memory are vertical neighbours here. The kernel is therefore read with its
        // k_h direction contiguous.
        const ConvStdJob jb{out + oc * ow * oh, img + c * pw * ph, kernel + oc * kk, bias + m, ph,
                            pw, 1, k_h, k_w, 1, stride_h, stride_w, oh, ow, oh, ow, false};
        ops.plane_body(jb);
      }
      continue;
    }
    // One image column in floats; it takes the part of row_stride, with k_w as the outer kernel
    // count.
    const int64_t col = ph * in_c;
    // With oh = 4, mult = 2 and in_c = 3, the outputs of x = 1, y = 2, m = 1 start at ((4 + 2) * 2
    // + 1) * 3 = 39.
    for (int64_t x = 0; x < ow; ++x)
      for (int64_t y = 0; y < oh; ++y)
        ops.channel_step(out + ((x * oh + y) * mult + m) * in_c,
                         img + x * stride_w * col + y * stride_h * in_c, col,
                         kernel + m * kk * in_c, bias + m, 0, k_w, k_h, in_c);
  }
  return kNNOk;
}

int32_t xa_nn_conv2d_depthwise_getsize(int32_t in_w, int32_t in_h, int32_t in_c, int32_t pad_t,
                                       int32_t pad_b, int32_t pad_l, int32_t pad_r,
                                       int32_t precision) {
  // Without padding DwPadded reads the input directly and needs no scratch.
  if (pad_t <= 0 && pad_b <= 0 && pad_l <= 0 && pad_r <= 0) return 0;
  // Four 32-bit factors can overflow 64 bits, so the whole product is formed in 128.
  const i128 pw = i128(in_w) + pad_l + pad_r, ph = i128(in_h) + pad_t + pad_b;
  return ConvQueryBytes(pw * ph * in_c * ConvBytesPerElement(precision));
}

// Four partial sums by channel mod 4 in channel order (one vector lane each,
// multiply then add), combined as (s0 + s1) + (s2 + s3), then the bias.
int32_t xa_nn_conv2d_pointwise_f32(float* out, const float* kernel, const float* in,
                                   const float* bias, int32_t in_w, int32_t in_h, int32_t in_c,
                                   int32_t out_c, int32_t format) {
  if (!out || !in || !kernel || !bias) return kNNBadPtrOrState;
  // Requiring a multiple of 4 channels lets the loop below use full vector loads with no tail.
  if (in_w < 1 || in_h < 1 || in_c < 4 || in_c % 4 != 0 || out_c < 1) return kNNBadDim;
  if (format != 1) return kNNBadLayout;
  const int64_t positions = int64_t(in_w) * in_h;
  for (int64_t p = 0; p < positions; ++p) {
    const float* x = in + p * in_c;
    float* o = out + p * out_c;
    for (int64_t r = 0; r < out_c; ++r) {
      // Each output channel has a row of in_c weights, applied to the same input pixel.
      const float* w = kernel + r * in_c;
      __m128 acc = _mm_setzero_ps();
      for (int64_t c = 0; c < in_c; c += 4)
        acc = _mm_add_ps(acc, _mm_mul_ps(_mm_loadu_ps(w + c), _mm_loadu_ps(x + c)));
      alignas(16) float s[4];
      _mm_store_ps(s, acc);
      o[r] = ((s[0] + s[1]) + (s[2] + s[3])) + bias[r];
    }
  }
  return kNNOk;
}

namespace {
// The level-0 table: the shared loops above reach the scalar steps only through these pointers.
const DwLevelOps dw_ops = {&DwChannelStep, &DwPlaneBody, &matXvec_core_f32};
}  // namespace

NN_DW_ENTRIES

}  // namespace nn_sse2
