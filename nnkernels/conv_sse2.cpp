// Convolutions: the pieces every level shares (checks, zero-bordered copies,
// output-size rule, strips, the valid forms' loops) and the level-0 bodies.
#include <climits>
#include <cstring>

#include "foundation/prim_datamove.h"
#include "foundation/prim_stats.h"
#include "foundation/prim_table.h"
#include "nnkernels/conv_common.h"

namespace nn_sse2 {
namespace {

using i128 = __int128;

// Negative values are refused along with those above INT32_MAX, so callers can narrow the result
// to int32 without a second sign check.
bool FitsI32(i128 v) { return v >= 0 && v <= INT32_MAX; }

// Copies n pixels of in_c values to a destination with cw values per pixel.
void CopyPixels(float* dst, int64_t cw, const float* src, int64_t in_c, int64_t n) {
  // With equal channel counts the pixels are contiguous, so one copy of n * in_c floats does the
  // work. That product must fit the int length argument.
  if (cw == in_c) {
    PRIM(Copy_32)(src, dst, static_cast<int>(n * in_c));
    return;
  }
  // The cw - in_c values after a pixel are not written here, so the caller clears the destination
  // first. With in_c 3 and cw 4, pixel 2 moves from src + 6 to dst + 8, and dst[11] keeps its 0.
  for (int64_t i = 0; i < n; ++i)
    PRIM(Copy_32)(src + i * in_c, dst + i * cw, static_cast<int>(in_c));
}

// Besides rejecting bad arguments, this is what later arithmetic relies on: strides of at least 1
// avoid a division by zero, and a kernel no larger than the image gives at least one output
// position per axis. Unlike ConvStdF32, it lets stride_h exceed k_h.
bool ValidDimsOk(int32_t in_w, int32_t in_h, int32_t in_c, int32_t k_w, int32_t k_h,
                 int32_t out_c, int32_t stride_h, int32_t stride_w) {
  return in_w >= 1 && in_h >= 1 && in_c >= 1 && k_w >= 1 && k_w <= in_w && k_h >= 1 &&
         k_h <= in_h && stride_h >= 1 && stride_w >= 1 && out_c >= 1;
}

// Stores the out_c results of output (x, y) of a channels-first output; the
// result area may be only 2-byte aligned.
void ScatterChannelsFirst(float* out, const void* results, int64_t out_c, int64_t plane,
                          int64_t at) {
  // The copies go byte by byte through memcpy because loading a float from a 2-byte aligned
  // address would be undefined behaviour. Channel o lands o whole planes after the first one, at
  // the same position `at`.
  const unsigned char* r = static_cast<const unsigned char*>(results);
  for (int64_t o = 0; o < out_c; ++o) std::memcpy(out + o * plane + at, r + o * 4, 4);
}

}  // namespace

int32_t ConvBytesPerElement(int32_t precision) {
  return precision == kNNPrecisionFloat ? 4 : precision / 8;
}

int32_t ConvQueryBytes(__int128 bytes) {
  return bytes >= INT32_MIN && bytes <= INT32_MAX ? static_cast<int32_t>(bytes) : kNNBadDim;
}

__int128 ConvLaneChannels(int32_t lanes, int32_t in_c) {
  if (lanes <= 0) return in_c;
  const i128 v = i128(in_c) + lanes - 1;
  // Integer division truncates toward zero, so a negative v needs its own form to round down. With
  // lanes 4, in_c 5 gives v = 8, q = 2 and the result 8; in_c -5 gives v = -2, q = -1 and the
  // result -4.
  const i128 q = v >= 0 ? v / lanes : -((-v + lanes - 1) / lanes);
  return q * lanes;
}

void ConvZeroFloats(float* p, int64_t n) {
  // A piece of 2^28 floats keeps the count well inside int. A count of zero or less clears
  // nothing.
  constexpr int64_t kChunk = int64_t(1) << 28;
  while (n > 0) {
    const int64_t len = n > kChunk ? kChunk : n;
    PRIM(Zero_32)(p, static_cast<int>(len));
    p += len;
    n -= len;
  }
}

void ConvBuildBordered(float* dst, const float* in, int64_t in_h, int64_t in_w, int64_t in_c,
                       int64_t ph, int64_t pw, int64_t top, int64_t left, int32_t format,
                       int64_t cw) {
  if (format == 0) {
    // Clearing the whole target first leaves the pads at 0 once the rows are copied over it. A row
    // of channel c goes to (c * ph + y + top) * pw + left, so both the plane and the line spacing
    // are those of the padded image.
    ConvZeroFloats(dst, ph * pw * in_c);
    for (int64_t c = 0; c < in_c; ++c)
      for (int64_t y = 0; y < in_h; ++y)
        PRIM(Copy_32)(in + (c * in_h + y) * in_w, dst + (c * ph + y + top) * pw + left,
                      static_cast<int>(in_w));
    return;
  }
  // The clear covers cw values per pixel, so it supplies the extra channels of the inner pixels as
  // well as the border.
  ConvZeroFloats(dst, ph * pw * cw);
  for (int64_t y = 0; y < in_h; ++y)
    CopyPixels(dst + ((y + top) * pw + left) * cw, cw, in + y * in_w * in_c, in_c, in_w);
}

void ConvWidenKernel(float* dst, const float* kernel, int64_t out_c, int64_t k_h, int64_t k_w,
                     int64_t in_c, int64_t cw) {
  // The kernel is treated as one long run of out_c * k_h * k_w pixels. Its extra channels are 0
  // and meet the zero channels ConvBuildBordered leaves in the image, so they add nothing to a
  // sum.
  const int64_t n = out_c * k_h * k_w;
  ConvZeroFloats(dst, n * cw);
  CopyPixels(dst, cw, kernel, in_c, n);
}

void ConvOutputBlock(float* out, int64_t planes, int64_t pw, int64_t ph, int64_t k_w,
                     int64_t k_h, int64_t stride_w, int64_t stride_h, int64_t out_w,
                     int64_t out_h, int64_t* ow, int64_t* oh) {
  // The caller must have checked that the kernel fits and the strides are positive. With pw 7, k_w
  // 3 and stride_w 2 there are 3 positions; if out_w is 5, *ow becomes 3 and columns 3 and 4 stay
  // at 0.
  const int64_t wx = (pw - k_w) / stride_w + 1, hy = (ph - k_h) / stride_h + 1;
  *ow = wx < out_w ? wx : out_w;
  *oh = hy < out_h ? hy : out_h;
  // This has to run before the convolution body, which then overwrites just the ow x oh block.
  // When the block fills the caller's grid the clear is skipped, as the body writes the full
  // output.
  if (out_w > *ow || out_h > *oh) ConvZeroFloats(out, planes * out_h * out_w);
}

void ConvGatherStrip(void* strip, const void* in, int elem_bytes, bool channels_first,
                     int64_t in_w, int64_t in_h, int64_t in_c, int64_t k_w, int64_t stride_w,
                     int64_t x) {
  auto copy = elem_bytes == 2 ? PRIM(Copy_16) : PRIM(Copy_32);
  const unsigned char* src = static_cast<const unsigned char*>(in);
  unsigned char* dst = static_cast<unsigned char*>(strip);
  // A strip row holds row elements, so any k_h consecutive strip rows form one contiguous window.
  // That lets the gather loops move down the image by changing a pointer instead of copying again.
  const int64_t row = in_c * k_w, x0 = x * stride_w;
  for (int64_t y = 0; y < in_h; ++y) {
    // Channels-first planes are interleaved by row here: the strip is ordered [y][channel][k_w],
    // and the kernel rows multiplied against it must use that order too. With in_c 2 and k_w 3,
    // channel 1 of strip row y starts at y * 6 + 3.
    if (channels_first) {
      for (int64_t c = 0; c < in_c; ++c)
        copy(src + ((c * in_h + y) * in_w + x0) * elem_bytes,
             dst + (y * row + c * k_w) * elem_bytes, static_cast<int>(k_w));
    } else {
      copy(src + (y * in_w + x0) * in_c * elem_bytes, dst + y * row * elem_bytes,
           static_cast<int>(row));
    }
  }
}

// Unsigned sums wrap modulo 2^32 without undefined behaviour.
uint32_t ConvDot8x16(const int16_t* x, const int8_t* w, int64_t n) {
  // A product is at most 2^22 in magnitude, so it fits int32 before the conversion. The sum may
  // wrap: 512 products of -32768 * -128 reach 2^31, which becomes negative when the caller reads
  // it back as signed.
  uint32_t s = 0;
  for (int64_t i = 0; i < n; ++i)
    s += static_cast<uint32_t>(static_cast<int32_t>(x[i]) * static_cast<int32_t>(w[i]));
  return s;
}

void ConvDots8x16(const int16_t* x, int64_t x_step, const int8_t* w, int64_t w_step, int64_t n,
                  int32_t count, uint32_t* acc) {
  // A step of 0 is valid and keeps that operand fixed, for example one kernel row against several
  // columns.
  for (int32_t k = 0; k < count; ++k) acc[k] = ConvDot8x16(x + k * x_step, w + k * w_step, n);
}

// The row products go straight to the primitive, its pointer read once.
void ConvStdBodyCF(const ConvStdJob& j) {
  auto* dot = PRIM(DotProd_f32);
  const int32_t n = static_cast<int32_t>(j.k_w);
  const int64_t plane = j.img_h * j.img_w;
  for (int64_t o = 0; o < j.out_c; ++o) {
    const float* ko = j.kernel + o * j.img_c * j.k_h * j.k_w;
    for (int64_t y = 0; y < j.oh; ++y)
      for (int64_t x = 0; x < j.ow; ++x) {
        const float* px = j.img + y * j.stride_h * j.img_w + x * j.stride_w;
        // Float addition depends on order, so starting at the bias and adding it last can round
        // differently. ConvValidDirectF32 asks for the first, ConvStdF32 for the second;
        // ConvStdBodyCL ignores the flag and starts at the bias.
        float s = j.bias_first ? j.bias[o] : 0.f;
        for (int64_t c = 0; c < j.img_c; ++c)
          for (int64_t r = 0; r < j.k_h; ++r) {
            float d = 0.f;
            dot(px + c * plane + r * j.img_w, ko + (c * j.k_h + r) * j.k_w, n, &d);
            s += d;
          }
        // Indexing uses the caller's out_w and out_h, not ow and oh. Positions outside the
        // computed block therefore keep the zeros from ConvOutputBlock.
        j.out[(o * j.out_h + y) * j.out_w + x] = j.bias_first ? s : s + j.bias[o];
      }
  }
}

void ConvStdBodyCL(const ConvStdJob& j) {
  auto* dot = PRIM(DotProd_f32);
  // Channels-last pixels lie side by side, so a kernel row is one dot product of k_w * img_c
  // values, 12 for k_w 3 and img_c 4. Both callers check at level 0 that this length fits int32
  // before it is narrowed.
  const int64_t run = j.k_w * j.img_c, line = j.img_w * j.img_c;
  const int32_t n = static_cast<int32_t>(run);
  for (int64_t y = 0; y < j.oh; ++y)
    for (int64_t x = 0; x < j.ow; ++x) {
      const float* px = j.img + (y * j.stride_h * j.img_w + x * j.stride_w) * j.img_c;
      float* op = j.out + (y * j.out_w + x) * j.out_c;
      for (int64_t o = 0; o < j.out_c; ++o) {
        const float* ko = j.kernel + o * j.k_h * run;
        float s = j.bias[o];
        for (int64_t r = 0; r < j.k_h; ++r) {
          float d = 0.f;
          dot(px + r * line, ko + r * run, n, &d);
          s += d;
        }
        op[o] = s;
      }
    }
}

void Conv1dBodyPrim(const Conv1dJob& j) {
  auto* dot = PRIM(DotProd_f32);
  const int32_t n = static_cast<int32_t>(j.k_w);
  // There is no block or zero fill here: the caller has already refused an out_w beyond the last
  // position that fits, so the full output is written.
  for (int64_t o = 0; o < j.out_c; ++o) {
    const float* ko = j.kernel + o * j.rows * j.k_w;
    for (int64_t x = 0; x < j.out_w; ++x) {
      const float* px = j.img + x * j.stride;
      float s = 0.f;
      for (int64_t q = 0; q < j.rows; ++q) {
        float d = 0.f;
        dot(px + q * j.rw, ko + q * j.k_w, n, &d);
        s += d;
      }
      // The bias has one value per output element, not one per channel as in the 2-D bodies, and
      // it is added after the rows are summed.
      j.out[o * j.out_w + x] = s + j.bias[o * j.out_w + x];
    }
  }
}

int32_t ConvStdGetSize(int32_t lanes, int32_t in_w, int32_t in_h, int32_t in_c, int32_t k_w,
                       int32_t k_h, int32_t out_c, int32_t pad_t, int32_t pad_b, int32_t pad_l,
                       int32_t pad_r, int32_t precision) {
  // The sums are taken in 128 bits because two pads added to a dimension can exceed int32.
  const i128 ph = i128(in_h) + pad_t + pad_b, pw = i128(in_w) + pad_l + pad_r;
  // Pads that cancel count as no border too: pad_t 2 with pad_b -2 leaves ph equal to in_h.
  const bool no_border = (pad_t <= 0 && pad_b <= 0 && pad_l <= 0 && pad_r <= 0) ||
                         (ph <= in_h && pw <= in_w);
  const i128 cw = ConvLaneChannels(lanes, in_c);
  if (cw == in_c && no_border) return 0;
  const int32_t b = ConvBytesPerElement(precision);
  // The query is not told the format, so it reserves a widened kernel whenever in_c is not a lane
  // multiple, even though channels-first calls use none. For an 8 x 8 x 3 image, a 3 x 3 kernel,
  // out_c 2, pads of 1, lanes 4 and precision -1, the answer is (10 * 10 * 4 + 4 * 3 * 3 * 2) * 4
  // = 1888 bytes.
  const i128 widened_kernel = cw == in_c ? 0 : cw * k_w * k_h * out_c;
  return ConvQueryBytes((pw * ph * cw + widened_kernel) * b);
}

int32_t Conv1dGetSize(bool refuse_no_pad, int32_t in_w, int32_t in_h, int32_t in_c, int32_t pad,
                      int32_t precision) {
  // Without a pad no scratch is needed; the flag decides whether that is answered with 0 or with
  // an error.
  if (pad < 1) return refuse_no_pad ? kNNBadDim : 0;
  return ConvQueryBytes((i128(in_w) + pad) * in_h * in_c * ConvBytesPerElement(precision));
}

int32_t ConvStdF32(const ConvLevelOps& ops, float* out, const float* in, const float* kernel,
                   const float* bias, int32_t in_w, int32_t in_h, int32_t in_c, int32_t k_w,
                   int32_t k_h, int32_t out_c, int32_t stride_h, int32_t stride_w, int32_t pad_t,
                   int32_t pad_b, int32_t pad_l, int32_t pad_r, int32_t out_w, int32_t out_h,
                   int32_t format, void* scratch) {
  // The checks run in a fixed order, pointers, dimensions, scratch, then layout, and the first
  // failure decides the code returned. Nothing is written before they have passed.
  if (!out || !in || !kernel || !bias) return kNNBadPtrOrState;
  // The kernel is compared with the unpadded image, so one that would fit only thanks to the pads
  // is refused. stride_h may not exceed k_h, while stride_w has no such limit.
  if (in_w < 1 || in_h < 1 || in_c < 1 || k_w < 1 || k_w > in_w || k_h < 1 || k_h > in_h ||
      out_c < 1 || stride_h < 1 || stride_h > k_h || stride_w < 1 || pad_t < 0 || pad_b < 0 ||
      pad_l < 0 || pad_r < 0 || out_w < 1 || out_h < 1)
    return kNNBadDim;
  const int64_t ph = int64_t(in_h) + pad_t + pad_b, pw = int64_t(in_w) + pad_l + pad_r;
  const bool bordered = ph > in_h || pw > in_w;
  const int64_t cw = static_cast<int64_t>(ConvLaneChannels(ops.lanes, in_c));
  // Widening applies to channels-last calls alone, and level 0 with lanes 0 gets cw equal to in_c,
  // so it does not widen.
  const bool widened = format == 1 && cw != in_c;
  // Scratch floats this call uses; the level-0 channels-last rows go to DotProd_f32.
  const i128 used = widened ? i128(pw) * ph * cw + i128(cw) * k_w * k_h * out_c
                            : bordered ? i128(pw) * ph * in_c : i128(0);
  // The limit is on bytes, hence the factor 4. Even four int32 counts multiplied together and then
  // by 4 stay below 2^127, so the check itself cannot overflow.
  if (!FitsI32(used * 4)) return kNNBadDim;
  // The level-0 channels-last body passes k_w * in_c to DotProd_f32 as an int32 length.
  if (ops.lanes == 0 && format == 1 && !FitsI32(i128(k_w) * in_c)) return kNNBadDim;
  // A null scratch is accepted when the input and kernel can be used where they are. When scratch
  // is needed, its absence returns kNNBadDim, not the pointer code.
  if ((bordered || widened) && !scratch) return kNNBadDim;
  if (format != 0 && format != 1) return kNNBadLayout;

  float* s = static_cast<float*>(scratch);
  const float* img = in;
  const float* kern = kernel;
  // A widened call copies the image even without pads, because the body needs cw values per pixel.
  if (bordered || widened) {
    ConvBuildBordered(s, in, in_h, in_w, in_c, ph, pw, pad_t, pad_l, format, cw);
    img = s;
  }
  if (widened) {
    // The widened kernel sits directly after the ph * pw * cw floats of the image, matching the
    // total counted in `used`.
    ConvWidenKernel(s + ph * pw * cw, kernel, out_c, k_h, k_w, in_c, cw);
    kern = s + ph * pw * cw;
  }
  // From here the pads are gone: the job describes the padded size pw x ph and, when widened, cw
  // channels, so the body's steps match the copied data. The zeros for ow and oh are placeholders
  // that ConvOutputBlock fills in.
  ConvStdJob j{out, img, kern, bias, pw, ph, widened ? cw : in_c, k_w, k_h, out_c, stride_w,
               stride_h, 0, 0, out_w, out_h, false};
  ConvOutputBlock(out, out_c, pw, ph, k_w, k_h, stride_w, stride_h, out_w, out_h, &j.ow, &j.oh);
  (format == 0 ? ops.body_cf : ops.body_cl)(j);
  return kNNOk;
}

int32_t Conv1dF32(const ConvLevelOps& ops, float* out, const float* in, const float* kernel,
                  const float* bias, int32_t in_w, int32_t in_h, int32_t in_c, int32_t k_w,
                  int32_t out_c, int32_t stride, int32_t pad, int32_t out_w, int32_t format,
                  void* scratch) {
  // Without a pad, scratch is pointed at the input just to pass the null check below. It is not
  // written through, as the copy runs only for pad > 0.
  if (pad < 1) scratch = const_cast<float*>(in);
  if (!out || !in || !scratch || !kernel || !bias) return kNNBadPtrOrState;
  if (in_w < 1 || in_h < 1 || in_c < 1 || k_w < 1 || k_w > in_w || out_c < 1 || stride < 1 ||
      pad < 0 || out_w < 1)
    return kNNBadDim;
  const int64_t rw = int64_t(in_w) + pad;
  // Positions past the last that fits would read beyond the rows.
  if (out_w > (rw - k_w) / stride + 1) return kNNBadDim;
  if (pad > 0 && !FitsI32(i128(rw) * in_h * in_c * 4)) return kNNBadDim;
  // The cast turns a negative format into a large number, so one comparison rejects it as well.
  // Both accepted values then take the same path, with in_h * in_c rows of in_w values.
  if (static_cast<uint32_t>(format) > 1u) return kNNBadLayout;

  const float* img = in;
  if (pad > 0) {
    float* s = static_cast<float*>(scratch);
    // The pad goes at the right end of a row. With in_w 5 and pad 2, rw is 7, row r starts at r *
    // 7, and its last two values stay 0.
    const int64_t rows = int64_t(in_h) * in_c;
    if (ops.plain_fill)
      std::memset(s, 0, static_cast<size_t>(rows * rw) * sizeof(float));
    else
      ConvZeroFloats(s, rows * rw);
    for (int64_t r = 0; r < rows; ++r) PRIM(Copy_32)(in + r * in_w, s + r * rw, in_w);
    img = s;
  }
  ops.body_1d({out, img, kernel, bias, int64_t(in_h) * in_c, rw, k_w, out_c, stride, out_w});
  return kNNOk;
}

int32_t ConvValidDirectF32(const ConvLevelOps& ops, ConvValidKind kind, float* out,
                           const float* in, const float* kernel, const float* bias, int32_t in_w,
                           int32_t in_h, int32_t in_c, int32_t k_w, int32_t k_h, int32_t out_c,
                           int32_t stride_h, int32_t stride_w) {
  if (!out || !in || !kernel || !bias) return kNNBadPtrOrState;
  if (!ValidDimsOk(in_w, in_h, in_c, k_w, k_h, out_c, stride_h, stride_w)) return kNNBadDim;
  const bool cf = kind == kValidChw;
  // As in ConvStdF32, this guards the int32 dot length of the level-0 channels-last body.
  if (ops.lanes == 0 && !cf && !FitsI32(i128(k_w) * in_c)) return kNNBadDim;
  const int64_t ow = (int64_t(in_w) - k_w) / stride_w + 1, oh = (int64_t(in_h) - k_h) / stride_h + 1;
  // The caller's grid is set equal to the computed block, so the output is packed and needs no
  // zero fill. The input is read in place, without scratch.
  const ConvStdJob j{out, in, kernel, bias, in_w, in_h, in_c, k_w, k_h, out_c, stride_w,
                     stride_h, ow, oh, ow, oh, true};
  (cf ? ops.body_cf : ops.body_cl)(j);
  return kNNOk;
}

int32_t ConvValidDirect8x16(const ConvLevelOps& ops, ConvValidKind kind, float* out,
                            const NNQuantTensor* in, const NNQuantTensor* kernel,
                            const float* bias, int32_t in_w, int32_t in_h, int32_t in_c,
                            int32_t k_w, int32_t k_h, int32_t out_c, int32_t stride_h,
                            int32_t stride_w) {
  if (!out || !in || !kernel || !bias || !in->data || !kernel->data) return kNNBadPtrOrState;
  if (!ValidDimsOk(in_w, in_h, in_c, k_w, k_h, out_c, stride_h, stride_w)) return kNNBadDim;
  const int16_t* x16 = static_cast<const int16_t*>(in->data);
  const int8_t* w8 = static_cast<const int8_t*>(kernel->data);
  // Of the two tensor records, only the data pointers and scales are read here.
  const float scale = in->scale * kernel->scale;
  const int64_t ow = (int64_t(in_w) - k_w) / stride_w + 1, oh = (int64_t(in_h) - k_h) / stride_h + 1;
  // Up to four outputs per pass: columns (channels first) or channels (channels
  // last); each kernel row's sum is converted and scaled on its own.
  auto rows = [&](float* sums, const int16_t* px, int64_t x_step, const int8_t* w, int64_t w_step,
                  int64_t n, int32_t count) {
    uint32_t acc[4];
    ops.dots8x16(px, x_step, w, w_step, n, count, acc);
    // The wrapped sum is read as signed and scaled per kernel row, so wrapping is confined to one
    // row and the rows add up as floats. Row sums of 300 and -100 with scale 0.5 add 150 and then
    // -50.
    for (int32_t k = 0; k < count; ++k)
      sums[k] += static_cast<float>(static_cast<int32_t>(acc[k])) * scale;
  };
  float s[4];
  if (kind == kValidChw) {
    for (int64_t o = 0; o < out_c; ++o)
      for (int64_t y = 0; y < oh; ++y)
        for (int64_t x = 0; x < ow; x += 4) {
          // The last group may be short: ow 6 gives groups of 4 and 2. The image step is stride_w
          // and the kernel step 0, so neighbouring columns share one kernel row.
          const int32_t count = static_cast<int32_t>(ow - x < 4 ? ow - x : 4);
          for (float& v : s) v = bias[o];
          for (int64_t c = 0; c < in_c; ++c)
            for (int64_t r = 0; r < k_h; ++r)
              rows(s, x16 + (c * in_h + y * stride_h + r) * in_w + x * stride_w, stride_w,
                   w8 + ((o * in_c + c) * k_h + r) * k_w, 0, k_w, count);
          for (int32_t k = 0; k < count; ++k) out[(o * oh + y) * ow + x + k] = s[k];
        }
  } else {
    const int64_t run = int64_t(k_w) * in_c;
    for (int64_t y = 0; y < oh; ++y)
      for (int64_t x = 0; x < ow; ++x)
        for (int64_t o = 0; o < out_c; o += 4) {
          const int32_t count = static_cast<int32_t>(out_c - o < 4 ? out_c - o : 4);
          // Only count biases are read, since o + 3 can lie past the end of the bias array in the
          // last group.
          for (int32_t k = 0; k < count; ++k) s[k] = bias[o + k];
          // Here the image step is 0 and the kernel step is k_h * run, which leads from row r of
          // one output channel to row r of the next.
          for (int64_t r = 0; r < k_h; ++r)
            rows(s, x16 + ((y * stride_h + r) * int64_t(in_w) + x * stride_w) * in_c, 0,
                 w8 + (o * k_h + r) * run, k_h * run, run, count);
          for (int32_t k = 0; k < count; ++k) out[(y * ow + x) * out_c + o + k] = s[k];
        }
  }
  return kNNOk;
}

namespace {

// What the gather forms of both element types share: the layout of the
// scratch and the loop over columns and rows. `run` receives each window and
// the place its out_c results go (the output, or the result area).
struct GatherPlan {
  // row is the element count of one window line, cols that of a whole window, and strip_elems the
  // strip's size, which is 0 when the input is used in place.
  bool cf_in, cf_out, in_place;
  int64_t ow, oh, row, cols, strip_elems;
};

// -6 unless the dimensions hold and every count fits what the core and the
// copies take.
int32_t PlanGather(GatherPlan* p, ConvValidKind kind, int32_t in_w, int32_t in_h, int32_t in_c,
                   int32_t k_w, int32_t k_h, int32_t out_c, int32_t stride_h, int32_t stride_w) {
  if (!ValidDimsOk(in_w, in_h, in_c, k_w, k_h, out_c, stride_h, stride_w)) return kNNBadDim;
  p->cf_in = kind == kValidChw;
  p->cf_out = kind == kValidChw || kind == kValidHwc2Chw;
  // When the kernel spans the full width, channels-last input rows already have the strip's
  // layout, so no copy is needed. kValidHwcGather is left out and copies even then.
  p->in_place = (kind == kValidHwc || kind == kValidHwc2Chw) && k_w == in_w;
  p->row = int64_t(k_w) * in_c;
  p->cols = p->row * k_h;
  p->strip_elems = p->in_place ? 0 : p->row * in_h;
  p->ow = (int64_t(in_w) - k_w) / stride_w + 1;
  p->oh = (int64_t(in_h) - k_h) / stride_h + 1;
  if (!FitsI32(p->cols)) return kNNBadDim;
  // Elements are counted at 4 bytes for the 16-bit form too. The result area is added only for
  // channels-first output, which cannot receive the core's contiguous results directly.
  if (!FitsI32((i128(p->strip_elems) + (p->cf_out ? out_c : 0)) * 4)) return kNNBadDim;
  return kNNOk;
}

template <class Run>
void RunGather(const GatherPlan& p, float* out, const void* in, void* strip, int elem_bytes,
               const void* results, int32_t in_w, int32_t in_h, int32_t in_c, int32_t k_w,
               int32_t out_c, int32_t stride_h, int32_t stride_w, Run run) {
  // In-place use implies k_w equal to in_w, so ow is 1 and the input's start is the right base for
  // the single column.
  const unsigned char* base = static_cast<const unsigned char*>(in);
  // Columns are the outer loop so that one gathered strip serves all rows of its column. Swapping
  // the loops would require gathering again for each output.
  for (int64_t x = 0; x < p.ow; ++x) {
    if (!p.in_place) {
      ConvGatherStrip(strip, in, elem_bytes, p.cf_in, in_w, in_h, in_c, k_w, stride_w, x);
      base = static_cast<const unsigned char*>(strip);
    }
    for (int64_t y = 0; y < p.oh; ++y) {
      // Windows overlap within the strip. With row 6, k_h 3, in_h 5 and stride_h 1 they start at
      // elements 0, 6 and 12, are 18 long, and end exactly at the strip's 30 elements.
      const void* window = base + y * stride_h * p.row * elem_bytes;
      if (p.cf_out) {
        // A null destination tells the callback to use the result area, which must be filled
        // before the scatter reads it.
        run(window, nullptr);
        ScatterChannelsFirst(out, results, out_c, p.oh * p.ow, y * p.ow + x);
      } else {
        run(window, out + (y * p.ow + x) * out_c);
      }
    }
  }
}

}  // namespace

int32_t ConvValidGatherF32(const ConvLevelOps& ops, ConvValidKind kind, float* out,
                           const float* in, const float* kernel, const float* bias, int32_t in_w,
                           int32_t in_h, int32_t in_c, int32_t k_w, int32_t k_h, int32_t out_c,
                           int32_t stride_h, int32_t stride_w, float* scratch) {
  if (!out || !in || !kernel || !bias) return kNNBadPtrOrState;
  // Full-width kValidHwc is the one case without scratch. Full-width kValidHwc2Chw skips the strip
  // but still needs room for the results.
  if (!scratch && !(kind == kValidHwc && k_w == in_w)) return kNNBadPtrOrState;
  GatherPlan p;
  const int32_t st = PlanGather(&p, kind, in_w, in_h, in_c, k_w, k_h, out_c, stride_h, stride_w);
  if (st != kNNOk) return st;
  // chw2chw: results first, then the strip; otherwise the strip, then results.
  float* strip = kind == kValidChw ? scratch + out_c : scratch;
  float* results = kind == kValidChw ? scratch : scratch + p.strip_elems;
  const int32_t cols = static_cast<int32_t>(p.cols);
  RunGather(p, out, in, strip, 4, results, in_w, in_h, in_c, k_w, out_c, stride_h, stride_w,
            [&](const void* window, float* dst) {
              ops.core_f32(dst ? dst : results, kernel, static_cast<const float*>(window), bias,
                           cols, out_c);
            });
  return kNNOk;
}

int32_t ConvValidGather8x16(const ConvLevelOps& ops, ConvValidKind kind, float* out,
                            const NNQuantTensor* in, const NNQuantTensor* kernel,
                            const float* bias, int32_t in_w, int32_t in_h, int32_t in_c,
                            int32_t k_w, int32_t k_h, int32_t out_c, int32_t stride_h,
                            int32_t stride_w, const NNQuantTensor* scratch) {
  if (!out || !in || !kernel || !bias || !in->data || !kernel->data) return kNNBadPtrOrState;
  const bool needs_scratch = !(kind == kValidHwc && k_w == in_w);
  if (needs_scratch && (!scratch || !scratch->data)) return kNNBadPtrOrState;
  GatherPlan p;
  const int32_t st = PlanGather(&p, kind, in_w, in_h, in_c, k_w, k_h, out_c, stride_h, stride_w);
  if (st != kNNOk) return st;
  unsigned char* area = needs_scratch ? static_cast<unsigned char*>(scratch->data) : nullptr;
  void* strip = area;
  // The offset is in bytes at 2 per strip element, so an odd element count breaks float alignment:
  // 15 elements put the results at byte 30. The callback below handles that case.
  unsigned char* results = area ? area + p.strip_elems * 2 : nullptr;  // right after the strip
  const int32_t cols = static_cast<int32_t>(p.cols);
  // The caller's records stay as they are: windows go to the core in this one.
  NNQuantTensor vec{nullptr, in->scale, 0.f, 0.f};
  RunGather(p, out, in->data, strip, 2, results, in_w, in_h, in_c, k_w, out_c, stride_h,
            stride_w, [&](const void* window, float* dst) {
              // The window pointer changes from call to call while the scale stays that of the
              // input.
              vec.data = const_cast<void*>(window);
              if (dst) {
                ops.core_8x16(dst, kernel, &vec, bias, cols, out_c);
              } else if (reinterpret_cast<uintptr_t>(results) % 4 == 0) {
                ops.core_8x16(reinterpret_cast<float*>(results), kernel, &vec, bias, cols, out_c);
              } else {
                // A float area only 2-byte aligned: blocks through an aligned buffer.
                float local[64];
                // Kernel rows are processed in groups that fit the local buffer: out_c 100 takes
                // 64 and then 36.
                for (int64_t r0 = 0; r0 < out_c; r0 += 64) {
                  const int32_t n = static_cast<int32_t>(out_c - r0 < 64 ? out_c - r0 : 64);
                  // A copy of the record lets its data pointer advance by r0 rows of cols int8
                  // values while keeping the kernel's scale. The bias pointer moves by the same
                  // r0.
                  NNQuantTensor kb = *kernel;
                  kb.data = static_cast<int8_t*>(kernel->data) + r0 * cols;
                  ops.core_8x16(local, &kb, &vec, bias + r0, cols, n);
                  std::memcpy(results + r0 * 4, local, static_cast<size_t>(n) * 4);
                }
              }
            });
  return kNNOk;
}

int32_t xa_nn_conv1d_std_getsize(int32_t in_w, int32_t in_h, int32_t in_c, int32_t pad,
                                 int32_t precision) {
  // At this level a query with pad below 1 returns kNNBadDim, although Conv1dF32 itself accepts a
  // pad of 0 and then needs no scratch.
  return Conv1dGetSize(true, in_w, in_h, in_c, pad, precision);
}

namespace {
// The entry macros refer to this table by the name ops, so it must be defined before they expand.
// Lanes 0 turns widening off and switches on the int32 length checks for DotProd_f32.
const ConvLevelOps ops = {0,     &ConvStdBodyCF,  &ConvStdBodyCL,    &Conv1dBodyPrim,
                          false, &ConvDots8x16,   &matXvec_core_f32, &matXvec_core_8x16};
}  // namespace

// This expands to the level's entry functions, which forward to the shared kernels with this
// table. The 1-D size query is not part of the macro and is therefore defined separately above.
NN_CONV_ENTRIES

}  // namespace nn_sse2
