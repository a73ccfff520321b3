/*
 * Checks the 2-D and 1-D float convolutions, at each level that can run, against a plain
 * double-precision reference, and pins the byte counts of their size queries and the statuses of
 * refused calls. For 2-D, a StdCase derives the sizes, data, reference and tolerances once, and
 * its Run then makes one call per level on fresh buffers. The 1-D test does the same work inline.
 * Poison values carry much of the checking: infinite inputs expose reads of values that belong in
 * no sum, while NaN in scratch and output exposes use before write and skipped elements.
 * Comparisons with the reference allow rounding error, but those between runs of one level at
 * different addresses are bit for bit.
 */
#include "nnkernels/nn_conv_std.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "guard_page.h"
#include "nn_levels.h"
#include "test_util.h"

namespace {

const auto& L = tst::AllLevels;

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();
// 2^-23 is the gap between 1.0f and the next float, twice the largest relative error of one
// rounded operation. The tolerances below are multiples of it.
const double kUlp = 1.0 / (1 << 23);

// Comparing bytes is stricter than comparing floats: +0 and -0 differ here, while two NaNs with
// the same pattern count as equal.
bool SameBits(const float* a, const float* b, size_t n) { return std::memcmp(a, b, n * 4) == 0; }

// ---- standard convolution ---------------------------------------------------

struct StdShape {
  // Sizes list width before height but strides list height before width, the argument order of the
  // tested call. Swapping sh and sw in a new row still compiles and tests another shape.
  int in_w, in_h, in_c, k_w, k_h, out_c, sh, sw, pt, pb, pl, pr;
  int dw, dh;  // caller's output size minus what fits
};
// Rows keep sh no larger than k_h, because the call refuses a larger vertical stride; sw has no
// such limit. Pads must not be negative. Both are covered by the refusal test below.
const StdShape kStdShapes[] = {
    // in_w in_h c  k_w k_h oc sh sw  pt pb pl pr  dw dh
    {5, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0},
    {9, 7, 3, 3, 3, 5, 1, 1, 1, 1, 1, 1, 0, 0},
    {8, 6, 4, 4, 2, 4, 2, 2, 0, 2, 1, 0, 0, 0},
    {11, 5, 5, 5, 3, 9, 1, 2, 1, 0, 0, 2, 2, 1},    // larger than fits: zeros
    {16, 4, 8, 8, 4, 8, 3, 1, 0, 0, 0, 0, 0, 0},
    {20, 9, 9, 9, 2, 3, 2, 10, 2, 1, 3, 4, 0, 0},   // stride_w above k_w
    {7, 3, 3, 5, 3, 7, 3, 6, 0, 0, 0, 0, 1, 2},
    {9, 9, 1, 9, 9, 2, 9, 1, 0, 0, 0, 0, 0, 0},     // kernel as large as the input
    {13, 8, 5, 3, 4, 6, 2, 3, 1, 2, 0, 1, -1, -1},  // smaller than fits
    {6, 10, 4, 1, 5, 17, 5, 4, 3, 0, 0, 0, 0, 0},
    {12, 2, 9, 4, 1, 5, 1, 1, 0, 1, 0, 0, 0, 0},    // only pad_b
    {10, 10, 3, 8, 3, 4, 1, 1, 0, 0, 0, 0, 0, 0},
    {8, 4, 1, 3, 2, 2, 1, 1, 0, 0, 0, 0, 0, 0},
    {7, 4, 5, 4, 2, 3, 1, 1, 0, 1, 0, 0, 0, 0},
    {10, 5, 5, 3, 3, 3, 2, 1, 0, 0, 0, 0, 0, 0},
    {30, 3, 8, 3, 3, 12, 1, 1, 1, 1, 1, 1, 0, 0},
    {8, 5, 9, 4, 3, 6, 1, 1, 1, 1, 1, 1, 0, 0},     // seven columns
};

struct StdCase {
  StdShape s;
  int format;
  // ph and pw are the padded input sizes, fit_* the number of windows that fit, out_* the size the
  // caller asks for, and ow x oh the block really computed. For the 11 x 5 row, pw = 13 and fit_w
  // = (13 - 5) / 2 + 1 = 5; dw = 2 makes out_w = 7 while ow stays 5, so two columns per row must
  // be zero.
  int64_t ph, pw, fit_w, fit_h, out_w, out_h, ow, oh;
  std::vector<float> in, kernel, bias;
  std::vector<double> ref, tol;  // over the whole output; 0 outside the block

  // Format 0 stores channel, row, column; format 1 stores row, column, channel. Widening the first
  // factor to size_t makes the whole product size_t arithmetic.
  size_t InIdx(int c, int y, int x) const {
    return format == 0 ? (size_t(c) * s.in_h + y) * s.in_w + x : (size_t(y) * s.in_w + x) * s.in_c + c;
  }
  // The output channel is outermost in both formats; only the input channel moves, from just
  // inside it to the innermost place.
  size_t KIdx(int o, int c, int r, int kx) const {
    return format == 0 ? ((size_t(o) * s.in_c + c) * s.k_h + r) * s.k_w + kx
                       : ((size_t(o) * s.k_h + r) * s.k_w + kx) * s.in_c + c;
  }
  // Steps by out_w and out_h, not by the computed block, so an output larger than what fits leaves
  // gaps at the end of each row instead of packing the block.
  size_t OutIdx(int o, int64_t y, int64_t x) const {
    return format == 0 ? (size_t(o) * out_h + y) * out_w + x : (size_t(y) * out_w + x) * s.out_c + o;
  }

  // The order matters: the index helpers read format and the output sizes, so these are set first,
  // and the unreachable inputs are replaced before the reference is summed from the same data.
  StdCase(const StdShape& sh_, int fmt, uint32_t seed) : s(sh_), format(fmt) {
    ph = s.in_h + s.pt + s.pb;
    pw = s.in_w + s.pl + s.pr;
    fit_w = (pw - s.k_w) / s.sw + 1;
    fit_h = (ph - s.k_h) / s.sh + 1;
    // Keeps at least one output column when a negative dw would take away all that fit.
    out_w = std::max<int64_t>(1, fit_w + s.dw);
    out_h = std::max<int64_t>(1, fit_h + s.dh);
    ow = std::min(fit_w, out_w);
    oh = std::min(fit_h, out_h);
    in = tst::RandomFloats(size_t(s.in_c) * s.in_h * s.in_w, seed);
    // The three arrays use seed, seed + 1 and seed + 2, so a caller stepping its seed by less than
    // 3 would reuse streams between cases.
    kernel = tst::RandomFloats(size_t(s.out_c) * s.in_c * s.k_h * s.k_w, seed + 1);
    bias = tst::RandomFloats(s.out_c, seed + 2, -2.f, 2.f);
    // Inputs no computed window reaches are infinite: they must not enter any sum.
    std::vector<bool> row_hit(s.in_h, false), col_hit(s.in_w, false);
    // Marks the input rows that computed windows touch. The loop runs to oh, not fit_h, so rows
    // needed only by windows the caller cut off stay unmarked.
    for (int64_t y = 0; y < oh; ++y)
      for (int r = 0; r < s.k_h; ++r) {
        const int64_t yy = y * s.sh + r - s.pt;
        if (yy >= 0 && yy < s.in_h) row_hit[yy] = true;
      }
    // In the row with in_w 20, k_w 9, sw 10 and pl 3, two windows cover input columns -3 to 5 and
    // 7 to 15. Columns 6 and 16 to 19 are therefore unmarked and become infinite.
    for (int64_t x = 0; x < ow; ++x)
      for (int k = 0; k < s.k_w; ++k) {
        const int64_t xx = x * s.sw + k - s.pl;
        if (xx >= 0 && xx < s.in_w) col_hit[xx] = true;
      }
    for (int c = 0; c < s.in_c; ++c)
      for (int y = 0; y < s.in_h; ++y)
        for (int x = 0; x < s.in_w; ++x)
          if (!row_hit[y] || !col_hit[x]) in[InIdx(c, y, x)] = kInf;
    // Elements outside the computed block keep these zeros in both arrays, which is what the test
    // expects of the output there.
    ref.assign(size_t(s.out_c) * out_h * out_w, 0.0);
    tol.assign(ref.size(), 0.0);
    // The number of products in one sum, with pad positions counted too, so the tolerance is
    // slightly generous at the borders.
    const int n = s.in_c * s.k_h * s.k_w;
    for (int o = 0; o < s.out_c; ++o)
      for (int64_t y = 0; y < oh; ++y)
        for (int64_t x = 0; x < ow; ++x) {
          // mag adds up absolute values, because rounding error scales with the size of the terms
          // and not with a sum that may cancel to nearly nothing.
          double sum = bias[o], mag = std::fabs(bias[o]);
          for (int c = 0; c < s.in_c; ++c)
            for (int r = 0; r < s.k_h; ++r)
              for (int k = 0; k < s.k_w; ++k) {
                const int64_t yy = y * s.sh + r - s.pt, xx = x * s.sw + k - s.pl;
                // A pad position contributes zero, so skipping it equals adding it.
                if (yy < 0 || yy >= s.in_h || xx < 0 || xx >= s.in_w) continue;
                const double p = double(kernel[KIdx(o, c, r, k)]) * in[InIdx(c, int(yy), int(xx))];
                sum += p;
                mag += std::fabs(p);
              }
          ref[OutIdx(o, y, x)] = sum;
          // A product is rounded once and then takes part in at most n additions, hence n + 1. A 3
          // x 3 kernel over 3 channels has n = 27 and allows 28 * 2^-23, about 3.3e-6, of mag.
          // Being independent of the summation order, the bound suits any vector width. A
          // tolerance of 0 is how the test recognises elements outside the block.
          tol[OutIdx(o, y, x)] = (n + 1) * kUlp * mag;
        }
  }

  int32_t Query(int level, int32_t precision) const {
    return NN_AT(L(), level, xa_nn_conv2d_std_getsize)(s.in_w, s.in_h, s.in_c, s.k_w, s.k_h, s.out_c,
                                                       s.sh, s.sw, s.pt, s.pb, s.pl, s.pr, precision);
  }

  // One call with a NaN-filled scratch of exactly the queried size. off 0:
  // input, kernel and bias end at guard pages; otherwise every buffer sits at
  // an offset of its own from off on, so runs at other alignments can be compared.
  std::vector<float> Run(int level, size_t off) const {
    // With off = 8 the buffers sit at 8, 12 and 16, and the output at 20. The kernel and bias need
    // the conditional because 0 itself selects the guard-page placement.
    tst::PlacedCopy<float> gin(in, off), gk(kernel, off ? off + 4 : 0), gb(bias, off ? off + 8 : 0);
    const int32_t bytes = Query(level, -1);
    // The non-fatal EXPECT form is required here: the fatal ASSERT macros return without a value
    // and do not compile in a function that returns a vector.
    EXPECT_GE(bytes, 0);
    tst::Buffer<float> scratch(size_t(bytes) / 4, off ? off : 4);
    // A kernel that reads scratch it has not filled yet carries NaN into its result, where the
    // finite check finds it.
    for (size_t i = 0; i < scratch.size(); ++i) scratch[i] = kNaN;
    tst::Buffer<float> out(ref.size(), off + 12);
    // An element the call never writes stays NaN, so the zeros outside the block must really be
    // stored.
    for (size_t i = 0; i < out.size(); ++i) out[i] = kNaN;
    // When the query answers 0 the call gets a null scratch, so the test also proves that 0 means
    // none is needed.
    const int32_t st = NN_AT(L(), level, xa_nn_conv2d_std_f32)(
        out.data(), gin.data(), gk.data(), gb.data(), s.in_w, s.in_h, s.in_c, s.k_w, s.k_h, s.out_c,
        s.sh, s.sw, s.pt, s.pb, s.pl, s.pr, int32_t(out_w), int32_t(out_h), format,
        bytes > 0 ? scratch.data() : nullptr);
    EXPECT_EQ(st, kNNOk);
    EXPECT_TRUE(out.GuardsIntact() && scratch.GuardsIntact() && gin.GuardsIntact() && gk.GuardsIntact() &&
                gb.GuardsIntact());
    return std::vector<float>(out.data(), out.data() + out.size());
  }
};

TEST(ConvStd, EveryLevelMatchesTheReferenceOnEveryShapeAndLayout) {
  uint32_t seed = 1;
  for (const StdShape& sh : kStdShapes)
    for (int format = 0; format < 2; ++format) {
      // The case is built once per shape and format, outside the level loop, so the levels share
      // identical data and one reference. Stepping by 7 keeps the three seeds of neighbouring
      // cases apart.
      const StdCase k(sh, format, seed += 7);
      for (int lv = 0; lv < tst::RunnableLevels(); ++lv) {
        SCOPED_TRACE(testing::Message() << "level " << lv << " format " << format << " in " << sh.in_w
                                        << "x" << sh.in_h << "x" << sh.in_c << " k " << sh.k_w << "x"
                                        << sh.k_h << " out " << k.out_w << "x" << k.out_h);
        const std::vector<float> out = k.Run(lv, 0);
        for (size_t i = 0; i < out.size(); ++i) {
          ASSERT_TRUE(std::isfinite(out[i])) << "at " << i;
          ASSERT_NEAR(out[i], k.ref[i], k.tol[i]) << "at " << i;
          if (k.tol[i] == 0) {
            ASSERT_EQ(out[i], 0.f) << "outside the block at " << i;
          }
        }
        // Without DotProd_f32 (alignment-dependent) other offsets give the same bits.
        if (lv > 0) {
          const std::vector<float> moved = k.Run(lv, 8);
          EXPECT_TRUE(SameBits(out.data(), moved.data(), out.size()));
        }
      }
    }
}

TEST(ConvStd, SizeQueriesPerLevel) {
  // Strides are fixed at 1 and the pads come in the order top, bottom, left, right.
  auto q = [](int lv, int in_w, int in_h, int in_c, int k_w, int k_h, int out_c, int pt, int pb,
              int pl, int pr, int prec) {
    return NN_AT(L(), lv, xa_nn_conv2d_std_getsize)(in_w, in_h, in_c, k_w, k_h, out_c, 1, 1, pt, pb,
                                                    pl, pr, prec);
  };
  for (int lv = 0; lv < tst::RunnableLevels(); ++lv) {
    SCOPED_TRACE(testing::Message() << "level " << lv);
    // Channel counts are rounded up to this multiple: 3 channels become 3 at level 0, 4 at level 1
    // and 8 above.
    const int lanes = lv == 0 ? 1 : lv == 1 ? 4 : 8;
    auto widen = [lanes](int c) { return (c + lanes - 1) / lanes * lanes; };
    // in_c 8 is a lane multiple everywhere: the bordered image only.
    EXPECT_EQ(q(lv, 10, 6, 8, 3, 3, 5, 0, 0, 0, 0, -1), 0);
    EXPECT_EQ(q(lv, 10, 6, 8, 3, 3, 5, 0, 2, 0, 0, -1), 10 * 8 * 8 * 4);  // only pad_b
    // Padded width 10 + 2 + 2, padded height 6 + 1 + 1, 8 channels, 4 bytes per element. The next
    // lines change only the precision: a positive one is a bit count, -1 means 4 bytes and -2
    // gives 0.
    EXPECT_EQ(q(lv, 10, 6, 8, 3, 3, 5, 1, 1, 2, 2, -1), 14 * 8 * 8 * 4);
    EXPECT_EQ(q(lv, 10, 6, 8, 3, 3, 5, 1, 1, 2, 2, 64), 14 * 8 * 8 * 8);
    EXPECT_EQ(q(lv, 10, 6, 8, 3, 3, 5, 1, 1, 2, 2, 16), 14 * 8 * 8 * 2);
    EXPECT_EQ(q(lv, 10, 6, 8, 3, 3, 5, 1, 1, 2, 2, 32), 14 * 8 * 8 * 4);
    EXPECT_EQ(q(lv, 10, 6, 8, 3, 3, 5, 1, 1, 2, 2, -2), 0);
    // in_c 3 without pads: 0 at level 0, the widened image and kernel above.
    const int cw = widen(3);
    // At level 1 this is (10 * 6 * 4 + 4 * 30) * 4 = 1440 bytes, where 30 is k_w * k_h * out_c.
    EXPECT_EQ(q(lv, 10, 6, 3, 3, 2, 5, 0, 0, 0, 0, -1),
              lv == 0 ? 0 : (10 * 6 * cw + cw * 3 * 2 * 5) * 4);
    // One pad row requires the bordered image even at level 0, while the kernel copy is still
    // added only where channels are widened.
    EXPECT_EQ(q(lv, 10, 6, 3, 3, 2, 5, 0, 1, 0, 0, 64),
              (10 * 7 * cw + (lv == 0 ? 0 : cw * 3 * 2 * 5)) * 8);
    // Counts beyond a signed 32-bit value.
    EXPECT_EQ(q(lv, 40000, 40000, 4, 3, 3, 1, 1, 1, 1, 1, -1), kNNBadDim);
    // Level 0 needs no elements here, so even a huge element size gives 0 bytes; the other levels
    // multiply a real count and overflow.
    EXPECT_EQ(q(lv, 100, 100, 3, 3, 3, 1, 0, 0, 0, 0, INT_MAX) , lv == 0 ? 0 : kNNBadDim);
    // A negative count that fits is the formula's: precision -8 counts -1 byte,
    // a negative in_c is rounded up toward plus infinity; below INT32_MIN: -6.
    EXPECT_EQ(q(lv, 10, 6, 8, 3, 3, 5, 1, 1, 2, 2, -8), -(14 * 8 * 8));
    // Spelled out because widen does not round negative counts this way: at level 1 it would
    // compute (-5 + 3) / 4 * 4 = 0, as integer division truncates, where -4 is expected.
    const int cwn = lv == 0 ? -5 : lv == 1 ? -4 : 0;
    EXPECT_EQ(q(lv, 10, 6, -5, 3, 2, 5, 0, 1, 0, 0, -1), (10 * 7 * cwn + (lv == 0 ? 0 : cwn * 3 * 2 * 5)) * 4);
    EXPECT_EQ(q(lv, 40000, 40000, 4, 3, 3, 1, 1, 1, 1, 1, -8), kNNBadDim);
    // 1-D: pad 0 is -6 at level 0, 0 above.
    auto q1 = NN_AT(L(), lv, xa_nn_conv1d_std_getsize);
    EXPECT_EQ(q1(10, 3, 2, 0, -1), lv == 0 ? kNNBadDim : 0);
    // The single pad is added to the width once: (10 + 2) * 3 * 2 elements. Unlike the 2-D query,
    // channels are not widened, so the levels agree.
    EXPECT_EQ(q1(10, 3, 2, 2, -1), 12 * 3 * 2 * 4);
    EXPECT_EQ(q1(10, 3, 2, 2, 64), 12 * 3 * 2 * 8);
    EXPECT_EQ(q1(10, 3, 2, 2, -2), 0);
    EXPECT_EQ(q1(1 << 20, 1 << 10, 4, 1, -1), kNNBadDim);
    EXPECT_EQ(q1(10, 3, 2, 2, -8), -(12 * 3 * 2));
    EXPECT_EQ(q1(10, -3, 2, 2, -1), 12 * -3 * 2 * 4);
    EXPECT_EQ(q1(1 << 20, 1 << 10, 4, 1, -8), kNNBadDim);  // -(2^32 + 2^12)
  }
}

TEST(ConvStd, RefusedCallsReturnTheirStatusAndWriteNothing) {
  // A 6 x 5 input with 3 channels, 3 x 3 kernel, 2 outputs.
  std::vector<float> in(6 * 5 * 3, 1.f), kernel(2 * 3 * 9, 1.f), bias(2, 0.f);
  struct Call {
    const char* what;
    int k_h, sh, sw, pad_t, out_w, format;
    bool scratch, null_out, null_in, null_k, null_b;
    // Statuses are per level because a missing scratch matters only where channels must be
    // widened.
    int32_t expect[4];  // per level
  };
  // The two rows without pads or scratch show that the layout decides: 3 channels are accepted
  // everywhere in format 0, but channels last is refused above level 0. In these rows -6 stands
  // for a bad size or missing scratch, -8 for a null buffer and -12 for an unknown layout.
  const Call calls[] = {
      {"stride_h above k_h", 3, 4, 1, 0, 4, 0, true, false, false, false, false, {-6, -6, -6, -6}},
      {"stride_w above k_w", 3, 1, 5, 0, 4, 0, false, false, false, false, false, {0, 0, 0, 0}},
      {"pad without scratch", 3, 1, 1, 1, 4, 0, false, false, false, false, false, {-6, -6, -6, -6}},
      {"channels last, 3 channels", 3, 1, 1, 0, 4, 1, false, false, false, false, false, {0, -6, -6, -6}},
      {"unknown layout", 3, 1, 1, 0, 4, 7, false, false, false, false, false, {-12, -12, -12, -12}},
      {"layout 2", 3, 1, 1, 0, 4, 2, true, false, false, false, false, {-12, -12, -12, -12}},
      {"k_h above in_h", 6, 1, 1, 0, 4, 0, true, false, false, false, false, {-6, -6, -6, -6}},
      {"out_w 0", 3, 1, 1, 0, 0, 0, true, false, false, false, false, {-6, -6, -6, -6}},
      {"negative pad", 3, 1, 1, -1, 4, 0, true, false, false, false, false, {-6, -6, -6, -6}},
      {"null out", 3, 1, 1, 0, 4, 0, true, true, false, false, false, {-8, -8, -8, -8}},
      {"null in", 3, 1, 1, 0, 4, 0, true, false, true, false, false, {-8, -8, -8, -8}},
      {"null kernel", 3, 1, 1, 0, 4, 0, true, false, false, true, false, {-8, -8, -8, -8}},
      {"null bias", 3, 1, 1, 0, 4, 0, true, false, false, false, true, {-8, -8, -8, -8}},
  };
  for (int lv = 0; lv < tst::RunnableLevels(); ++lv)
    for (const Call& c : calls) {
      SCOPED_TRACE(testing::Message() << "level " << lv << ": " << c.what);
      tst::Buffer<float> out(2 * 3 * 4), scratch(4096);
      for (size_t i = 0; i < out.size(); ++i) out[i] = -7.f;
      for (size_t i = 0; i < scratch.size(); ++i) scratch[i] = -9.f;
      const int32_t st = NN_AT(L(), lv, xa_nn_conv2d_std_f32)(
          c.null_out ? nullptr : out.data(), c.null_in ? nullptr : in.data(),
          c.null_k ? nullptr : kernel.data(), c.null_b ? nullptr : bias.data(), 6, 5, 3, 3, c.k_h, 2,
          c.sh, c.sw, c.pad_t, 0, 0, 0, c.out_w, 3, c.format, c.scratch ? scratch.data() : nullptr);
      EXPECT_EQ(st, c.expect[lv]);
      // Accepted rows do write their output, so the untouched check applies to refusals only.
      if (st != kNNOk) {
        for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], -7.f);
        for (size_t i = 0; i < scratch.size(); ++i) ASSERT_EQ(scratch[i], -9.f);
      }
    }
  // Scratch beyond INT32_MAX bytes is refused before the layout check; nothing is touched.
  float dummy[4] = {};
  for (int lv = 0; lv < tst::RunnableLevels(); ++lv)
    for (int format : {0, 7})
      EXPECT_EQ(NN_AT(L(), lv, xa_nn_conv2d_std_f32)(dummy, dummy, dummy, dummy, 30000, 30000, 1, 3, 3,
                                                     1, 1, 1, 1, 1, 1, 1, 4, 4, format, dummy),
                kNNBadDim);
}

// ---- 1-D convolution ----------------------------------------------------------

struct Shape1d {
  // The kernel spans the full in_h, so it slides along the width only and the output is out_c rows
  // of out_w. dw is never positive in the table because, unlike 2-D, a width beyond what fits is
  // refused.
  int in_w, in_h, in_c, k_w, out_c, stride, pad, dw;  // out_w = what fits + dw
};
const Shape1d k1dShapes[] = {
    {5, 1, 1, 1, 1, 1, 0, 0},   {9, 3, 3, 3, 5, 1, 1, 0},  {12, 2, 4, 4, 4, 2, 2, -1},
    {17, 1, 5, 5, 9, 1, 0, 0},  {20, 4, 8, 8, 8, 3, 5, 0}, {9, 2, 9, 9, 3, 1, 0, 0},
    {30, 2, 1, 9, 2, 10, 3, 0}, {7, 5, 3, 4, 7, 6, 0, 0},  {40, 1, 2, 17, 3, 1, 7, -5},
};

TEST(Conv1d, EveryLevelMatchesTheReferenceAndLevelsZeroAndOneAgreeBitForBit) {
  uint32_t seed = 500;
  for (const Shape1d& s : k1dShapes) {
    const int64_t rw = s.in_w + s.pad;
    const int out_w = int((rw - s.k_w) / s.stride + 1 + s.dw);
    auto in = tst::RandomFloats(size_t(s.in_c) * s.in_h * s.in_w, seed += 3);
    // Columns no window reaches (gaps of strides above k_w, the end of a row
    // past the last window) are infinite: they must not enter any sum.
    std::vector<bool> hit(s.in_w, false);
    // With in_w 30, k_w 9 and stride 10, the windows cover columns 0-8, 10-18 and 20-28, so 9, 19
    // and 29 become infinite.
    for (int x = 0; x < out_w; ++x)
      for (int k = 0; k < s.k_w && x * s.stride + k < s.in_w; ++k) hit[x * s.stride + k] = true;
    // The column is the fastest index of the input, so i % in_w recovers it for any channel and
    // row.
    for (size_t i = 0; i < in.size(); ++i)
      if (!hit[i % s.in_w]) in[i] = kInf;
    const auto kernel = tst::RandomFloats(size_t(s.out_c) * s.in_c * s.in_h * s.k_w, seed + 1);
    // There is one bias per output position, out_c * out_w in total, not one per channel as in
    // 2-D.
    const auto bias = tst::RandomFloats(size_t(s.out_c) * out_w, seed + 2);
    std::vector<double> ref(size_t(s.out_c) * out_w), tol(ref.size());
    for (int o = 0; o < s.out_c; ++o)
      for (int x = 0; x < out_w; ++x) {
        double sum = bias[size_t(o) * out_w + x], mag = std::fabs(sum);
        for (int c = 0; c < s.in_c; ++c)
          for (int r = 0; r < s.in_h; ++r)
            for (int k = 0; k < s.k_w; ++k) {
              const int xx = x * s.stride + k;
              if (xx >= s.in_w) continue;  // pad zeros after the row
              const double p = double(in[(size_t(c) * s.in_h + r) * s.in_w + xx]) *
                               kernel[((size_t(o) * s.in_c + c) * s.in_h + r) * s.k_w + k];
              sum += p;
              mag += std::fabs(p);
            }
        ref[size_t(o) * out_w + x] = sum;
        tol[size_t(o) * out_w + x] = (s.in_c * s.in_h * s.k_w + 1) * kUlp * mag;
      }
    std::vector<std::vector<float>> per_level;
    for (int lv = 0; lv < tst::RunnableLevels(); ++lv) {
      SCOPED_TRACE(testing::Message() << "level " << lv << " in_w " << s.in_w << " k_w " << s.k_w
                                      << " pad " << s.pad);
      // The same input and the same reference serve both formats, since the format must not change
      // a single bit of the 1-D result.
      for (int format = 0; format < 2; ++format)
        for (size_t off : {size_t(0), size_t(12)}) {  // guard pages, then offsets of their own
          tst::PlacedCopy<float> gin(in, off), gk(kernel, off ? off - 8 : 0), gb(bias, off ? off - 4 : 0);
          const int32_t bytes = NN_AT(L(), lv, xa_nn_conv1d_std_getsize)(s.in_w, s.in_h, s.in_c, s.pad, -1);
          // The query returns a negative status for pad 0 at level 0, which must not be turned
          // into a size; the buffer is then empty and the call receives null.
          tst::Buffer<float> scratch(bytes > 0 ? size_t(bytes) / 4 : 0, off);
          for (size_t i = 0; i < scratch.size(); ++i) scratch[i] = kNaN;
          tst::Buffer<float> out(ref.size(), 4 + off);
          ASSERT_EQ(NN_AT(L(), lv, xa_nn_conv1d_std_f32)(out.data(), gin.data(), gk.data(), gb.data(),
                                                         s.in_w, s.in_h, s.in_c, s.k_w, s.out_c, s.stride,
                                                         s.pad, out_w, format,
                                                         s.pad > 0 ? scratch.data() : nullptr),
                    kNNOk);
          EXPECT_TRUE(out.GuardsIntact() && scratch.GuardsIntact() && gin.GuardsIntact() &&
                      gk.GuardsIntact() && gb.GuardsIntact());
          for (size_t i = 0; i < ref.size(); ++i) ASSERT_NEAR(out[i], ref[i], tol[i]) << "at " << i;
          std::vector<float> got(out.data(), out.data() + out.size());
          if (format == 0 && off == 0) {
            // The first pass of each level, format 0 at the guard pages, stores the baseline that
            // later passes look up by level. Reordering the loops would index an entry that does
            // not exist yet.
            per_level.push_back(got);
          } else if (format == 1 && off == 0) {
            EXPECT_TRUE(SameBits(got.data(), per_level[lv].data(), got.size())) << "format 1";
          } else if (lv >= 2) {
            // Reached for moved buffers in both formats. Levels 0 and 1 are held only to the
            // tolerance after a move.
            EXPECT_TRUE(SameBits(got.data(), per_level[lv].data(), got.size())) << "moved buffers";
          }
        }
    }
    EXPECT_TRUE(SameBits(per_level[0].data(), per_level[1].data(), ref.size()));
  }
}

TEST(Conv1d, RefusedCallsReturnTheirStatusAndWriteNothing) {
  // in 10 x 2 x 3, k_w 4, 2 outputs, stride 2: with pad 2, (12 - 4) / 2 + 1 = 5 positions.
  std::vector<float> in(60, 1.f), kernel(2 * 3 * 2 * 4, 1.f), bias(2 * 6, 0.f);
  struct Call {
    const char* what;
    int k_w, stride, pad, out_w, format;
    bool scratch, null_out, null_k;
    int32_t expect;
  };
  // Order of checks matters: a width that is too large wins over a bad layout, and a negative pad
  // wins over the missing scratch. A missing scratch is -8 here, where the 2-D call reports -6.
  const Call calls[] = {
      {"fits", 4, 2, 2, 5, 0, true, false, false, 0},
      {"pad 0 needs no scratch", 4, 2, 0, 4, 1, false, false, false, 0},
      {"pad without scratch", 4, 2, 2, 5, 0, false, false, false, -8},
      {"negative pad without scratch", 4, 2, -1, 4, 0, false, false, false, -6},
      {"out_w one too large", 4, 2, 2, 6, 0, true, false, false, -6},
      {"out_w one too large, bad layout", 4, 2, 2, 6, 2, true, false, false, -6},
      {"layout 2", 4, 2, 2, 5, 2, true, false, false, -12},
      {"layout -1", 4, 2, 2, 5, -1, true, false, false, -12},
      {"k_w above in_w", 11, 1, 0, 1, 0, true, false, false, -6},
      {"stride 0", 4, 0, 0, 1, 0, true, false, false, -6},
      {"null out", 4, 2, 2, 5, 0, true, true, false, -8},
      {"null kernel", 4, 2, 2, 5, 0, true, false, true, -8},
  };
  for (int lv = 0; lv < tst::RunnableLevels(); ++lv)
    for (const Call& c : calls) {
      SCOPED_TRACE(testing::Message() << "level " << lv << ": " << c.what);
      // Room for 2 outputs of 6 positions, the largest out_w in the table, and for the padded
      // image of (10 + 2) * 2 * 3 elements.
      tst::Buffer<float> out(12), scratch(12 * 2 * 3);
      for (size_t i = 0; i < out.size(); ++i) out[i] = -7.f;
      for (size_t i = 0; i < scratch.size(); ++i) scratch[i] = -9.f;
      const int32_t st = NN_AT(L(), lv, xa_nn_conv1d_std_f32)(
          c.null_out ? nullptr : out.data(), in.data(), c.null_k ? nullptr : kernel.data(), bias.data(),
          10, 2, 3, c.k_w, 2, c.stride, c.pad, c.out_w, c.format, c.scratch ? scratch.data() : nullptr);
      EXPECT_EQ(st, c.expect);
      if (st != kNNOk) {
        for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], -7.f);
        for (size_t i = 0; i < scratch.size(); ++i) ASSERT_EQ(scratch[i], -9.f);
      }
      EXPECT_TRUE(out.GuardsIntact() && scratch.GuardsIntact());
    }
}

}  // namespace
