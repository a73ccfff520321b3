/*
 * Checks the float threshold, clamp, window and convolution primitives of both function sets,
 * level 1 being the plain one and level 2 the SSE2 one. A Table is built for a level, FN fetches a
 * primitive from it, and its output is compared with a reference written out in the test: bit for
 * bit for the threshold sweeps, within a tolerance for windows and convolution. The sweeps run
 * many lengths and alignments through guarded buffers and check the guards after the call. Inputs
 * on which the sets are meant to disagree, NaN and negative zero, have tests of their own.
 */
#include "foundation/prim_threshold.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "prim_set_table.h"
#include "test_util.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

using Table = tst::PrimSet;

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Compares representations, since == would call 0.0 and -0.0 equal and a NaN unequal to itself.
bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Random values with the awkward ones sprinkled in: NaN, both zeros,
// infinities and the levels themselves.
std::vector<float> Awkward(int n, float l1, float l2) {
  std::vector<float> v = tst::RandomFloats(n, 77, -4.f, 4.f);
  const float special[] = {kNaN, 0.0f, -0.0f, kInf, -kInf, l1, l2};
  // Every third element is replaced, cycling through the seven specials: NaN lands at 0, 0.0 at 3,
  // l1 at 15 and l2 at 18. A buffer of length 1 is thus a lone NaN, and it takes 19 elements to
  // hold all seven.
  for (int i = 0; i < n; i += 3) v[i] = special[(i / 3) % 7];
  return v;
}

// Lengths around multiples of four, the floats in one SSE2 vector: 1 to 3 fill no vector, 4, 8, 16
// and 64 leave no remainder, 5, 9 and 13 leave one element, 7 and 31 leave three.
const int kLens[] = {1, 2, 3, 4, 5, 7, 8, 9, 13, 16, 31, 64};

// Thresholds and clamps: the comparisons as written, in both sets, bit for bit,
// in place and out of place, on unaligned buffers.
TEST(Threshold, ThresholdsAndClampsFollowTheirComparisonsInBothSets) {
  // The lambdas below repeat these numbers as literals, because they must convert to the function
  // pointer Ref and so cannot capture. Change a level in both places together.
  const float lo = -1.5f, hi = 2.0f;
  using Ref = float (*)(float);
  struct Case { const char* name; int which; Ref ref; };
  // Operand order decides what NaN becomes, as a comparison with NaN is false and selects the
  // level: LT gives -1.5, GT gives 2.0, and Clamp gives -1.5 because its lower test runs first.
  // Writing LT as x < -1.5f ? -1.5f : x would let NaN through.
  const Case cases[] = {
      {"LT", 0, [](float x) { return x > -1.5f ? x : -1.5f; }},
      {"GT", 1, [](float x) { return 2.0f > x ? x : 2.0f; }},
      {"Clamp", 2, [](float x) { const float y = x > -1.5f ? x : -1.5f; return 2.0f > y ? y : 2.0f; }},
  };
  for (int level : {1, 2}) {
    const Table t(level);
    for (const Case& c : cases) {
      for (int n : kLens) {
        for (int off : {0, 4, 8, 12}) {
          const auto v = Awkward(n, lo, hi);
          // Offsets are bytes past a 16-byte boundary. Pairing off with 12 - off gives 0/12, 4/8,
          // 8/4 and 12/0, so source and destination are never aligned alike.
          tst::Buffer<float> src(n, off), dst(n, 12 - off), io(n, off);
          for (int i = 0; i < n; ++i) src[i] = io[i] = v[i];
          PrimStatus a, b;
          if (c.which == 0) {
            a = FN(t, Threshold_LT_f32)(src.data(), dst.data(), n, lo);
            b = FN(t, Threshold_LT_f32_I)(io.data(), n, lo);
          } else if (c.which == 1) {
            a = FN(t, Threshold_GT_f32)(src.data(), dst.data(), n, hi);
            b = FN(t, Threshold_GT_f32_I)(io.data(), n, hi);
          } else {
            a = FN(t, Clamp_f32)(src.data(), dst.data(), n, lo, hi);
            b = FN(t, Clamp_f32_I)(io.data(), n, lo, hi);
          }
          ASSERT_EQ(a, kPrimOk);
          ASSERT_EQ(b, kPrimOk);
          // The reference reads v, because the in-place call has overwritten io by now.
          for (int i = 0; i < n; ++i) {
            ASSERT_TRUE(SameBits(dst[i], c.ref(v[i]))) << c.name << " level " << level << " n " << n << " x " << v[i];
            ASSERT_TRUE(SameBits(io[i], c.ref(v[i]))) << c.name << " in place";
          }
          EXPECT_TRUE(src.GuardsIntact() && dst.GuardsIntact() && io.GuardsIntact());
        }
      }
    }
  }
}

// Outside the band an element becomes the value for its side: -2 turns into -7 and 3 into 9. Both
// comparisons are strict, so -1 and 1 stay as they are, and NaN fails both and passes through in
// either set.
TEST(Threshold, LevelsAndValuesMapElementsOutsideTheBand) {
  for (int level : {1, 2}) {
    const Table t(level);
    for (int n : kLens) {
      for (int off : {0, 4, 8}) {
        const auto v = Awkward(n, -1.0f, 1.0f);
        tst::Buffer<float> src(n, off), dst(n, off + 4);
        for (int i = 0; i < n; ++i) src[i] = v[i];
        ASSERT_EQ(FN(t, Threshold_LTValGTVal_f32)(src.data(), dst.data(), n, -1.0f, -7.0f, 1.0f, 9.0f),
                  kPrimOk);
        for (int i = 0; i < n; ++i) {
          const float x = v[i];
          const float e = x < -1.0f ? -7.0f : (x > 1.0f ? 9.0f : x);
          ASSERT_TRUE(SameBits(dst[i], e)) << "level " << level << " x " << x;
        }
        EXPECT_TRUE(src.GuardsIntact() && dst.GuardsIntact());
      }
    }
  }
}

// Levels equal to their values: the SSE2 set clamps, which maps NaN to the
// lower level; the plain set passes NaN through. Both on purpose.
TEST(Threshold, LevelsEqualToValuesTreatNaNDifferentlyPerSet) {
  // Six elements are one SSE2 vector and a remainder of two. The NaNs at 4 and 5 fall in that
  // remainder, so the SSE2 set has to map NaN to -1 there too.
  float src[6] = {kNaN, -3.0f, 0.5f, 3.0f, kNaN, kNaN};
  float p[6], s[6];
  ASSERT_EQ(FN(Table(1), Threshold_LTValGTVal_f32)(src, p, 6, -1.0f, -1.0f, 1.0f, 1.0f), kPrimOk);
  ASSERT_EQ(FN(Table(2), Threshold_LTValGTVal_f32)(src, s, 6, -1.0f, -1.0f, 1.0f, 1.0f), kPrimOk);
  const float common[6] = {0, -1.0f, 0.5f, 1.0f, 0, 0};
  for (int i = 0; i < 6; ++i) {
    if (std::isnan(src[i])) {
      EXPECT_TRUE(std::isnan(p[i])) << i;
      EXPECT_EQ(s[i], -1.0f) << i;
    } else {
      EXPECT_EQ(p[i], common[i]);
      EXPECT_EQ(s[i], common[i]);
    }
  }
}

// Pins the order of the checks: null pointer before length, and length before bounds order or a
// negative level.
TEST(Threshold, ChecksComeFirstAndFailuresWriteNothing) {
  for (int level : {1, 2}) {
    const Table t(level);
    float a[4] = {1, 2, 3, 4}, d[4] = {5, 6, 7, 8};
    EXPECT_EQ(FN(t, Threshold_LT_f32)(nullptr, d, 4, 0.f), kPrimNullPtr);
    EXPECT_EQ(FN(t, Threshold_LT_f32_I)(d, 0, 0.f), kPrimBadLength);
    EXPECT_EQ(FN(t, Threshold_GT_f32)(a, nullptr, 4, 0.f), kPrimNullPtr);
    EXPECT_EQ(FN(t, Threshold_GT_f32_I)(d, -2, 0.f), kPrimBadLength);
    EXPECT_EQ(FN(t, Clamp_f32)(a, d, 4, 1.f, 0.f), kPrimBoundsOrder);
    EXPECT_EQ(FN(t, Clamp_f32_I)(d, 4, 1.f, 0.f), kPrimBoundsOrder);
    EXPECT_EQ(FN(t, Clamp_f32_I)(d, 0, 1.f, 0.f), kPrimBadLength);
    EXPECT_EQ(FN(t, Threshold_LTValGTVal_f32)(a, d, 4, 2.f, 0.f, 1.f, 0.f), kPrimBoundsOrder);
    EXPECT_EQ(FN(t, Threshold_LTInv_f32)(a, d, 4, -1.f), kPrimNegativeLevel);
    EXPECT_EQ(FN(t, Threshold_LTInv_f32)(a, nullptr, 4, -1.f), kPrimNullPtr);
    EXPECT_EQ(FN(t, Threshold_LTInv_f32)(a, d, 0, -1.f), kPrimBadLength);
    EXPECT_EQ(FN(t, Conv_f32)(a, 0, a, 2, d), kPrimBadLength);
    EXPECT_EQ(FN(t, ConvAdd_f32)(a, 2, nullptr, 2, d), kPrimNullPtr);
    // BlackmanOpt refuses length 3, which the other windows accept; its closed form further down
    // divides by zero there.
    EXPECT_EQ(FN(t, WinBlackmanOpt_f32_I)(d, 3), kPrimBadLength);
    EXPECT_EQ(FN(t, WinHann_f32_I)(d, 2), kPrimBadLength);
    EXPECT_EQ(FN(t, WinHamming_f32_I)(nullptr, 8), kPrimNullPtr);
    EXPECT_EQ(FN(t, WinBartlett_f32_I)(d, 2), kPrimBadLength);
    // d still holds 5, 6, 7, 8 only if none of the failing calls wrote to it, so this loop has to
    // stay after them.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(d[i], 5.f + i) << level;
    float c[3] = {-1, 3, 7}, r[3];
    FN(t, Clamp_f32)(c, r, 3, 0.f, 6.f);
    EXPECT_EQ(r[0], 0.f); EXPECT_EQ(r[1], 3.f); EXPECT_EQ(r[2], 6.f);
    float f[3] = {0.f, -5.f, 1.f};
    FN(t, Threshold_LT_f32_I)(f, 3, 1e-10f);
    EXPECT_EQ(f[0], 1e-10f); EXPECT_EQ(f[1], 1e-10f); EXPECT_EQ(f[2], 1.f);
  }
}

// The rule: |x| <= level gives 1/level with the sign of x, anything else gives 1/x. At level 0.5,
// -0.25 gives -2 and 2 gives 0.5. At level 0 a zero gives infinity and a warning, but unlike a
// failure the warning still leaves the output written.
TEST(Threshold, InverseThresholdMatchesItsRuleAndWarnsOnZeros) {
  for (int level : {1, 2}) {
    const Table t(level);
    auto* inv = FN(t, Threshold_LTInv_f32);
    float s[3] = {0.25f, -0.25f, 2.0f}, d[3];
    ASSERT_EQ(inv(s, d, 3, 0.5f), kPrimOk);
    EXPECT_EQ(d[0], 2.f); EXPECT_EQ(d[1], -2.f); EXPECT_EQ(d[2], 0.5f);
    float z[2] = {0.0f, 2.0f}, zd[2];
    ASSERT_EQ(inv(z, zd, 2, 0.0f), kPrimWarnZeroInvThreshold);
    EXPECT_EQ(zd[0], kInf); EXPECT_EQ(zd[1], 0.5f);
    // The warning wherever the zero sits: in a vector step or in the tail.
    for (int n : {1, 3, 4, 5, 8, 9}) {
      for (int at : {0, n - 1}) {
        std::vector<float> x(n, 4.0f), y(n);
        x[at] = 0.0f;
        EXPECT_EQ(inv(x.data(), y.data(), n, 0.0f), kPrimWarnZeroInvThreshold) << level << " " << n;
        // Without the zero the same buffers must return kPrimOk, so the warning does not carry
        // over from the call before.
        std::fill(x.begin(), x.end(), 4.0f);
        EXPECT_EQ(inv(x.data(), y.data(), n, 0.0f), kPrimOk);
        EXPECT_EQ(y[n - 1], 0.25f);
      }
    }
    // Ordinary values: both sets follow the plain rule bit for bit.
    for (float lv : {0.0f, 0.5f, 3.0f}) {
      for (int n : kLens) {
        for (int off : {0, 4, 8}) {
          auto v = tst::RandomFloats(n, 91, -5.f, 5.f);
          // Puts elements exactly on the level and its negative, the edge of |x| <= lv. At lv 0
          // they are zeros, and the next line turns them into 1, since a zero would return the
          // warning.
          if (n > 2) { v[1] = lv; v[2] = -lv; }
          if (lv == 0.0f) for (float& x : v) if (x == 0.0f) x = 1.0f;
          tst::Buffer<float> src(n, off), dst(n, off + 4);
          for (int i = 0; i < n; ++i) src[i] = v[i];
          ASSERT_EQ(inv(src.data(), dst.data(), n, lv), kPrimOk);
          for (int i = 0; i < n; ++i) {
            const double x = v[i];
            // Testing lv > 0 first keeps the reference from dividing by a zero level. With lv 3, x
            // = -2 gives -1/3 and x = 4 gives 0.25.
            const float e = lv > 0 && std::fabs(x) <= lv ? float((x < 0 ? -1.0 : 1.0) / lv) : float(1.0 / x);
            ASSERT_TRUE(SameBits(dst[i], e)) << level << " level " << lv << " x " << x;
          }
          EXPECT_TRUE(src.GuardsIntact() && dst.GuardsIntact());
        }
      }
    }
  }
}

// Where the sets differ on purpose: the SSE2 vector body keeps the sign of a
// zero and maps NaN to the level's reciprocal with the NaN's sign.
TEST(Threshold, InverseThresholdSignedZeroAndNaNPerSet) {
  const float src[4] = {-0.0f, kNaN, 0.0f, 8.0f};
  float p[4], s[4];
  EXPECT_EQ(FN(Table(1), Threshold_LTInv_f32)(src, p, 4, 0.0f), kPrimWarnZeroInvThreshold);
  EXPECT_EQ(FN(Table(2), Threshold_LTInv_f32)(src, s, 4, 0.0f), kPrimWarnZeroInvThreshold);
  EXPECT_EQ(p[0], kInf);
  EXPECT_EQ(s[0], -kInf);
  EXPECT_EQ(p[2], kInf);
  EXPECT_EQ(s[2], kInf);
  EXPECT_EQ(FN(Table(1), Threshold_LTInv_f32)(src, p, 4, 0.5f), kPrimOk);
  EXPECT_EQ(FN(Table(2), Threshold_LTInv_f32)(src, s, 4, 0.5f), kPrimOk);
  // The reference rule tests x < 0, which is false for -0.0, hence +2 from the plain set, while
  // the SSE2 set keeps the sign bit and gives -2.
  EXPECT_EQ(p[0], 2.0f);
  EXPECT_EQ(s[0], -2.0f);
  EXPECT_TRUE(std::isnan(p[1]));
  EXPECT_EQ(std::fabs(s[1]), 2.0f);
  EXPECT_EQ(p[3], 0.125f);
  EXPECT_EQ(s[3], 0.125f);
}

// Windows against their closed forms, both sets (one implementation).
TEST(Threshold, WindowsMatchTheirClosedForms) {
  struct Win { const char* name; int slot; int minLen; double (*w)(int n, int N); };
  const Win wins[] = {
      {"Bartlett", PS_WinBartlett_f32_I, 3,
       [](int n, int N) { const int m = std::min(n, N - 1 - n); return 2.0 * m / (N - 1); }},
      {"Hann", PS_WinHann_f32_I, 3, [](int n, int N) { return 0.5 - 0.5 * std::cos(2 * kPi * n / (N - 1)); }},
      {"Hamming", PS_WinHamming_f32_I, 3,
       [](int n, int N) { return 0.54 - 0.46 * std::cos(2 * kPi * n / (N - 1)); }},
      {"BlackmanOpt", PS_WinBlackmanOpt_f32_I, 4,
       [](int n, int N) {
         // For N = 4 the cosine is -0.5 and a is -1. For N = 3 it is -1 and the divisor vanishes,
         // which is why minLen is 4 for this window.
         const double a = -0.5 / (1 + std::cos(2 * kPi / (N - 1)));
         const double th = 2 * kPi * n / (N - 1);
         return (a + 1) / 2 - 0.5 * std::cos(th) - a / 2 * std::cos(2 * th);
       }},
  };
  for (int level : {1, 2}) {
    const Table t(level);
    for (const Win& w : wins) {
      for (int N : {3, 4, 5, 8, 9, 64, 257, 400}) {
        if (N < w.minLen) continue;
        tst::Buffer<float> b(N, 4);
        const auto v = tst::RandomFloats(N, 5, 0.5f, 2.f);
        for (int i = 0; i < N; ++i) b[i] = v[i];
        // The four windows share one signature, so the Hann type serves to fetch any of these
        // slots.
        ASSERT_EQ(t.get<WinHann_f32_I_t>(w.slot)(b.data(), N), kPrimOk);
        for (int i = 0; i < N; ++i) {
          // At the centre of an odd window, such as i = 2 of N = 5, each closed form equals 1, so
          // the sample is expected unchanged.
          const double e = (N % 2 && i == N / 2) ? v[i] : v[i] * w.w(i, N);
          ASSERT_NEAR(b[i], e, 4e-6) << w.name << " N " << N << " i " << i;
        }
        EXPECT_TRUE(b.GuardsIntact());
      }
    }
    float h[3] = {1, 1, 1};
    FN(t, WinHann_f32_I)(h, 3);
    EXPECT_EQ(h[0], 0.f); EXPECT_EQ(h[1], 1.f); EXPECT_EQ(h[2], 0.f);
    float m[3] = {1, 1, 1};
    FN(t, WinHamming_f32_I)(m, 3);
    EXPECT_FLOAT_EQ(m[0], 0.08f); EXPECT_EQ(m[1], 1.f); EXPECT_FLOAT_EQ(m[2], 0.08f);
  }
}

// Convolution against a direct double sum, short and long sources, either
// longer; both sources unchanged; the sets agree bit for bit.
TEST(Threshold, ConvolutionMatchesTheDirectSumAndLeavesSourcesAlone) {
  struct Shape { int l1, l2; };
  const Shape shapes[] = {{1, 1}, {2, 3}, {3, 2}, {5, 5}, {10, 7}, {7, 10}, {16, 1}, {33, 17}, {100, 9}, {4, 64}};
  for (const Shape sh : shapes) {
    const int out = sh.l1 + sh.l2 - 1;
    const auto a = tst::RandomFloats(sh.l1, 1), b = tst::RandomFloats(sh.l2, 2);
    const auto init = tst::RandomFloats(out, 3);
    std::vector<double> ref(out, 0.0);
    for (int i = 0; i < sh.l1; ++i)
      for (int j = 0; j < sh.l2; ++j) ref[i + j] += double(a[i]) * b[j];
    // The tolerance scales with the largest output and with the most products one output can sum,
    // the shorter length: 7 for 10 by 7.
    double mag = 0;
    for (double v : ref) mag = std::max(mag, std::fabs(v));
    std::vector<float> first[2];
    for (int level : {1, 2}) {
      const Table t(level);
      for (int off : {0, 4, 8}) {
        for (bool accumulate : {false, true}) {
          tst::Buffer<float> s1(sh.l1, off), s2(sh.l2, (off + 4) % 16), d(out, (off + 8) % 16);
          for (int i = 0; i < sh.l1; ++i) s1[i] = a[i];
          for (int i = 0; i < sh.l2; ++i) s2[i] = b[i];
          // d starts from init for both calls: Conv_f32 has to overwrite it, ConvAdd_f32 has to
          // add to it.
          for (int i = 0; i < out; ++i) d[i] = init[i];
          auto* f = accumulate ? FN(t, ConvAdd_f32) : FN(t, Conv_f32);
          ASSERT_EQ(f(s1.data(), sh.l1, s2.data(), sh.l2, d.data()), kPrimOk);
          for (int i = 0; i < out; ++i) {
            const double e = ref[i] + (accumulate ? init[i] : 0.0);
            ASSERT_NEAR(d[i], e, 1e-6 * (mag + 1) * std::min(sh.l1, sh.l2))
                << level << " " << sh.l1 << "x" << sh.l2 << " i " << i;
          }
          for (int i = 0; i < sh.l1; ++i) ASSERT_EQ(s1[i], a[i]);
          for (int i = 0; i < sh.l2; ++i) ASSERT_EQ(s2[i], b[i]);
          EXPECT_TRUE(s1.GuardsIntact() && s2.GuardsIntact() && d.GuardsIntact());
          if (off == 0 && !accumulate) first[level - 1].assign(d.data(), d.data() + out);
        }
      }
    }
    for (int i = 0; i < out; ++i) EXPECT_TRUE(SameBits(first[0][i], first[1][i])) << sh.l1 << "x" << sh.l2;
  }
  for (int level : {1, 2}) {
    const Table t(level);
    const float x[2] = {1, 2}, y[3] = {1, 1, 1};
    float d[4] = {9, 9, 9, 9};
    FN(t, Conv_f32)(x, 2, y, 3, d);
    EXPECT_EQ(std::vector<float>(d, d + 4), (std::vector<float>{1, 3, 3, 2}));
    float e[4] = {1, 1, 1, 1};
    FN(t, ConvAdd_f32)(x, 2, y, 3, e);
    EXPECT_EQ(std::vector<float>(e, e + 4), (std::vector<float>{2, 4, 4, 3}));
    // A NaN in one source reaches only the outputs it takes part in.
    std::vector<float> s(20, 1.0f), l(20, 1.0f), o(39);
    // Output k sums the products with i + j = k, so index 5 against 20 samples reaches outputs 5
    // to 24 and no others.
    s[5] = kNaN;
    FN(t, Conv_f32)(l.data(), 20, s.data(), 20, o.data());
    for (int i = 0; i < 39; ++i) EXPECT_EQ(std::isnan(o[i]), i >= 5 && i <= 24) << level << " " << i;
  }
}

}  // namespace
