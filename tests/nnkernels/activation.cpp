/*
 * Compares the activation, softmax, element-wise and vector exponential kernels with
 * double-precision references at the levels that can run. Tables of cases pair a callable with its
 * reference, its tolerance and the primitive slots a level depends on, and the tests loop over
 * cases, levels and lengths. Inputs often end at a page that faults and outputs sit between
 * guards, so stray reads and writes show up beside wrong values. Where primitives are missing, the
 * loops note the case, carry on with the rest and fail at the end.
 */
#include "nnkernels/nn_activation.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "guard_page.h"
#include "nn_levels.h"
#include "test_util.h"

namespace {

// Built on the first call and then shared by the tests in this file. NN_AT(L(), level, name) picks
// one level's version of a kernel from it.
const tst::NNLevels& L() {
  static tst::NNLevels levels;
  return levels;
}

// Lengths just below, at and just above multiples of 4, 8 and 16, so that both whole vector groups
// and leftovers occur: 1 and 3 are shorter than a group of four, 17 = 16 + 1, 1001 = 125 x 8 + 1.
const int kLens[] = {1, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 33, 64, 100, 1001};

// Random values in the range -8 to 8, with up to 12 leading ones replaced by signed zeros and the
// points where the kernels clamp or saturate. Short arrays get only the start of that list: n = 5
// sees 0, -0, 1, -1 and 10, and 6 first appears at n = 15.
std::vector<float> Inputs(int n, uint32_t seed) {
  auto v = tst::RandomFloats(n, seed, -8.f, 8.f);
  const float special[] = {0.f, -0.f, 1.f, -1.f, 10.f, -10.f, 12.f, 2.5f, -3.f, 6.f, 0.5f, -0.25f};
  for (int i = 0; i < n && i < 12; ++i) v[i] = special[i];
  return v;
}

using UnaryCall = std::function<int32_t(int level, float* out, const float* in, int32_t len)>;
// One kernel under test. The reference takes the level because table-based levels saturate earlier
// than the true function. mayAlias does double duty: it enables the in-place check, and
// RefusedCallsWriteNothing reads it to decide whether length 0 must be refused.
struct Unary {
  const char* name;
  UnaryCall call;
  std::function<double(int level, double x)> ref;
  double tol[4];                     // absolute, per level
  std::vector<int> prims[4];         // primitive slots the level calls
  bool mayAlias;
};

double Sig(double x) { return 1.0 / (1.0 + std::exp(-x)); }
double Clampd(double x, double lo, double hi) { return std::min(std::max(x, lo), hi); }

// The four entries of a tolerance or slot list belong to levels 0 to 3. A tolerance of 0, as for
// the relu family, demands the exact value. Constants such as double(0.2f) widen the float the
// kernel works with, so the rounding of 0.2 itself is not counted as a kernel error.
std::vector<Unary> UnaryCases() {
  const std::vector<int> none;
  return {
      {"tanh", [](int l, float* o, const float* i, int32_t n) { return NN_AT(L(), l, xa_nn_vec_tanh_f32_f32)(o, i, n); },
       // the table's levels saturate to exactly +-1 from |x| >= 5
       [](int l, double x) { return l != 1 && std::fabs(x) >= 5 ? std::copysign(1.0, x) : std::tanh(x); },
       {2e-5, 1e-6, 2e-5, 2e-5},
       {{PS_Tanh_f32}, none, {PS_Tanh_f32}, {PS_Tanh_f32}}, true},
      {"sigmoid", [](int l, float* o, const float* i, int32_t n) { return NN_AT(L(), l, xa_nn_vec_sigmoid_f32_f32)(o, i, n); },
       // exactly 0 or 1 from |x| >= 10 on the table's levels
       [](int l, double x) { return l != 1 && std::fabs(x) >= 10 ? (x > 0 ? 1.0 : 0.0) : Sig(x); },
       {1e-5, 1e-6, 1e-5, 1e-5}, {{PS_Sigmoid_f32}, none, {PS_Sigmoid_f32}, {PS_Sigmoid_f32}}, true},
      {"hard sigmoid",
       [](int l, float* o, const float* i, int32_t n) { return NN_AT(L(), l, xa_nn_vec_hard_sigmoid_f32_f32)(o, i, n); },
       [](int, double x) { return Clampd(double(0.2f) * x + 0.5, 0, 1); }, {1.2e-7, 1.2e-7, 1.2e-7, 1.2e-7},
       {none, none, none, none}, true},
      {"relu 2.5",
       [](int l, float* o, const float* i, int32_t n) { return NN_AT(L(), l, xa_nn_vec_relu_f32_f32)(o, i, 2.5f, n); },
       [](int, double x) { return Clampd(x, 0, 2.5); }, {0, 0, 0, 0}, {{PS_Clamp_f32}, {PS_Clamp_f32}, none, none}, true},
      {"relu max",
       [](int l, float* o, const float* i, int32_t n) { return NN_AT(L(), l, xa_nn_vec_relu_f32_f32)(o, i, FLT_MAX, n); },
       [](int, double x) { return std::max(x, 0.0); }, {0, 0, 0, 0}, {{PS_Clamp_f32}, {PS_Clamp_f32}, none, none}, true},
      {"relu1", [](int l, float* o, const float* i, int32_t n) { return NN_AT(L(), l, xa_nn_vec_relu1_f32_f32)(o, i, n); },
       [](int, double x) { return Clampd(x, 0, 1); }, {0, 0, 0, 0}, {{PS_Clamp_f32}, {PS_Clamp_f32}, none, none}, true},
      {"relu6", [](int l, float* o, const float* i, int32_t n) { return NN_AT(L(), l, xa_nn_vec_relu6_f32_f32)(o, i, n); },
       [](int, double x) { return Clampd(x, 0, 6); }, {0, 0, 0, 0}, {{PS_Clamp_f32}, {PS_Clamp_f32}, none, none}, true},
      {"elu 0.7", [](int l, float* o, const float* i, int32_t n) { return NN_AT(L(), l, xa_nn_elu_f32)(o, i, 0.7f, n); },
       [](int, double x) { return x >= 0 ? x : double(0.7f) * (std::exp(x) - 1); }, {5e-7, 5e-7, 5e-7, 5e-7},
       {{PS_Exp_f32}, none, none, none}, false},
  };
}

TEST(Activation, EveryLevelMatchesTheReferenceAtEveryLengthAndOffset) {
  std::string skipped;
  for (const Unary& u : UnaryCases()) {
    for (int lv = 0; lv < tst::RunnableLevels(); ++lv) {
      std::string missing;
      // Slots are asked for one at a time and the answers joined; an empty string means this level
      // can run.
      for (int p : u.prims[lv]) missing += tst::MissingPrims({p});
      if (!missing.empty()) {
        skipped += std::string(" ") + u.name + "@" + std::to_string(lv);
        continue;
      }
      for (int n : kLens) {
        SCOPED_TRACE(testing::Message() << u.name << " level " << lv << " len " << n);
        // The seed depends on length and level, so a failure can be repeated with the same data.
        const auto x = Inputs(n, n * 3 + lv);
        tst::GuardPageArray<float> in(n);  // a read past the end faults
        in.Fill(x.data());
        tst::Buffer<float> out(n, 8);
        ASSERT_EQ(u.call(lv, out.data(), in.data(), n), 0);
        for (int i = 0; i < n; ++i) ASSERT_NEAR(out[i], u.ref(lv, x[i]), u.tol[lv]) << "x = " << x[i];
        EXPECT_TRUE(out.GuardsIntact());
        if (u.mayAlias) {  // in place gives the same values
          tst::Buffer<float> io(n, 4);
          std::memcpy(io.data(), x.data(), n * 4);
          ASSERT_EQ(u.call(lv, io.data(), io.data(), n), 0);
          // Compares bits, not values within a tolerance: overwriting the input, at a different
          // buffer offset, must not change even the last digit.
          EXPECT_EQ(0, std::memcmp(io.data(), out.data(), n * 4));
          EXPECT_TRUE(io.GuardsIntact());
        }
      }
    }
  }
  // Fails only after the loops, so the cases that can run have been checked and a skipped one
  // still cannot pass unnoticed.
  if (!skipped.empty()) FAIL() << "waiting for primitives:" << skipped;
}

TEST(Activation, RefusedCallsWriteNothing) {
  std::string skipped;
  for (const Unary& u : UnaryCases()) {
    for (int lv = 0; lv < tst::RunnableLevels(); ++lv) {
      // Looking at the first slot is enough because no list in UnaryCases has more than one entry.
      // A case with two slots would need the loop used in the test above.
      if (!u.prims[lv].empty() && !tst::MissingPrims({u.prims[lv][0]}).empty()) {
        skipped += std::string(" ") + u.name + "@" + std::to_string(lv);
        continue;
      }
      SCOPED_TRACE(testing::Message() << u.name << " level " << lv);
      // The 7s are a marker: they must survive the three refused calls and also the length 0 call,
      // including ELU's, which succeeds without writing.
      float in[3] = {1, -1, 2}, out[3] = {7, 7, 7};
      EXPECT_EQ(u.call(lv, nullptr, in, 3), kNNBadPtrOrState);
      EXPECT_EQ(u.call(lv, out, nullptr, 3), kNNBadPtrOrState);
      EXPECT_EQ(u.call(lv, out, in, -1), kNNBadDim);
      // ELU accepts len 0; the others refuse it.
      EXPECT_EQ(u.call(lv, out, in, 0), u.mayAlias ? kNNBadDim : kNNOk);
      for (float v : out) EXPECT_EQ(v, 7.f);
    }
  }
  if (!skipped.empty()) FAIL() << "waiting for primitives:" << skipped;
}

TEST(Activation, StatedValuesPerLevel) {
  for (int lv = 0; lv < tst::RunnableLevels(); ++lv) {
    SCOPED_TRACE(testing::Message() << "level " << lv);
    // hard sigmoid
    float hs_in[4] = {-3, 0, 2.5f, 10}, hs[4];
    // The kernel is 0.2 x + 0.5 clamped to 0..1: -3 gives -0.1 and so 0, 0 gives 0.5, 2.5 lands on
    // the upper edge at 1, and 10 gives 2.5 and so 1.
    ASSERT_EQ(NN_AT(L(), lv, xa_nn_vec_hard_sigmoid_f32_f32)(hs, hs_in, 4), 0);
    EXPECT_EQ(hs[0], 0.f);
    EXPECT_EQ(hs[1], 0.5f);
    EXPECT_EQ(hs[2], 1.f);
    EXPECT_EQ(hs[3], 1.f);
    // ELU: status of alpha out of range, (-1, 0, 2) with alpha 1
    auto elu = NN_AT(L(), lv, xa_nn_elu_f32);
    float e_in[3] = {-1, 0, 2}, e[3] = {5, 5, 5};
    // Alpha is accepted from 0 to 1 as far as the tests go: 1.5 and -0.1 are refused as a bad
    // dimension, while 0.5, 0.7 and 1 are used successfully.
    EXPECT_EQ(elu(e, e_in, 1.5f, 3), kNNBadDim);
    EXPECT_EQ(elu(e, e_in, -0.1f, 3), kNNBadDim);
    EXPECT_EQ(e[0], 5.f);
    {
      ASSERT_EQ(elu(e, e_in, 1.f, 3), 0);
      EXPECT_NEAR(e[0], std::exp(-1.0) - 1, 3e-7);
      EXPECT_EQ(e[1], 0.f);
      EXPECT_EQ(e[2], 2.f);
      // NaN gives NaN, in a vector group and in the tail, beside correct neighbours
      const float nan = std::numeric_limits<float>::quiet_NaN();
      // Eleven values are 4 + 4 + 3 or 8 + 3. The NaNs at 0 and 5 fall in different groups of
      // four, and the one at 10 falls in the tail for either width.
      const float n_in[11] = {nan, -1, 2, 0, -0.5f, nan, 3, -2, 1, -1, nan};
      float n_out[11];
      ASSERT_EQ(elu(n_out, n_in, 0.5f, 11), 0);
      for (int i = 0; i < 11; ++i) {
        // NaN needs its own branch, since a comparison within a tolerance is false for it.
        if (std::isnan(n_in[i]))
          EXPECT_TRUE(std::isnan(n_out[i])) << i << ": " << n_out[i];
        else
          EXPECT_NEAR(n_out[i], n_in[i] >= 0 ? n_in[i] : 0.5 * (std::exp(double(n_in[i])) - 1), 3e-7) << i;
      }
    }
    // Relu with a negative threshold: refused by the clamp at levels 0 and 1,
    // all zeros at levels 2 and 3.
    auto relu = NN_AT(L(), lv, xa_nn_vec_relu_f32_f32);
    // The 3s show whether the refused call wrote anything; at the levels that accept the threshold
    // they must all be replaced by zeros.
    float r_in[5] = {-1, 0, 1, 5, 9}, r[5] = {3, 3, 3, 3, 3};
    if (lv >= 2) {
      ASSERT_EQ(relu(r, r_in, -1.f, 5), 0);
      for (float v : r) EXPECT_EQ(v, 0.f);
    } else {
      EXPECT_EQ(relu(r, r_in, -1.f, 5), -18);
      for (float v : r) EXPECT_EQ(v, 3.f);
    }
    // sigmoid of 12: exactly 1 from the table, just below 1 at level 1
    auto sig = NN_AT(L(), lv, xa_nn_vec_sigmoid_f32_f32);
    {
      // The true value is 1 / (1 + e^-12), about 1 - 6.1e-6. Floats just below 1 are about 6e-8
      // apart, so a result of exactly 1 comes from saturation and not from rounding.
      float twelve = 12, s = 0;
      ASSERT_EQ(sig(&s, &twelve, 1), 0);
      if (lv == 1)
        EXPECT_NEAR(s, 1 - 6.1e-6, 2e-7);
      else
        EXPECT_EQ(s, 1.f);
    }
  }
}

// NaN of every kind, infinities and signed zeros, in vector groups and in
// the tail of every level's width (21 = 5 x 4 + 1 = 2 x 8 + 5 = 16 + 5): every
// level gives level 0's bits. The finite values are ones where a fused and a
// separate 0.2 x + 0.5 agree, so hard sigmoid compares exactly too.
TEST(Activation, ClampingKernelsGiveLevelZerosBitsForNaNInfinityAndZero) {
  const float qnan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  // Quiet and signalling NaNs of both signs, some with extra payload bits, so a kernel that treats
  // one kind differently is caught.
  const uint32_t nanBits[] = {0x7FC00000u, 0xFFC00000u, 0x7F800001u, 0xFFA5A5A5u, 0x7FC0BEEFu};
  std::vector<float> x = {qnan, 1, -1, 3, 0.f, -0.f, 0, 7, inf, 0, -inf, 2.5f, 10, -10, 6, 1e30f, 0, -2.5f, -1e30f, 5, 0};
  // Positions 0, 6 and 9 lie in whole groups at widths 4 and 8. Position 17 is in a group of four
  // but in the tail at widths 8 and 16, and 20 is in the tail at all three widths. The values
  // listed in x at these places are overwritten.
  const int nanAt[] = {0, 6, 9, 17, 20};
  for (int i = 0; i < 5; ++i) x[nanAt[i]] = tst::FromBits(nanBits[i]);
  const int n = int(x.size());
  const struct {
    const char* name;
    std::function<int32_t(int, float*, const float*, int32_t)> call;
  } cases[] = {
      {"relu 2.5", [](int l, float* o, const float* i, int32_t k) { return NN_AT(L(), l, xa_nn_vec_relu_f32_f32)(o, i, 2.5f, k); }},
      {"relu max", [](int l, float* o, const float* i, int32_t k) { return NN_AT(L(), l, xa_nn_vec_relu_f32_f32)(o, i, FLT_MAX, k); }},
      {"relu inf", [inf](int l, float* o, const float* i, int32_t k) { return NN_AT(L(), l, xa_nn_vec_relu_f32_f32)(o, i, inf, k); }},
      {"relu1", [](int l, float* o, const float* i, int32_t k) { return NN_AT(L(), l, xa_nn_vec_relu1_f32_f32)(o, i, k); }},
      {"relu6", [](int l, float* o, const float* i, int32_t k) { return NN_AT(L(), l, xa_nn_vec_relu6_f32_f32)(o, i, k); }},
      {"hard sigmoid", [](int l, float* o, const float* i, int32_t k) { return NN_AT(L(), l, xa_nn_vec_hard_sigmoid_f32_f32)(o, i, k); }},
  };
  // Level 0 is the yardstick here and its relu forms run on the clamp primitive, so without that
  // slot the whole test stops, hard sigmoid included.
  if (auto m = tst::MissingPrims({PS_Clamp_f32}); !m.empty()) FAIL() << "primitive slots" << m;
  for (const auto& c : cases) {
    // Level 0's output is the expected value, so this test shows agreement between levels;
    // closeness to the true function is checked in the first test.
    std::vector<float> want(n);
    ASSERT_EQ(c.call(0, want.data(), x.data(), n), 0) << c.name;
    for (int lv = 1; lv < tst::RunnableLevels(); ++lv) {
      tst::Buffer<float> in(n, 4), out(n, 12);  // neither 16- nor 32-byte aligned
      std::memcpy(in.data(), x.data(), n * 4);
      ASSERT_EQ(c.call(lv, out.data(), in.data(), n), 0) << c.name;
      // Bits are compared because NaN never equals itself and -0 equals +0, so an ordinary
      // comparison would reject matching NaNs and miss a wrong zero sign.
      for (int i = 0; i < n; ++i)
        EXPECT_EQ(tst::Bits(out[i]), tst::Bits(want[i]))
            << c.name << " level " << lv << " element " << i << std::hex << " input bits " << tst::Bits(x[i]);
      EXPECT_TRUE(out.GuardsIntact());
    }
  }
}

// ---- softmax ----

std::vector<int> SoftmaxPrims(int level) {
  // Level 0 also takes its exponential from a primitive; the higher levels need just the sum and
  // the division.
  if (level == 0) return {PS_Exp_f32_I, PS_Sum_f32, PS_DivC_f32_I};
  return {PS_Sum_f32, PS_DivC_f32_I};
}
// Joins the answers for the single slots, so the text names what is absent and is empty when the
// level can run.
std::string Missing(const std::vector<int>& p) {
  std::string s;
  for (int x : p) s += tst::MissingPrims({x});
  return s;
}

TEST(Softmax, MatchesTheReferenceAndStaysFiniteForLargeInputs) {
  // e^1000 overflows even a double, so {1000, 0} works only if the maximum is subtracted first.
  // The other rows cover equal weights, entries far below the maximum and a single entry, whose
  // weight is 1.
  const std::vector<std::vector<float>> fixed = {
      {0, 0, 0, 0}, {1000, 0}, {100, 100, 100, 100, 100, 100, 100, 100}, {88, 87, 86}, {-100, -101, -300}, {3}};
  std::string skipped;
  for (int lv = 0; lv < tst::RunnableLevels(); ++lv) {
    if (!Missing(SoftmaxPrims(lv)).empty()) {
      skipped += " level " + std::to_string(lv) + " (primitive slots" + Missing(SoftmaxPrims(lv)) + ")";
      continue;
    }
    auto sm = NN_AT(L(), lv, xa_nn_vec_softmax_f32_f32);
    std::vector<std::vector<float>> inputs = fixed;
    for (int n : kLens) inputs.push_back(Inputs(n, 77 + n));
    for (const auto& x : inputs) {
      const int n = int(x.size());
      SCOPED_TRACE(testing::Message() << "level " << lv << " len " << n << " x0 " << x[0]);
      double mx = -1e300, sum = 0;
      for (float v : x) mx = std::max(mx, double(v));
      // Differences from the maximum are cut off at -87, where e^-87 is about 1.6e-38, just above
      // the smallest normal float. For {1000, 0} the second weight is therefore this tiny number
      // and not zero.
      for (float v : x) sum += std::exp(std::max(double(v) - mx, -87.0));
      tst::GuardPageArray<float> in(n);
      in.Fill(x.data());
      tst::Buffer<float> out(n, 12), io(n, 4);
      ASSERT_EQ(sm(out.data(), in.data(), n), 0);
      for (int i = 0; i < n; ++i) {
        const double ref = std::exp(std::max(double(x[i]) - mx, -87.0)) / sum;
        // The relative part grows with the length because the rounding errors of the sum add up:
        // about 1.2e-4 for 1001 values. The 1e-37 covers weights near the -87 cut-off, where a
        // relative bound would be too tight.
        ASSERT_NEAR(out[i], ref, (1e-6 + 1.2e-7 * n) * ref + 1e-37) << i;  // the sum's order
      }
      EXPECT_TRUE(out.GuardsIntact());
      std::memcpy(io.data(), x.data(), n * 4);
      ASSERT_EQ(sm(io.data(), io.data(), n), 0);  // in place
      EXPECT_TRUE(io.GuardsIntact());
      // the sum primitive's order depends on the buffer's alignment
      for (int i = 0; i < n; ++i) EXPECT_NEAR(io[i], out[i], 1e-6 * out[i] + 1e-37) << i;
    }
    // the stated cases
    float z[4] = {0, 0, 0, 0}, o[4];
    sm(o, z, 4);
    for (float v : o) EXPECT_NEAR(v, 0.25f, 1e-7);
    float big[2] = {1000, 0};
    sm(o, big, 2);
    // Can be tested exactly: the other weight, about 1.6e-38, is far too small to change a float
    // sum of 1.
    EXPECT_EQ(o[0], 1.f);
    // infinite inputs: the +inf entries share the weight equally and every
    // other entry gets 0; all -inf share equally. A NaN anywhere, infinities
    // or not, makes every output NaN. Also in place.
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<std::vector<float>> infCases = {
        {-inf, -inf, -inf}, {1, inf, -inf}, {inf, 100}, {88, inf, 87, inf},
        {inf, inf, inf, inf, inf, inf}, {inf, 3, inf, inf, -inf, inf, inf, FLT_MAX, inf, inf},
        {1, 2, nan, 4, 5}, {inf, nan}, {nan, -inf, 2}};
    for (const auto& x : infCases) {
      const int n = int(x.size());
      // These counts choose the expected result: {88, inf, 87, inf} has pos = 2 and expects 0,
      // 0.5, 0, 0.5. A new row without NaN or +inf must be all -inf, because the last branch below
      // divides by neg for each element.
      int pos = 0, neg = 0;
      bool hasNan = false;
      for (float v : x) {
        pos += v == inf;
        neg += v == -inf;
        hasNan = hasNan || std::isnan(v);
      }
      for (bool inPlace : {false, true}) {
        SCOPED_TRACE(testing::Message() << "level " << lv << " infinite case x0 " << x[0] << " len " << n
                                        << (inPlace ? " in place" : ""));
        // A fresh copy for each pass, since the in-place call overwrites its input. The
        // expectations read x, which stays unchanged.
        std::vector<float> io = x, res(n, -1.f);
        float* dst = inPlace ? io.data() : res.data();
        ASSERT_EQ(sm(dst, io.data(), n), 0);
        for (int i = 0; i < n; ++i) {
          // NaN has to be tested before pos: {inf, nan} contains a +inf too, yet all of its
          // outputs must be NaN.
          if (hasNan)
            EXPECT_TRUE(std::isnan(dst[i])) << i;
          else if (pos > 0)
            EXPECT_NEAR(dst[i], x[i] == inf ? 1.0 / pos : 0.0, x[i] == inf ? 6e-8 : 0.0) << i;
          else
            EXPECT_NEAR(dst[i], 1.0 / neg, 6e-8) << i;  // all -inf
        }
      }
    }
    // refusals
    float keep[2] = {9, 9};
    EXPECT_EQ(sm(nullptr, z, 2), kNNBadPtrOrState);
    EXPECT_EQ(sm(keep, nullptr, 2), kNNBadPtrOrState);
    EXPECT_EQ(sm(keep, z, 0), kNNBadDim);
    EXPECT_EQ(keep[0], 9.f);
  }
  if (!skipped.empty()) FAIL() << "not run:" << skipped;
}

// ---- element-wise ----

using ElmCall = std::function<int32_t(int level, float* out, float* const* in, int32_t len)>;
// An element-wise kernel with two to four inputs. mag is the size of the terms before they are
// added, and the allowed error is rel x mag. With 1 x 3 + (-3) the result is 0 but mag is 6, so
// cancellation does not demand an impossible accuracy.
struct Elm {
  const char* name;
  int inputs;
  ElmCall call;
  std::function<double(const double*)> ref, mag;
  double rel;
  std::vector<int> prims[4];
};

// rel follows the number of roundings, at about 6e-8 for each: one for mul, two for mul add, three
// for mul2 add and interpolation. The interpolation magnitude counts b twice to leave room for the
// rounding of 1 - f.
std::vector<Elm> ElmCases() {
  const std::vector<int> none;
  return {
      {"mul", 2, [](int l, float* o, float* const* x, int32_t n) { return NN_AT(L(), l, xa_nn_elm_mul_f32xf32_f32)(o, x[0], x[1], n); },
       [](const double* v) { return v[0] * v[1]; }, [](const double* v) { return std::fabs(v[0] * v[1]); }, 6e-8,
       {{PS_Mul_f32}, {PS_Mul_f32}, none, none}},
      {"mul add", 3,
       [](int l, float* o, float* const* x, int32_t n) { return NN_AT(L(), l, xa_nn_elm_mul_add_f32xf32_f32)(o, x[0], x[1], x[2], n); },
       [](const double* v) { return v[0] * v[1] + v[2]; },
       [](const double* v) { return std::fabs(v[0] * v[1]) + std::fabs(v[2]); }, 1.2e-7, {none, none, none, none}},
      {"mul2 add", 4,
       [](int l, float* o, float* const* x, int32_t n) {
         return NN_AT(L(), l, xa_nn_elm_mul2_add_f32xf32_f32)(o, x[0], x[1], x[2], x[3], n);
       },
       [](const double* v) { return v[0] * v[1] + v[2] * v[3]; },
       [](const double* v) { return std::fabs(v[0] * v[1]) + std::fabs(v[2] * v[3]); }, 1.8e-7,
       {{PS_SumOfProducts_f32}, {PS_SumOfProducts_f32}, none, none}},
      {"interpolation", 3,
       [](int l, float* o, float* const* x, int32_t n) { return NN_AT(L(), l, xa_nn_vec_interpolation_f32)(o, x[0], x[1], x[2], n); },
       [](const double* v) { return v[2] * v[0] + (1 - v[2]) * v[1]; },
       [](const double* v) { return std::fabs(v[2] * v[0]) + 2 * std::fabs(v[1]); }, 1.8e-7, {none, none, none, none}},
  };
}

TEST(ElementWise, EveryLevelMatchesTheReferenceAndOutputMayBeAnyInput) {
  std::string skipped;
  for (const Elm& e : ElmCases()) {
    for (int lv = 0; lv < tst::RunnableLevels(); ++lv) {
      if (!Missing(e.prims[lv]).empty()) {
        skipped += std::string(" ") + e.name + "@" + std::to_string(lv);
        continue;
      }
      for (int n : kLens) {
        SCOPED_TRACE(testing::Message() << e.name << " level " << lv << " len " << n);
        // inputs end where a page faults, so a read past len is caught
        std::vector<std::unique_ptr<tst::GuardPageArray<float>>> in;
        std::vector<std::vector<float>> keep;
        // Entries beyond e.inputs stay null; the callables read just the first e.inputs pointers.
        float* p[4] = {};
        for (int k = 0; k < e.inputs; ++k) {
          in.push_back(std::make_unique<tst::GuardPageArray<float>>(n));
          // The third interpolation input is the mixing factor and must lie in 0..1. The case is
          // recognised by its name, so renaming it in ElmCases without changing this line would
          // feed it factors from -4 to 4.
          keep.push_back(std::string(e.name) == "interpolation" && k == 2
                             ? tst::RandomFloats(n, n + k, 0.f, 1.f)
                             : tst::RandomFloats(n, n + k, -4.f, 4.f));
          in[k]->Fill(keep[k].data());
          p[k] = in[k]->data();
        }
        tst::Buffer<float> out(n, 12);
        ASSERT_EQ(e.call(lv, out.data(), p, n), 0);
        for (int i = 0; i < n; ++i) {
          double v[4] = {};
          for (int k = 0; k < e.inputs; ++k) v[k] = keep[k][i];
          // The expected value is built from keep, the plain copies of the inputs. The extra 1e-38
          // keeps the bound above zero when the terms vanish.
          ASSERT_NEAR(out[i], e.ref(v), e.rel * e.mag(v) + 1e-38) << i;
        }
        EXPECT_TRUE(out.GuardsIntact());
        // out == each input in turn gives the same values
        for (int k = 0; k < e.inputs; ++k) {
          // The offset moves with the input number: 4, 8, 12 and 16 for inputs 0 to 3.
          tst::Buffer<float> io(n, 4 * k + 4);
          std::memcpy(io.data(), keep[k].data(), n * 4);
          // Just one pointer is redirected to the output buffer; the others still point at the
          // original inputs, which therefore stay intact for the next round.
          float* q[4] = {p[0], p[1], p[2], p[3]};
          q[k] = io.data();
          ASSERT_EQ(e.call(lv, io.data(), q, n), 0);
          EXPECT_EQ(0, std::memcmp(io.data(), out.data(), n * 4)) << "out is input " << k;
          EXPECT_TRUE(io.GuardsIntact());
        }
      }
      // refusals: each pointer null, then len < 1
      float a[4] = {1, 2, 3, 4}, o[4] = {8, 8, 8, 8};
      float* p[4] = {a, a, a, a};
      // Stops at e.inputs, because a null in an unused place would never reach the kernel.
      for (int k = 0; k < e.inputs; ++k) {
        float* q[4] = {a, a, a, a};
        q[k] = nullptr;
        EXPECT_EQ(e.call(lv, o, q, 4), kNNBadPtrOrState) << e.name << " input " << k;
      }
      EXPECT_EQ(e.call(lv, nullptr, p, 4), kNNBadPtrOrState);
      EXPECT_EQ(e.call(lv, o, p, 0), kNNBadDim);
      for (float v : o) EXPECT_EQ(v, 8.f);
    }
  }
  // interpolation with f = 1 gives a, with f = 0 gives b
  for (int lv = 0; lv < tst::RunnableLevels(); ++lv) {
    // With f = 1 the form f a + (1 - f) b is exactly a, and with f = 0 exactly b, so bits can be
    // compared. A kernel computing b + f (a - b) would fail on the last pair, where 0.001 - 2
    // loses low digits of 0.001.
    float a[5] = {1, -2, 3.5f, 7, 1e-3f}, b[5] = {-9, 4, 0.25f, 1, 2}, one[5] = {1, 1, 1, 1, 1},
          zero[5] = {}, o[5];
    auto it = NN_AT(L(), lv, xa_nn_vec_interpolation_f32);
    ASSERT_EQ(it(o, a, b, one, 5), 0);
    EXPECT_EQ(0, std::memcmp(o, a, sizeof o));
    ASSERT_EQ(it(o, a, b, zero, 5), 0);
    EXPECT_EQ(0, std::memcmp(o, b, sizeof o));
  }
  if (!skipped.empty()) FAIL() << "waiting for primitives:" << skipped;
}

}  // namespace

namespace {

// The vector exponential of levels 1 and 2 (level 3 runs level 2's), with its
// scale argument, the clamp at +-87 and NaN kept.
TEST(VectorExp, MatchesExpOfTheClampedScaledInput) {
  using ExpFn = void(const float*, float*, int32_t, float);
  // Entry k belongs to level k + 1, which is why the loop below tests k + 1 against the runnable
  // levels: the AVX2 version must not be called on a machine that stops at level 1.
  ExpFn* fns[2] = {&nn_sse41::vec_exp_f32, &nn_avx2::vec_exp_f32};
  for (int k = 0; k < 2 && k + 1 < tst::RunnableLevels(); ++k) {
    for (float s : {1.f, -2.f, 0.5f}) {
      for (int n : kLens) {
        SCOPED_TRACE(testing::Message() << "level " << k + 1 << " s " << s << " len " << n);
        auto x = tst::RandomFloats(n, n + 11, -60.f, 60.f);
        // With the scales used, these reach and pass the clamp: 43.5 x -2 is exactly -87, 100 x 1
        // is cut to 87, and 100 x -2 is cut to -87.
        const float special[] = {0.f, 100.f, -100.f, 43.5f, -43.5f, 1e-8f};
        for (int i = 0; i < n && i < 6; ++i) x[i] = special[i];
        tst::Buffer<float> in(n, 4), out(n, 8);
        std::memcpy(in.data(), x.data(), n * 4);
        fns[k](in.data(), out.data(), n, s);
        for (int i = 0; i < n; ++i) {
          // The product is rounded to float before the clamp, as in a float kernel; a product kept
          // in double would differ slightly, and the exponential magnifies that difference for
          // large arguments.
          const double t = std::min(std::max(double(float(s * x[i])), -87.0), 87.0);
          const double ref = std::exp(t);
          // The bound is purely relative because the results run from about e^-87 to e^87.
          ASSERT_NEAR(out[i], ref, 6e-7 * ref) << "x = " << x[i];
        }
        EXPECT_TRUE(in.GuardsIntact() && out.GuardsIntact());
      }
    }
    float nan = std::numeric_limits<float>::quiet_NaN(), o = 0;
    fns[k](&nan, &o, 1, 1.f);
    EXPECT_TRUE(std::isnan(o)) << "level " << k + 1;
  }
}

}  // namespace
