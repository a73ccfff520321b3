// Transposed convolution: the checks, the scratch copies (turned kernel, then
// zero-inserted bordered input) and the size query every level shares; the
// level-0 entries run the level-0 standard bodies.
#include <climits>

#include "foundation/prim_datamove.h"
#include "foundation/prim_table.h"
#include "nnkernels/nn_conv_transpose.h"

namespace nn_sse2 {
namespace {

using i128 = __int128;

struct Dilated {
  i128 dh, dw;
};
Dilated DilatedSize(int32_t in_w, int32_t in_h, int32_t k_w, int32_t k_h, int32_t stride_h,
                    int32_t stride_w, int32_t pad_t, int32_t pad_b, int32_t pad_l, int32_t pad_r) {
  return {(i128(in_h) - 1) * stride_h + 2 * i128(k_h) - 1 - pad_t - pad_b,
          (i128(in_w) - 1) * stride_w + 2 * i128(k_w) - 1 - pad_l - pad_r};
}

// (dh*dw + k_w*k_h*out_c) * c * b. A first factor beyond 2^64 in magnitude
// is held there: the count stays outside the 32-bit range, with its sign, and
// the product inside 128 bits.
i128 ScratchCount(const Dilated& d, int32_t k_w, int32_t k_h, int32_t out_c, i128 c, int32_t b) {
  const i128 cap = i128(1) << 64;
  i128 s = d.dh * d.dw + i128(k_w) * k_h * out_c;  // below 2^126 in magnitude
  s = s > cap ? cap : s < -cap ? -cap : s;
  return s * c * b;
}

}  // namespace

int32_t TConvGetSize(int32_t lanes, int32_t in_w, int32_t in_h, int32_t in_c, int32_t k_w,
                     int32_t k_h, int32_t out_c, int32_t stride_h, int32_t stride_w,
                     int32_t pad_t, int32_t pad_b, int32_t pad_l, int32_t pad_r,
                     int32_t precision) {
  if (stride_h < 0 && stride_w < 0 && pad_t < 0 && pad_l < 0 && pad_r < 0) return kNNRange;
  const Dilated d = DilatedSize(in_w, in_h, k_w, k_h, stride_h, stride_w, pad_t, pad_b, pad_l, pad_r);
  return ConvQueryBytes(
      ScratchCount(d, k_w, k_h, out_c, ConvLaneChannels(lanes, in_c), ConvBytesPerElement(precision)));
}

int32_t TConvF32(int32_t lanes, ConvBodyFn* body_cf, ConvBodyFn* body_cl, float* out,
                 const float* in, const float* kernel, const float* bias, int32_t in_w,
                 int32_t in_h, int32_t in_c, int32_t k_w, int32_t k_h, int32_t out_c,
                 int32_t stride_h, int32_t stride_w, int32_t pad_t, int32_t pad_b, int32_t pad_l,
                 int32_t pad_r, int32_t out_w, int32_t out_h, int32_t format, void* scratch) {
  if (!out || !in || !kernel || !bias) return kNNBadPtrOrState;
  if (in_w < 1 || in_h < 1 || in_c < 1 || out_c < 1 || stride_h < 1 || stride_w < 1 ||
      pad_t < 0 || pad_b < 0 || pad_l < 0 || out_w < 1 || out_h < 1 || !scratch)
    return kNNBadDim;
  // A pad of k or more has no room in the dilated image; a fitting size
  // below 1 leaves the body nothing to compute.
  if (k_w < 1 || k_h < 1 || pad_t >= k_h || pad_b >= k_h || pad_l >= k_w || pad_r >= k_w)
    return kNNBadDim;
  const Dilated d = DilatedSize(in_w, in_h, k_w, k_h, stride_h, stride_w, pad_t, pad_b, pad_l, pad_r);
  if (d.dh - k_h + 1 < 1 || d.dw - k_w + 1 < 1 || d.dh > INT32_MAX || d.dw > INT32_MAX)
    return kNNBadDim;
  // The scratch must be one the size query counts (floats, widened channels).
  if (ScratchCount(d, k_w, k_h, out_c, ConvLaneChannels(lanes, in_c), 4) > INT32_MAX)
    return kNNBadDim;
  if (format != 0 && format != 1) return kNNBadLayout;

  const int64_t dh = static_cast<int64_t>(d.dh), dw = static_cast<int64_t>(d.dw);
  const int64_t c = format == 1 ? static_cast<int64_t>(ConvLaneChannels(lanes, in_c)) : in_c;
  const int64_t kk = int64_t(k_w) * k_h, row0 = k_h - 1 - pad_t, col0 = k_w - 1 - pad_l;
  float* turned = static_cast<float*>(scratch);
  float* img = turned + kk * out_c * c;
  ConvZeroFloats(img, dh * dw * c);
  if (format == 1) {
    // Positions reversed within each output channel, channel order kept; the
    // widened channels are 0 in the kernel as in the image.
    if (c != in_c) ConvZeroFloats(turned, kk * out_c * c);
    for (int64_t o = 0; o < out_c; ++o)
      for (int64_t p = 0; p < kk; ++p)
        PRIM(Copy_32)(kernel + (o * kk + p) * in_c, turned + (o * kk + kk - 1 - p) * c, in_c);
    for (int64_t iy = 0; iy < in_h; ++iy)
      for (int64_t ix = 0; ix < in_w; ++ix)
        PRIM(Copy_32)(in + (iy * in_w + ix) * in_c,
                      img + ((row0 + iy * stride_h) * dw + col0 + ix * stride_w) * c, in_c);
  } else {
    // The reversed order of a row-major plane is its half turn.
    for (int64_t q = 0; q < int64_t(in_c) * out_c; ++q)
      PRIM(Flip_f32)(kernel + q * kk, turned + q * kk, static_cast<int>(kk));
    for (int64_t ch = 0; ch < in_c; ++ch)
      for (int64_t iy = 0; iy < in_h; ++iy) {
        const float* src = in + (ch * in_h + iy) * in_w;
        float* dst = img + (ch * dh + row0 + iy * stride_h) * dw + col0;
        for (int64_t ix = 0; ix < in_w; ++ix) dst[ix * stride_w] = src[ix];
      }
  }
  ConvStdJob jb{out, img, turned, bias, dw, dh, c, k_w, k_h, out_c, 1, 1, 0, 0, out_w, out_h, false};
  ConvOutputBlock(out, out_c, dw, dh, k_w, k_h, 1, 1, out_w, out_h, &jb.ow, &jb.oh);
  (format == 0 ? body_cf : body_cl)(jb);
  return kNNOk;
}

NN_TCONV_ENTRIES(0, &ConvStdBodyCF, &ConvStdBodyCL)

}  // namespace nn_sse2
