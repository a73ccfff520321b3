#include "nnkernels/nn_conv_transpose.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "guard_page.h"
#include "nn_levels.h"
#include "test_util.h"

namespace {

const tst::NNLevels& L() {
  static tst::NNLevels levels;
  return levels;
}

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();
const double kUlp = 1.0 / (1 << 23);

struct Shape {
  int in_w, in_h, k_w, k_h, sh, sw, pt, pb, pl, pr;
  int extra_w, extra_h;  // caller's output size beyond what fits
};
const Shape kShapes[] = {
    // in_w in_h k_w k_h sh sw  pt pb pl pr  extra
    {4, 3, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0},
    {5, 4, 3, 3, 1, 1, 0, 0, 0, 0, 0, 0},    // the full convolution
    {5, 4, 3, 3, 2, 2, 1, 1, 1, 1, 1, 1},    // 2*in - 1, then one more: zero
    {3, 5, 2, 3, 2, 1, 1, 0, 0, 1, 2, 1},
    {4, 2, 3, 2, 4, 5, 0, 1, 2, -2, 0, 0},   // strides above the kernel, negative pad_r
    {6, 3, 2, 1, 3, 2, 0, 0, 1, 0, 1, 3},
    {1, 1, 3, 3, 1, 1, 1, 1, 1, 1, 0, 0},    // one output
    {7, 6, 3, 2, 1, 3, 1, 1, 0, 2, 0, 0},
    {9, 2, 2, 2, 2, 2, 1, 0, 1, -1, 2, 0},
    {6, 5, 2, 3, 2, 3, 1, 0, 1, 0, -4, -3},  // smaller than fits: the last column and row reach nothing
    {7, 4, 3, 3, 1, 1, 0, 2, 2, 1, -3, -1},
};
const int kInC[] = {1, 3, 4, 9};
const int kOutC[] = {1, 5};

struct Case {
  Shape s;
  int in_c, out_c, format;
  int64_t fit_w, fit_h, out_w, out_h, ow, oh;  // ow x oh: the block computed
  std::vector<float> in, k, bias;
  std::vector<double> ref, tol;

  size_t InIdx(int c, int y, int x) const {
    return format == 0 ? (size_t(c) * s.in_h + y) * s.in_w + x : (size_t(y) * s.in_w + x) * in_c + c;
  }
  size_t KIdx(int o, int c, int r, int j) const {
    return format == 0 ? ((size_t(o) * in_c + c) * s.k_h + r) * s.k_w + j
                       : ((size_t(o) * s.k_h + r) * s.k_w + j) * in_c + c;
  }
  size_t OutIdx(int o, int64_t y, int64_t x) const {
    return format == 0 ? (size_t(o) * out_h + y) * out_w + x : (size_t(y) * out_w + x) * out_c + o;
  }

  // Reference: every input value scatters its kernel patch, pads cut from
  // the top-left; outside the fitting size the output is 0.
  Case(const Shape& sh, int ic, int oc, int fmt, uint32_t seed) : s(sh), in_c(ic), out_c(oc), format(fmt) {
    fit_w = int64_t(s.in_w - 1) * s.sw + s.k_w - s.pl - s.pr;
    fit_h = int64_t(s.in_h - 1) * s.sh + s.k_h - s.pt - s.pb;
    out_w = fit_w + s.extra_w;
    out_h = fit_h + s.extra_h;
    ow = std::min(fit_w, out_w);
    oh = std::min(fit_h, out_h);
    in = tst::RandomFloats(size_t(in_c) * s.in_h * s.in_w, seed);
    // Input values whose patch starts beyond the computed block reach no
    // output: infinite, they must enter no sum.
    for (int c = 0; c < in_c; ++c)
      for (int iy = 0; iy < s.in_h; ++iy)
        for (int ix = 0; ix < s.in_w; ++ix)
          if (int64_t(iy) * s.sh - s.pt >= oh || int64_t(ix) * s.sw - s.pl >= ow) in[InIdx(c, iy, ix)] = kInf;
    k = tst::RandomFloats(size_t(out_c) * in_c * s.k_h * s.k_w, seed + 1);
    bias = tst::RandomFloats(out_c, seed + 2, -2.f, 2.f);
    ref.assign(size_t(out_c) * out_h * out_w, 0.0);
    std::vector<double> mag(ref.size(), 0.0);
    for (int o = 0; o < out_c; ++o)
      for (int64_t y = 0; y < oh; ++y)
        for (int64_t x = 0; x < ow; ++x) {
          ref[OutIdx(o, y, x)] = bias[o];
          mag[OutIdx(o, y, x)] = std::fabs(bias[o]);
        }
    for (int o = 0; o < out_c; ++o)
      for (int c = 0; c < in_c; ++c)
        for (int iy = 0; iy < s.in_h; ++iy)
          for (int ix = 0; ix < s.in_w; ++ix)
            for (int r = 0; r < s.k_h; ++r)
              for (int j = 0; j < s.k_w; ++j) {
                const int64_t y = int64_t(iy) * s.sh + r - s.pt, x = int64_t(ix) * s.sw + j - s.pl;
                if (y < 0 || y >= oh || x < 0 || x >= ow) continue;
                const double p = double(in[InIdx(c, iy, ix)]) * k[KIdx(o, c, r, j)];
                ref[OutIdx(o, y, x)] += p;
                mag[OutIdx(o, y, x)] += std::fabs(p);
              }
    const int n = in_c * s.k_h * s.k_w + 1;
    tol.resize(ref.size());
    for (size_t i = 0; i < ref.size(); ++i) tol[i] = (n + 1) * kUlp * mag[i] + 1e-37;
  }

  int32_t Query(int lv) const {
    return NN_AT(L(), lv, xa_nn_transpose_conv_getsize)(s.in_w, s.in_h, in_c, s.k_w, s.k_h, out_c, s.sh, s.sw, s.pt,
                                                        s.pb, s.pl, s.pr, -1);
  }

  // Runs with a NaN-filled scratch of the queried size and NaN guard bytes;
  // the output starts NaN so that every value must be written. Input, kernel
  // and bias sit before inaccessible pages, or at `off` when it is not 0.
  std::vector<float> Run(int lv, size_t off) const {
    const int32_t bytes = Query(lv);
    EXPECT_GT(bytes, 0);
    tst::PlacedCopy<float> pi(in, off), pk(k, off ? off + 4 : 0), pb(bias, off ? off + 8 : 0);
    tst::Buffer<float> bo(ref.size(), off + 12, 0xFF), bs(size_t(bytes) / 4, off, 0xFF);
    std::fill(bo.data(), bo.data() + ref.size(), kNaN);
    std::fill(bs.data(), bs.data() + bs.size(), kNaN);
    EXPECT_EQ(0, NN_AT(L(), lv, xa_nn_transpose_conv_f32)(bo.data(), pi.data(), pk.data(), pb.data(), s.in_w,
                                                          s.in_h, in_c, s.k_w, s.k_h, out_c, s.sh, s.sw, s.pt,
                                                          s.pb, s.pl, s.pr, int32_t(out_w), int32_t(out_h),
                                                          format, bs.data()));
    EXPECT_TRUE(pi.GuardsIntact() && pk.GuardsIntact() && pb.GuardsIntact() && bo.GuardsIntact() &&
                bs.GuardsIntact());
    return std::vector<float>(bo.data(), bo.data() + ref.size());
  }
};

TEST(ConvTranspose, EveryLevelMatchesTheScatteredReferenceInBothFormats) {
  uint32_t seed = 11;
  for (const Shape& s : kShapes)
    for (int ic : kInC)
      for (int oc : kOutC)
        for (int fmt = 0; fmt < 2; ++fmt) {
          const Case c(s, ic, oc, fmt, seed += 5);
          for (int lv = 0; lv < tst::RunnableLevels(); ++lv) {
            SCOPED_TRACE(testing::Message() << "level " << lv << " format " << fmt << " in " << s.in_w << "x"
                                            << s.in_h << "x" << ic << " k " << s.k_w << "x" << s.k_h << " s "
                                            << s.sh << "," << s.sw << " pads " << s.pt << "," << s.pb << ","
                                            << s.pl << "," << s.pr << " out_c " << oc);
            const auto a = c.Run(lv, 0);
            for (size_t i = 0; i < a.size(); ++i) {
              ASSERT_TRUE(std::isfinite(a[i])) << "output " << i;
              ASSERT_NEAR(a[i], c.ref[i], c.tol[i]) << "output " << i;
              if (c.ref[i] == 0.0) {
                ASSERT_EQ(a[i], 0.f) << "beyond the fitting size, output " << i;
              }
            }
            // The vector levels do not depend on addresses (level 0 rows go to DotProd_f32).
            if (lv > 0) {
              const auto b = c.Run(lv, 8);
              EXPECT_EQ(0, std::memcmp(a.data(), b.data(), a.size() * 4));
            }
          }
        }
}

// (dh*dw + k_w*k_h*out_c) * c * b with c the copies' channel count: in_c at
// level 0, a multiple of 4 at level 1, of 8 at levels 2 and 3, for both
// formats; -5 only when the strides and pad_t, pad_l, pad_r are all negative.
TEST(ConvTranspose, SizeQueryCountsWidenedCopiesAndRefusesWhatDoesNotFit) {
  auto formula = [](int in_w, int in_h, int64_t c, int k_w, int k_h, int out_c, int sh, int sw, int pt, int pb,
                    int pl, int pr, int b) {
    const int64_t dh = int64_t(in_h - 1) * sh + 2 * k_h - 1 - pt - pb, dw = int64_t(in_w - 1) * sw + 2 * k_w - 1 - pl - pr;
    return (dh * dw + int64_t(k_w) * k_h * out_c) * c * b;
  };
  const int widened[4][3] = {{3, 9, 8}, {4, 12, 8}, {8, 16, 8}, {8, 16, 8}};  // in_c 3, 9, 8
  const int in_cs[3] = {3, 9, 8};
  for (int lv = 0; lv < tst::RunnableLevels(); ++lv) {
    auto q = NN_AT(L(), lv, xa_nn_transpose_conv_getsize);
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(q(5, 4, in_cs[i], 3, 2, 6, 2, 3, 1, 0, 2, -1, -1),
                formula(5, 4, widened[lv][i], 3, 2, 6, 2, 3, 1, 0, 2, -1, 4))
          << "level " << lv << " in_c " << in_cs[i];
    EXPECT_EQ(q(5, 4, 3, 3, 2, 6, 2, 3, 1, 0, 2, 1, 16), formula(5, 4, widened[lv][0], 3, 2, 6, 2, 3, 1, 0, 2, 1, 2));
    EXPECT_EQ(q(5, 4, 3, 3, 2, 6, 2, 3, 1, 0, 2, 1, -2), 0);
    EXPECT_EQ(q(5, 4, 3, 3, 2, 6, -1, -1, -1, 0, -1, -1, -1), -5);
    // One of the five at 0: the formula again, whatever the kernel would say.
    EXPECT_EQ(q(5, 4, 3, 3, 2, 6, 0, -1, -1, 0, -1, -1, -1), formula(5, 4, widened[lv][0], 3, 2, 6, 0, -1, -1, 0, -1, -1, 4));
    EXPECT_EQ(q(5, 4, 3, 3, 2, 6, -1, -1, -1, 5, -1, 0, -1), formula(5, 4, widened[lv][0], 3, 2, 6, -1, -1, -1, 5, -1, 0, 4));
    // Outside the signed 32-bit range: -6, on either side.
    EXPECT_EQ(q(40000, 40000, 3, 3, 3, 2, 1, 1, 0, 0, 0, 0, -1), -6) << "level " << lv;
    EXPECT_EQ(q(40000, 40000, 3, 3, 3, 2, 1, 1, 0, 0, 0, 0, -8), -6) << "level " << lv;
    EXPECT_EQ(q(INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, 0, 0, 0, 0, -1), -6);
    EXPECT_EQ(q(INT32_MAX, INT32_MAX, INT32_MIN, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, 0, 0, 0, 0, -1), -6);
    // A negative count inside it is the formula's: a negative in_c, or
    // precision -8 (-1 byte per element).
    EXPECT_EQ(q(5, 4, -8, 3, 2, 6, 2, 3, 1, 0, 2, 1, -1), formula(5, 4, -8, 3, 2, 6, 2, 3, 1, 0, 2, 1, 4));
    EXPECT_EQ(q(5, 4, 3, 3, 2, 6, 2, 3, 1, 0, 2, 1, -8), formula(5, 4, widened[lv][0], 3, 2, 6, 2, 3, 1, 0, 2, 1, -1));
  }
}

TEST(ConvTranspose, FailuresReportTheirCodeAndWriteNothing) {
  // in 4 x 3 x 2, k 3 x 2, 2 outputs, strides 2, pads 0: fits 9 x 6
  const int W = 4, H = 3, C = 2, KW = 3, KH = 2, OC = 2;
  std::vector<float> in(W * H * C, 1.f), k(KW * KH * C * OC, 1.f), bias(OC, 1.f);
  struct Args {
    const char* name;
    int32_t expect;
    bool null_in, null_scratch;
    int in_w, k_w, k_h, sh, pt, pb, pl, pr, out_w, format;
  };
  const Args cases[] = {
      {"null input", -8, true, false, W, KW, KH, 2, 0, 0, 0, 0, 9, 1},
      {"null scratch", -6, false, true, W, KW, KH, 2, 0, 0, 0, 0, 9, 1},
      {"null scratch before format", -6, false, true, W, KW, KH, 2, 0, 0, 0, 0, 9, 2},
      {"stride 0", -6, false, false, W, KW, KH, 0, 0, 0, 0, 0, 9, 1},
      {"k_w 0", -6, false, false, W, 0, KH, 2, 0, 0, 0, 0, 9, 1},
      {"k_h 0", -6, false, false, W, KW, 0, 2, 0, 0, 0, 0, 9, 0},
      {"pad_t = k_h", -6, false, false, W, KW, KH, 2, KH, 0, 0, 0, 9, 1},
      {"pad_b = k_h", -6, false, false, W, KW, KH, 2, 0, KH, 0, 0, 9, 0},
      {"pad_l = k_w", -6, false, false, W, KW, KH, 2, 0, 0, KW, 0, 9, 1},
      {"pad_r = k_w", -6, false, false, W, KW, KH, 2, 0, 0, 0, KW, 9, 0},
      {"negative pad_t", -6, false, false, W, KW, KH, 2, -1, 0, 0, 0, 9, 1},
      {"nothing fits", -6, false, false, 1, 2, KH, 2, 0, 0, 1, 1, 1, 1},
      {"out_w 0", -6, false, false, W, KW, KH, 2, 0, 0, 0, 0, 0, 1},
      {"format 2", -12, false, false, W, KW, KH, 2, 0, 0, 0, 0, 9, 2},
      {"format -1", -12, false, false, W, KW, KH, 2, 0, 0, 0, 0, 9, -1},
  };
  for (int lv = 0; lv < tst::RunnableLevels(); ++lv)
    for (const Args& a : cases) {
      std::vector<float> out(256, 7.f), scr(4096, 9.f);
      EXPECT_EQ(NN_AT(L(), lv, xa_nn_transpose_conv_f32)(out.data(), a.null_in ? nullptr : in.data(), k.data(),
                                                         bias.data(), a.in_w, H, C, a.k_w, a.k_h, OC, a.sh, 2, a.pt,
                                                         a.pb, a.pl, a.pr, a.out_w, 6, a.format,
                                                         a.null_scratch ? nullptr : scr.data()),
                a.expect)
          << a.name << " level " << lv;
      EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return v == 7.f; })) << a.name;
      EXPECT_TRUE(std::all_of(scr.begin(), scr.end(), [](float v) { return v == 9.f; })) << a.name;
    }
  // Sizes the scratch could never hold are refused before anything is
  // touched (the input here is far too small to be read).
  float out[4] = {7.f, 7.f, 7.f, 7.f}, scr[4] = {9.f, 9.f, 9.f, 9.f};
  for (int lv = 0; lv < tst::RunnableLevels(); ++lv) {
    EXPECT_EQ(NN_AT(L(), lv, xa_nn_transpose_conv_f32)(out, in.data(), k.data(), bias.data(), 1 << 30, 1, 1, 1, 1,
                                                       1, 1, 4, 0, 0, 0, 0, 1, 1, 1, scr), -6);  // dw above 2^31
    EXPECT_EQ(NN_AT(L(), lv, xa_nn_transpose_conv_f32)(out, in.data(), k.data(), bias.data(), 50000, 50000, 1, 1, 1,
                                                       1, 1, 1, 0, 0, 0, 0, 1, 1, 0, scr), -6);  // 10^10 bytes
    EXPECT_EQ(out[0], 7.f);
    EXPECT_EQ(scr[0], 9.f);
  }
}

}  // namespace
