// Pooling: size queries, checks and padded copies shared by every level, and
// the level-0 window loops.
#include <cmath>
#include <cstddef>

#include "foundation/prim_datamove.h"
#include "foundation/prim_table.h"
#include "nnkernels/nn_pooling.h"

namespace nn_sse2 {
namespace {

using i128 = __int128;

// Exact product of the padded shape; -6 when it does not fit a 32-bit count.
int32_t ScratchBytes(i128 rows, i128 cols, i128 ch, int32_t precision) {
  // Of the negative precisions only kNNPrecisionFloat goes on to the element-size lookup.
  if (precision < 0 && precision != kNNPrecisionFloat) return kNNBadDim;
  // The padded sides are sums of up to three 32-bit values, so the product is formed in 128 bits
  // and cannot wrap before the range test.
  const i128 bytes = rows * cols * ch * NNBytesPerElement(precision);
  if (bytes < INT32_MIN || bytes > INT32_MAX) return kNNBadDim;
  return static_cast<int32_t>(bytes);
}

// Zero_32 takes fewer than 2^31 bytes per call.
void ZeroFloats(float* p, unsigned __int128 n) {
  // 2^28 floats are 2^30 bytes, which stays below the limit of one Zero_32 call.
  constexpr int32_t kChunk = 1 << 28;
  while (n > 0) {
    // The comparison is made in 128 bits, so the narrowing cast only sees counts up to kChunk.
    const int32_t len = n > static_cast<unsigned __int128>(kChunk) ? kChunk : static_cast<int32_t>(n);
    PRIM(Zero_32)(p, len);
    p += len;
    n -= static_cast<unsigned>(len);
  }
}

// The kernel is compared with the unpadded input, so k_h = 3 on in_h = 2 is refused even when pads
// would make room. This also keeps ph - k_h and pw - k_w from going negative in the window counts
// of both Prepare functions.
bool CommonDimsOk(int32_t in_h, int32_t in_w, int32_t in_c, int32_t k_h, int32_t k_w,
                  int32_t xs, int32_t ys, int32_t out_h, int32_t out_w) {
  return in_h >= 1 && in_w >= 1 && in_c >= 1 && k_h >= 1 && k_w >= 1 && xs >= 1 && ys >= 1 &&
         out_h >= 1 && out_w >= 1 && k_h <= in_h && k_w <= in_w;
}

// Copies the input into a zeroed ph x pw image, shifted by top rows and left
// columns, in the input's layout.
void BuildPadded(float* dst, const float* in, int64_t h, int64_t w, int64_t c, int64_t ph,
                 int64_t pw, int64_t top, int64_t left, int32_t layout) {
  // The border is never written again after this, so pad cells hold real zeros. In max pooling
  // they compete like any other value: a window of negative inputs that touches the pad gives 0.
  ZeroFloats(dst, static_cast<unsigned __int128>(ph) * pw * c);
  if (layout == 2) {
    // Layout 2 keeps each channel as its own plane of rows, so the longest run that stays
    // contiguous in the padded image is one row of w floats.
    for (int64_t ch = 0; ch < c; ++ch)
      for (int64_t y = 0; y < h; ++y)
        PRIM(Copy_32)(in + (ch * h + y) * w, dst + (ch * ph + y + top) * pw + left,
                      static_cast<int>(w));
  } else {
    // Here x is the outermost index and channels the innermost, so a whole input column of h * c
    // floats moves in one copy, landing top * c floats into its padded column.
    for (int64_t x = 0; x < w; ++x)
      PRIM(Copy_32)(in + x * h * c, dst + ((x + left) * ph + top) * c, static_cast<int>(h * c));
  }
}

// Layout 2 runs x fastest, then y, then channel; otherwise the channel runs fastest, then y, then
// x. With h = 4, w = 5, c = 3, the element ch = 1, y = 2, x = 3 is at (1*4+2)*5+3 = 33 in layout 2
// and at (3*4+2)*3+1 = 43 in the other.
inline int64_t Index(const PoolJob& j, int64_t ch, int64_t y, int64_t x) {
  return j.layout == 2 ? (ch * j.h + y) * j.w + x : (x * j.h + y) * j.c + ch;
}
// Strides come from out_h and out_w, the caller's full output shape, not from the loop limits oh
// and ow. Results therefore keep their place when fewer windows are computed than the output has
// room for.
inline int64_t OutIndex(const PoolJob& j, int64_t ch, int64_t oy, int64_t ox) {
  return j.layout == 2 ? (ch * j.out_h + oy) * j.out_w + ox : (ox * j.out_h + oy) * j.c + ch;
}

}  // namespace

int32_t xa_nn_maxpool_getsize(int32_t in_h, int32_t in_w, int32_t in_c, int32_t pad_l,
                              int32_t pad_r, int32_t pad_t, int32_t pad_b, int32_t precision) {
  // Zero means that no scratch is needed; the Prepare functions then read the input in place.
  if (pad_l <= 0 && pad_r <= 0 && pad_t <= 0 && pad_b <= 0) return 0;
  return ScratchBytes(i128(in_h) + pad_t + pad_b, i128(in_w) + pad_l + pad_r, in_c, precision);
}

int32_t xa_nn_avgpool_getsize(int32_t in_h, int32_t in_w, int32_t in_c, int32_t x_pad,
                              int32_t y_pad, int32_t precision, int32_t format) {
  if (x_pad <= 0 && y_pad <= 0) return 0;
  // Format 1 counts each pad twice and other formats once: in_h = 4 with y_pad = 1 gives 6 rows or
  // 5.
  const int f = format == 1 ? 2 : 1;
  return ScratchBytes(i128(in_h) + i128(f) * y_pad, i128(in_w) + i128(f) * x_pad, in_c, precision);
}

// Checks the arguments, builds the padded copy if there is one, and fills the job last. Neither
// scratch nor *job is written until every check has passed.
int32_t MaxPoolPrepare(PoolJob* job, float* out, const float* in, int32_t in_h, int32_t in_w,
                       int32_t in_c, int32_t k_h, int32_t k_w, int32_t x_stride, int32_t y_stride,
                       int32_t pad_l, int32_t pad_r, int32_t pad_t, int32_t pad_b, int32_t out_h,
                       int32_t out_w, int32_t format, void* scratch) {
  if (!out || !in) return kNNBadPtrOrState;
  if (!CommonDimsOk(in_h, in_w, in_c, k_h, k_w, x_stride, y_stride, out_h, out_w) || pad_l < 0 ||
      pad_r < 0 || pad_t < 0 || pad_b < 0)
    return kNNBadDim;
  if (format != 1 && format != 2) return kNNBadLayout;
  const bool padded = pad_l > 0 || pad_r > 0 || pad_t > 0 || pad_b > 0;
  // The query's 32-bit size limit applies here too, so an image too large to report is refused
  // before anything is copied.
  if (padded && xa_nn_maxpool_getsize(in_h, in_w, in_c, pad_l, pad_r, pad_t, pad_b, -1) < 0)
    return kNNBadDim;
  const int64_t ph = int64_t(in_h) + pad_t + pad_b, pw = int64_t(in_w) + pad_l + pad_r;
  // The output shape must match the window count exactly: ph = 7, k_h = 3 and y_stride = 2 give
  // (7-3)/2+1 = 3 rows, and any other out_h is refused. Average pooling accepts a mismatch
  // instead.
  if ((ph - k_h) / y_stride + 1 != out_h || (pw - k_w) / x_stride + 1 != out_w) return kNNBadDim;
  if (padded && !scratch) return kNNBadPtrOrState;
  const float* src = in;
  if (padded) {
    BuildPadded(static_cast<float*>(scratch), in, in_h, in_w, in_c, ph, pw, pad_t, pad_l, format);
    src = static_cast<const float*>(scratch);
  }
  *job = PoolJob{src, ph, pw, in_c, format, k_h, k_w, x_stride, y_stride, out_h, out_w,
                 out_h, out_w, out, 0.0f};
  return kNNOk;
}

// With pads, y_pad zero rows go above the input and x_pad zero columns to its
// left, in both layouts; the pad zeros count in the sums, which are divided by
// k_h*k_w like any other window. This fits the scratch the query reserves.
int32_t AvgPoolPrepare(PoolJob* job, float* out, const float* in, int32_t in_h, int32_t in_w,
                       int32_t in_c, int32_t k_h, int32_t k_w, int32_t x_stride, int32_t y_stride,
                       int32_t x_pad, int32_t y_pad, int32_t out_h, int32_t out_w,
                       int32_t inp_format, void* scratch) {
  if (!out || !in) return kNNBadPtrOrState;
  if (!CommonDimsOk(in_h, in_w, in_c, k_h, k_w, x_stride, y_stride, out_h, out_w) || x_pad < 0 ||
      y_pad < 0)
    return kNNBadDim;
  if (inp_format != 1 && inp_format != 2) return kNNBadLayout;
  const bool padded = x_pad > 0 || y_pad > 0;
  if (padded && xa_nn_avgpool_getsize(in_h, in_w, in_c, x_pad, y_pad, -1, inp_format) < 0)
    return kNNBadDim;
  if (padded && !scratch) return kNNBadPtrOrState;
  const int64_t ph = int64_t(in_h) + y_pad, pw = int64_t(in_w) + x_pad;
  const int64_t ny = (ph - k_h) / y_stride + 1, nx = (pw - k_w) / x_stride + 1;
  // Only windows that exist and were asked for are computed. With ny = 3, an out_h of 5 gives oh =
  // 3 and an out_h of 2 gives oh = 2.
  const int64_t oh = ny < out_h ? ny : out_h, ow = nx < out_w ? nx : out_w;
  // Output cells without a window are never reached by the pooling loops, so the whole output is
  // cleared first and those cells stay 0.
  if (out_h > oh || out_w > ow)
    ZeroFloats(out, static_cast<unsigned __int128>(in_c) * out_h * out_w);
  const float* src = in;
  if (padded) {
    BuildPadded(static_cast<float*>(scratch), in, in_h, in_w, in_c, ph, pw, y_pad, x_pad,
                inp_format);
    src = static_cast<const float*>(scratch);
  }
  // The kernel area is multiplied in 64 bits, since two large 32-bit sides could overflow an int.
  const float r = 1.0f / static_cast<float>(int64_t(k_h) * k_w);
  *job = PoolJob{src, ph, pw, in_c, inp_format, k_h, k_w, x_stride, y_stride, oh, ow,
                 out_h, out_w, out, r};
  return kNNOk;
}

int32_t xa_nn_maxpool_f32(float* out, const float* in, int32_t in_h, int32_t in_w, int32_t in_c,
                          int32_t k_h, int32_t k_w, int32_t x_stride, int32_t y_stride,
                          int32_t pad_l, int32_t pad_r, int32_t pad_t, int32_t pad_b,
                          int32_t out_h, int32_t out_w, int32_t format, void* scratch) {
  PoolJob j;
  const int32_t st = MaxPoolPrepare(&j, out, in, in_h, in_w, in_c, k_h, k_w, x_stride, y_stride,
                                    pad_l, pad_r, pad_t, pad_b, out_h, out_w, format, scratch);
  // On refusal the job has not been filled, so it must not be read past this point.
  if (st != kNNOk) return st;
  for (int64_t ch = 0; ch < j.c; ++ch)
    for (int64_t oy = 0; oy < j.oh; ++oy)
      for (int64_t ox = 0; ox < j.ow; ++ox) {
        // The start value is the lowest finite float. Since fmax drops a NaN operand, NaN inputs
        // are ignored, and a window holding only NaN or minus infinity returns this value.
        float m = -3.4028235e38f;
        for (int64_t ky = 0; ky < j.k_h; ++ky)
          for (int64_t kx = 0; kx < j.k_w; ++kx)
            m = std::fmax(m, j.src[Index(j, ch, oy * j.ys + ky, ox * j.xs + kx)]);
        j.out[OutIndex(j, ch, oy, ox)] = m;
      }
  return kNNOk;
}

int32_t xa_nn_avgpool_f32(float* out, const float* in, int32_t in_h, int32_t in_w, int32_t in_c,
                          int32_t k_h, int32_t k_w, int32_t x_stride, int32_t y_stride,
                          int32_t x_pad, int32_t y_pad, int32_t out_h, int32_t out_w,
                          int32_t inp_format, int32_t, void* scratch) {
  PoolJob j;
  const int32_t st = AvgPoolPrepare(&j, out, in, in_h, in_w, in_c, k_h, k_w, x_stride, y_stride,
                                    x_pad, y_pad, out_h, out_w, inp_format, scratch);
  if (st != kNNOk) return st;
  for (int64_t ch = 0; ch < j.c; ++ch)
    for (int64_t oy = 0; oy < j.oh; ++oy)
      for (int64_t ox = 0; ox < j.ow; ++ox) {
        float s = 0.0f;
        // No bounds test is needed: oh and ow admit only windows that lie wholly inside the padded
        // image.
        for (int64_t ky = 0; ky < j.k_h; ++ky)
          for (int64_t kx = 0; kx < j.k_w; ++kx) s += j.src[Index(j, ch, oy * j.ys + ky, ox * j.xs + kx)];
        j.out[OutIndex(j, ch, oy, ox)] = s * j.r;
      }
  return kNNOk;
}

}  // namespace nn_sse2
