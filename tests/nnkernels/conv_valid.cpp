/*
 * Runs the valid-padding convolution kernels at each runnable level and compares their output with
 * sums the tests compute themselves. Data is generated once per shape in a logical order,
 * channels-first input and in_c, k_h, k_w kernels, then re-laid for each form in the two tables;
 * the index functions translate between layouts on the way in and when results are read back.
 * Float results are held to a rounding tolerance, while int8 x int16 results must match exactly,
 * 32-bit wrap included. The last test passes bad arguments and checks the status and that output
 * and scratch stay untouched. Table order matters, because results and expected statuses are
 * looked up by position.
 */
#include "nnkernels/nn_conv_valid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "guard_page.h"
#include "nn_levels.h"
#include "test_util.h"

namespace {

// A reference to the function itself, so calls read L().Get<type>(level, slot). The slot picks the
// kernel and the type only supplies the signature, so one type serves all forms that take the same
// arguments.
const auto& L = tst::AllLevels;

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// The stride fields run height first, then width, unlike the width-first sizes before them; the
// brace initializers below depend on this order.
struct Shape {
  int in_w, in_h, in_c, k_w, k_h, out_c, sh, sw;
  // Division truncates, so leftover columns belong to no window: in_w 20, k_w 9, sw 10 gives 11 /
  // 10 + 1 = 2 windows, on columns 0-8 and 10-18. It needs k_w <= in_w and a nonzero stride.
  int ow() const { return (in_w - k_w) / sw + 1; }
  int oh() const { return (in_h - k_h) / sh + 1; }
  // Elements in one window-wide column of the input over its full height and all channels, for
  // example 9 * 9 * 9 = 729 for in_h 9, in_c 9, k_w 9. The height is in_h and not k_h, so the
  // vertical stride does not change it.
  size_t strip() const { return size_t(in_h) * in_c * k_w; }
};

// Kernel orders of one output channel.
enum KernelOrder { kCRK, kRKC, kRCK };  // [in_c][k_h][k_w], [k_h][k_w][in_c], [k_h][in_c][k_w]

// One member of the family: its slot and layouts.
struct Form {
  const char* name;
  int slot;
  // cf_in and cf_out mean channels-first, [c][y][x]; when false the layout is [y][x][c].
  bool cf_in;
  KernelOrder order;
  bool cf_out;
  // Set for forms whose signature ends in a scratch argument; it selects the function type at the
  // call sites and makes ScratchElems return a size.
  bool gather;
  bool in_place_at_full_width;  // reads the input in place when k_w = in_w
};
// Positions are part of the contract: the float test compares got[3], got[4] and got[5] with each
// other, and Call::expect has one column per entry. Reordering this table means updating both.
const Form kFloatForms[] = {
    {"f32_chw", NNS_xa_nn_conv2d_valid_f32_chw, true, kCRK, true, false, false},
    {"f32_hwc", NNS_xa_nn_conv2d_valid_f32_hwc, false, kRKC, false, false, false},
    {"chw2chw", NNS_xa_nn_conv2d_valid_gemv_f32_chw2chw, true, kRCK, true, true, false},
    {"hwc2hwc", NNS_xa_nn_conv2d_valid_gemv_f32_hwc2hwc, false, kRKC, false, true, true},
    {"hwc2hwc_gather", NNS_xa_nn_conv2d_valid_gemv_f32_hwc2hwc_gather, false, kRKC, false, true, false},
    {"hwc2chw", NNS_xa_nn_conv2d_valid_gemv_f32_hwc2chw, false, kRKC, true, true, true},
};
// Must list the same variants in the same order as kFloatForms, because the refused-call test uses
// one index and one expected status for both tables.
const Form kIntForms[] = {
    {"8x16_chw", NNS_xa_nn_conv2d_valid_8x16_f32_chw, true, kCRK, true, false, false},
    {"8x16_hwc", NNS_xa_nn_conv2d_valid_8x16_f32_hwc, false, kRKC, false, false, false},
    {"8x16 chw2chw", NNS_xa_nn_conv2d_valid_gemv_8x16_f32_chw2chw, true, kRCK, true, true, false},
    {"8x16 hwc2hwc", NNS_xa_nn_conv2d_valid_gemv_8x16_f32_hwc2hwc, false, kRKC, false, true, true},
    {"8x16 hwc2hwc_gather", NNS_xa_nn_conv2d_valid_gemv_8x16_f32_hwc2hwc_gather, false, kRKC, false,
     true, false},
    {"8x16 hwc2chw", NNS_xa_nn_conv2d_valid_gemv_8x16_f32_hwc2chw, false, kRKC, true, true, true},
};

// The size_t cast on the first factor keeps the arithmetic out of int. With in_w 5, in_h 4, in_c
// 3, the element c 1, y 2, x 3 is at (1 * 4 + 2) * 5 + 3 = 33 channels-first and (2 * 5 + 3) * 3 +
// 1 = 40 channels-last.
size_t InIdx(const Shape& s, bool cf, int c, int y, int x) {
  return cf ? (size_t(c) * s.in_h + y) * s.in_w + x : (size_t(y) * s.in_w + x) * s.in_c + c;
}
// The output channel is outermost in all three orders, so only the offset within one channel's
// block differs. With in_c 4, k_h 2, k_w 4 and o 1, c 2, r 1, kx 3, the base is 32 and the result
// is 55 for kCRK, 62 for kRKC and 59 for kRCK.
size_t KIdx(const Shape& s, KernelOrder k, int o, int c, int r, int kx) {
  const size_t base = size_t(o) * s.in_c * s.k_h * s.k_w;
  switch (k) {
    case kCRK: return base + (size_t(c) * s.k_h + r) * s.k_w + kx;
    case kRKC: return base + (size_t(r) * s.k_w + kx) * s.in_c + c;
    default: return base + (size_t(r) * s.in_c + c) * s.k_w + kx;
  }
}
// With cf true this is also the logical index of the reference, tolerance and expected arrays,
// whatever layout the form under test writes.
size_t OutIdx(const Shape& s, bool cf, int o, int y, int x) {
  return cf ? (size_t(o) * s.oh() + y) * s.ow() + x : (size_t(y) * s.ow() + x) * s.out_c + o;
}
// Elements of scratch a form needs: the strip, then (or before) the result
// area of channels-first outputs, counted in elements of `elem` bytes.
size_t ScratchElems(const Form& f, const Shape& s, size_t elem) {
  if (!f.gather) return 0;
  // At full width the strip would equal the whole channels-last input, so forms that read in place
  // need none. If they also write channels-last the total is 0, and the callers then pass a null
  // scratch pointer.
  const size_t strip = f.in_place_at_full_width && s.k_w == s.in_w ? 0 : s.strip();
  // The result area is one float per output channel, converted to elements: out_c 9 takes 9
  // elements of 4 bytes or 18 of 2 bytes.
  return strip + (f.cf_out ? s.out_c * 4 / elem : 0);
}
// The source is always channels-first, so with cf true this is a plain copy.
template <class T>
std::vector<T> Relay(const Shape& s, const std::vector<T>& logical_in, bool cf) {
  std::vector<T> v(logical_in.size());
  for (int c = 0; c < s.in_c; ++c)
    for (int y = 0; y < s.in_h; ++y)
      for (int x = 0; x < s.in_w; ++x) v[InIdx(s, cf, c, y, x)] = logical_in[InIdx(s, true, c, y, x)];
  return v;
}
// The source is always in kCRK order; the other orders are permutations inside each output
// channel's block.
template <class T>
std::vector<T> RelayKernel(const Shape& s, const std::vector<T>& logical, KernelOrder k) {
  std::vector<T> v(logical.size());
  for (int o = 0; o < s.out_c; ++o)
    for (int c = 0; c < s.in_c; ++c)
      for (int r = 0; r < s.k_h; ++r)
        for (int kx = 0; kx < s.k_w; ++kx) v[KIdx(s, k, o, c, r, kx)] = logical[KIdx(s, kCRK, o, c, r, kx)];
  return v;
}

// The set includes kernels as wide as the input (the in-place path), kernels as high as the input
// (one output row), and strides larger than the kernel, which leave gaps between windows.
const Shape kShapes[] = {
    // in_w in_h in_c k_w k_h out_c sh sw
    {5, 5, 1, 1, 1, 1, 1, 1},   {9, 7, 3, 3, 3, 5, 1, 1},   {8, 6, 4, 4, 2, 4, 2, 2},
    {11, 5, 5, 5, 3, 9, 1, 2},  {16, 4, 8, 8, 4, 8, 3, 1},  {20, 9, 9, 9, 2, 3, 2, 10},
    {9, 9, 1, 9, 9, 2, 9, 1},   {5, 4, 3, 5, 2, 7, 1, 1},   {8, 3, 9, 8, 3, 4, 2, 3},
    {10, 10, 3, 8, 3, 4, 1, 1}, {8, 4, 1, 3, 2, 2, 1, 1},   {13, 5, 5, 3, 3, 3, 2, 1},
    {7, 3, 4, 1, 1, 17, 1, 4},  {12, 6, 5, 4, 5, 6, 4, 5},  {17, 5, 9, 3, 3, 6, 2, 2},
};

// ---- float forms -----------------------------------------------------------------

TEST(ConvValidF32, EveryFormAndLevelMatchesTheReferenceOnEveryShape) {
  uint32_t seed = 11;
  for (const Shape& s : kShapes) {
    const int ow = s.ow(), oh = s.oh();
    auto in = tst::RandomFloats(size_t(s.in_c) * s.in_h * s.in_w, seed += 5);
    const auto kernel = tst::RandomFloats(size_t(s.out_c) * s.in_c * s.k_h * s.k_w, seed + 1);
    const auto bias = tst::RandomFloats(s.out_c, seed + 2, -2.f, 2.f);
    // Inputs no window reaches are infinite: they must not enter any sum.
    for (int c = 0; c < s.in_c; ++c)
      for (int y = 0; y < s.in_h; ++y)
        for (int x = 0; x < s.in_w; ++x) {
          // The first test drops rows below the last window, since oh * sh + k_h - sh is (oh - 1)
          // * sh + k_h; the second drops gaps between windows. With in_h 9, k_h 2, sh 2 there are
          // 4 windows and row 8 is unused; with k_w 9, sw 10 and two windows, columns 9 and 19
          // are.
          const bool row = y < oh * s.sh + s.k_h - s.sh && y % s.sh < s.k_h;
          const bool col = x < (ow - 1) * s.sw + s.k_w && x % s.sw < s.k_w;
          if (!row || !col) in[InIdx(s, true, c, y, x)] = kInf;
        }
    // Double reference in logical order [o][y][x].
    std::vector<double> ref(size_t(s.out_c) * oh * ow), tol(ref.size());
    const int n = s.in_c * s.k_h * s.k_w;
    for (int o = 0; o < s.out_c; ++o)
      for (int y = 0; y < oh; ++y)
        for (int x = 0; x < ow; ++x) {
          // mag sums the absolute values of the same terms, so the tolerance stays meaningful when
          // positive and negative products cancel and sum ends up near zero.
          double sum = bias[o], mag = std::fabs(bias[o]);
          for (int c = 0; c < s.in_c; ++c)
            for (int r = 0; r < s.k_h; ++r)
              for (int k = 0; k < s.k_w; ++k) {
                const double p = double(kernel[KIdx(s, kCRK, o, c, r, k)]) *
                                 in[InIdx(s, true, c, y * s.sh + r, x * s.sw + k)];
                sum += p;
                mag += std::fabs(p);
              }
          ref[OutIdx(s, true, o, y, x)] = sum;
          // One float epsilon (2^-23) of the total magnitude per term, bias included, which leaves
          // room for different summation orders. With n 32 and mag 10 that is 33 * 10 * 2^-23,
          // about 3.9e-5.
          tol[OutIdx(s, true, o, y, x)] = (n + 1) * std::ldexp(mag, -23);
        }
    for (int lv = 0; lv < tst::RunnableLevels(); ++lv) {
      std::vector<std::vector<float>> got;  // per form, in its own layout
      for (const Form& f : kFloatForms) {
        SCOPED_TRACE(testing::Message() << "level " << lv << " " << f.name << " in " << s.in_w << "x"
                                        << s.in_h << "x" << s.in_c << " k " << s.k_w << "x" << s.k_h
                                        << " stride " << s.sh << "," << s.sw);
        // off 0: input, kernel and bias end at guard pages; otherwise every
        // buffer sits at an offset of its own.
        auto run = [&](size_t off) {
          tst::PlacedCopy<float> gin(Relay(s, in, f.cf_in), off),
              gk(RelayKernel(s, kernel, f.order), off ? off + 4 : 0), gb(bias, off ? off + 8 : 0);
          const size_t scratch_n = ScratchElems(f, s, 4);
          tst::Buffer<float> scratch(scratch_n, off ? off : 4), out(ref.size(), off + 8);
          // NaN makes mistakes visible: a scratch element used before it is written poisons the
          // sum, and an output element never written fails ASSERT_NEAR, since comparisons with NaN
          // are false.
          for (size_t i = 0; i < scratch_n; ++i) scratch[i] = kNaN;
          for (size_t i = 0; i < out.size(); ++i) out[i] = kNaN;
          int32_t st;
          if (f.gather)
            st = L().Get<xa_nn_conv2d_valid_gemv_f32_chw2chw_t>(lv, f.slot)(
                out.data(), gin.data(), gk.data(), gb.data(), s.in_w, s.in_h, s.in_c, s.k_w, s.k_h,
                s.out_c, s.sh, s.sw, scratch_n ? scratch.data() : nullptr);
          else
            st = L().Get<xa_nn_conv2d_valid_f32_chw_t>(lv, f.slot)(out.data(), gin.data(), gk.data(),
                                                                    gb.data(), s.in_w, s.in_h, s.in_c,
                                                                    s.k_w, s.k_h, s.out_c, s.sh, s.sw);
          EXPECT_EQ(st, kNNOk);
          EXPECT_TRUE(out.GuardsIntact() && scratch.GuardsIntact() && gin.GuardsIntact() &&
                      gk.GuardsIntact() && gb.GuardsIntact());
          // The result is copied out because the buffer is destroyed when the lambda returns.
          return std::vector<float>(out.data(), out.data() + out.size());
        };
        const std::vector<float> out = run(0);
        for (int o = 0; o < s.out_c; ++o)
          for (int y = 0; y < oh; ++y)
            for (int x = 0; x < ow; ++x) {
              const size_t li = OutIdx(s, true, o, y, x);
              ASSERT_NEAR(out[OutIdx(s, f.cf_out, o, y, x)], ref[li], tol[li])
                  << "o " << o << " y " << y << " x " << x;
            }
        // Only the level-0 direct forms call DotProd_f32 (alignment-dependent):
        // everywhere else other offsets give the same bits.
        if (f.gather || lv > 0) {
          // memcmp demands identical bits, stricter than the tolerance above: even a different
          // rounding of the last bit fails.
          const std::vector<float> moved = run(12);
          EXPECT_EQ(0, std::memcmp(out.data(), moved.data(), out.size() * 4)) << "moved buffers";
        }
        got.push_back(out);
      }
      // The gathering forms over channels-last input run the same core on the same windows.
      SCOPED_TRACE(testing::Message() << "level " << lv);
      // By table position, 3 is hwc2hwc, 4 is hwc2hwc_gather and 5 is hwc2chw. All three entries
      // exist here because a failed ASSERT above would already have left the test.
      EXPECT_EQ(0, std::memcmp(got[3].data(), got[4].data(), ref.size() * 4)) << "7 = 9";
      // hwc2chw writes channels-first, so its result is brought into channels-last order before
      // the bytes can be compared.
      std::vector<float> relaid(ref.size());
      for (int o = 0; o < s.out_c; ++o)
        for (int y = 0; y < oh; ++y)
          for (int x = 0; x < ow; ++x) relaid[OutIdx(s, false, o, y, x)] = got[5][OutIdx(s, true, o, y, x)];
      EXPECT_EQ(0, std::memcmp(got[3].data(), relaid.data(), ref.size() * 4)) << "10 = 9 re-laid";
    }
  }
}

// ---- int8 x int16 forms -------------------------------------------------------------

struct IntShape {
  Shape s;
  // Each product is 2^22, so 512 of them already reach 2^31. The 600 products used here sum to
  // 2516582400, which wraps to -1778384896; times 0.125 that is -222298112, still exact in float.
  bool extreme;  // every product (-128) x (-32768): the 32-bit sums wrap
};
// In the 70-output shape the strip is 3 * 3 * 3 = 27 int16 values, or 54 bytes, so whatever
// follows it starts at an address that is not a multiple of 4.
const IntShape kIntShapes[] = {
    {{3, 2, 1, 1, 1, 3, 1, 2}, false},   // k_w * in_c = 1
    {{4, 3, 7, 1, 2, 5, 1, 1}, false},   // 7
    {{7, 4, 3, 5, 2, 4, 2, 1}, false},   // 15
    {{4, 3, 4, 4, 2, 9, 1, 1}, false},   // 16, k_w = in_w
    {{5, 2, 17, 1, 1, 8, 1, 3}, false},  // 17
    {{6, 5, 11, 3, 2, 3, 2, 2}, false},  // 33
    {{12, 3, 2, 3, 2, 5, 1, 1}, false},  // ten output columns
    {{4, 3, 3, 3, 2, 70, 1, 1}, false},  // odd strip: a float area only 2-byte aligned, 70 rows
    {{601, 1, 1, 600, 1, 3, 1, 1}, true},
    {{600, 2, 1, 600, 1, 2, 1, 1}, true},  // wraps, k_w = in_w
};

TEST(ConvValid8x16, ExactSumsWrapTheSameAtEveryLevelAndRecordsStayUnchanged) {
  uint32_t seed = 77;
  for (const IntShape& is : kIntShapes) {
    const Shape& s = is.s;
    const int ow = s.ow(), oh = s.oh();
    std::mt19937 g(seed += 3);
    std::vector<int16_t> in(size_t(s.in_c) * s.in_h * s.in_w);
    std::vector<int8_t> kernel(size_t(s.out_c) * s.in_c * s.k_h * s.k_w);
    // Bounded values keep every partial sum below 2^24, so each float step is exact.
    for (auto& v : in) v = is.extreme ? int16_t(-32768) : int16_t(int(g() % 2001) - 1000);
    // The widest bounded window has 11 * 3 * 2 = 66 products of at most 128 * 1000, so its sum
    // stays within 8448000, below 2^24 = 16777216. Larger shapes or values must keep to that
    // limit, or the exact comparison below no longer holds.
    for (auto& v : kernel) v = is.extreme ? int8_t(-128) : int8_t(int(g() % 256) - 128);
    std::vector<float> bias(s.out_c);
    for (int o = 0; o < s.out_c; ++o) bias[o] = is.extreme ? 0.f : float(int(g() % 200) - 100);
    // Expected: the wrapped 32-bit sum times 0.5 * 0.25 (exact), plus the bias.
    std::vector<float> expect(size_t(s.out_c) * oh * ow), biases(expect.size());
    for (int o = 0; o < s.out_c; ++o)
      for (int y = 0; y < oh; ++y)
        for (int x = 0; x < ow; ++x) {
          int64_t sum = 0;
          for (int c = 0; c < s.in_c; ++c)
            for (int r = 0; r < s.k_h; ++r)
              for (int k = 0; k < s.k_w; ++k)
                sum += int64_t(kernel[KIdx(s, kCRK, o, c, r, k)]) *
                       in[InIdx(s, true, c, y * s.sh + r, x * s.sw + k)];
          // The sum is gathered in 64 bits, where it cannot overflow, and then reduced modulo 2^32
          // through unsigned types, so the reference itself never relies on signed overflow.
          const int32_t wrapped = int32_t(uint32_t(uint64_t(sum)));
          expect[OutIdx(s, true, o, y, x)] = float(double(wrapped) * 0.125 + bias[o]);
          biases[OutIdx(s, true, o, y, x)] = bias[o];
        }
    for (int lv = 0; lv < tst::RunnableLevels(); ++lv)
      for (const Form& f : kIntForms)
        for (size_t off : {size_t(0), size_t(2), size_t(6)}) {
          // off 0: input, kernel and bias end at guard pages, scratch at 4;
          // otherwise every buffer at an offset of its own (a 2-byte aligned scratch).
          SCOPED_TRACE(testing::Message() << "level " << lv << " " << f.name << " in " << s.in_w << "x"
                                          << s.in_h << "x" << s.in_c << " k " << s.k_w << "x" << s.k_h
                                          << " offset " << off);
          tst::PlacedCopy<int16_t> gin(Relay(s, in, f.cf_in), off);
          tst::PlacedCopy<int8_t> gk(RelayKernel(s, kernel, f.order), off ? off + 1 : 0);
          tst::PlacedCopy<float> gb(bias, off ? off + 2 : 0);
          const std::vector<int16_t> in_copy(gin.data(), gin.data() + in.size());
          const size_t scratch_n = ScratchElems(f, s, 2);
          // Scratch is counted in int16 elements so it can start at byte offset 2 or 6. The output
          // also uses int16 storage, two per float, but its offsets 8 and 12 are multiples of 4
          // because it is accessed as float.
          tst::Buffer<int16_t> scratch(scratch_n, off ? off : 4), out(expect.size() * 2, off ? 12 : 8);
          // Two neighbouring halves form the float 0x7FC17FC1, whose exponent bits are all ones
          // with a nonzero mantissa. Read as an integer, each half is 32705, large enough to
          // disturb a sum as well.
          for (size_t i = 0; i < scratch_n; ++i) scratch[i] = int16_t(0x7FC1);  // NaN halves
          const NNQuantTensor qk{gk.data(), 0.25f, 0.f, 0.f};
          NNQuantTensor qin{gin.data(), 0.5f, 0.f, 0.f};
          // Nonzero fields make it noticeable if a kernel stores its own scale or range in the
          // scratch record; the byte comparison after both passes checks this.
          NNQuantTensor rec{scratch_n ? scratch.data() : nullptr, 3.f, -1.f, 1.f};
          const NNQuantTensor rec_before = rec;
          float* o = reinterpret_cast<float*>(out.data());
          // Captures by reference, so the scale changed at the start of each pass reaches the
          // kernel through the same record.
          auto call = [&]() {
            if (f.gather)
              return L().Get<xa_nn_conv2d_valid_gemv_8x16_f32_chw2chw_t>(lv, f.slot)(
                  o, &qin, &qk, gb.data(), s.in_w, s.in_h, s.in_c, s.k_w, s.k_h, s.out_c, s.sh, s.sw,
                  &rec);
            return L().Get<xa_nn_conv2d_valid_8x16_f32_chw_t>(lv, f.slot)(
                o, &qin, &qk, gb.data(), s.in_w, s.in_h, s.in_c, s.k_w, s.k_h, s.out_c, s.sh, s.sw);
          };
          // Neither output nor scratch is refilled between passes: the second call has to
          // overwrite the first results and works on used scratch.
          for (int pass = 0; pass < 2; ++pass) {
            // pass 0: the scaled sums; pass 1: input scale 0 leaves the biases
            qin.scale = pass == 0 ? 0.5f : 0.f;
            ASSERT_EQ(call(), kNNOk);
            const std::vector<float>& want = pass == 0 ? expect : biases;
            for (int oc = 0; oc < s.out_c; ++oc)
              for (int y = 0; y < oh; ++y)
                for (int x = 0; x < ow; ++x) {
                  ASSERT_EQ(o[OutIdx(s, f.cf_out, oc, y, x)], want[OutIdx(s, true, oc, y, x)])
                      << "pass " << pass << " o " << oc << " y " << y << " x " << x;
                }
          }
          EXPECT_EQ(0, std::memcmp(&rec, &rec_before, sizeof rec)) << "scratch record";
          // The input record is passed as non-const, so the signature alone does not show that the
          // samples stay unmodified.
          EXPECT_EQ(0, std::memcmp(in_copy.data(), gin.data(), in.size() * 2)) << "input";
          EXPECT_TRUE(out.GuardsIntact() && scratch.GuardsIntact() && gin.GuardsIntact() &&
                      gk.GuardsIntact() && gb.GuardsIntact());
        }
  }
}

// ---- refused calls -----------------------------------------------------------------

TEST(ConvValid, RefusedCallsReturnTheirStatusAndWriteNothing) {
  // 6 x 4 input, 3 channels, 3 x 2 kernel, 2 outputs.
  std::vector<float> fin(6 * 4 * 3, 1.f), fk(2 * 3 * 6 * 2, 1.f), bias(2, 0.f);  // k_w up to 6
  std::vector<int16_t> qin_data(6 * 4 * 3, 1);
  // Sized for 2 outputs, 3 channels, k_w 6 and k_h 2, 72 elements. The k_h 5 case would need 2 * 3
  // * 3 * 5 = 90, so it relies on being refused before any kernel data is read.
  std::vector<int8_t> qk_data(2 * 3 * 6 * 2, 1);
  struct Call {
    const char* what;
    int in_w, k_w, k_h, out_c, sh, sw;
    // null_scratch withholds the scratch argument itself, while null_scratch_data passes a record
    // whose data pointer is null; the latter exists only for the integer forms.
    bool null_out, null_bias, null_scratch, null_scratch_data, null_in_data, null_k_data;
    // expected status per form, in the order of kFloatForms / kIntForms
    int32_t expect[6];
  };
  // In these rows -8 goes with missing pointers and -6 with impossible sizes or strides. Without
  // scratch, the direct forms still succeed, and at k_w = in_w so does hwc2hwc, which then needs
  // neither strip nor result area; hwc2chw is still refused because it needs the result area.
  const Call calls[] = {
      {"fits", 6, 3, 2, 2, 1, 1, false, false, false, false, false, false, {0, 0, 0, 0, 0, 0}},
      {"null out", 6, 3, 2, 2, 1, 1, true, false, false, false, false, false, {-8, -8, -8, -8, -8, -8}},
      {"null bias", 6, 3, 2, 2, 1, 1, false, true, false, false, false, false, {-8, -8, -8, -8, -8, -8}},
      {"null scratch", 6, 3, 2, 2, 1, 1, false, false, true, false, false, false, {0, 0, -8, -8, -8, -8}},
      {"null scratch, k_w = in_w", 6, 6, 2, 2, 1, 1, false, false, true, false, false, false,
       {0, 0, -8, 0, -8, -8}},
      {"scratch record without data", 6, 3, 2, 2, 1, 1, false, false, false, true, false, false,
       {0, 0, -8, -8, -8, -8}},
      {"scratch record without data, k_w = in_w", 6, 6, 2, 2, 1, 1, false, false, false, true, false,
       false, {0, 0, -8, 0, -8, -8}},
      {"input record without data", 6, 3, 2, 2, 1, 1, false, false, false, false, true, false,
       {-8, -8, -8, -8, -8, -8}},
      {"kernel record without data", 6, 3, 2, 2, 1, 1, false, false, false, false, false, true,
       {-8, -8, -8, -8, -8, -8}},
      {"stride_w 0", 6, 3, 2, 2, 1, 0, false, false, false, false, false, false, {-6, -6, -6, -6, -6, -6}},
      {"stride_h 0", 6, 3, 2, 2, 0, 1, false, false, false, false, false, false, {-6, -6, -6, -6, -6, -6}},
      {"k_w above in_w", 2, 3, 2, 2, 1, 1, false, false, false, false, false, false, {-6, -6, -6, -6, -6, -6}},
      {"k_h above in_h", 6, 3, 5, 2, 1, 1, false, false, false, false, false, false, {-6, -6, -6, -6, -6, -6}},
      {"out_c 0", 6, 3, 2, 0, 1, 1, false, false, false, false, false, false, {-6, -6, -6, -6, -6, -6}},
  };
  for (int lv = 0; lv < tst::RunnableLevels(); ++lv)
    for (const Call& c : calls)
      for (int fi = 0; fi < 6; ++fi)
        for (bool integer : {false, true}) {
          const Form& f = integer ? kIntForms[fi] : kFloatForms[fi];
          SCOPED_TRACE(testing::Message() << "level " << lv << " " << f.name << ": " << c.what);
          // Records exist only in the int8 x int16 forms.
          if (!integer && (c.null_in_data || c.null_k_data || c.null_scratch_data)) continue;
          // Large enough for the accepted calls: the 3 x 2 kernel gives 4 * 3 * 2 = 24 outputs,
          // and the widest strip is 4 * 3 * 6 = 72 elements plus 2 result floats.
          tst::Buffer<float> out(64), scratch(256);
          for (size_t i = 0; i < out.size(); ++i) out[i] = -7.f;
          for (size_t i = 0; i < scratch.size(); ++i) scratch[i] = -9.f;
          float* o = c.null_out ? nullptr : out.data();
          const float* b = c.null_bias ? nullptr : bias.data();
          int32_t st;
          if (integer) {
            NNQuantTensor qin{c.null_in_data ? nullptr : qin_data.data(), 1.f, 0, 0};
            NNQuantTensor qk{c.null_k_data ? nullptr : qk_data.data(), 1.f, 0, 0};
            NNQuantTensor rec{c.null_scratch_data ? nullptr : scratch.data(), 1.f, 0, 0};
            NNQuantTensor* r = c.null_scratch ? nullptr : &rec;
            // The literals 4 and 3 are in_h and in_c, which stay fixed over the whole table.
            st = f.gather ? L().Get<xa_nn_conv2d_valid_gemv_8x16_f32_chw2chw_t>(lv, f.slot)(
                                o, &qin, &qk, b, c.in_w, 4, 3, c.k_w, c.k_h, c.out_c, c.sh, c.sw, r)
                          : L().Get<xa_nn_conv2d_valid_8x16_f32_chw_t>(lv, f.slot)(
                                o, &qin, &qk, b, c.in_w, 4, 3, c.k_w, c.k_h, c.out_c, c.sh, c.sw);
          } else {
            float* sp = c.null_scratch ? nullptr : scratch.data();
            st = f.gather ? L().Get<xa_nn_conv2d_valid_gemv_f32_chw2chw_t>(lv, f.slot)(
                                o, fin.data(), fk.data(), b, c.in_w, 4, 3, c.k_w, c.k_h, c.out_c, c.sh,
                                c.sw, sp)
                          : L().Get<xa_nn_conv2d_valid_f32_chw_t>(lv, f.slot)(
                                o, fin.data(), fk.data(), b, c.in_w, 4, 3, c.k_w, c.k_h, c.out_c, c.sh,
                                c.sw);
          }
          EXPECT_EQ(st, c.expect[fi]);
          // The fill values -7 and -9 must survive a refusal, so arguments have to be checked
          // before the first write. With a null output the out buffer was never passed, and the
          // scratch check is the one that counts.
          if (st != kNNOk) {
            for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], -7.f);
            for (size_t i = 0; i < scratch.size(); ++i) ASSERT_EQ(scratch[i], -9.f);
          }
          EXPECT_TRUE(out.GuardsIntact() && scratch.GuardsIntact());
        }
}

}  // namespace
