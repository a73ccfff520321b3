/*
 * Tests ten forms of the recursion y = a * previous + input in the plain and the SSE2 set. The
 * kOps table describes each form and names its related forms, so that the tests can loop over it
 * instead of repeating themselves. RunOp copies the input into guarded buffers, dispatches through
 * Call and returns the output, which is compared with a double-precision recursion or, bit for
 * bit, with another form or set. The remaining tests cover small worked results, carrying the
 * state between calls, and argument checks.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "foundation/prim_families.h"
#include "prim_set_table.h"
#include "test_util.h"

namespace {

// What enters the recursion at each step: bg alone, x[i] alone, or bg * x[i].
enum Input { kConstant, kVector, kGained };

// Describes one form for the table-driven tests. A twin of -1 means there is none, and the tests
// read a twin only when the matching flag, backward or inPlace, is set.
struct Op {
  const char* name;
  int slot;
  Input input;
  bool backward;
  bool inPlace;
  int forwardTwin;  // same operation forward (for the backward forms)
  int outOfPlace;   // out-of-place twin (for the in-place forms)
};

// A form that is both backward and in place has two twins. OnePoleRev_f32_I pairs with
// OnePole_f32_I for direction and with OnePoleRev_f32 for placement. A new form also needs a case
// in Call.
const Op kOps[] = {
    {"OnePoleConst_f32", PS_OnePoleConst_f32, kConstant, false, false, -1, -1},
    {"OnePole_f32_I", PS_OnePole_f32_I, kVector, false, true, -1, PS_OnePole_f32},
    {"OnePole_f32", PS_OnePole_f32, kVector, false, false, -1, -1},
    {"OnePoleGain_f32_I", PS_OnePoleGain_f32_I, kGained, false, true, -1, PS_OnePoleGain_f32},
    {"OnePoleGain_f32", PS_OnePoleGain_f32, kGained, false, false, -1, -1},
    {"OnePoleConstRev_f32", PS_OnePoleConstRev_f32, kConstant, true, false, PS_OnePoleConst_f32,
     -1},
    {"OnePoleRev_f32_I", PS_OnePoleRev_f32_I, kVector, true, true, PS_OnePole_f32_I,
     PS_OnePoleRev_f32},
    {"OnePoleRev_f32", PS_OnePoleRev_f32, kVector, true, false, PS_OnePole_f32, -1},
    {"OnePoleGainRev_f32_I", PS_OnePoleGainRev_f32_I, kGained, true, true, PS_OnePoleGain_f32_I,
     PS_OnePoleGainRev_f32},
    {"OnePoleGainRev_f32", PS_OnePoleGainRev_f32, kGained, true, false, PS_OnePoleGain_f32, -1},
};

// Falls back to the first entry for an unknown slot, so callers must pass slots listed in kOps.
const Op& OpOfSlot(int slot) {
  for (const Op& op : kOps)
    if (op.slot == slot) return op;
  return kOps[0];
}

// The plain and the SSE2 set: set 0 and set 1.
struct Sets {
  // The index here is 0 or 1, unlike the fill levels 1 and 2 with which the tables are built.
  const PrimFn* of(int set) const { return set == 0 ? tst::primSets().cpp : tst::primSets().sse2; }
};
const Sets& AllSets() {
  static const Sets s;
  return s;
}
const char* const kSetName[2] = {"plain", "SSE2"};

// T must be the function type that belongs to the slot: the table stores untyped entries and the
// cast checks nothing.
template <class T>
T* Fn(const PrimFn* t, int slot) {
  return tst::primFn<T>(t, slot);
}

// One call of any of the ten operations. The in-place forms run on dst, which
// the caller has filled with the input.
PrimStatus Call(const PrimFn* t, int slot, const float* src, float init, float a, float bg,
                float* dst, int len) {
  // Arguments that a form does not take are dropped: src for the constant and in-place forms, bg
  // for those with neither constant input nor gain.
  switch (slot) {
    case PS_OnePoleConst_f32: return Fn<OnePoleConst_f32_t>(t, slot)(init, a, bg, dst, len);
    case PS_OnePoleConstRev_f32: return Fn<OnePoleConstRev_f32_t>(t, slot)(init, a, bg, dst, len);
    case PS_OnePole_f32_I: return Fn<OnePole_f32_I_t>(t, slot)(init, a, dst, len);
    case PS_OnePoleRev_f32_I: return Fn<OnePoleRev_f32_I_t>(t, slot)(init, a, dst, len);
    case PS_OnePole_f32: return Fn<OnePole_f32_t>(t, slot)(src, init, a, dst, len);
    case PS_OnePoleRev_f32: return Fn<OnePoleRev_f32_t>(t, slot)(src, init, a, dst, len);
    case PS_OnePoleGain_f32_I: return Fn<OnePoleGain_f32_I_t>(t, slot)(init, a, bg, dst, len);
    case PS_OnePoleGainRev_f32_I:
      return Fn<OnePoleGainRev_f32_I_t>(t, slot)(init, a, bg, dst, len);
    case PS_OnePoleGain_f32: return Fn<OnePoleGain_f32_t>(t, slot)(src, init, a, bg, dst, len);
    case PS_OnePoleGainRev_f32:
      return Fn<OnePoleGainRev_f32_t>(t, slot)(src, init, a, bg, dst, len);
  }
  // Reached only for a slot outside the ten cases.
  return 1;
}

// Runs an operation on copies of x at the given byte offsets and returns dst.
std::vector<float> RunOp(const PrimFn* t, int slot, const std::vector<float>& x, float init, float a,
                       float bg, size_t srcOff = 4, size_t dstOff = 8) {
  const Op& op = OpOfSlot(slot);
  const int len = static_cast<int>(x.size());
  tst::Buffer<float> src(x.size(), srcOff), dst(x.size(), dstOff);
  std::copy(x.begin(), x.end(), src.data());
  // An in-place form reads its input from dst, so dst must hold x before the call.
  if (op.inPlace) std::copy(x.begin(), x.end(), dst.data());
  EXPECT_EQ(Call(t, slot, src.data(), init, a, bg, dst.data(), len), kPrimOk) << op.name;
  EXPECT_TRUE(src.GuardsIntact() && dst.GuardsIntact()) << op.name << " len " << len;
  // The result is copied out because both buffers end with this function.
  return std::vector<float>(dst.data(), dst.data() + len);
}

// Stricter than ==, since it tells +0 from -0; it also accepts two NaNs with the same bits.
bool SameBits(float u, float v) { return std::memcmp(&u, &v, sizeof u) == 0; }

// The recursion in double over the same float inputs; with `magnitude` over
// |a|, |init| and the absolute inputs, which bounds the rounding error.
std::vector<double> Reference(const Op& op, const std::vector<float>& x, double init, double a,
                              double bg, bool magnitude) {
  const int len = static_cast<int>(x.size());
  std::vector<double> y(x.size());
  // In magnitude mode each term is made non-negative, so nothing cancels and the result is at
  // least as large as the true value's size at each step.
  double s = magnitude ? std::fabs(init) : init;
  const double aa = magnitude ? std::fabs(a) : a;
  for (int step = 0; step < len; ++step) {
    // Backward forms start at the last element: with len = 5, step 0 handles index 4. The state
    // always passes from one step to the next, whatever the index does.
    const int i = op.backward ? len - 1 - step : step;
    double in = op.input == kConstant ? bg : op.input == kVector ? x[i] : bg * x[i];
    s = aa * s + (magnitude ? std::fabs(in) : in);
    y[i] = s;
  }
  return y;
}

std::vector<int> Lengths() {
  std::vector<int> lens;
  // Each length from 1 to 40 is tried, so that short inputs and leftovers of many sizes occur.
  for (int n = 1; n <= 40; ++n) lens.push_back(n);
  lens.push_back(100);
  lens.push_back(1000);
  return lens;
}

TEST(OnePole, BothSetsFollowTheDoubleRecursionAndAgreeWhereTheyMust) {
  // Covers no feedback, decay, alternating sign, factors just below and above 1, and growth.
  const float kA[] = {0.0f, 0.5f, -0.5f, 0.99f, 0.99987f, 1.0f, 1.00012207f, -1.0f, 1.5f};
  // 2^-24 is the largest relative error of one rounding to the nearest float in the normal range.
  const double eps = std::ldexp(1.0, -24);
  uint32_t seed = 1;
  for (float a : kA) {
    for (int len : Lengths()) {
      if (a == 1.5f && len > 40) continue;  // grows past any useful range
      const std::vector<float> x = tst::RandomFloats(len, seed++);
      const std::vector<float> p = tst::RandomFloats(2, seed++);
      const float init = p[0], bg = p[1];
      // Varies the alignment with the length. For len = 5 the source offset is 4 bytes and the
      // destination offset 12; for len = 4 both are 0.
      const size_t off = 4 * (len % 4);
      for (const Op& op : kOps) {
        SCOPED_TRACE(testing::Message() << op.name << " a " << a << " len " << len);
        const std::vector<double> ref = Reference(op, x, init, a, bg, false);
        const std::vector<double> mag = Reference(op, x, init, a, bg, true);
        std::vector<float> y[2];
        for (int set = 0; set < 2; ++set) {
          y[set] = RunOp(AllSets().of(set), op.slot, x, init, a, bg, off, (16 - off) % 16);
          for (int step = 0; step < len; ++step) {
            const int i = op.backward ? len - 1 - step : step;
            // The allowance grows with the number of steps taken, not with the index, so backward
            // forms are tightest at the end of the array. Using mag keeps it meaningful where ref
            // is close to zero through cancellation.
            const double bound = 8 * eps * (step + 1) * mag[i];
            const double err = std::fabs(y[set][i] - ref[i]);
            ASSERT_LE(err, bound) << kSetName[set] << " element " << i;
          }
          // A backward form is the forward form over the reversed input.
          if (op.backward) {
            std::vector<float> rx(x.rbegin(), x.rend());
            // The twin runs at RunOp's default offsets, so the exact match also shows that
            // alignment does not change the result.
            std::vector<float> fwd = RunOp(AllSets().of(set), op.forwardTwin, rx, init, a, bg);
            std::reverse(fwd.begin(), fwd.end());
            for (int i = 0; i < len; ++i)
              ASSERT_TRUE(SameBits(y[set][i], fwd[i])) << kSetName[set] << " reversed, element " << i;
          }
          // Sharing one buffer for input and output must not change a single bit.
          if (op.inPlace) {
            const std::vector<float> out = RunOp(AllSets().of(set), op.outOfPlace, x, init, a, bg);
            for (int i = 0; i < len; ++i)
              ASSERT_TRUE(SameBits(y[set][i], out[i])) << kSetName[set] << " in place, element " << i;
          }
        }
        // Up to 8 elements, and for the first k outputs, the sets agree exactly.
        const int k = len <= 8 ? len : 4 + len % 4;
        // For len = 10 the first 4 + 2 = 6 outputs must match exactly, for len = 7 all 7. Later
        // outputs are held only to the error bound. Backward forms count from the end.
        for (int step = 0; step < k; ++step) {
          const int i = op.backward ? len - 1 - step : step;
          ASSERT_TRUE(SameBits(y[0][i], y[1][i])) << "element " << i;
        }
      }
    }
  }
}

TEST(OnePole, SmallExamples) {
  struct Case {
    int slot;
    std::vector<float> x;  // input, or only its length for the constant forms
    float init, a, bg;
    std::vector<float> want;
  };
  // In the first case the state goes 1, 0.5 * 1 + 1 = 1.5, 0.5 * 1.5 + 1 = 1.75. In the gained
  // backward case each input is 0.5 * 2 = 1, so index 1 gets 1 and index 0 gets 1.5. These values
  // are exact in float, so plain equality works.
  const Case cases[] = {
      {PS_OnePoleConst_f32, {0, 0, 0}, 0, 0.5f, 1, {1, 1.5f, 1.75f}},
      {PS_OnePoleConstRev_f32, {0, 0, 0}, 0, 0.5f, 1, {1.75f, 1.5f, 1}},
      {PS_OnePole_f32, {1, 1, 1, 1}, 0, 1, 0, {1, 2, 3, 4}},
      {PS_OnePoleRev_f32, {1, 1, 1, 1}, 0, 1, 0, {4, 3, 2, 1}},
      {PS_OnePoleGain_f32, {2, 2}, 0, 0.5f, 0.5f, {1, 1.5f}},
      {PS_OnePoleGainRev_f32_I, {2, 2}, 0, 0.5f, 0.5f, {1.5f, 1}},
      {PS_OnePole_f32_I, {1, 2, 3}, 10, 0, 0, {1, 2, 3}},  // a = 0 drops init
  };
  for (int set = 0; set < 2; ++set)
    for (const Case& c : cases)
      EXPECT_EQ(RunOp(AllSets().of(set), c.slot, c.x, c.init, c.a, c.bg), c.want)
          << kSetName[set] << " " << OpOfSlot(c.slot).name;
}

TEST(OnePole, ConstantInputWithUnitFeedbackCountsExactly) {
  std::vector<float> want(20);
  for (int i = 0; i < 20; ++i) want[i] = static_cast<float>(i + 1);
  std::vector<float> wantRev(want.rbegin(), want.rend());
  for (int set = 0; set < 2; ++set) {
    // The zero vector only supplies the length. With a = 1 and bg = 1 the state counts 1, 2, up to
    // 20, without rounding.
    EXPECT_EQ(RunOp(AllSets().of(set), PS_OnePoleConst_f32, std::vector<float>(20), 0, 1, 1), want)
        << kSetName[set];
    EXPECT_EQ(RunOp(AllSets().of(set), PS_OnePoleConstRev_f32, std::vector<float>(20), 0, 1, 1),
              wantRev)
        << kSetName[set];
  }
}

TEST(OnePole, PlainCallsChainedThroughInitEqualOneCall) {
  const std::vector<float> x = tst::RandomFloats(37, 99);
  const float init = 0.25f, a = 0.9f, g = -1.5f;
  for (const Op& op : kOps) {
    const std::vector<float> whole = RunOp(AllSets().of(0), op.slot, x, init, a, g);
    // Split at 13: forward runs the front first, backward the back.
    const int cut = op.backward ? 24 : 13;
    std::vector<float> first(x.begin(), x.begin() + cut), second(x.begin() + cut, x.end());
    // After the swap, first is the part processed first: for a backward form, the last 13 of the
    // 37 elements.
    if (op.backward) std::swap(first, second);
    const std::vector<float> y1 = RunOp(AllSets().of(0), op.slot, first, init, a, g);
    // The state to hand on is the last output computed, which is the final element going forward
    // and element 0 going backward.
    const std::vector<float> y2 = RunOp(AllSets().of(0), op.slot, second, op.backward ? y1[0] : y1.back(), a, g);
    // The pieces are joined in array order, so for a backward form the second call's output comes
    // first.
    std::vector<float> joined = op.backward ? y2 : y1;
    const std::vector<float>& rest = op.backward ? y1 : y2;
    joined.insert(joined.end(), rest.begin(), rest.end());
    EXPECT_EQ(joined, whole) << op.name;
  }
}

TEST(OnePole, StatusesComeBeforeAnyWrite) {
  for (int set = 0; set < 2; ++set) {
    for (const Op& op : kOps) {
      SCOPED_TRACE(testing::Message() << kSetName[set] << " " << op.name);
      const PrimFn* t = AllSets().of(set);
      tst::Buffer<float> src(4, 4), dst(4, 4);
      for (int i = 0; i < 4; ++i) src[i] = dst[i] = 7;
      // A null pointer must be reported even when the length is bad too, which fixes the order of
      // the checks.
      for (int len : {4, 0, -1}) {
        EXPECT_EQ(Call(t, op.slot, src.data(), 0, 0.5f, 1, nullptr, len), kPrimNullPtr);
        // Only forms that read src can reject a null one; Call drops it for the others.
        if (op.input != kConstant && !op.inPlace) {
          EXPECT_EQ(Call(t, op.slot, nullptr, 0, 0.5f, 1, dst.data(), len), kPrimNullPtr);
        }
      }
      // The smallest int is written as a subtraction because 2147483648 does not fit in an int
      // literal.
      for (int len : {0, -1, -2147483647 - 1})
        EXPECT_EQ(Call(t, op.slot, src.data(), 0, 0.5f, 1, dst.data(), len), kPrimBadLength);
      // The 7s placed in dst must survive every rejected call above.
      for (int i = 0; i < 4; ++i) EXPECT_EQ(dst[i], 7.0f);
      EXPECT_TRUE(src.GuardsIntact() && dst.GuardsIntact());
    }
  }
}

}  // namespace
