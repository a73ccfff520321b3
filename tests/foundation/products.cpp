/*
 * Checks elementwise product, weighted-sum and row-scaling primitives in the plain and the SSE2
 * set against formulas that round to float after each step. Cases pairs a call with its expected
 * formula, and one test runs the whole list over many lengths and alignments, comparing bits. Bufs
 * supplies the sources and prefilled destinations, so accumulating and in-place forms have known
 * old values. Complex products, row scaling, argument checks and shortcut results have tests of
 * their own, and the last test pins down an input on which the two sets differ.
 */
#include "foundation/prim_products.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "prim_set_table.h"
#include "test_util.h"

namespace {

using Table = tst::PrimSet;

// Single rounding, as the operations round after every product and sum.
inline double r(double x) { return static_cast<float>(x); }

// Separates +0 from -0, which == would treat as equal.
bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Four sources and two destinations of 2n floats (complex needs 2n).
struct Bufs {
  std::vector<tst::Buffer<float>> s, d;
  Bufs(int n, int off) {
    for (int k = 0; k < 4; ++k) {
      // The byte offset steps through 0, 4, 8 and 12, so the four sources are aligned differently
      // from one another. With off = 1 they get 4, 8, 12 and 0.
      s.emplace_back(2 * n, ((off + k) % 4) * 4);
      const auto v = tst::RandomFloats(2 * n, 10 + k, -3.f, 3.f);
      for (int i = 0; i < 2 * n; ++i) s.back()[i] = v[i];
    }
    // Destinations hold random data because some operations read them, and because values left
    // untouched must be recognisable.
    for (int k = 0; k < 2; ++k) {
      d.emplace_back(2 * n, ((off + 2 * k + 1) % 4) * 4);
      const auto v = tst::RandomFloats(2 * n, 20 + k, -3.f, 3.f);
      for (int i = 0; i < 2 * n; ++i) d.back()[i] = v[i];
    }
  }
  // Sources are included, so a stray write around an input is caught too.
  bool Guards() const {
    for (auto& b : s) if (!b.GuardsIntact()) return false;
    for (auto& b : d) if (!b.GuardsIntact()) return false;
    return true;
  }
};

// One operation with fixed constants: how to call it and, per element i, the
// expected values of d0 and d1 from the sources and the old destinations.
struct Case {
  const char* name;
  // Runs the operation on n elements of the given set and returns its status.
  std::function<PrimStatus(const Table&, Bufs&, int)> run;
  // d0 and d1 arrive with the old destination values. A formula leaves a value alone when the
  // operation does not write it, so an unused second destination is checked as unchanged.
  std::function<void(const Bufs&, int i, double& d0, double& d1)> ref;
};

std::vector<Case> Cases() {
  std::vector<Case> c;
  // 0, 1 and -1 are values where shortcuts or sign errors would show; 0.37 takes the general path.
  // The lambdas capture a by value because they outlive this loop.
  for (float a : {0.37f, 0.0f, 1.0f, -1.0f}) {
    c.push_back({"MulCAdd", [a](const Table& t, Bufs& b, int n) {
                   return FN(t, MulCAdd_f32)(b.s[0].data(), a, b.s[1].data(), b.d[0].data(), n);
                 },
                 [a](const Bufs& b, int i, double& d0, double&) {
                   // The product of two floats is exact in double, so r rounds it just once, as a
                   // float multiplication does. For a = 0 the expected result is a plain copy of
                   // the second source.
                   d0 = a == 0 ? b.s[1][i] : r(r(double(a) * b.s[0][i]) + b.s[1][i]);
                 }});
    c.push_back({"AddProductC", [a](const Table& t, Bufs& b, int n) {
                   return FN(t, AddProductC_f32)(b.s[0].data(), a, b.d[0].data(), n);
                 },
                 [a](const Bufs& b, int i, double& d0, double&) {
                   // A factor of 0 must leave the destination as it was.
                   if (a != 0) d0 = r(d0 + r(double(a) * b.s[0][i]));
                 }});
    for (float bb : {2.5f, 0.0f}) {
      c.push_back({"MulCAddC", [a, bb](const Table& t, Bufs& b, int n) {
                     return FN(t, MulCAddC_f32)(b.s[0].data(), a, bb, b.d[0].data(), n);
                   },
                   [a, bb](const Bufs& b, int i, double& d0, double&) {
                     d0 = a == 0 ? bb : r(r(double(a) * b.s[0][i]) + bb);
                   }});
      c.push_back({"MulCAddC_I", [a, bb](const Table& t, Bufs& b, int n) {
                     return FN(t, MulCAddC_f32_I)(a, bb, b.d[0].data(), n);
                   },
                   [a, bb](const Bufs&, int, double& d0, double&) {
                     // In place, a = 0 fills with bb, while a = 1 with bb = 0 changes nothing.
                     // Other pairs round after the product and again after the sum.
                     if (a == 0) d0 = bb;
                     else if (!(a == 1 && bb == 0)) d0 = r(r(double(a) * d0) + bb);
                   }});
    }
  }
  // Weighted sums: general, equal weights (also 0), opposite weights, and
  // weights summing to 1 with the destination on either source.
  struct W { float w1, w2; int dstOn; };  // dstOn: -1 own buffer, 0 src1, 1 src2
  // The formula for a shared destination holds only for weights that sum to 1, so a new entry with
  // dstOn 0 or 1 must keep to that or have equal or opposite weights.
  for (W w : {W{0.3f, 1.7f, -1}, W{0.5f, 0.5f, -1}, W{0.0f, 0.0f, -1}, W{0.75f, -0.75f, -1},
              W{0.25f, 0.75f, -1}, W{0.25f, 0.75f, 0}, W{0.25f, 0.75f, 1}}) {
    c.push_back({"WeightedSum", [w](const Table& t, Bufs& b, int n) {
                   // dst on a source: that source is d0, prefilled from s
                   float* dst = b.d[0].data();
                   // When dst is also a source, its prefilled random values take the place of s[0]
                   // or s[1].
                   const float* s1 = w.dstOn == 0 ? dst : b.s[0].data();
                   const float* s2 = w.dstOn == 1 ? dst : b.s[1].data();
                   return FN(t, WeightedSum_f32)(s1, w.w1, s2, w.w2, dst, n);
                 },
                 [w](const Bufs& b, int i, double& d0, double&) {
                   const double x1 = w.dstOn == 0 ? d0 : b.s[0][i];
                   const double x2 = w.dstOn == 1 ? d0 : b.s[1][i];
                   // The order of these branches matters: two zero weights are also opposite to
                   // each other, but must give +0. On a shared destination the sum is built from a
                   // difference: x1 = 2, x2 = 1 and weights 0.25 and 0.75 give 1 + (2 - 1) * 0.25
                   // = 1.25. The forms agree in exact arithmetic but can differ in the last bit.
                   if (w.w1 == w.w2) d0 = w.w1 == 0 ? 0.0 : r(w.w1 * r(x2 + x1));
                   else if (w.w1 == -w.w2) d0 = r(w.w1 * r(x1 - x2));
                   else if (w.dstOn == 1) d0 = r(x2 + r(r(x1 - x2) * w.w1));
                   else if (w.dstOn == 0) d0 = r(x1 + r(r(x2 - x1) * w.w2));
                   else d0 = r(r(w.w1 * x1) + r(w.w2 * x2));
                 }});
  }
  // Each source is followed by its two weights, the first for d0 and the second for d1.
  c.push_back({"Mix2x2", [](const Table& t, Bufs& b, int n) {
                 return FN(t, Mix2x2_f32)(b.s[0].data(), 0.5f, -1.5f, b.s[1].data(), 2.25f, 0.125f,
                                          b.d[0].data(), b.d[1].data(), n);
               },
               [](const Bufs& b, int i, double& d0, double& d1) {
                 d0 = r(r(b.s[0][i] * 0.5) + r(b.s[1][i] * 2.25));
                 d1 = r(r(b.s[0][i] * -1.5) + r(b.s[1][i] * 0.125));
               }});
  // The product is rounded before it is added. A fused multiply-add would skip that rounding and
  // could fail the bit comparison.
  c.push_back({"AddProduct", [](const Table& t, Bufs& b, int n) {
                 return FN(t, AddProduct_f32)(b.s[0].data(), b.s[1].data(), b.d[0].data(), n);
               },
               [](const Bufs& b, int i, double& d0, double&) { d0 = r(d0 + r(double(b.s[0][i]) * b.s[1][i])); }});
  c.push_back({"SubProduct", [](const Table& t, Bufs& b, int n) {
                 return FN(t, SubProduct_f32)(b.s[0].data(), b.s[1].data(), b.d[0].data(), n);
               },
               [](const Bufs& b, int i, double& d0, double&) { d0 = r(d0 - r(double(b.s[0][i]) * b.s[1][i])); }});
  // Moves the destination towards the source by 0.3 of the distance. The constant is widened from
  // 0.3f, since the double 0.3 is a different number.
  c.push_back({"Lerp", [](const Table& t, Bufs& b, int n) {
                 return FN(t, Lerp_f32_I)(b.d[0].data(), b.s[0].data(), 0.3f, n);
               },
               [](const Bufs& b, int i, double& d0, double&) { d0 = r(d0 + r(r(b.s[0][i] - d0) * double(0.3f))); }});
  c.push_back({"SumOfProducts", [](const Table& t, Bufs& b, int n) {
                 return FN(t, SumOfProducts_f32)(b.s[0].data(), b.s[1].data(), b.s[2].data(), b.s[3].data(), b.d[0].data(), n);
               },
               [](const Bufs& b, int i, double& d0, double&) {
                 d0 = r(r(double(b.s[0][i]) * b.s[1][i]) + r(double(b.s[2][i]) * b.s[3][i]));
               }});
  // The first pair is subtracted from the second: s2 * s3 - s0 * s1.
  c.push_back({"DiffOfProducts", [](const Table& t, Bufs& b, int n) {
                 return FN(t, DiffOfProducts_f32)(b.s[0].data(), b.s[1].data(), b.s[2].data(), b.s[3].data(), b.d[0].data(), n);
               },
               [](const Bufs& b, int i, double& d0, double&) {
                 d0 = r(r(double(b.s[2][i]) * b.s[3][i]) - r(double(b.s[0][i]) * b.s[1][i]));
               }});
  return c;
}

// Complex accumulate: element i of the float arrays is (2i, 2i + 1).
TEST(Products, ComplexAddProductMatchesTheReferenceInBothSets) {
  for (int level : {1, 2}) {
    const Table t(level);
    for (int n : {1, 3, 4, 5, 9, 16, 31}) {
      for (int off : {0, 1, 2, 3}) {
        Bufs b(n, off);
        // The old values are saved first, because the call overwrites them with the accumulated
        // sum.
        std::vector<float> old(b.d[0].data(), b.d[0].data() + 2 * n);
        ASSERT_EQ(FN(t, AddProduct_cf32)(b.s[0].data(), b.s[1].data(), b.d[0].data(), n), kPrimOk);
        for (int i = 0; i < n; ++i) {
          const double ar = b.s[0][2 * i], ai = b.s[0][2 * i + 1], br = b.s[1][2 * i], bi = b.s[1][2 * i + 1];
          // Each of the two products is rounded, then their difference, then the sum with the old
          // value. Any other grouping could change the last bit.
          EXPECT_EQ(b.d[0][2 * i], r(old[2 * i] + r(r(ar * br) - r(ai * bi)))) << level << " " << n;
          EXPECT_EQ(b.d[0][2 * i + 1], r(old[2 * i + 1] + r(r(ai * br) + r(ar * bi)))) << level << " " << n;
        }
        EXPECT_TRUE(b.Guards());
      }
    }
  }
}

// Every operation, both sets, odd lengths and unaligned buffers: the formula
// evaluated with one rounding per step, bit for bit.
TEST(Products, BothSetsMatchTheRoundedFormulaBitForBit) {
  const std::vector<Case> cases = Cases();
  for (int level : {1, 2}) {
    const Table t(level);
    for (const Case& c : cases) {
      // Lengths sit on and around multiples of 4, 8 and 16, where a vector loop would hand over to
      // its remainder.
      for (int n : {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 33, 100}) {
        for (int off : {0, 1, 2, 3}) {
          Bufs b(n, off);
          std::vector<double> e0(n), e1(n);
          for (int i = 0; i < n; ++i) {
            // The expected values start as the old destination, which is what the formulas take as
            // input.
            e0[i] = b.d[0][i];
            e1[i] = b.d[1][i];
          }
          // The copy must be made before run, since the call changes the destinations in b.
          Bufs ref = b;  // sources as they were, for in-place forms
          for (int i = 0; i < n; ++i) c.ref(ref, i, e0[i], e1[i]);
          ASSERT_EQ(c.run(t, b, n), kPrimOk) << c.name;
          for (int i = 0; i < n; ++i) {
            ASSERT_TRUE(SameBits(b.d[0][i], float(e0[i])))
                << c.name << " level " << level << " n " << n << " off " << off << " i " << i
                << ": " << b.d[0][i] << " vs " << e0[i];
            ASSERT_TRUE(SameBits(b.d[1][i], float(e1[i]))) << c.name << " dst2";
          }
          // Buffers hold 2n floats but the call gets n, so the upper half must keep its old
          // content. This catches overruns that stop short of the guards.
          for (int i = n; i < 2 * n; ++i) ASSERT_EQ(b.d[0][i], ref.d[0][i]) << c.name << " wrote past len";
          EXPECT_TRUE(b.Guards()) << c.name;
        }
      }
    }
  }
}

TEST(Products, ChecksComeBeforeAnyWrite) {
  for (int level : {1, 2}) {
    const Table t(level);
    // d starts as 5, 6, 7, 8, and the final loop checks that no rejected call has changed it.
    float a[4] = {1, 2, 3, 4}, d[4] = {5, 6, 7, 8};
    EXPECT_EQ(FN(t, MulCAdd_f32)(nullptr, 2.f, a, d, 4), kPrimNullPtr);
    EXPECT_EQ(FN(t, MulCAdd_f32)(a, 2.f, a, d, 0), kPrimBadLength);
    EXPECT_EQ(FN(t, AddProductC_f32)(a, 2.f, nullptr, 4), kPrimNullPtr);
    // The zero factor would leave d alone anyway, yet a bad length must still be reported.
    EXPECT_EQ(FN(t, AddProductC_f32)(a, 0.f, d, -1), kPrimBadLength);
    EXPECT_EQ(FN(t, MulCAddC_f32)(a, 2.f, 1.f, nullptr, 4), kPrimNullPtr);
    EXPECT_EQ(FN(t, MulCAddC_f32_I)(2.f, 1.f, d, 0), kPrimBadLength);
    EXPECT_EQ(FN(t, WeightedSum_f32)(a, 1.f, nullptr, 1.f, d, 4), kPrimNullPtr);
    EXPECT_EQ(FN(t, Mix2x2_f32)(a, 1, 1, a, 1, 1, d, nullptr, 4), kPrimNullPtr);
    EXPECT_EQ(FN(t, Mix2x2_f32)(a, 1, 1, a, 1, 1, d, d, 0), kPrimBadLength);
    EXPECT_EQ(FN(t, AddProduct_cf32)(a, nullptr, d, 2), kPrimNullPtr);
    EXPECT_EQ(FN(t, Lerp_f32_I)(nullptr, a, 0.5f, 4), kPrimNullPtr);
    EXPECT_EQ(FN(t, SumOfProducts_f32)(a, a, a, nullptr, d, 4), kPrimNullPtr);
    EXPECT_EQ(FN(t, DiffOfProducts_f32)(a, a, a, a, nullptr, 4), kPrimNullPtr);
    EXPECT_EQ(FN(t, DiffOfProducts_f32)(a, a, a, a, d, 0), kPrimBadLength);
    // Row length and row count are each tried as zero with the other one valid.
    EXPECT_EQ(FN(t, ScaleRows_f32_I)(a, d, 0, 2), kPrimBadLength);
    EXPECT_EQ(FN(t, ScaleRows_f32_I)(a, d, 2, 0), kPrimBadLength);
    EXPECT_EQ(FN(t, MulRows_f32_I)(nullptr, d, 2, 2), kPrimNullPtr);
    EXPECT_EQ(FN(t, MulRows_f32_I)(a, d, 0, 2), kPrimBadLength);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(d[i], 5.f + i) << level;
  }
}

TEST(Products, ShortcutsBehaveAsTheirNamedOperations) {
  for (int level : {1, 2}) {
    const Table t(level);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    float src1[3] = {nan, nan, nan}, src2[3] = {1, -2, 3}, dst[3];
    // NaN * 0 is NaN, so a clean copy of src2 shows that the first source has no influence when
    // the factor is 0.
    ASSERT_EQ(FN(t, MulCAdd_f32)(src1, 0.f, src2, dst, 3), kPrimOk);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(dst[i], src2[i]);
    float x[3] = {1, 2, 3}, y[3];
    FN(t, MulCAddC_f32)(x, 2.f, 0.f, y, 3);
    EXPECT_EQ(y[0], 2.f); EXPECT_EQ(y[1], 4.f); EXPECT_EQ(y[2], 6.f);
    // The same holds for the constant form: the NaN input must not reach the output.
    FN(t, MulCAddC_f32)(src1, 0.f, 5.f, y, 3);
    EXPECT_EQ(y[0], 5.f); EXPECT_EQ(y[2], 5.f);
    FN(t, MulCAddC_f32)(x, 1.f, 0.5f, y, 3);
    EXPECT_EQ(y[0], 1.5f); EXPECT_EQ(y[2], 3.5f);
    // Multiplying by 1 and adding +0 would turn -0 into +0, so the sign check shows that this
    // in-place call leaves the data alone.
    float keep[2] = {nan, -0.0f};
    FN(t, MulCAddC_f32_I)(1.f, 0.f, keep, 2);
    EXPECT_TRUE(std::isnan(keep[0]));
    EXPECT_TRUE(std::signbit(keep[1]));
    float s1[1] = {2}, s3[1] = {3}, d1[1];
    FN(t, DiffOfProducts_f32)(s1, s1, s3, s3, d1, 1);
    // 3 * 3 - 2 * 2 = 5; the reverse order would give -5.
    EXPECT_EQ(d1[0], 5.f);
    // Opposite weights: w1 * (src1 - src2).
    float a[2] = {5, 1}, b[2] = {2, 4}, w[2];
    FN(t, WeightedSum_f32)(a, 2.f, b, -2.f, w, 2);
    // 2 * (5 - 2) = 6 and 2 * (1 - 4) = -6.
    EXPECT_EQ(w[0], 6.f); EXPECT_EQ(w[1], -6.f);
  }
}

// Row scaling over the kernel widths and the plain widths around them.
TEST(Products, RowScalingInBothSets) {
  for (int level : {1, 2}) {
    const Table t(level);
    for (int rowLen = 1; rowLen <= 10; ++rowLen) {
      for (int nRows : {1, 2, 3, 5, 8}) {
        for (int off : {0, 4, 8}) {
          const int n = rowLen * nRows;
          const auto init = tst::RandomFloats(n, 3, -2.f, 2.f);
          // ScaleRows takes one factor per row and MulRows one per column, so a shared array needs
          // the larger of the two counts.
          const auto sc = tst::RandomFloats(std::max(rowLen, nRows), 5, -2.f, 2.f);
          // The two matrices get different offsets, except at off = 4 + 2 floats' worth of
          // difference never arising, so each pass tries two alignments.
          tst::Buffer<float> m1(n, off), m2(n, 12 - off), s(std::max(rowLen, nRows), off);
          for (int i = 0; i < n; ++i) m1[i] = m2[i] = init[i];
          for (size_t i = 0; i < s.size(); ++i) s[i] = sc[i];
          ASSERT_EQ(FN(t, ScaleRows_f32_I)(s.data(), m1.data(), rowLen, nRows), kPrimOk);
          ASSERT_EQ(FN(t, MulRows_f32_I)(s.data(), m2.data(), rowLen, nRows), kPrimOk);
          for (int rr = 0; rr < nRows; ++rr)
            for (int j = 0; j < rowLen; ++j) {
              // Rows lie one after another without padding.
              const int i = rr * rowLen + j;
              ASSERT_EQ(m1[i], float(r(double(init[i]) * sc[rr]))) << level << " " << rowLen << "x" << nRows;
              ASSERT_EQ(m2[i], float(r(double(init[i]) * sc[j]))) << level << " " << rowLen << "x" << nRows;
            }
          EXPECT_TRUE(m1.GuardsIntact() && m2.GuardsIntact());
        }
      }
    }
  }
  const Table p(1);
  float m[6] = {1, 1, 1, 1, 1, 1};
  // With a row length of 3 and 2 rows, sc scales whole rows by 2 and 10, while col multiplies the
  // columns by 1, 2 and 3.
  const float sc[2] = {2, 10}, col[3] = {1, 2, 3};
  FN(p, ScaleRows_f32_I)(sc, m, 3, 2);
  EXPECT_EQ(std::vector<float>(m, m + 6), (std::vector<float>{2, 2, 2, 10, 10, 10}));
  // The first call worked in place, so the matrix is reset to ones.
  std::fill(m, m + 6, 1.f);
  FN(p, MulRows_f32_I)(col, m, 3, 2);
  EXPECT_EQ(std::vector<float>(m, m + 6), (std::vector<float>{1, 2, 3, 1, 2, 3}));
}

// The one place the sets differ on purpose: a single column scaled by 0 is
// filled with +0.0 by the SSE2 set, multiplied element by element in the plain.
TEST(Products, SingleColumnTimesZeroDiffersBetweenSets) {
  const float inf = std::numeric_limits<float>::infinity();
  const float zero[1] = {0.0f};
  // The values are chosen so that a real multiplication by 0 leaves traces: -1 gives -0 and -inf
  // gives NaN.
  float p[5] = {-1, 2, -inf, -3, 4}, s[5] = {-1, 2, -inf, -3, 4};
  FN(Table(1), MulRows_f32_I)(zero, p, 1, 5);
  FN(Table(2), MulRows_f32_I)(zero, s, 1, 5);
  EXPECT_TRUE(std::signbit(p[0]));
  EXPECT_TRUE(std::isnan(p[2]));
  // The bit comparison rules out -0 as well as NaN in the SSE2 result.
  for (float v : s) EXPECT_TRUE(SameBits(v, 0.0f));
}

}  // namespace
