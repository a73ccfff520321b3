/*
 * Compares the max and average pooling kernels with direct window loops, at each runnable level
 * and in both memory layouts. A Tensor keeps its values by channel, row and column; Layout()
 * writes them out for the kernel, and Idx() finds the matching output element afterwards. Scratch
 * memory gets the size that the query function reports, so the queries and the kernels are tested
 * against each other. The remaining tests use small hand-worked inputs, refused calls with their
 * status codes, and sizes too large to count in 32 bits.
 */
#include "nnkernels/nn_pooling.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "foundation/prim_table.h"
#include "guard_page.h"
#include "nn_levels.h"
#include "test_util.h"

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Holds its own function table for one level, filled in the constructor, so a test can walk
// through the levels without changing shared state.
struct Level {
  NNFn t[kNNSlotCount] = {};
  explicit Level(int l) { NNKernelFillInto(t, l); }
  // The table stores every kernel under one generic function type. The pointer must be cast back
  // to the kernel's real type before the call, and the slot and the type have to belong together.
  xa_nn_maxpool_f32_t* maxpool() const { return reinterpret_cast<xa_nn_maxpool_f32_t*>(t[NNS_xa_nn_maxpool_f32]); }
  xa_nn_avgpool_f32_t* avgpool() const { return reinterpret_cast<xa_nn_avgpool_f32_t*>(t[NNS_xa_nn_avgpool_f32]); }
};

bool PrimsReady() { return PrimTable[PS_Zero_32] && PrimTable[PS_Copy_32]; }
// FAIL returns from the function it stands in, so the macro belongs directly in a test body.
// Inside a helper it would leave only the helper.
#define NEED_PRIMS() \
  if (!PrimsReady()) FAIL() << "needs the Zero_32 and Copy_32 primitives"

// A tensor held as values by (c, y, x), written out in either layout.
struct Tensor {
  int64_t c, h, w;
  std::vector<float> v;  // index (c*h + y)*w + x
  float at(int64_t ch, int64_t y, int64_t x) const { return v[(ch * h + y) * w + x]; }
  // Layout 2 is the order in which v is already stored. Any other value is treated as layout 1,
  // where the channel varies fastest, then the row, then the column.
  std::vector<float> Layout(int layout) const {
    std::vector<float> o(v.size());
    for (int64_t ch = 0; ch < c; ++ch)
      for (int64_t y = 0; y < h; ++y)
        for (int64_t x = 0; x < w; ++x)
          o[layout == 2 ? (ch * h + y) * w + x : (x * h + y) * c + ch] = at(ch, y, x);
    return o;
  }
};
// The same formula that Layout() uses, for tensors of any size. With c = 2, h = 3, w = 2, the
// element at channel 0, row 2, column 1 has index 10 in layout 1 and index 5 in layout 2.
int64_t Idx(int layout, int64_t c, int64_t h, int64_t w, int64_t ch, int64_t y, int64_t x) {
  return layout == 2 ? (ch * h + y) * w + x : (x * h + y) * c + ch;
}

Tensor Random(int64_t c, int64_t h, int64_t w, uint32_t seed) {
  // The range of -4 to 4 matters: the error bound of the average test is built on it. It also
  // gives negative values, which a zero pad beats in a maximum.
  Tensor t{c, h, w, tst::RandomFloats(c * h * w, seed, -4.f, 4.f)};
  return t;
}

// Value of the padded image: zeros outside the input.
double Padded(const Tensor& t, int64_t ch, int64_t y, int64_t x, int64_t top, int64_t left) {
  // Only the top and left pads are needed. They shift the coordinates, and a position past the far
  // edge is outside whatever the bottom and right pads are. With h = 4 and top = 1, rows 0 and 5
  // both give 0.
  y -= top;
  x -= left;
  if (y < 0 || x < 0 || y >= t.h || x >= t.w) return 0.0;
  return t.at(ch, y, x);
}

// Scratch of exactly the queried size, NaN filled, ending where a page faults;
// sentinels in front of it show a write before its start.
class Scratch {
 public:
  // bytes must be a query result that is not negative: a status such as -6 would turn into a huge
  // size_t.
  explicit Scratch(int32_t bytes) : a_(size_t(bytes) / 4, kLead) {
    // If a kernel averages an element that it has not written, the NaN spreads to the output, and
    // ASSERT_NEAR rejects NaN.
    for (size_t i = 0; i < a_.size(); ++i) a_[i] = kNaN;
    // i is unsigned, so it is converted to ptrdiff_t before the minus sign. Negating it as size_t
    // would wrap.
    for (size_t i = 1; i <= kLead; ++i) a_.data()[-ptrdiff_t(i)] = kSentinel;
  }
  void* get() { return a_.size() ? a_.data() : nullptr; }  // none without pads
  // Compares bits, so the sentinel must be untouched and not merely equal in value.
  bool FrontIntact() const {
    for (size_t i = 1; i <= kLead; ++i)
      if (std::memcmp(&a_.data()[-ptrdiff_t(i)], &kSentinel, 4) != 0) return false;
    return true;
  }

 private:
  static constexpr size_t kLead = 16;
  static constexpr float kSentinel = -12345.5f;
  tst::GuardPageArray<float> a_;
};

struct Shape { int c, h, w, kh, kw, xs, ys; };
// Among these are a single element, a 13 x 11 kernel that covers its whole input, strides larger
// than the kernel, which skip input elements, and channel counts on both sides of 4, 8 and 16.
const Shape kShapes[] = {
    {1, 1, 1, 1, 1, 1, 1},   {3, 4, 4, 2, 2, 2, 2}, {5, 7, 5, 3, 2, 1, 2}, {9, 13, 11, 3, 3, 2, 1},
    {17, 6, 9, 2, 4, 3, 3},  {1, 13, 11, 13, 11, 1, 1}, {3, 9, 10, 1, 1, 4, 5}, {5, 5, 13, 2, 3, 1, 1},
    {17, 11, 3, 4, 1, 2, 3}, {9, 3, 12, 3, 5, 1, 2},
};
// The order is left, right, top, bottom. The uneven sets reveal a kernel that swaps two sides or
// pads both sides alike.
const int kPads[][4] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 2, 1, 0}, {2, 2, 2, 2}, {0, 1, 0, 2}, {1, 1, 1, 1}};

TEST(MaxPool, EveryLevelMatchesTheWindowMaximumInBothLayouts) {
  NEED_PRIMS();
  uint32_t seed = 1;
  for (int level = 0; level < tst::RunnableLevels(); ++level) {
    const Level L(level);
    for (const Shape& s : kShapes)
      for (const auto& p : kPads) {
        const int pl = p[0], pr = p[1], pt = p[2], pb = p[3];
        const int64_t ph = s.h + pt + pb, pw = s.w + pl + pr;
        // Counts the windows that fit wholly inside the padded image. A 7 x 5 input with pads {0,
        // 2, 1, 0}, a 3 x 2 kernel, x stride 1 and y stride 2 is padded to 8 x 7, giving (8 - 3) /
        // 2 + 1 = 3 rows and (7 - 2) / 1 + 1 = 6 columns.
        const int oh = static_cast<int>((ph - s.kh) / s.ys + 1), ow = static_cast<int>((pw - s.kw) / s.xs + 1);
        Tensor t = Random(s.c, s.h, s.w, seed++);
        // seed has just been increased, so this picks every second tensor. The others stay free of
        // NaN and cover the ordinary case.
        if (seed % 2)  // NaN entries, which the maximum passes over
          for (size_t i = 3; i < t.v.size(); i += 7) t.v[i] = kNaN;
        // The size is asked for once and used for both layouts, because the max query has no
        // layout argument, unlike the one for the average.
        const int32_t bytes = NNK(xa_nn_maxpool_getsize)(s.h, s.w, s.c, pl, pr, pt, pb, -1);
        for (int layout : {1, 2}) {
          const std::vector<float> in = t.Layout(layout);
          tst::Buffer<float> inb(in.size(), 4 * (level + 1));
          std::copy(in.begin(), in.end(), inb.data());
          tst::Buffer<float> out(size_t(s.c) * oh * ow, 8);
          Scratch scratch(bytes);
          ASSERT_EQ(L.maxpool()(out.data(), inb.data(), s.h, s.w, s.c, s.kh, s.kw, s.xs, s.ys, pl, pr,
                                pt, pb, oh, ow, layout, scratch.get()),
                    0);
          for (int ch = 0; ch < s.c; ++ch)
            for (int oy = 0; oy < oh; ++oy)
              for (int ox = 0; ox < ow; ++ox) {
                double m = -FLT_MAX;  // the start value, left by a window of NaN only
                for (int ky = 0; ky < s.kh; ++ky)
                  for (int kx = 0; kx < s.kw; ++kx) {
                    // Pad zeros compete like any other value: a window of negative inputs that
                    // touches a pad has the maximum 0.
                    const double v = Padded(t, ch, oy * s.ys + ky, ox * s.xs + kx, pt, pl);
                    if (!std::isnan(v)) m = std::max(m, v);
                  }
                // A maximum picks one of its inputs without any arithmetic, so the comparison is
                // exact and needs no tolerance.
                ASSERT_EQ(out[Idx(layout, s.c, oh, ow, ch, oy, ox)], static_cast<float>(m))
                    << "level " << level << " layout " << layout << " c" << s.c << " " << s.h << "x" << s.w;
              }
          EXPECT_TRUE(out.GuardsIntact());
          EXPECT_TRUE(inb.GuardsIntact());
          EXPECT_TRUE(scratch.FrontIntact());
        }
      }
  }
}

TEST(AvgPool, EveryLevelMatchesTheWindowMeanInBothLayouts) {
  NEED_PRIMS();
  uint32_t seed = 100;
  for (int level = 0; level < tst::RunnableLevels(); ++level) {
    const Level L(level);
    for (const Shape& s : kShapes)
      for (int xp = 0; xp <= 2; ++xp)
        for (int yp = 0; yp <= 2; ++yp) {
          // The average takes one pad per axis. It adds that many rows at the top and columns at
          // the left, which is why the size grows by yp and xp once, and why Padded gets yp and xp
          // as its offsets.
          const int64_t ph = s.h + yp, pw = s.w + xp;
          const int ny = static_cast<int>((ph - s.kh) / s.ys + 1), nx = static_cast<int>((pw - s.kw) / s.xs + 1);
          // When xp is 1 the output has one row more than there are windows. Unlike the max
          // kernel, which insists on the exact size, the average has to accept this.
          const int oh = ny + (xp == 1), ow = nx;  // sometimes a larger output: zero filled
          const Tensor t = Random(s.c, s.h, s.w, seed++);
          // Indexed by the layout number itself, so entry 0 stays empty.
          std::vector<float> byLayout[3];
          for (int layout : {1, 2}) {
            const int32_t bytes = NNK(xa_nn_avgpool_getsize)(s.h, s.w, s.c, xp, yp, -1, layout);
            const std::vector<float> in = t.Layout(layout);
            tst::Buffer<float> inb(in.size(), 4);
            std::copy(in.begin(), in.end(), inb.data());
            tst::Buffer<float> out(size_t(s.c) * oh * ow, 12);
            // With NaN in place beforehand, an element that the kernel skips fails the check
            // below, including the extra row that must be set to zero.
            for (size_t i = 0; i < out.size(); ++i) out[i] = kNaN;
            Scratch scratch(bytes);
            ASSERT_EQ(L.avgpool()(out.data(), inb.data(), s.h, s.w, s.c, s.kh, s.kw, s.xs, s.ys, xp, yp,
                                  oh, ow, layout, 2, scratch.get()),
                      0);
            // The bound grows with the number of terms in the window. For a 3 x 3 kernel it is 72
            // * FLT_EPSILON, about 8.6e-6.
            const double bound = 8.0 * s.kh * s.kw * FLT_EPSILON;  // |inputs| <= 4
            for (int ch = 0; ch < s.c; ++ch)
              for (int oy = 0; oy < oh; ++oy)
                for (int ox = 0; ox < ow; ++ox) {
                  double want = 0;
                  // Positions beyond the last window keep want at 0, which is the fill the kernel
                  // must write there.
                  if (oy < ny && ox < nx) {
                    for (int ky = 0; ky < s.kh; ++ky)
                      for (int kx = 0; kx < s.kw; ++kx)
                        want += Padded(t, ch, oy * s.ys + ky, ox * s.xs + kx, yp, xp);
                    // The divisor is the full kernel area even when part of the window lies on the
                    // pad, so the zeros pull the mean down.
                    want /= s.kh * s.kw;
                  }
                  ASSERT_NEAR(out[Idx(layout, s.c, oh, ow, ch, oy, ox)], want, bound)
                      << "level " << level << " layout " << layout;
                }
            EXPECT_TRUE(out.GuardsIntact());
            EXPECT_TRUE(scratch.FrontIntact());
            // Both outputs are stored in channel, row, column order so that they can be compared
            // element by element after the layout loop.
            byLayout[layout].resize(out.size());
            for (int ch = 0; ch < s.c; ++ch)
              for (int oy = 0; oy < oh; ++oy)
                for (int ox = 0; ox < ow; ++ox)
                  byLayout[layout][(ch * oh + oy) * ow + ox] = out[Idx(layout, s.c, oh, ow, ch, oy, ox)];
          }
          // one tensor, two layouts: the same values
          for (size_t i = 0; i < byLayout[1].size(); ++i) ASSERT_FLOAT_EQ(byLayout[1][i], byLayout[2][i]);
        }
  }
}

TEST(Pooling, SmallFixtures) {
  NEED_PRIMS();
  for (int level = 0; level < tst::RunnableLevels(); ++level) {
    const Level L(level);
    // four block maxima
    const float a[16] = {1, 5, 2, 0, 3, 4, 8, 1, 9, 0, 1, 1, 2, 2, 7, 6};
    float o[4];
    ASSERT_EQ(L.maxpool()(o, a, 4, 4, 1, 2, 2, 2, 2, 0, 0, 0, 0, 2, 2, 2, nullptr), 0);
    // The blocks are {1, 5, 3, 4}, {2, 0, 8, 1}, {9, 0, 2, 2} and {1, 1, 7, 6}. No pads means no
    // scratch, so null is accepted.
    EXPECT_EQ(std::vector<float>(o, o + 4), (std::vector<float>{5, 8, 9, 7}));
    // pads 1 over negative input: corners are 0
    float neg[9], o16[16], scr[25];
    for (float& v : neg) v = -1.0f;
    // padded 5 x 5, kernel 2 x 2, stride 1: exactly 4 x 4 outputs
    ASSERT_EQ(L.maxpool()(o16, neg, 3, 3, 1, 2, 2, 1, 1, 1, 1, 1, 1, 3, 3, 2, scr), -6);
    ASSERT_EQ(L.maxpool()(o16, neg, 3, 3, 1, 2, 2, 1, 1, 1, 1, 1, 1, 4, 4, 2, scr), 0) << level;
    // A corner window covers three pad zeros and one -1, so the zero wins.
    for (int corner : {0, 3, 12, 15}) EXPECT_EQ(o16[corner], 0.0f);
    EXPECT_EQ(o16[5], -1.0f);  // a window wholly inside the input
    // out_w 3 where 2 fits: refused
    ASSERT_EQ(L.maxpool()(o, a, 4, 4, 1, 2, 2, 2, 2, 0, 0, 0, 0, 2, 3, 2, nullptr), -6);
    // the 3 x 3 mean with out 1 x 1 and 2 x 2
    const float m[9] = {1, 2, 3, 4, 5, 6, 7, 8, 10};
    // o4 starts at 9 so that the zeros expected in it below must have been written by the kernel.
    float o1[1], o4[4] = {9, 9, 9, 9};
    ASSERT_EQ(L.avgpool()(o1, m, 3, 3, 1, 3, 3, 1, 1, 0, 0, 1, 1, 2, 2, nullptr), 0);
    EXPECT_FLOAT_EQ(o1[0], 46.0f / 9);
    // Only one 3 x 3 window fits, so the mean goes to element 0 and the other three elements are
    // filled with 0.
    ASSERT_EQ(L.avgpool()(o4, m, 3, 3, 1, 3, 3, 1, 1, 0, 0, 2, 2, 2, 2, nullptr), 0);
    EXPECT_FLOAT_EQ(o4[0], 46.0f / 9);
    EXPECT_EQ(o4[1], 0.0f);
    EXPECT_EQ(o4[3], 0.0f);
    // padded average: 3 x 3 input, 2 x 2 kernel, pads 1, out 3 x 3
    float p9[9], ps[64];
    ASSERT_EQ(L.avgpool()(p9, m, 3, 3, 1, 2, 2, 1, 1, 1, 1, 3, 3, 2, 2, ps), 0);
    // The first window holds three pad zeros and the input value 1. The last one lies wholly on
    // the input values 5, 6, 8 and 10, as no pad is added at the right or bottom.
    EXPECT_FLOAT_EQ(p9[0], 1.0f / 4);
    EXPECT_FLOAT_EQ(p9[8], (5 + 6 + 8 + 10) / 4.0f);
  }
}

TEST(Pooling, MaximumPassesOverNaNAtEveryLevel) {
  NEED_PRIMS();
  for (int level = 0; level < tst::RunnableLevels(); ++level) {
    const Level L(level);
    // The NaN comes before the largest value. A kernel that let the NaN replace the running
    // maximum, or stopped at it, would not end at 3.
    const float a[4] = {1, kNaN, 3, 2};
    float o[1];
    ASSERT_EQ(L.maxpool()(o, a, 2, 2, 1, 2, 2, 1, 1, 0, 0, 0, 0, 1, 1, 2, nullptr), 0);
    EXPECT_EQ(o[0], 3.0f) << level;
  }
}

TEST(Pooling, LayoutOneIndexing) {
  // in_w 2, in_h 3, in_c 2: (x 1, y 2, c 1) is element 11
  EXPECT_EQ(Idx(1, 2, 3, 2, 1, 2, 1), 11);
  NEED_PRIMS();
  float in[12] = {};
  in[11] = 5.0f;
  float o[12];
  for (int level = 0; level < tst::RunnableLevels(); ++level) {
    // A 1 x 1 kernel with stride 1 and no pads copies its input, so the marked value must come out
    // at the index where it went in.
    ASSERT_EQ(Level(level).maxpool()(o, in, 3, 2, 2, 1, 1, 1, 1, 0, 0, 0, 0, 3, 2, 1, nullptr), 0);
    EXPECT_EQ(o[11], 5.0f);
  }
}

TEST(Pooling, ChecksComeInOrderAndRefusalsWriteNothing) {
  const float in[64] = {};
  float scr[256];
  // One refused call. max chooses the kernel, a holds its integer arguments in call order, and the
  // flags replace a pointer with null. The expected status is -8 for a null pointer, -6 for bad
  // dimensions and -12 for an unknown layout. Where two things are wrong, pointers are reported
  // before dimensions, and dimensions before the layout, but an output size that merely does not
  // fit comes after the layout.
  struct Case { std::string what; bool max; std::vector<int> a; int32_t status; bool nullOut, nullIn, nullScr; };
  // max args: h w c kh kw xs ys pl pr pt pb oh ow fmt ; avg args: h w c kh kw xs ys xp yp oh ow fmt
  std::vector<Case> cases = {
      {"null out", true, {4, 4, 1, 2, 2, 2, 2, 0, 0, 0, 0, 2, 2, 2}, -8, true, false, false},
      {"null in beats bad dims", true, {0, 4, 1, 2, 2, 2, 2, 0, 0, 0, 0, 2, 2, 2}, -8, false, true, false},
      {"zero height", true, {0, 4, 1, 2, 2, 2, 2, 0, 0, 0, 0, 2, 2, 2}, -6, false, false, false},
      {"zero stride", true, {4, 4, 1, 2, 2, 0, 2, 0, 0, 0, 0, 2, 2, 2}, -6, false, false, false},
      {"negative pad", true, {4, 4, 1, 2, 2, 2, 2, -1, 0, 0, 0, 2, 2, 2}, -6, false, false, false},
      {"kernel taller than input", true, {4, 4, 1, 5, 2, 2, 2, 0, 0, 0, 0, 2, 2, 2}, -6, false, false, false},
      {"bad dims beat layout", true, {4, 4, 0, 2, 2, 2, 2, 0, 0, 0, 0, 2, 2, 0}, -6, false, false, false},
      {"layout 0", true, {4, 4, 1, 2, 2, 2, 2, 0, 0, 0, 0, 2, 2, 0}, -12, false, false, false},
      {"layout 3", true, {4, 4, 1, 2, 2, 2, 2, 0, 0, 0, 0, 2, 2, 3}, -12, false, false, false},
      {"layout -1", true, {4, 4, 1, 2, 2, 2, 2, 0, 0, 0, 0, 2, 2, -1}, -12, false, false, false},
      {"inexact output", true, {4, 4, 1, 2, 2, 2, 2, 0, 0, 0, 0, 2, 3, 2}, -6, false, false, false},
      {"layout beats inexact output", true, {4, 4, 1, 2, 2, 2, 2, 0, 0, 0, 0, 2, 3, 5}, -12, false, false, false},
      {"null scratch with a pad", true, {4, 4, 1, 2, 2, 2, 2, 1, 1, 1, 1, 3, 3, 2}, -8, false, false, true},
      {"avg null out", false, {3, 3, 1, 3, 3, 1, 1, 0, 0, 2, 2, 2}, -8, true, false, false},
      {"avg zero width", false, {3, 0, 1, 3, 3, 1, 1, 0, 0, 2, 2, 2}, -6, false, false, false},
      {"avg negative pad", false, {3, 3, 1, 3, 3, 1, 1, 0, -1, 2, 2, 2}, -6, false, false, false},
      {"avg layout", false, {3, 3, 1, 3, 3, 1, 1, 0, 0, 2, 2, 7}, -12, false, false, false},
      {"avg null scratch with a pad", false, {3, 3, 1, 3, 3, 1, 1, 1, 0, 2, 2, 2}, -8, false, false, true},
  };
  // every dimension 0 or negative, one at a time, from a valid call
  const struct { bool max; std::vector<int> ok; std::vector<const char*> names; int firstPad, pads; } calls[] = {
      {true, {4, 4, 1, 2, 2, 2, 2, 0, 0, 0, 0, 2, 2, 2},
       {"in_h", "in_w", "in_c", "k_h", "k_w", "x_stride", "y_stride", "pad_l", "pad_r", "pad_t", "pad_b", "out_h",
        "out_w"}, 7, 4},
      {false, {3, 3, 1, 3, 3, 1, 1, 0, 0, 2, 2, 2},
       {"in_h", "in_w", "in_c", "k_h", "k_w", "x_stride", "y_stride", "x_pad", "y_pad", "out_h", "out_w"}, 7, 2},
  };
  for (const auto& k : calls)
    for (size_t arg = 0; arg < k.names.size(); ++arg)
      for (int bad : {0, -1, INT32_MIN}) {
        // Pads form one run in the argument list, given by firstPad and pads. The loop adds 13 * 3
        // - 4 = 35 max cases and 11 * 3 - 2 = 31 average cases to the 18 listed above.
        const bool pad = int(arg) >= k.firstPad && int(arg) < k.firstPad + k.pads;
        if (pad && bad == 0) continue;  // no pad is valid
        std::vector<int> a = k.ok;
        a[arg] = bad;
        cases.push_back({std::string(k.max ? "max " : "avg ") + k.names[arg] + " " + std::to_string(bad), k.max, a,
                         -6, false, false, false});
      }
  for (int level = 0; level < tst::RunnableLevels(); ++level) {
    const Level L(level);
    for (const Case& c : cases) {
      float out[16];
      // Refilled for each case, so a write is reported under the case that made it.
      for (float& v : out) v = 42.0f;
      const auto& a = c.a;
      float* o = c.nullOut ? nullptr : out;
      const float* i = c.nullIn ? nullptr : in;
      void* s = c.nullScr ? nullptr : scr;
      // The max kernel takes 14 integers from a. The average takes 12 and then a fixed 2 ahead of
      // the scratch pointer.
      const int32_t st =
          c.max ? L.maxpool()(o, i, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10],
                              a[11], a[12], a[13], s)
                : L.avgpool()(o, i, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10],
                              a[11], 2, s);
      EXPECT_EQ(st, c.status) << c.what << " level " << level;
      for (float v : out) EXPECT_EQ(v, 42.0f) << c.what;
    }
  }
}

TEST(Pooling, SizeQueries) {
  // Each side grows from 4 to 6, so the image is 6 * 6 * 2 elements of 4 bytes, which is 288.
  EXPECT_EQ(NNK(xa_nn_maxpool_getsize)(4, 4, 2, 1, 1, 1, 1, -1), 288);
  EXPECT_EQ(NNK(xa_nn_maxpool_getsize)(4, 4, 2, 0, 0, 0, 0, -1), 0);
  EXPECT_EQ(NNK(xa_nn_avgpool_getsize)(4, 4, 2, 1, 1, -1, 1), 288);
  // In layout 2 the average pads each axis once, giving 5 * 5 * 2 * 4 = 200 bytes.
  EXPECT_EQ(NNK(xa_nn_avgpool_getsize)(4, 4, 2, 1, 1, -1, 2), 200);
  // Positive precisions are bits per element: the 72 elements take 72 bytes at 8 bits and 576 at
  // 64. -1 counts as 4-byte floats, and other negative values are refused.
  const struct { int32_t precision, bytes; } prec[] = {{-1, 288}, {8, 72}, {16, 144}, {32, 288},
                                                      {64, 576}, {-2, -6}, {-16, -6}};
  for (const auto& p : prec) {
    EXPECT_EQ(NNK(xa_nn_maxpool_getsize)(4, 4, 2, 1, 1, 1, 1, p.precision), p.bytes) << p.precision;
    // Without pads the answer is 0 even for a precision that is refused otherwise, because no
    // scratch is needed at all.
    EXPECT_EQ(NNK(xa_nn_maxpool_getsize)(4, 4, 2, 0, 0, 0, 0, p.precision), 0) << p.precision;
    // the average's layout-1 image has the same 6 x 6 x 2 elements
    EXPECT_EQ(NNK(xa_nn_avgpool_getsize)(4, 4, 2, 1, 1, p.precision, 1), p.bytes) << p.precision;
    EXPECT_EQ(NNK(xa_nn_avgpool_getsize)(4, 4, 2, 0, 0, p.precision, 2), 0) << p.precision;
  }
  // 32-bit products that would wrap are refused, not shrunk
  EXPECT_EQ(NNK(xa_nn_maxpool_getsize)(65535, 65535, 1, 1, 1, 1, 1, -1), -6);
  // Padded to 65537 on each side, the image has 2^32 + 131073 elements. A 32-bit product would
  // shrink that to 131073 and report a far too small buffer.
  EXPECT_EQ(NNK(xa_nn_avgpool_getsize)(65535, 65535, 1, 1, 1, -1, 1), -6);
  // Three sides of about 2^31 multiply to about 2^93, so widening the product to 64 bits is not
  // enough; the check has to come before or during the multiplication.
  EXPECT_EQ(NNK(xa_nn_maxpool_getsize)(INT32_MAX, INT32_MAX, INT32_MAX, 1, 1, 1, 1, 64), -6);
}

TEST(Pooling, KernelsRefuseShapesWhoseScratchCannotBeCounted) {
  // a tiny input buffer: under the address sanitizer any touch is a failure
  std::vector<float> in(4), out(4), scr(4);
  for (int level = 0; level < tst::RunnableLevels(); ++level) {
    const Level L(level);
    // 65537 is the exact output size for these pads, so the output check has no reason to refuse,
    // and the -6 must come from the size of the scratch image.
    EXPECT_EQ(L.maxpool()(out.data(), in.data(), 65535, 65535, 1, 1, 1, 1, 1, 1, 1, 1, 1, 65537, 65537,
                          2, scr.data()),
              -6);
    // Here 65536 outputs per side is the exact count, as the average adds its pad once per axis
    // when it counts windows.
    EXPECT_EQ(L.avgpool()(out.data(), in.data(), 65535, 65535, 1, 1, 1, 1, 1, 1, 1, 65536, 65536, 1, 2,
                          scr.data()),
              -6);
  }
}

}  // namespace
