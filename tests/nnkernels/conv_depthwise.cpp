/*
 * Checks the single-precision depthwise, grouped and pointwise 2-D convolution kernels at the
 * levels below tst::RunnableLevels(). A Problem holds random input and weights in one logical
 * order and sums its windows in double; the tests permute those arrays into the layout a kernel
 * reads and map the sums to the layout it writes. CheckLevels takes the kernel of a level as a
 * Call, lets RunAt execute it on guarded copies at two sets of offsets, holds the first result to
 * a rounding bound and demands the same bits from the second. Further tests compare kernel
 * families, put infinities beside a window, and cover refused arguments and the scratch size
 * query. The expected status is 0 for success, -8 for a missing pointer, -6 for bad dimensions and
 * -12 for a bad layout code.
 */
#include "nnkernels/nn_conv_depthwise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "guard_page.h"
#include "nn_levels.h"
#include "test_util.h"

namespace {

// The table is built on the first call and then shared by all tests, so a test may use it without
// any set-up order. NN_AT picks a kernel out of it by level.
const tst::NNLevels& L() {
  static tst::NNLevels levels;
  return levels;
}

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();
// 2^-23, the distance from 1.0f to the next float. Tolerances are multiples of it, scaled by the
// magnitude of the terms summed.
const double kUlp = 1.0 / (1 << 23);

// Offsets (bytes past a 64-byte boundary) of the two runs; an input, kernel
// or bias offset of 0 puts that array right before an inaccessible page. The
// second run puts every array at an offset of its own, so that results can be
// compared.
struct Offsets {
  size_t in, k, b, out, scr;
};
// All offsets are multiples of 4, so floats stay aligned to their own size. None of those in kOffB
// is a multiple of 16, so a kernel that assumed 16-byte alignment would be exposed there.
const Offsets kOffA = {0, 0, 0, 4, 12}, kOffB = {8, 12, 4, 12, 4};

using Call = std::function<int32_t(float* out, const float* in, const float* k, const float* b,
                                   float* scratch)>;

// Runs `call` on copies: guard bytes are NaN, the output starts NaN, the
// scratch (scr_n floats, null when 0) NaN. Checks the guards.
std::vector<float> RunAt(const Offsets& off, const std::vector<float>& in,
                         const std::vector<float>& k, const std::vector<float>& b, size_t out_n,
                         size_t scr_n, const Call& call, int32_t* status) {
  // The copies last only for this call, so each run starts from the caller's unchanged data at
  // fresh addresses.
  tst::PlacedCopy<float> pi(in, off.in), pk(k, off.k), pb(b, off.b);
  // A float made of four 0xFF bytes is a NaN, so a stray read from the guard bytes turns the sum
  // it enters into NaN instead of passing as a small error.
  tst::Buffer<float> bo(out_n, off.out, 0xFF), bs(scr_n, off.scr, 0xFF);
  // An output element the kernel forgets to write stays NaN and then fails the comparison with the
  // reference.
  std::fill(bo.data(), bo.data() + out_n, kNaN);
  // Scratch read before it was written would carry NaN into the result. With scr_n 0 nothing is
  // filled and the call gets a null pointer, so a test that claims no scratch is needed proves it.
  std::fill(bs.data(), bs.data() + scr_n, kNaN);
  *status = call(bo.data(), pi.data(), pk.data(), pb.data(), scr_n ? bs.data() : nullptr);
  // Catches writes just outside an array, which the values of the result alone would not show.
  EXPECT_TRUE(pi.GuardsIntact() && pk.GuardsIntact() && pb.GuardsIntact() && bo.GuardsIntact() &&
              bs.GuardsIntact());
  // The result is copied out because the buffers end with this function.
  return std::vector<float>(bo.data(), bo.data() + out_n);
}

// Each level against the reference in the first run, and against itself bit
// for bit in the second (nothing here calls DotProd_f32).
void CheckLevels(const char* what, const std::vector<float>& in, const std::vector<float>& k,
                 const std::vector<float>& b, size_t scr_n, const std::vector<double>& ref,
                 const std::vector<double>& tol, const std::function<Call(int)>& at) {
  // An ASSERT that fails below leaves only CheckLevels: the higher levels are skipped for this
  // shape, but the calling test goes on with its next shape.
  for (int lv = 0; lv < tst::RunnableLevels(); ++lv) {
    SCOPED_TRACE(testing::Message() << what << " level " << lv);
    int32_t st = 1;
    const auto a = RunAt(kOffA, in, k, b, ref.size(), scr_n, at(lv), &st);
    ASSERT_EQ(st, 0);
    // A NaN or infinite result fails here as well, since its difference from a finite reference is
    // never within the tolerance. That is what gives the NaN fills and the infinite inputs their
    // effect.
    for (size_t i = 0; i < ref.size(); ++i) ASSERT_NEAR(a[i], ref[i], tol[i]) << "output " << i;
    const auto c = RunAt(kOffB, in, k, b, ref.size(), scr_n, at(lv), &st);
    ASSERT_EQ(st, 0);
    // Comparing bytes is stricter than comparing values: +0 and -0 differ. A kernel whose order of
    // additions depended on the alignment of its arrays would fail here even when both results are
    // within tolerance.
    EXPECT_EQ(0, std::memcmp(a.data(), c.data(), a.size() * 4));
  }
}

// ---- logical problem and double reference -----------------------------------

// Input X[c][y][x], weights W[m][c][r][j] (r down the k_h rows, j across the
// k_w columns), pads around the input.
struct Problem {
  // Strides and pads are stored height first (sh before sw, pt and pb before pl and pr), while the
  // sizes are stored width first. The constructor takes its arguments in this same order.
  int in_w, in_h, in_c, k_w, k_h, mult, sh, sw, pt, pb, pl, pr;
  int64_t ow, oh;
  std::vector<float> x, w;
  // Products of every (m, c, y, x) without bias, and their magnitudes.
  std::vector<double> prod, mag;

  // The size_t cast on the first factor makes the whole index computation 64-bit on 64-bit
  // targets; W and P do the same.
  float X(int c, int y, int xx) const { return x[(size_t(c) * in_h + y) * in_w + xx]; }
  float W(int m, int c, int r, int j) const {
    return w[((size_t(m) * in_c + c) * k_h + r) * k_w + j];
  }
  // Position in prod and mag, which are ordered [m][c][y][x] whatever layout the kernel under test
  // writes.
  size_t P(int m, int c, int64_t y, int64_t xx) const {
    return ((size_t(m) * in_c + c) * oh + y) * ow + xx;
  }

  Problem(int iw, int ih, int ic, int kw, int kh, int mu, int sh_, int sw_, int pt_, int pb_,
          int pl_, int pr_, uint32_t seed)
      : in_w(iw), in_h(ih), in_c(ic), k_w(kw), k_h(kh), mult(mu), sh(sh_), sw(sw_), pt(pt_),
        pb(pb_), pl(pl_), pr(pr_) {
    // Number of window positions, with the division rounding down: in_w 7, k_w 3, sw 2 and no pads
    // give (7 - 3) / 2 + 1 = 3. The padded input must be at least as large as the kernel, or the
    // count is meaningless.
    ow = (int64_t(in_w) + pl + pr - k_w) / sw + 1;
    oh = (int64_t(in_h) + pt + pb - k_h) / sh + 1;
    x = tst::RandomFloats(size_t(in_c) * in_h * in_w, seed);
    // A seed of its own keeps the weights from repeating the input values.
    w = tst::RandomFloats(size_t(mult) * in_c * k_h * k_w, seed + 1);
    // Inputs that no window reaches are infinite: they must enter no sum.
    std::vector<bool> row_hit(in_h, false), col_hit(in_w, false);
    // Windows lie on a grid, so an element is reached exactly when both its row and its column
    // are, and two flag lists suffice. With in_h 8, k_h 2 and sh 3 the windows start at 0, 3 and
    // 6, so rows 2 and 5 stay unmarked and become infinite.
    for (int64_t y = 0; y < oh; ++y)
      for (int r = 0; r < k_h; ++r)
        if (y * sh + r - pt >= 0 && y * sh + r - pt < in_h) row_hit[y * sh + r - pt] = true;
    for (int64_t xx = 0; xx < ow; ++xx)
      for (int j = 0; j < k_w; ++j)
        if (xx * sw + j - pl >= 0 && xx * sw + j - pl < in_w) col_hit[xx * sw + j - pl] = true;
    for (int c = 0; c < in_c; ++c)
      for (int y = 0; y < in_h; ++y)
        for (int xx = 0; xx < in_w; ++xx)
          if (!row_hit[y] || !col_hit[xx]) x[(size_t(c) * in_h + y) * in_w + xx] = kInf;
    // The sums are kept without bias because the tests attach it differently: one per output
    // channel, or one per multiplier index m.
    prod.assign(size_t(mult) * in_c * oh * ow, 0.0);
    mag.assign(prod.size(), 0.0);
    for (int m = 0; m < mult; ++m)
      for (int c = 0; c < in_c; ++c)
        for (int64_t y = 0; y < oh; ++y)
          for (int64_t xx = 0; xx < ow; ++xx)
            for (int r = 0; r < k_h; ++r)
              for (int j = 0; j < k_w; ++j) {
                // Window position to input position; subtracting the leading pad makes pad cells
                // negative or at least in_h or in_w.
                const int64_t yy = y * sh + r - pt, xi = xx * sw + j - pl;
                // Pads count as zeros, so they are left out of the sum. A window that lies wholly
                // in the pads yields 0, and its output is the bias alone.
                if (yy < 0 || yy >= in_h || xi < 0 || xi >= in_w) continue;
                // The product of two floats is exact in double (24 + 24 bits fit in 53), so the
                // reference rounds only in its additions.
                const double p = double(W(m, c, r, j)) * X(c, int(yy), int(xi));
                prod[P(m, c, y, xx)] += p;
                // The magnitudes scale the tolerance. Where large terms cancel, the sum is small
                // but the float rounding error is not, so a bound relative to the sum would be too
                // tight.
                mag[P(m, c, y, xx)] += std::fabs(p);
              }
  }

  // Channels-last input and [m][k_h][k_w][c] weights.
  std::vector<float> InHwc() const {
    std::vector<float> v(x.size());
    for (int c = 0; c < in_c; ++c)
      for (int y = 0; y < in_h; ++y)
        for (int xx = 0; xx < in_w; ++xx) v[(size_t(y) * in_w + xx) * in_c + c] = X(c, y, xx);
    return v;
  }
  // m stays outermost and c runs fastest, so one kernel row is k_w * in_c consecutive floats that
  // match a row segment of InHwc element by element.
  std::vector<float> KHwc() const {
    std::vector<float> v(w.size());
    for (int m = 0; m < mult; ++m)
      for (int c = 0; c < in_c; ++c)
        for (int r = 0; r < k_h; ++r)
          for (int j = 0; j < k_w; ++j)
            v[((size_t(m) * k_h + r) * k_w + j) * in_c + c] = W(m, c, r, j);
    return v;
  }
};

// Depthwise reference over outputs indexed by `at(m, c, y, x)`, bias of
// output (m, c) from `bias_of`.
template <class At, class BiasOf>
void DepthwiseRef(const Problem& p, At at, BiasOf bias_of, std::vector<double>& ref,
                  std::vector<double>& tol) {
  // `at` must map the (m, c, y, x) one to one onto 0 .. prod.size() - 1; an index used twice would
  // leave another entry at 0 with tolerance 0.
  ref.assign(p.prod.size(), 0.0);
  tol.assign(p.prod.size(), 0.0);
  // Number of terms in one output: the weights of one channel's window plus the bias.
  const int n = p.k_h * p.k_w + 1;
  for (int m = 0; m < p.mult; ++m)
    for (int c = 0; c < p.in_c; ++c)
      for (int64_t y = 0; y < p.oh; ++y)
        for (int64_t x = 0; x < p.ow; ++x) {
          const double b = bias_of(m, c);
          ref[at(m, c, y, x)] = b + p.prod[p.P(m, c, y, x)];
          // Error bound for adding n terms in float in whatever order. A 3 x 2 kernel has n = 7,
          // so the bound is 8 * 2^-23, about 9.5e-7, times the summed magnitudes. The 1e-37 keeps
          // the tolerance above zero when all terms are zero.
          tol[at(m, c, y, x)] = (n + 1) * kUlp * (std::fabs(b) + p.mag[p.P(m, c, y, x)]) + 1e-37;
        }
}

// Widths come before heights here, but the height stride comes before the width stride, as in the
// kernels' argument lists.
struct ValidShape {
  int in_w, in_h, k_w, k_h, sh, sw;
};
const ValidShape kValidShapes[] = {
    {7, 5, 3, 2, 1, 2}, {6, 9, 2, 3, 2, 1}, {5, 4, 5, 1, 1, 1},  // k_w = in_w: read in place
    {11, 3, 4, 3, 3, 2}, {9, 8, 2, 2, 3, 3},                      // strides above the kernel
    {1, 1, 1, 1, 1, 1}, {4, 6, 4, 6, 1, 1},                       // one position
    {13, 7, 5, 4, 2, 4},
};
// Counts below, at and above four; 9 leaves one channel over after blocks of four or of eight, so
// remainder handling runs too.
const int kChannels[] = {1, 3, 4, 9};
const int kMults[] = {1, 3};

TEST(ConvDepthwise, ValidMembersMatchTheReferenceAtEveryLevel) {
  uint32_t seed = 1;
  for (const ValidShape& s : kValidShapes)
    for (int ic : kChannels)
      for (int mu : kMults) {
        SCOPED_TRACE(testing::Message() << s.in_w << "x" << s.in_h << " k " << s.k_w << "x" << s.k_h
                                        << " s " << s.sh << "," << s.sw << " c " << ic << " M " << mu);
        // The Problem uses seed and seed + 1 and the bias seed + 3, so a step of 7 gives each
        // combination numbers of its own.
        const Problem p(s.in_w, s.in_h, ic, s.k_w, s.k_h, mu, s.sh, s.sw, 0, 0, 0, 0, seed += 7);
        const int64_t nc = int64_t(mu) * ic, ow = p.ow, oh = p.oh;
        // One bias per output channel, indexed m * ic + c. The grouped and the padded kernels
        // below take only one per m.
        const auto bias = tst::RandomFloats(nc, seed + 3, -2.f, 2.f);
        auto bias_of = [&](int m, int c) { return double(bias[size_t(m) * ic + c]); };
        // Channels-last output: the mu * ic values of one position are adjacent, and m is the
        // slower index among them.
        auto hwc = [&](int m, int c, int64_t y, int64_t x) { return size_t((y * ow + x) * nc + m * ic + c); };
        auto chw = [&](int m, int c, int64_t y, int64_t x) { return size_t(((m * ic + c) * oh + y) * ow + x); };
        std::vector<double> ref_hwc, tol_hwc, ref_chw, tol_chw;
        // The same sums are written twice, once in each output layout, so all four kernels are
        // held to identical values.
        DepthwiseRef(p, hwc, bias_of, ref_hwc, tol_hwc);
        DepthwiseRef(p, chw, bias_of, ref_chw, tol_chw);
        const auto in_hwc = p.InHwc(), k_hwc = p.KHwc();
        // Floats needed to gather full-height columns k_w wide, e.g. 5 * 3 * 4 = 60 for in_h 5,
        // k_w 3 and 4 channels. A kernel as wide as the input reads it in place and needs no
        // strip.
        const size_t strip = s.k_w == s.in_w ? 0 : size_t(s.in_h) * s.k_w * ic;
        // Turns a function that takes the level as its first argument into the level-to-Call form
        // of CheckLevels. Both inner lambdas capture by copy, because a returned Call outlives the
        // frame of the lambda that made it.
        auto args = [&](auto fn) {
          return [=](int lv) -> Call {
            return [=](float* o, const float* i, const float* k, const float* b, float* scr) {
              return fn(lv, o, i, k, b, scr);
            };
          };
        };
        // 21 takes no scratch, so CheckLevels is given 0 and the pointer is ignored.
        CheckLevels("21", in_hwc, k_hwc, bias, 0, ref_hwc, tol_hwc,
                    args([&](int lv, float* o, const float* i, const float* k, const float* b, float*) {
                      return NN_AT(L(), lv, xa_nn_conv2d_depthwise_valid_f32_hwc)(
                          o, i, k, b, s.in_w, s.in_h, ic, s.k_w, s.k_h, mu, s.sh, s.sw);
                    }));
        // Channels first is the order Problem stores, so x and w are passed without permutation.
        CheckLevels("22", p.x, p.w, bias, 0, ref_chw, tol_chw,
                    args([&](int lv, float* o, const float* i, const float* k, const float* b, float*) {
                      return NN_AT(L(), lv, xa_nn_conv2d_depthwise_valid_f32_chw)(
                          o, i, k, b, s.in_w, s.in_h, ic, s.k_w, s.k_h, mu, s.sh, s.sw);
                    }));
        CheckLevels("23", in_hwc, k_hwc, bias, strip, ref_hwc, tol_hwc,
                    args([&](int lv, float* o, const float* i, const float* k, const float* b, float* scr) {
                      return NN_AT(L(), lv, xa_nn_conv2d_depthwise_valid_gemv_f32_hwc)(
                          o, i, k, b, s.in_w, s.in_h, ic, s.k_w, s.k_h, mu, s.sh, s.sw, scr);
                    }));
        // 24 reads channels-last arrays but writes channels first. It needs room for nc floats
        // beyond the strip, even when the strip is empty.
        CheckLevels("24", in_hwc, k_hwc, bias, strip + nc, ref_chw, tol_chw,
                    args([&](int lv, float* o, const float* i, const float* k, const float* b, float* scr) {
                      return NN_AT(L(), lv, xa_nn_conv2d_depthwise_valid_gemv_f32_chw)(
                          o, i, k, b, s.in_w, s.in_h, ic, s.k_w, s.k_h, mu, s.sh, s.sw, scr);
                    }));
      }
}

// Grouped: output (m, g) = bias[m] + the sum of the depthwise products of the
// group's channels; channels after the last whole group do not contribute.
TEST(ConvGrouped, BothLayoutsMatchTheReferenceAtEveryLevel) {
  // Includes a count that does not divide evenly: 9 channels in groups of 2 make 4 groups and
  // leave channel 8 unused.
  const struct {
    int in_c, group;
  } groups[] = {{1, 1}, {3, 1}, {3, 3}, {4, 1}, {4, 2}, {4, 4}, {9, 1}, {9, 2}, {9, 9}};
  uint32_t seed = 500;
  for (const ValidShape& s : kValidShapes)
    for (const auto& gc : groups)
      for (int mu : kMults) {
        SCOPED_TRACE(testing::Message() << s.in_w << "x" << s.in_h << " k " << s.k_w << "x" << s.k_h
                                        << " c " << gc.in_c << " G " << gc.group << " M " << mu);
        const int ic = gc.in_c, G = gc.group, ng = ic / G;
        const Problem p(s.in_w, s.in_h, ic, s.k_w, s.k_h, mu, s.sh, s.sw, 0, 0, 0, 0, seed += 5);
        const int64_t nc = int64_t(mu) * ng, ow = p.ow, oh = p.oh;
        const auto bias = tst::RandomFloats(mu, seed + 3, -2.f, 2.f);
        std::vector<double> ref_hwc(nc * ow * oh), tol_hwc(ref_hwc.size()), ref_chw(ref_hwc.size()),
            tol_chw(ref_hwc.size());
        // Counts the additions one product passes through, not the products: k_h * k_w within its
        // channel, G when channels are joined, one for the bias. A 3 x 2 kernel with G = 4 gives
        // 11 although 24 products are summed. The bound therefore suits a kernel that sums each
        // channel first.
        const int n = s.k_h * s.k_w + G + 1;
        for (int m = 0; m < mu; ++m)
          for (int g = 0; g < ng; ++g)
            for (int64_t y = 0; y < oh; ++y)
              for (int64_t x = 0; x < ow; ++x) {
                double v = bias[m], a = std::fabs(bias[m]);
                // Group g owns the channels g * G to g * G + G - 1: with G = 2, group 3 takes
                // channels 6 and 7.
                for (int i = 0; i < G; ++i) {
                  v += p.prod[p.P(m, g * G + i, y, x)];
                  a += p.mag[p.P(m, g * G + i, y, x)];
                }
                const size_t hi = size_t((y * ow + x) * nc + m * ng + g), ci = size_t(((m * ng + g) * oh + y) * ow + x);
                ref_hwc[hi] = ref_chw[ci] = v;
                tol_hwc[hi] = tol_chw[ci] = (n + 1) * kUlp * a + 1e-37;
              }
        const auto in_hwc = p.InHwc(), k_hwc = p.KHwc();
        const size_t strip = s.k_w == s.in_w ? 0 : size_t(s.in_h) * s.k_w * ic;
        // Room for one value per (m, channel) is needed after the strip, before the channels of a
        // group are joined.
        const size_t scr = strip + size_t(mu) * ic;
        for (int chw = 0; chw < 2; ++chw) {
          auto at = [&](int lv) -> Call {
            return [=](float* o, const float* i, const float* k, const float* b, float* sc) {
              return chw ? NN_AT(L(), lv, xa_nn_conv2d_group_valid_gemv_f32_chw)(
                               o, i, k, b, s.in_w, s.in_h, ic, s.k_w, s.k_h, mu, G, s.sh, s.sw, sc)
                         : NN_AT(L(), lv, xa_nn_conv2d_group_valid_gemv_f32_hwc)(
                               o, i, k, b, s.in_w, s.in_h, ic, s.k_w, s.k_h, mu, G, s.sh, s.sw, sc);
            };
          };
          // 27 with k_w = in_w and one channel runs without scratch.
          const size_t need = !chw && strip == 0 && ic == 1 ? 0 : scr;
          // Both kernels read the same channels-last input and weights; only the layout of the
          // output differs.
          CheckLevels(chw ? "28" : "27", in_hwc, k_hwc, bias, need, chw ? ref_chw : ref_hwc,
                      chw ? tol_chw : tol_hwc, at);
        }
      }
}

// The grouped kernel at its two ends against the other families' kernels:
// G = 1 is the depthwise gather with bias[m] for every channel, G = in_c the
// valid gather convolution with M filters.
TEST(ConvGrouped, EndsAgreeWithDepthwiseAndValidConvolution) {
  // These sizes give 7 x 2 output positions, hence 7 * 2 * 3 * 5 = 210 outputs at G = 1 and 42 at
  // G = in_c.
  const int in_w = 9, in_h = 7, ic = 5, k_w = 3, k_h = 4, mu = 3, sh = 2, sw = 1;
  const Problem p(in_w, in_h, ic, k_w, k_h, mu, sh, sw, 0, 0, 0, 0, 77);
  const auto in = p.InHwc(), k = p.KHwc();
  const auto bias = tst::RandomFloats(mu, 78, -2.f, 2.f);
  // The depthwise kernel wants a bias for each (m, c), so bias[m] is repeated for its five
  // channels.
  std::vector<float> bias_dw(size_t(mu) * ic);
  for (int m = 0; m < mu; ++m)
    for (int c = 0; c < ic; ++c) bias_dw[size_t(m) * ic + c] = bias[m];
  // Sized for the strip plus one value per (m, channel), 7 * 3 * 5 + 3 * 5 = 120 floats, and
  // reused by all the calls of a level.
  const size_t out_n = size_t(p.ow) * p.oh * mu * ic, scr = size_t(in_h) * k_w * ic + size_t(mu) * ic;
  for (int lv = 0; lv < tst::RunnableLevels(); ++lv) {
    SCOPED_TRACE(testing::Message() << "level " << lv);
    std::vector<float> g1(out_n), dw(out_n), gc(size_t(p.ow) * p.oh * mu), valid(gc.size()), s(scr);
    ASSERT_EQ(0, NN_AT(L(), lv, xa_nn_conv2d_group_valid_gemv_f32_hwc)(
                     g1.data(), in.data(), k.data(), bias.data(), in_w, in_h, ic, k_w, k_h, mu, 1, sh, sw, s.data()));
    ASSERT_EQ(0, NN_AT(L(), lv, xa_nn_conv2d_depthwise_valid_gemv_f32_hwc)(
                     dw.data(), in.data(), k.data(), bias_dw.data(), in_w, in_h, ic, k_w, k_h, mu, sh, sw, s.data()));
    for (size_t i = 0; i < out_n; ++i) EXPECT_NEAR(g1[i], dw[i], 1e-5) << i;
    ASSERT_EQ(0, NN_AT(L(), lv, xa_nn_conv2d_group_valid_gemv_f32_hwc)(
                     gc.data(), in.data(), k.data(), bias.data(), in_w, in_h, ic, k_w, k_h, mu, ic, sh, sw, s.data()));
    // A level may have no such convolution; the entry is then null and only the G = 1 comparison
    // applies there.
    auto valid_fn = NN_AT(L(), lv, xa_nn_conv2d_valid_gemv_f32_hwc2hwc);
    if (!valid_fn) continue;
    ASSERT_EQ(0, valid_fn(valid.data(), in.data(), k.data(), bias.data(), in_w, in_h, ic, k_w, k_h, mu, sh, sw, s.data()));
    for (size_t i = 0; i < gc.size(); ++i) EXPECT_NEAR(gc[i], valid[i], 1e-5) << i;
  }
}

// ---- padded depthwise ---------------------------------------------------------

struct PadShape {
  int in_w, in_h, k_w, k_h, sh, sw, pt, pb, pl, pr;
};
// The kernel refuses a stride_w above k_w with -6, so all rows keep sw at or below k_w. In the
// first row the bottom pad adds an output row whose windows see pads only: oh = (5 + 1 - 1) / 1 +
// 1 = 6, and the sixth row must equal the bias.
const PadShape kPadShapes[] = {
    {7, 5, 3, 1, 1, 2, 0, 1, 2, 0},  {6, 9, 2, 3, 2, 1, 1, 0, 0, 1},
    {5, 8, 4, 4, 3, 2, 2, 1, 0, 3},  {9, 6, 3, 5, 5, 3, 0, 2, 1, 1},
    {4, 11, 2, 9, 4, 1, 3, 3, 1, 0}, {8, 7, 5, 3, 1, 4, 0, 0, 0, 0},  // no pads: in place
    {3, 10, 3, 9, 9, 3, 4, 0, 0, 0},
};

TEST(ConvDepthwisePadded, BothCodesMatchTheReferenceAtEveryLevel) {
  uint32_t seed = 900;
  for (const PadShape& s : kPadShapes)
    for (int ic : kChannels)
      for (int mu : kMults)
        for (int code = 2; code <= 3; ++code) {
          SCOPED_TRACE(testing::Message() << s.in_w << "x" << s.in_h << " k " << s.k_w << "x" << s.k_h
                                          << " c " << ic << " M " << mu << " code " << code);
          const Problem p(s.in_w, s.in_h, ic, s.k_w, s.k_h, mu, s.sh, s.sw, s.pt, s.pb, s.pl, s.pr,
                          seed += 3);
          const int64_t ow = p.ow, oh = p.oh;
          const auto bias = tst::RandomFloats(mu, seed + 3, -2.f, 2.f);
          // Width outermost: code 2 [c][w][h], code 3 [w][h][c].
          std::vector<float> in(p.x.size()), k(p.w.size());
          // Both codes keep height faster than width. Code 2 stores whole channels one after the
          // other, code 3 interleaves the channels at each position.
          for (int c = 0; c < ic; ++c)
            for (int y = 0; y < s.in_h; ++y)
              for (int x = 0; x < s.in_w; ++x)
                in[code == 2 ? (size_t(c) * s.in_w + x) * s.in_h + y : (size_t(x) * s.in_h + y) * ic + c] = p.X(c, y, x);
          // The weights follow the layout of the input, with m outermost in both codes.
          for (int m = 0; m < mu; ++m)
            for (int c = 0; c < ic; ++c)
              for (int r = 0; r < s.k_h; ++r)
                for (int j = 0; j < s.k_w; ++j)
                  k[code == 2 ? ((size_t(m) * ic + c) * s.k_w + j) * s.k_h + r
                              : ((size_t(m) * s.k_w + j) * s.k_h + r) * ic + c] = p.W(m, c, r, j);
          std::vector<double> ref, tol;
          DepthwiseRef(
              p,
              [&](int m, int c, int64_t y, int64_t x) {
                // Code 2 writes [m][c][w][h], code 3 [w][h][m][c]; in both, m is slower than c.
                return code == 2 ? size_t(((m * ic + c) * ow + x) * oh + y) : size_t(((x * oh + y) * mu + m) * ic + c);
              },
              [&](int m, int) { return double(bias[m]); }, ref, tol);
          // Precision -1 asks for 4-byte elements. An input of 6 x 9 with 3 channels, one row of
          // top pad and one column of right pad needs (6 + 1) * (9 + 1) * 3 * 4 = 840 bytes.
          const int32_t bytes = NN_AT(L(), 0, xa_nn_conv2d_depthwise_getsize)(
              s.in_w, s.in_h, ic, s.pt, s.pb, s.pl, s.pr, -1);
          ASSERT_EQ(bytes, (s.pt | s.pb | s.pl | s.pr) ? (s.in_w + s.pl + s.pr) * (s.in_h + s.pt + s.pb) * ic * 4 : 0);
          // The scratch holds exactly the queried size, so a query that is too small shows up as a
          // damaged guard. Without pads it is 0 and the kernel runs with a null pointer.
          CheckLevels("26", in, k, bias, size_t(bytes) / 4, ref, tol, [&](int lv) -> Call {
            return [=](float* o, const float* i, const float* kk, const float* b, float* scr) {
              // This function and the pointwise one take the kernel before the input, unlike the
              // valid and grouped ones. Both are const float pointers, so a swap would still
              // compile.
              return NN_AT(L(), lv, xa_nn_conv2d_depthwise_f32)(
                  o, kk, i, b, s.in_w, s.in_h, ic, s.k_w, s.k_h, mu, s.sh, s.sw, s.pt, s.pb, s.pl,
                  s.pr, int32_t(ow), int32_t(oh), code, scr);
            };
          });
        }
}

// A partial chunk of a kernel column must add exactly 0, also next to
// infinite inputs: one finite window over a column of Inf beyond k_h.
TEST(ConvDepthwisePadded, PartialChunksAddNothingBesideInfinities) {
  // Odd heights leave a remainder for any chunk of two or more rows.
  for (int k_h : {1, 3, 5, 7, 9, 11}) {
    const int in_h = k_h + 9, in_w = 2, k_w = 2;
    // Zeroing the weights past the end of a column is not enough, because 0 * Inf is NaN; the
    // extra inputs must be kept out of the product or cleared as well.
    std::vector<float> in(size_t(in_w) * in_h, kInf), k(size_t(k_w) * k_h, 0.5f), bias = {0.25f};
    for (int x = 0; x < in_w; ++x)
      for (int y = 0; y < k_h; ++y) in[size_t(x) * in_h + y] = 1.f;
    // stride_h = k_h: one window per column block; only the first is finite.
    const int oh = (in_h - k_h) / k_h + 1;
    for (int lv = 0; lv < tst::RunnableLevels(); ++lv) {
      std::vector<float> out(oh, kNaN);
      // The height stride is k_h and no pads are used, so the input is read in place with a null
      // scratch. For k_h 3 the input has 12 rows and oh is 4.
      ASSERT_EQ(0, NN_AT(L(), lv, xa_nn_conv2d_depthwise_f32)(out.data(), k.data(), in.data(), bias.data(), in_w,
                                                              in_h, 1, k_w, k_h, 1, k_h, k_w, 0, 0, 0, 0, 1, oh, 2,
                                                              nullptr));
      // All terms are multiples of 0.25 and small, so the float sum is exact in any order and
      // equality can be demanded: k_h 5 gives 10 * 0.5 + 0.25 = 5.25.
      EXPECT_EQ(out[0], 0.25f + float(k_w * k_h) * 0.5f) << "level " << lv << " k_h " << k_h;
    }
  }
}

// ---- pointwise ------------------------------------------------------------------

// One function at every level: four partial sums by channel mod 4, combined
// as (s0 + s1) + (s2 + s3), bias last, so the float emulation is exact.
TEST(ConvPointwise, MatchesTheReferenceAndItsOrderOfAdditions) {
  // in_c is a multiple of 4 in each shape, since the kernel refuses others with -6. The output
  // counts 1, 3, 9, 17 and 64 exercise blocks as well as leftovers.
  const struct {
    int in_w, in_h, in_c, out_c;
  } shapes[] = {{1, 1, 4, 1}, {3, 5, 8, 3}, {7, 2, 12, 9}, {4, 4, 36, 17}, {13, 1, 4, 64}};
  for (const auto& s : shapes) {
    const size_t np = size_t(s.in_w) * s.in_h;
    const auto in = tst::RandomFloats(np * s.in_c, s.in_c), k = tst::RandomFloats(size_t(s.out_c) * s.in_c, 3),
               bias = tst::RandomFloats(s.out_c, 5, -2.f, 2.f);
    std::vector<double> ref(np * s.out_c), tol(ref.size());
    std::vector<float> order(ref.size());
    for (size_t p = 0; p < np; ++p)
      for (int o = 0; o < s.out_c; ++o) {
        double v = bias[o], a = std::fabs(bias[o]);
        float part[4] = {0.f, 0.f, 0.f, 0.f};
        for (int c = 0; c < s.in_c; ++c) {
          // The product is rounded to float before it is added, so the emulation stands for
          // separate multiply and add steps, not a fused one.
          const float pr = k[size_t(o) * s.in_c + c] * in[p * s.in_c + c];
          // With 8 channels, part[0] takes channels 0 and 4, part[1] takes 1 and 5, and so on.
          part[c % 4] += pr;
          v += double(k[size_t(o) * s.in_c + c]) * in[p * s.in_c + c];
          a += std::fabs(double(pr));
        }
        ref[p * s.out_c + o] = v;
        tol[p * s.out_c + o] = (s.in_c + 2) * kUlp * a + 1e-37;
        // The grouping of the parentheses matters: float addition is not associative, and the
        // comparison below is bit for bit.
        order[p * s.out_c + o] = ((part[0] + part[1]) + (part[2] + part[3])) + bias[o];
      }
    CheckLevels("29", in, k, bias, 0, ref, tol, [&](int lv) -> Call {
      return [=](float* o, const float* i, const float* kk, const float* b, float*) {
        return NN_AT(L(), lv, xa_nn_conv2d_pointwise_f32)(o, kk, i, b, s.in_w, s.in_h, s.in_c, s.out_c, 1);
      };
    });
    // CheckLevels holds the levels to the tolerance; this extra run at level 2 pins the exact
    // order of additions.
    std::vector<float> out(order.size());
    ASSERT_EQ(0, NN_AT(L(), 2, xa_nn_conv2d_pointwise_f32)(out.data(), k.data(), in.data(), bias.data(), s.in_w,
                                                           s.in_h, s.in_c, s.out_c, 1));
    EXPECT_EQ(0, std::memcmp(out.data(), order.data(), out.size() * 4));
  }
}

// ---- failures -------------------------------------------------------------------

// Every failure leaves the output and the scratch as they were.
TEST(ConvDepthwise, FailuresReportTheirCodeAndWriteNothing) {
  const int W = 6, H = 5, C = 3, KW = 3, KH = 2, M = 2;
  std::vector<float> in(W * H * C, 1.f), k(KW * KH * C * M, 1.f), bias(M * C, 1.f);
  const float* i = in.data();
  const float* kk = k.data();
  const float* b = bias.data();
  // `call` makes one failing call at the given level with the given output and scratch; `expect`
  // is the status it must return.
  struct Case {
    const char* name;
    int32_t expect;
    std::function<int32_t(int lv, float* out, float* scr)> call;
  };
  // The helpers below fix a valid problem and expose the few arguments the cases vary. They
  // capture locals by reference, so the cases must run before this test returns.
  auto dw21 = [&](int lv, float* o, int kw, int mu, int sh) {
    return NN_AT(L(), lv, xa_nn_conv2d_depthwise_valid_f32_hwc)(o, i, kk, b, W, H, C, kw, KH, mu, sh, 1);
  };
  auto dw22 = [&](int lv, const float* in_p, float* o, int ic, int kh) {
    return NN_AT(L(), lv, xa_nn_conv2d_depthwise_valid_f32_chw)(o, in_p, kk, b, W, H, ic, KW, kh, M, 1, 1);
  };
  auto dw23 = [&](int lv, float* o, float* s, int kw) {
    return NN_AT(L(), lv, xa_nn_conv2d_depthwise_valid_gemv_f32_hwc)(o, i, kk, b, W, H, C, kw, KH, M, 1, 1, s);
  };
  auto dw24 = [&](int lv, float* o, float* s, int kw, int sw) {
    return NN_AT(L(), lv, xa_nn_conv2d_depthwise_valid_gemv_f32_chw)(o, i, kk, b, W, H, C, kw, KH, M, 1, sw, s);
  };
  auto g = [&](int lv, bool chw, float* o, float* s, int ic, int kw, int G, int sh) {
    return chw ? NN_AT(L(), lv, xa_nn_conv2d_group_valid_gemv_f32_chw)(o, i, kk, b, W, H, ic, kw, KH, M, G, sh, 1, s)
               : NN_AT(L(), lv, xa_nn_conv2d_group_valid_gemv_f32_hwc)(o, i, kk, b, W, H, ic, kw, KH, M, G, sh, 1, s);
  };
  // padded: in 6 x 5, k 3 x 2, stride 1, pads (t, b, l, r) = (1, 0, 0, 0): 4 x 5 out
  auto p26 = [&](int lv, float* o, float* s, int ow, int oh, int pt, int fmt, int sw) {
    // Only the top pad can vary; the other three are 0, so oh must be 5 + pt - 2 + 1.
    return NN_AT(L(), lv, xa_nn_conv2d_depthwise_f32)(o, kk, i, b, W, H, C, KW, KH, M, 1, sw, pt, 0, 0, 0, ow, oh,
                                                      fmt, s);
  };
  auto p29 = [&](int lv, float* o, const float* kp, int ic, int fmt) {
    return NN_AT(L(), lv, xa_nn_conv2d_pointwise_f32)(o, kp, i, b, 2, 2, ic, 3, fmt);
  };
  // A case that breaks one argument keeps the others consistent, so the status can be traced to
  // it: pad -1 comes with out_h 3 and stride_w 4 with out_w 1, the sizes the formula gives. The
  // format 1 case is also wrong in its output size, which shows that the layout code is judged
  // first.
  const Case cases[] = {
      {"21 null input", -8, [&](int lv, float* o, float*) {
         return NN_AT(L(), lv, xa_nn_conv2d_depthwise_valid_f32_hwc)(o, nullptr, kk, b, W, H, C, KW, KH, M, 1, 1); }},
      {"21 mult 0", -6, [&](int lv, float* o, float*) { return dw21(lv, o, KW, 0, 1); }},
      {"21 k_w above in_w", -6, [&](int lv, float* o, float*) { return dw21(lv, o, W + 1, M, 1); }},
      {"21 stride 0", -6, [&](int lv, float* o, float*) { return dw21(lv, o, KW, M, 0); }},
      {"22 null input", -8, [&](int lv, float* o, float*) { return dw22(lv, nullptr, o, C, KH); }},
      {"22 in_c 0", -6, [&](int lv, float* o, float*) { return dw22(lv, i, o, 0, KH); }},
      {"22 k_h 0", -6, [&](int lv, float* o, float*) { return dw22(lv, i, o, C, 0); }},
      {"23 null scratch with a strip", -8, [&](int lv, float* o, float*) { return dw23(lv, o, nullptr, KW); }},
      {"23 k_w 0", -6, [&](int lv, float* o, float* s) { return dw23(lv, o, s, 0); }},
      {"23 mult 0", -6, [&](int lv, float* o, float* s) {
         return NN_AT(L(), lv, xa_nn_conv2d_depthwise_valid_gemv_f32_hwc)(o, i, kk, b, W, H, C, KW, KH, 0, 1, 1, s); }},
      {"28 mult 0", -6, [&](int lv, float* o, float* s) {
         return NN_AT(L(), lv, xa_nn_conv2d_group_valid_gemv_f32_chw)(o, i, kk, b, W, H, C, KW, KH, 0, 1, 1, 1, s); }},
      {"24 null scratch in place", -8, [&](int lv, float* o, float*) { return dw24(lv, o, nullptr, W, 1); }},
      {"24 stride 0", -6, [&](int lv, float* o, float* s) { return dw24(lv, o, s, KW, 0); }},
      {"27 null scratch, in place, 3 channels", -8, [&](int lv, float* o, float*) { return g(lv, false, o, nullptr, C, W, 1, 1); }},
      {"28 null scratch, in place, 1 channel", -8, [&](int lv, float* o, float*) { return g(lv, true, o, nullptr, 1, W, 1, 1); }},
      {"27 G 0", -6, [&](int lv, float* o, float* s) { return g(lv, false, o, s, C, KW, 0, 1); }},
      {"28 G above in_c", -6, [&](int lv, float* o, float* s) { return g(lv, true, o, s, C, KW, C + 1, 1); }},
      {"27 G 2 with in_c 1", -6, [&](int lv, float* o, float* s) { return g(lv, false, o, s, 1, KW, 2, 1); }},
      {"28 stride 0", -6, [&](int lv, float* o, float* s) { return g(lv, true, o, s, C, KW, 1, 0); }},
      {"26 null kernel", -8, [&](int lv, float* o, float* s) {
         return NN_AT(L(), lv, xa_nn_conv2d_depthwise_f32)(o, nullptr, i, b, W, H, C, KW, KH, M, 1, 1, 1, 0, 0, 0, 4, 5, 3, s); }},
      {"26 out_w one larger", -6, [&](int lv, float* o, float* s) { return p26(lv, o, s, 5, 5, 1, 3, 1); }},
      {"26 out_w one smaller", -6, [&](int lv, float* o, float* s) { return p26(lv, o, s, 3, 5, 1, 2, 1); }},
      {"26 out_h one larger", -6, [&](int lv, float* o, float* s) { return p26(lv, o, s, 4, 6, 1, 3, 1); }},
      {"26 stride_w above k_w", -6, [&](int lv, float* o, float* s) { return p26(lv, o, s, 1, 5, 1, 3, KW + 1); }},
      {"26 a pad, null scratch", -8, [&](int lv, float* o, float*) { return p26(lv, o, nullptr, 4, 5, 1, 3, 1); }},
      {"26 negative pad", -6, [&](int lv, float* o, float* s) { return p26(lv, o, s, 4, 3, -1, 3, 1); }},
      {"26 format 0", -12, [&](int lv, float* o, float* s) { return p26(lv, o, s, 4, 5, 1, 0, 1); }},
      {"26 format 1, wrong size", -12, [&](int lv, float* o, float* s) { return p26(lv, o, s, 9, 9, 1, 1, 1); }},
      {"29 null kernel", -8, [&](int lv, float* o, float*) { return p29(lv, o, nullptr, 4, 1); }},
      {"29 in_c 6", -6, [&](int lv, float* o, float*) { return p29(lv, o, kk, 6, 1); }},
      {"29 in_c 0", -6, [&](int lv, float* o, float*) { return p29(lv, o, kk, 0, 1); }},
      {"29 format 0", -12, [&](int lv, float* o, float*) { return p29(lv, o, kk, 4, 0); }},
  };
  for (int lv = 0; lv < tst::RunnableLevels(); ++lv)
    for (const Case& c : cases) {
      // Fresh arrays for each case keep one bad write from being blamed on the next. With the base
      // dimensions a call that ran by mistake would write at most 4 * 5 * 6 = 120 floats, so its
      // writes stay inside `out` and are seen.
      std::vector<float> out(256, 7.f), scr(1024, 9.f);
      EXPECT_EQ(c.call(lv, out.data(), scr.data()), c.expect) << c.name << " level " << lv;
      EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return v == 7.f; })) << c.name;
      EXPECT_TRUE(std::all_of(scr.begin(), scr.end(), [](float v) { return v == 9.f; })) << c.name;
    }
  // Counts beyond 32 bits are refused before anything is read or written
  // (the arrays here are far too small for these dimensions).
  for (int lv = 0; lv < tst::RunnableLevels(); ++lv) {
    float out[4] = {7.f, 7.f, 7.f, 7.f}, scr[4] = {9.f, 9.f, 9.f, 9.f};
    const int32_t big = 1 << 16;  // a 2^32-weight window
    // k_w is one less than in_w, so a strip would be needed as well: 65536 * 65535 floats, far
    // above what a signed 32-bit count holds.
    EXPECT_EQ(-6, NN_AT(L(), lv, xa_nn_conv2d_depthwise_valid_gemv_f32_hwc)(out, i, kk, b, big, big, 1, big - 1,
                                                                            big, 1, 1, 1, scr));
    // Here k_w equals in_w and the window has 2^16 * 2^16 weights, a product that wraps to 0 in 32
    // bits and would look harmless if it were not computed wider.
    EXPECT_EQ(-6, NN_AT(L(), lv, xa_nn_conv2d_group_valid_gemv_f32_chw)(out, i, kk, b, big, big, 1, big, big, 1,
                                                                        1, 1, 1, scr));
    // A bordered image of 2^33 bytes: refused with the dimensions, before the
    // layout code (-12), and before the missing scratch (-8).
    const struct {
      int format;
      float* scratch;
    } big_border[] = {{3, scr}, {0, scr}, {3, nullptr}, {1, nullptr}};
    // A 1 x 1 kernel with one row of top pad gives exactly the 2^15 x (2^15 + 1) output passed
    // here, so the size of the bordered image is the only dimension to object to.
    for (const auto& c : big_border)
      EXPECT_EQ(-6, NN_AT(L(), lv, xa_nn_conv2d_depthwise_f32)(out, kk, i, b, 1 << 15, 1 << 15, 2, 1, 1, 1, 1, 1,
                                                               1, 0, 0, 0, 1 << 15, (1 << 15) + 1, c.format,
                                                               c.scratch))
          << "format " << c.format << (c.scratch ? "" : ", null scratch");
    EXPECT_EQ(out[0], 7.f);
    EXPECT_EQ(scr[0], 9.f);
  }
}

// The pads-0 form needs no scratch and its query says 0; otherwise the query
// counts the bordered image and refuses a count that does not fit 32 bits.
TEST(ConvDepthwise, SizeQueryCountsTheBorderedImage) {
  auto q = NN_AT(L(), 0, xa_nn_conv2d_depthwise_getsize);
  const struct {
    // The expected values follow (in_w + pl + pr) * (in_h + pt + pb) * in_c * bytes, with 4 bytes
    // for precision -1 and otherwise precision / 8, truncated: 16 gives 2, -2 gives 0 and -8 gives
    // -1. The third case is (6 + 3 + 4) * (5 + 1 + 2) * 3 * 2 = 624.
    int in_w, in_h, in_c, pt, pb, pl, pr, precision, expect;
  } cases[] = {
      {6, 5, 3, 0, 0, 0, 0, -1, 0},           {6, 5, 3, 0, 1, 0, 0, -1, 6 * 6 * 3 * 4},
      {6, 5, 3, 1, 2, 3, 4, 16, 13 * 8 * 3 * 2}, {6, 5, 3, 1, 0, 0, 0, 64, 6 * 6 * 3 * 8},
      {6, 5, 3, 1, 0, 0, 0, -2, 0},           {6, 5, 3, -1, -2, 0, 0, -1, 0},
      {1 << 15, 1 << 15, 2, 1, 0, 0, 0, -1, -6},  // 2^33 bytes
      // A negative count in the signed 32-bit range is the formula's; below it -6.
      {6, 5, 3, 1, 0, 0, 0, -8, -(6 * 6 * 3)},    {6, -5, 3, 1, 0, 0, 0, -1, 6 * -4 * 3 * 4},
      {1 << 15, 1 << 15, 2, 1, 0, 0, 0, -8, -6},  // -(2^31 + 2^16)
  };
  // The levels must share one query function, so checking q alone below covers them all.
  for (int lv = 0; lv < tst::RunnableLevels(); ++lv) EXPECT_EQ(NN_AT(L(), lv, xa_nn_conv2d_depthwise_getsize), q);
  for (const auto& c : cases)
    EXPECT_EQ(q(c.in_w, c.in_h, c.in_c, c.pt, c.pb, c.pl, c.pr, c.precision), c.expect)
        << c.in_w << "x" << c.in_h << " pads " << c.pt << c.pb << c.pl << c.pr << " p " << c.precision;
  // Pads 0: a null scratch is accepted and the input read in place.
  const std::vector<float> in(6 * 5 * 3, 1.f), k(3 * 2 * 3, 1.f), bias(1, 0.f);
  for (int lv = 0; lv < tst::RunnableLevels(); ++lv) {
    // A 3 x 2 kernel at stride 1 over 6 x 5 gives 4 x 4 positions, with 3 channels each.
    std::vector<float> out(4 * 4 * 3);
    EXPECT_EQ(0, NN_AT(L(), lv, xa_nn_conv2d_depthwise_f32)(out.data(), k.data(), in.data(), bias.data(), 6, 5, 3,
                                                            3, 2, 1, 1, 1, 0, 0, 0, 0, 4, 4, 3, nullptr));
    // Six products of 1 * 1 and a bias of 0.
    EXPECT_EQ(out[0], 6.f);
  }
}

}  // namespace
