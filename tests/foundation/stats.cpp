// Statistics and reductions: exact results, the order in which each set adds,
// the index tie-breaks, the common checks, and plain vs SSE2 on odd shapes.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <vector>

#include "foundation/prim_stats.h"
#include "foundation/prim_table.h"
#include "tests/support/test_util.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// One length and alignment to run both sets on. Every offset used below is a multiple of 4, so the
// floats stay naturally aligned and only their position within a 16-byte vector changes.
struct Shape {
  int len;
  size_t offset;  // bytes past a 64-byte boundary
};
// The offsets cover all four float positions in a 16-byte vector. The lengths run from 1, through
// values on and around multiples of 4 and 8, to 1001, so heads, full blocks and leftovers of
// different sizes all occur.
const Shape kShapes[] = {{1, 0},  {2, 4},  {3, 8},   {4, 12},  {5, 0},   {7, 4},   {8, 0},
                         {9, 12}, {13, 8}, {16, 4},  {31, 0},  {33, 12}, {64, 4},  {1001, 8}};

// Copies the values into a buffer that starts the given number of bytes past a 64-byte boundary,
// so a test can choose how many elements precede the next vector boundary.
tst::Buffer<float> Filled(const std::vector<float>& v, size_t offset) {
  tst::Buffer<float> b(v.size(), offset);
  for (size_t i = 0; i < v.size(); ++i) b[i] = v[i];
  return b;
}

// ---- common checks --------------------------------------------------------

// One call per operation: `in` serves every source, `out` every result.
using Call = std::function<PrimStatus(const float* in, float* out, int len)>;
// The same operation from both sets behind one signature, so the checks can loop over functions
// whose real argument lists differ.
struct NamedCall {
  const char* name;
  Call plain, sse2;
};
// Pastes _CPP and _SSE2 onto the name and evaluates the same argument expression once with each
// function as f. The expression may use only f, in, out, len and globals, because the lambdas
// capture nothing; this is why the index result lives at namespace scope. Commas inside f(...) are
// protected by its parentheses, so the whole call counts as one macro argument.
#define BOTH(name, expr)                                                                \
  NamedCall {                                                                           \
    #name, [](const float* in, float* out, int len) {                                   \
      auto f = name##_CPP; (void)in; (void)out; return expr; },                         \
        [](const float* in, float* out, int len) {                                      \
          auto f = name##_SSE2; (void)in; (void)out; return expr; }                     \
  }
// Index results go to a local; a null `out` stands for a null index too.
int g_index = -1;
// In-place operations have one buffer, so they pass null when either in or out is null, which lets
// both null checks reach them. Derived pointers such as out + 1 and out + 8 are formed only from a
// non-null out. PolarToCart_cf32 is written by hand because its second call goes through PRIM
// instead of a function with the _SSE2 suffix.
std::vector<NamedCall> AllOps() {
  return {
      BOTH(PowerSpectr_cf32, f(in, out, len)),
      BOTH(PowerSpectrSplit_f32, f(in, in, out, len)),
      BOTH(Magnitude_cf32, f(in, out, len)),
      BOTH(Sum_f32, f(in, len, out, 2)),
      BOTH(Sum2_f32, f(in, in, len, out)),
      BOTH(Sum3_f32, f(in, in, in, len, out)),
      BOTH(SumSqr_f32, f(in, len, out)),
      BOTH(MaxAbs_f32, f(in, len, out)),
      BOTH(Sqr_f32_I, f(in ? out : nullptr, len)),
      BOTH(Sqr_f32, f(in, out, len)),
      BOTH(Sqrt_f32_I, f(in ? out : nullptr, len)),
      BOTH(Sqrt_f32, f(in, out, len)),
      BOTH(Max_f32, f(in, len, out)),
      BOTH(MaxIndx_f32, f(in, len, out, out ? &g_index : nullptr)),
      BOTH(Min_f32, f(in, len, out)),
      BOTH(MinIndx_f32, f(in, len, out, out ? &g_index : nullptr)),
      BOTH(MaxMin_f32, f(in, len, out, out ? out + 1 : nullptr)),
      BOTH(MaxEvery_f32_I, f(in, out, len)),
      BOTH(MinEvery_f32_I, f(in, out, len)),
      BOTH(MaxEvery_f32, f(in, in, out, len)),
      BOTH(MinEvery_f32, f(in, in, out, len)),
      BOTH(CartToPolar_cf32, f(in, out, out ? out + 8 : nullptr, len)),
      NamedCall{"PolarToCart_cf32",
                [](const float* in, float* out, int len) { return PolarToCart_cf32_CPP(in, in, out, len); },
                [](const float* in, float* out, int len) { return PRIM(PolarToCart_cf32)(in, in, out, len); }},
      BOTH(DotProd_f32, f(in, in, len, out)),
      BOTH(DotProd_cf32, f(in, in, len, out)),
      BOTH(DotProdConj_cf32, f(in, in, len, out)),
  };
}
#undef BOTH

TEST(StatsChecks, NullPointerThenLengthAndNothingWritten) {
  // With length 4, complex sources read 8 floats, and CartToPolar_cf32 writes its second result at
  // out[8] to out[11], so 32 elements leave room for every operation.
  std::vector<float> in(32, 1.5f);
  for (const NamedCall& op : AllOps()) {
    for (const Call& call : {op.plain, op.sse2}) {
      // Refilled for each call, since the successful call at the end of the loop body overwrites
      // it.
      std::vector<float> out(32, -7.f);
      // Both the pointer and the length are bad here. Expecting the null status fixes the order of
      // the checks: pointers first, then length.
      EXPECT_EQ(call(in.data(), nullptr, 0), kPrimNullPtr) << op.name;
      EXPECT_EQ(call(nullptr, out.data(), 4), kPrimNullPtr) << op.name;
      EXPECT_EQ(call(in.data(), out.data(), 0), kPrimBadLength) << op.name;
      EXPECT_EQ(call(in.data(), out.data(), -3), kPrimBadLength) << op.name;
      // This has to come before the valid call below. Up to this point each call was rejected, so
      // the marker value must still fill the buffer.
      for (float v : out) EXPECT_EQ(v, -7.f) << op.name;
      // The same wrapper succeeds with good arguments, which shows that the errors above came from
      // the arguments and not from the wrapper.
      EXPECT_EQ(call(in.data(), out.data(), 4), kPrimOk) << op.name;
    }
  }
}

TEST(StatsTable, EverySlotHoldsItsSetsFunction) {
  // Level 1 is expected to select the plain functions and level 2 the SSE2 ones.
  for (int level : {1, 2}) {
    // Zeroed first, so a non-null slot afterwards was filled by the call below.
    PrimFn t[kPrimSlotCount] = {};
    PrimTableFillInto(t, level, true);
    // Walks the enumerators as a range, so it relies on the statistics slots being numbered
    // consecutively between these two.
    for (int slot = PS_PowerSpectr_cf32; slot <= PS_DotProdConj_cf32; ++slot)
      EXPECT_NE(t[slot], nullptr) << "slot " << slot;
    const bool sse2 = level == 2;
    EXPECT_EQ(t[PS_Sum_f32], reinterpret_cast<PrimFn>(sse2 ? &Sum_f32_SSE2 : &Sum_f32_CPP));
    EXPECT_EQ(t[PS_MaxIndx_f32],
              reinterpret_cast<PrimFn>(sse2 ? &MaxIndx_f32_SSE2 : &MaxIndx_f32_CPP));
    EXPECT_EQ(t[PS_DotProdConj_cf32],
              reinterpret_cast<PrimFn>(sse2 ? &DotProdConj_cf32_SSE2 : &DotProdConj_cf32_CPP));
    // The plain function is expected at both levels, unlike the three slots above.
    EXPECT_EQ(t[PS_PolarToCart_cf32], reinterpret_cast<PrimFn>(&PolarToCart_cf32_CPP));
  }
}

// ---- exact results --------------------------------------------------------

TEST(StatsExact, SmallKnownResultsInBothSets) {
  // The real dot product uses three elements: 1*4 + 2*5 + 3*6 = 32. The fourth element of a is
  // there for the sum only.
  const float a[] = {1, 2, 3, 4}, b[] = {4, 5, 6};
  // As complex numbers these are 1+2i and 3+4i. The plain product is (3 - 8) + (4 + 6)i = -5 +
  // 10i. The conjugated form conjugates the second operand: (3 + 8) + (6 - 4)i = 11 + 2i.
  const float c1[] = {1, 2}, c2[] = {3, 4};
  for (int set = 0; set < 2; ++set) {
    SCOPED_TRACE(set ? "SSE2" : "plain");
    float s = 0, dp = 0, cdp[2] = {0, 0}, cdc[2] = {0, 0};
    EXPECT_EQ((set ? Sum_f32_SSE2 : Sum_f32_CPP)(a, 4, &s, 2), kPrimOk);
    EXPECT_EQ(s, 10.f);
    (set ? DotProd_f32_SSE2 : DotProd_f32_CPP)(a, b, 3, &dp);
    EXPECT_EQ(dp, 32.f);
    (set ? DotProd_cf32_SSE2 : DotProd_cf32_CPP)(c1, c2, 1, cdp);
    EXPECT_EQ(cdp[0], -5.f);
    EXPECT_EQ(cdp[1], 10.f);
    (set ? DotProdConj_cf32_SSE2 : DotProdConj_cf32_CPP)(c1, c2, 1, cdc);
    EXPECT_EQ(cdc[0], 11.f);
    EXPECT_EQ(cdc[1], 2.f);

    // Negative, NaN and zero inputs of either sign must all give +0 instead of the NaN or -0 that
    // a bare square root would return.
    const float sq[] = {-4.f, -0.f, 9.f, NAN, 0.f, 2.f};
    float r[6];
    (set ? Sqrt_f32_SSE2 : Sqrt_f32_CPP)(sq, r, 6);
    const float want[] = {0, 0, 3, 0, 0, std::sqrt(2.f)};
    for (int i = 0; i < 6; ++i) {
      EXPECT_EQ(r[i], want[i]) << i;
      // The comparison above treats -0 and +0 as equal, so the sign needs its own check.
      EXPECT_FALSE(std::signbit(r[i])) << i;
    }

    // The largest magnitude belongs to a negative value, so a maximum without the absolute value
    // would give 2. The zero run reuses m, which still holds 3, and so also shows that the result
    // is overwritten.
    const float ma[] = {-3, 2}, zeros[5] = {};
    float m = -1;
    (set ? MaxAbs_f32_SSE2 : MaxAbs_f32_CPP)(ma, 2, &m);
    EXPECT_EQ(m, 3.f);
    (set ? MaxAbs_f32_SSE2 : MaxAbs_f32_CPP)(zeros, 5, &m);
    EXPECT_EQ(m, 0.f);

    // The maximum is the last of 11 elements, past the first 8. A search that dropped the leftover
    // elements would report 7.
    const float mm[] = {3, -1, 7, 2, 0, 5, -4, 1, 6, 2, 9};
    float mx = 0, mn = 0;
    (set ? MaxMin_f32_SSE2 : MaxMin_f32_CPP)(mm, 11, &mx, &mn);
    EXPECT_EQ(mx, 9.f);
    EXPECT_EQ(mn, -4.f);

    // The points are i, -1 and 3-4i. The magnitudes 1, 1 and 5 must be exact, while the angles
    // pi/2 and pi are compared within a few float steps.
    const float cart[] = {0, 1, -1, 0, 3, -4};
    float mag[3], ph[3];
    (set ? CartToPolar_cf32_SSE2 : CartToPolar_cf32_CPP)(cart, mag, ph, 3);
    EXPECT_EQ(mag[0], 1.f);
    EXPECT_FLOAT_EQ(ph[0], static_cast<float>(kPi / 2));
    EXPECT_EQ(mag[1], 1.f);
    EXPECT_FLOAT_EQ(ph[1], static_cast<float>(kPi));
    EXPECT_EQ(mag[2], 5.f);
  }
}

TEST(StatsExact, ElementwiseExtremesTakeTheSecondOperandOnTiesAndNaN) {
  // src1 / src: 1, NaN, -0, 2 ; src2 / buffer: 1, 5, +0, NaN
  const float s1[] = {1.f, NAN, -0.f, 2.f, 1.f, NAN, -0.f, 2.f, 1.f};
  // Four operand pairs repeat twice, and a ninth element follows, so the rules hold in full
  // vectors and the tie case also in the leftover. In every case src1 is the result unless src2
  // compares strictly greater, or strictly less for the minimum.
  const float s2[] = {1.f, 5.f, 0.f, NAN, 1.f, 5.f, 0.f, NAN, 1.f};
  for (int set = 0; set < 2; ++set) {
    float mx[9], mn[9], bmx[9], bmn[9];
    (set ? MaxEvery_f32_SSE2 : MaxEvery_f32_CPP)(s1, s2, mx, 9);
    (set ? MinEvery_f32_SSE2 : MinEvery_f32_CPP)(s1, s2, mn, 9);
    // The in-place forms overwrite their second operand, so each needs its own copy of s2.
    for (int i = 0; i < 9; ++i) bmx[i] = bmn[i] = s2[i];
    (set ? MaxEvery_f32_I_SSE2 : MaxEvery_f32_I_CPP)(s1, bmx, 9);
    (set ? MinEvery_f32_I_SSE2 : MinEvery_f32_I_CPP)(s1, bmn, 9);
    for (int i = 0; i < 9; ++i) {
      switch (i % 4) {
        case 0:  // equal
          EXPECT_EQ(mx[i], 1.f);
          EXPECT_EQ(bmn[i], 1.f);
          break;
        case 1:  // a NaN source 1: every comparison is false, the result is src1 / src
          EXPECT_TRUE(std::isnan(mx[i]) && std::isnan(mn[i]));
          EXPECT_TRUE(std::isnan(bmx[i]) && std::isnan(bmn[i]));
          break;
        case 2:  // +0 against -0 compares equal: src1 / src, which is -0
          EXPECT_TRUE(mx[i] == 0.f && std::signbit(mx[i]) && std::signbit(mn[i]));
          EXPECT_TRUE(std::signbit(bmx[i]) && std::signbit(bmn[i]));
          break;
        case 3:  // a NaN source 2 / buffer loses
          EXPECT_EQ(mx[i], 2.f);
          EXPECT_EQ(mn[i], 2.f);
          EXPECT_EQ(bmx[i], 2.f);
          EXPECT_EQ(bmn[i], 2.f);
          break;
      }
    }
  }
}

TEST(StatsExact, InfiniteExtremesFollowEachSetsStartValue) {
  // An infinity is never strictly beyond a start value of the same infinity, but it also never
  // replaces a finite start value when it lies on the losing side. SSE2 therefore reports -FLT_MAX
  // for a run of -INFINITY, and FLT_MAX for the minimum of +INFINITY. Callers cannot expect the
  // two sets to agree on such input. The two lengths lie on either side of 8.
  for (int len : {5, 20}) {
    std::vector<float> ninf(len, -INFINITY), pinf(len, INFINITY);
    float v = 0;
    Max_f32_CPP(ninf.data(), len, &v);
    EXPECT_EQ(v, -INFINITY);
    Max_f32_SSE2(ninf.data(), len, &v);
    EXPECT_EQ(v, -FLT_MAX);
    Min_f32_CPP(pinf.data(), len, &v);
    EXPECT_EQ(v, INFINITY);
    Min_f32_SSE2(pinf.data(), len, &v);
    EXPECT_EQ(v, FLT_MAX);
  }
}

// ---- order of additions ---------------------------------------------------

// B absorbs any addend below 4; where it cancels decides what survives, so
// each order of additions gives its own total.
constexpr float B = 1e8f;

// Expected totals for one layout of +B and -B. The offsets are in bytes past the boundary, and the
// second one matters only where there are two sources.
struct OrderCase {
  const char* what;
  int len;
  size_t off1, off2;
  std::vector<std::pair<int, float>> big;  // positions of +-B, the rest is 1
  float plain, sse2;
};

// Positions in big must be below n. The ones between the large values are what gets absorbed or
// survives.
std::vector<float> Ones(int n, const std::vector<std::pair<int, float>>& big) {
  std::vector<float> v(n, 1.f);
  for (auto& p : big) v[p.first] = p.second;
  return v;
}

TEST(StatsOrder, SumAddsHeadLanesAndTailInItsOrder) {
  // Floats near 1e8 are 8 apart. In the aligned case the plain sum loses elements 1-3 in B,
  // cancels at element 4 and keeps the last 8 ones. With two accumulators the first lanes cancel
  // to 0, the other three lanes hold 3 each, and the tail makes 10. In the head case B sits in the
  // head and -B in the first body lane; both swallow the ones beside them, so only the tail
  // element is left, giving 1.
  const OrderCase cases[] = {
      // aligned: A gets 0-3 and 8-11, B 4-7, element 12 is the tail
      {"aligned", 13, 0, 0, {{0, B}, {4, -B}}, 8.f, 10.f},
      // 4 bytes off: elements 0-2 are the head
      {"head", 16, 4, 0, {{0, B}, {3, -B}}, 12.f, 1.f},
  };
  for (const OrderCase& c : cases) {
    auto src = Filled(Ones(c.len, c.big), c.off1);
    float p = 0, s = 0;
    Sum_f32_CPP(src.data(), c.len, &p, 2);
    Sum_f32_SSE2(src.data(), c.len, &s, 2);
    EXPECT_EQ(p, c.plain) << c.what;
    EXPECT_EQ(s, c.sse2) << c.what;
  }
}

TEST(StatsOrder, MultiSumsReduceLanesInOrderThenAddTheTail) {
  const auto x1 = Ones(9, {{0, B}, {1, -B}});  // lanes B, -B, 2, 2; tail 1
  const auto x2 = Ones(9, {{0, B}, {2, -B}});  // lanes B, 2, -B, 2; tail 1
  float p[3], s[3];
  // Plain, x1 cancels at once and keeps 7 ones; x2 loses element 1 in B before cancelling and
  // keeps 6.
  Sum3_f32_CPP(x1.data(), x2.data(), x1.data(), 9, p);
  // Reducing x1 lane by lane gives B - B + 2 + 2 = 4, plus the tail 1 = 5. For x2, B + 2 stays B,
  // then -B gives 0, then 2 and the tail give 3. Passing x1 again as the third source checks that
  // the third result follows the same order.
  Sum3_f32_SSE2(x1.data(), x2.data(), x1.data(), 9, s);
  EXPECT_EQ(p[0], 7.f);
  EXPECT_EQ(p[1], 6.f);
  EXPECT_EQ(s[0], 5.f);
  EXPECT_EQ(s[1], 3.f);
  EXPECT_EQ(s[2], 5.f);
  Sum2_f32_SSE2(x1.data(), x2.data(), 9, s);
  EXPECT_EQ(s[0], 5.f);
  EXPECT_EQ(s[1], 3.f);
}

TEST(StatsOrder, DotProductsPairLanesAndTakeTheHeadBySource2) {
  // Aligned, the pairs give 0 + 6, and the last product makes 7; adding the lanes one after
  // another would give 4. In the head case B stays in the head while the body lanes are -B, 3, 3,
  // 3. There -B + 3 stays -B, adding 6 rounds to -B + 8, and the head cancels to leave 8. A head
  // taken from src1's offset would hold 3 elements, cancel within itself and give 11.
  const OrderCase cases[] = {
      // lanes B, 3, -B, 3 combined (l0 + l2) + (l1 + l3), then the last product
      {"aligned", 13, 0, 0, {{0, B}, {2, -B}}, 10.f, 7.f},
      // src1 off its boundary: the head is src2's 2 elements before its boundary
      {"head", 14, 4, 8, {{0, B}, {2, -B}}, 11.f, 8.f},
  };
  for (const OrderCase& c : cases) {
    auto a = Filled(Ones(c.len, c.big), c.off1);
    auto b = Filled(std::vector<float>(c.len, 1.f), c.off2);
    float p = 0, s = 0;
    DotProd_f32_CPP(a.data(), b.data(), c.len, &p);
    DotProd_f32_SSE2(a.data(), b.data(), c.len, &s);
    EXPECT_EQ(p, c.plain) << c.what;
    EXPECT_EQ(s, c.sse2) << c.what;
  }
}

TEST(StatsOrder, ComplexDotsKeepPartialSumsPerIndexModFour) {
  // 11 elements: 8 in the body, 2 by the bit-1 step into S0 and S1, one last.
  const auto re = Ones(11, {{0, B}, {2, -B}});
  // Each a is re + re*i and each b is 1 + 0i, so the real and imaginary totals both equal the sum
  // of re, with or without conjugation. One expected value then serves all four results.
  std::vector<float> a(22), b(22);
  for (int i = 0; i < 11; ++i) {
    a[2 * i] = a[2 * i + 1] = re[i];
    b[2 * i] = 1.f;
    b[2 * i + 1] = 0.f;
  }
  // All four functions must share one signature, because a braced list needs pairs of a single
  // type.
  for (auto pair : {std::make_pair(DotProd_cf32_CPP, DotProd_cf32_SSE2),
                    std::make_pair(DotProdConj_cf32_CPP, DotProdConj_cf32_SSE2)}) {
    float p[2], s[2];
    pair.first(a.data(), b.data(), 11, p);
    pair.second(a.data(), b.data(), 11, s);
    // In sequence, B absorbs element 1, cancels at element 2 and leaves the 8 ones from 3 to 10.
    EXPECT_EQ(p[0], 8.f);
    EXPECT_EQ(p[1], 8.f);
    // Partial sums by index mod 4 are B, 3, -B and 2, with element 10 left over. The sums for 0
    // and 2 cancel, so 3 + 2 + 1 = 6. Adding the partial sums one after another would lose the 3
    // and give 3.
    EXPECT_EQ(s[0], 6.f);
    EXPECT_EQ(s[1], 6.f);
  }
}

// ---- index searches -------------------------------------------------------

// The SSE2 rule for 8 and more: among equal extremes in the first len & ~3
// elements, the lowest position of the lowest residue mod 8; otherwise the
// first in the tail.
int Sse2ExpectedIndex(int len, const std::vector<int>& at) {
  // Short input follows the plain rule. The position list must be non-empty and ascending, since
  // its first entry is taken as the earliest one.
  if (len < 8) return at[0];
  // Rounds down to a multiple of 4: 10 gives 8, and 19 gives 16.
  const int covered = len & ~3;
  int best = -1;
  for (int p : at) {
    if (p >= covered) continue;
    // With length 16 and ties at 3 and 8, the residues are 3 and 0, so 8 wins although it comes
    // later.
    if (best < 0 || p % 8 < best % 8 || (p % 8 == best % 8 && p < best)) best = p;
  }
  // A tie between the covered part and the tail goes to the covered part. The fallback applies
  // only when every position lies in the tail.
  return best >= 0 ? best : at[0];
}

TEST(StatsIndex, TiesAtEveryPairOfPositions) {
  // Length 5 is below the SSE2 threshold, 16 has no tail, and 10 and 19 have tails of 2 and 3.
  for (int len : {5, 10, 16, 19}) {
    for (int p = 0; p < len; ++p) {
      for (int q = p + 1; q < len; ++q) {
        std::vector<float> hi(len, 0.f), lo(len, 0.f);
        // The two arrays mirror each other around a zero background, so one expected index serves
        // both the maximum and the minimum search.
        hi[p] = hi[q] = 7.f;
        lo[p] = lo[q] = -7.f;
        const int want = Sse2ExpectedIndex(len, {p, q});
        float v = 0;
        int i = -1;
        MaxIndx_f32_CPP(hi.data(), len, &v, &i);
        EXPECT_EQ(i, p);
        MaxIndx_f32_SSE2(hi.data(), len, &v, &i);
        EXPECT_EQ(v, 7.f);
        EXPECT_EQ(i, want) << "len " << len << " at " << p << "," << q;
        MinIndx_f32_CPP(lo.data(), len, &v, &i);
        EXPECT_EQ(i, p);
        MinIndx_f32_SSE2(lo.data(), len, &v, &i);
        EXPECT_EQ(v, -7.f);
        EXPECT_EQ(i, want) << "len " << len << " at " << p << "," << q;
      }
    }
  }
  // Written out: 7 at 3 and 8 of 16, and at 2 and 9 of 10.
  std::vector<float> v16(16, 0.f), v10(10, 0.f);
  v16[3] = v16[8] = 7.f;
  v10[2] = v10[9] = 7.f;
  float v;
  int i;
  MaxIndx_f32_SSE2(v16.data(), 16, &v, &i);
  EXPECT_EQ(i, 8);
  MaxIndx_f32_SSE2(v10.data(), 10, &v, &i);
  EXPECT_EQ(i, 2);
  const float three[] = {1, 5, 5};
  MaxIndx_f32_SSE2(three, 3, &v, &i);
  EXPECT_EQ(i, 1);
}

// ---- plain vs SSE2 over shapes --------------------------------------------

double AbsSum(const std::vector<double>& v) {
  double s = 0;
  for (double x : v) s += std::fabs(x);
  return s;
}

TEST(StatsShapes, BothSetsAgreeWithDoubleReferences) {
  for (const Shape& sh : kShapes) {
    const int n = sh.len;
    SCOPED_TRACE(testing::Message() << "len " << n << " offset " << sh.offset);
    // Twice the length is drawn, so the same data serves as n complex values or as n real ones.
    // The seeds depend only on n, which keeps failures repeatable.
    const auto r1 = tst::RandomFloats(2 * n, 11 + n, -4.f, 4.f);
    const auto r2 = tst::RandomFloats(2 * n, 23 + n, -4.f, 4.f);
    // The second source is always one float further along modulo 16 bytes, so the two sources
    // never have the same vector alignment.
    auto a = Filled(r1, sh.offset), b = Filled(r2, (sh.offset + 4) % 16);
    // Grows with n because rounding errors can add up once per addition. For 1001 elements it is
    // about 4.8e-4, later multiplied by the sum of magnitudes.
    const double tol = 4.0 * n * FLT_EPSILON;

    // Element-wise: bit-identical between the sets, right against double.
    struct Elementwise {
      const char* name;
      // Runs one set into the given destination. The lambdas capture the sources and n by
      // reference and are used only within this iteration.
      std::function<void(bool sse2, float* dst)> run;
      std::function<double(int i)> ref;
      // Counts output floats, not input elements. CartToPolar stores n magnitudes and then n
      // angles; PolarToCart stores interleaved pairs, with the cosine part at even indices and the
      // sine part at odd ones.
      int outLen;
    };
    const float* A = a.data();
    const float* Bp = b.data();
    const Elementwise ew[] = {
        {"PowerSpectr", [&](bool s, float* d) { (s ? PowerSpectr_cf32_SSE2 : PowerSpectr_cf32_CPP)(A, d, n); },
         [&](int i) { return double(A[2 * i]) * A[2 * i] + double(A[2 * i + 1]) * A[2 * i + 1]; }, n},
        {"PowerSpectrSplit", [&](bool s, float* d) { (s ? PowerSpectrSplit_f32_SSE2 : PowerSpectrSplit_f32_CPP)(A, Bp, d, n); },
         [&](int i) { return double(A[i]) * A[i] + double(Bp[i]) * Bp[i]; }, n},
        {"Magnitude", [&](bool s, float* d) { (s ? Magnitude_cf32_SSE2 : Magnitude_cf32_CPP)(A, d, n); },
         [&](int i) { return std::hypot(double(A[2 * i]), double(A[2 * i + 1])); }, n},
        {"Sqr", [&](bool s, float* d) { (s ? Sqr_f32_SSE2 : Sqr_f32_CPP)(A, d, n); },
         [&](int i) { return double(A[i]) * A[i]; }, n},
        {"Sqrt", [&](bool s, float* d) { (s ? Sqrt_f32_SSE2 : Sqrt_f32_CPP)(A, d, n); },
         [&](int i) { return A[i] > 0 ? std::sqrt(double(A[i])) : 0.0; }, n},
        {"MaxEvery", [&](bool s, float* d) { (s ? MaxEvery_f32_SSE2 : MaxEvery_f32_CPP)(A, Bp, d, n); },
         [&](int i) { return std::max(double(A[i]), double(Bp[i])); }, n},
        {"MinEvery", [&](bool s, float* d) { (s ? MinEvery_f32_SSE2 : MinEvery_f32_CPP)(A, Bp, d, n); },
         [&](int i) { return std::min(double(A[i]), double(Bp[i])); }, n},
        {"CartToPolar", [&](bool s, float* d) { (s ? CartToPolar_cf32_SSE2 : CartToPolar_cf32_CPP)(A, d, d + n, n); },
         [&](int i) { return i < n ? std::hypot(double(A[2 * i]), double(A[2 * i + 1]))
                                   : std::atan2(double(A[2 * (i - n) + 1]), double(A[2 * (i - n)])); }, 2 * n},
        {"PolarToCart", [&](bool s, float* d) { (s ? PRIM(PolarToCart_cf32) : PolarToCart_cf32_CPP)(A, Bp, d, n); },
         [&](int i) { return A[i / 2] * (i % 2 ? std::sin(double(Bp[i / 2])) : std::cos(double(Bp[i / 2]))); }, 2 * n},
    };
    for (const Elementwise& e : ew) {
      // The plain destination keeps a fixed offset while the SSE2 one follows the shape, so equal
      // results also show that the destination's alignment does not affect the values.
      tst::Buffer<float> dp(e.outLen, 8), ds(e.outLen, sh.offset);
      e.run(false, dp.data());
      e.run(true, ds.data());
      for (int i = 0; i < e.outLen; ++i) {
        ASSERT_EQ(dp[i], ds[i]) << e.name << " at " << i;
        // The bound is absolute for references below 1 and relative above: a reference of 32
        // allows 1.28e-5.
        ASSERT_NEAR(dp[i], e.ref(i), 4e-7 * std::max(1.0, std::fabs(e.ref(i)))) << e.name << " at " << i;
      }
      EXPECT_TRUE(dp.GuardsIntact() && ds.GuardsIntact()) << e.name;
    }
    // In-place forms match the out-of-place plain ones bit for bit.
    for (int set = 0; set < 2; ++set) {
      // Reloaded before every in-place operation, as the previous one has overwritten the first n
      // elements.
      auto buf = Filled(r1, sh.offset);
      std::vector<float> want(n);
      Sqr_f32_CPP(r1.data(), want.data(), n);
      (set ? Sqr_f32_I_SSE2 : Sqr_f32_I_CPP)(buf.data(), n);
      for (int i = 0; i < n; ++i) ASSERT_EQ(buf[i], want[i]) << "Sqr_I " << i;
      buf = Filled(r1, sh.offset);
      Sqrt_f32_CPP(r1.data(), want.data(), n);
      (set ? Sqrt_f32_I_SSE2 : Sqrt_f32_I_CPP)(buf.data(), n);
      for (int i = 0; i < n; ++i) ASSERT_EQ(buf[i], want[i]) << "Sqrt_I " << i;
      buf = Filled(r1, sh.offset);
      // The argument order matches the in-place call: r2 is the source and r1 takes the buffer's
      // place.
      MaxEvery_f32_CPP(r2.data(), r1.data(), want.data(), n);
      (set ? MaxEvery_f32_I_SSE2 : MaxEvery_f32_I_CPP)(r2.data(), buf.data(), n);
      for (int i = 0; i < n; ++i) ASSERT_EQ(buf[i], want[i]) << "MaxEvery_I " << i;
      buf = Filled(r1, sh.offset);
      MinEvery_f32_CPP(r2.data(), r1.data(), want.data(), n);
      (set ? MinEvery_f32_I_SSE2 : MinEvery_f32_I_CPP)(r2.data(), buf.data(), n);
      for (int i = 0; i < n; ++i) ASSERT_EQ(buf[i], want[i]) << "MinEvery_I " << i;
      EXPECT_TRUE(buf.GuardsIntact());
    }

    // Reductions: within a length-scaled bound of double sums.
    std::vector<double> x(A, A + n), y(Bp, Bp + n), xx(n), xy(n);
    double sx = 0, sy = 0, sxx = 0, sxy = 0, cre = 0, cim = 0, jre = 0, jim = 0, cabs = 0;
    for (int i = 0; i < n; ++i) {
      sx += x[i];
      sy += y[i];
      // The inner assignment stores the product and the outer one adds it, so the individual terms
      // remain available for the error bound.
      sxx += xx[i] = x[i] * x[i];
      sxy += xy[i] = x[i] * y[i];
      // Widening first makes every product exact: two 24-bit significands need at most 48 bits,
      // and a double holds 53.
      const double ar = A[2 * i], ai = A[2 * i + 1], br = Bp[2 * i], bi = Bp[2 * i + 1];
      cre += ar * br - ai * bi;
      cim += ar * bi + ai * br;
      jre += ar * br + ai * bi;
      jim += ai * br - ar * bi;
      // Sums the magnitudes of all four partial products, giving one scale that bounds both the
      // real and the imaginary part, with or without conjugation.
      cabs += std::fabs(ar * br) + std::fabs(ai * bi) + std::fabs(ar * bi) + std::fabs(ai * br);
    }
    for (int set = 0; set < 2; ++set) {
      float s = 0, s2[2], s3[3], q = 0, d = 0, c[2], j[2];
      (set ? Sum_f32_SSE2 : Sum_f32_CPP)(A, n, &s, 2);
      EXPECT_NEAR(s, sx, tol * AbsSum(x) + 1e-30);
      (set ? Sum2_f32_SSE2 : Sum2_f32_CPP)(A, Bp, n, s2);
      EXPECT_NEAR(s2[0], sx, tol * AbsSum(x));
      EXPECT_NEAR(s2[1], sy, tol * AbsSum(y));
      (set ? Sum3_f32_SSE2 : Sum3_f32_CPP)(Bp, A, Bp, n, s3);
      EXPECT_NEAR(s3[0], sy, tol * AbsSum(y));
      EXPECT_NEAR(s3[1], sx, tol * AbsSum(x));
      // The first and third sources are the same array, so these results must be identical, not
      // merely close.
      EXPECT_EQ(s3[0], s3[2]);
      (set ? SumSqr_f32_SSE2 : SumSqr_f32_CPP)(A, n, &q);
      // Squares cannot cancel, so this sum is its own scale.
      EXPECT_NEAR(q, sxx, tol * sxx);
      (set ? DotProd_f32_SSE2 : DotProd_f32_CPP)(A, Bp, n, &d);
      EXPECT_NEAR(d, sxy, tol * AbsSum(xy));
      (set ? DotProd_cf32_SSE2 : DotProd_cf32_CPP)(A, Bp, n, c);
      EXPECT_NEAR(c[0], cre, tol * cabs);
      EXPECT_NEAR(c[1], cim, tol * cabs);
      (set ? DotProdConj_cf32_SSE2 : DotProdConj_cf32_CPP)(A, Bp, n, j);
      EXPECT_NEAR(j[0], jre, tol * cabs);
      EXPECT_NEAR(j[1], jim, tol * cabs);

      // Extremes: exact values, and an index where the value stands.
      double dmax = x[0], dmin = x[0], damax = 0;
      for (double v : x) {
        dmax = std::max(dmax, v);
        dmin = std::min(dmin, v);
        damax = std::max(damax, std::fabs(v));
      }
      float mx = 0, mn = 0, am = 0, vx = 0, vn = 0;
      int ix = -1, in = -1;
      (set ? Max_f32_SSE2 : Max_f32_CPP)(A, n, &mx);
      (set ? Min_f32_SSE2 : Min_f32_CPP)(A, n, &mn);
      (set ? MaxAbs_f32_SSE2 : MaxAbs_f32_CPP)(A, n, &am);
      // Exact equality is right here: an extreme is one of the inputs, and widening a float to
      // double changes nothing.
      EXPECT_EQ(mx, dmax);
      EXPECT_EQ(mn, dmin);
      EXPECT_EQ(am, damax);
      (set ? MaxMin_f32_SSE2 : MaxMin_f32_CPP)(A, n, &mx, &mn);
      EXPECT_EQ(mx, dmax);
      EXPECT_EQ(mn, dmin);
      (set ? MaxIndx_f32_SSE2 : MaxIndx_f32_CPP)(A, n, &vx, &ix);
      (set ? MinIndx_f32_SSE2 : MinIndx_f32_CPP)(A, n, &vn, &in);
      EXPECT_EQ(vx, dmax);
      EXPECT_EQ(vn, dmin);
      // Stops the test before a bad index is used to read A below.
      ASSERT_TRUE(ix >= 0 && ix < n && in >= 0 && in < n);
      // Checks only that the value stands at the reported index, because the two sets may choose
      // different positions among equal extremes.
      EXPECT_EQ(A[ix], vx);
      EXPECT_EQ(A[in], vn);
    }
    // The sources are only ever read, so their guards must be untouched after all the calls of
    // this shape.
    EXPECT_TRUE(a.GuardsIntact() && b.GuardsIntact());
  }
}

// ---- meanOf ---------------------------------------------------------------

TEST(MeanOf, DividesTheSlotSumByTheLength) {
  const float four[] = {1, 2, 3, 4};
  float m = 0;
  EXPECT_EQ(meanOf(four, 4, &m, 2), kPrimOk);
  // 1 + 2 + 3 + 4 = 10, divided by 4.
  EXPECT_EQ(m, 2.5f);
  float untouched = -3.f;
  EXPECT_EQ(meanOf(four, 4, nullptr, 2), kPrimNullPtr);
  EXPECT_EQ(meanOf(four, 0, &untouched, 2), kPrimBadLength);
  // A rejected length must leave the caller's result alone.
  EXPECT_EQ(untouched, -3.f);
  for (int n : {1, 7, 1000}) {
    const auto v = tst::RandomFloats(n, 5 + n, 0.f, 2.f);
    double ref = 0;
    for (float x : v) ref += x;
    ref /= n;
    EXPECT_EQ(meanOf(v.data(), n, &m, 2), kPrimOk);
    // The length cancels out: the rounding allowance for a sum of n values up to 2 is divided by n
    // again, leaving about 1.05e-6 for every n.
    EXPECT_NEAR(m, ref, 4.0 * n * FLT_EPSILON * 2.0 / n + 1e-7) << n;
  }
}

}  // namespace
