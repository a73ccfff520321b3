// Transcendental functions: clamps and floors, the logistic table, the
// accuracy of every SSE2 approximation, and where the SSE2 set hands
// elements to the plain one.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "foundation/prim_transcendental.h"
#include "tests/support/test_util.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

using OutFn = PrimStatus(const float*, float*, int);
using InFn = PrimStatus(float*, int);

// Error allowed against the double reference: abs + rel*|ref| + perX*|x*ref|.
struct Tol {
  // perX serves functions whose relative error grows with the argument. For Exp2 at x = 100 the
  // allowance is (1.5e-7 + 100 * 6e-8) * ref, about 6.2e-6 of the result.
  double abs, rel, perX;
  double At(double x, double ref) const {
    return abs + rel * std::fabs(ref) + perX * std::fabs(x * ref);
  }
};

// One function in its four forms, plain and SSE2, out of place and in place, with the double
// reference they are all held to. Tests loop over these rows, so a new row is picked up by the
// argument checks, the dense sweep and the shape test at once.
struct UnaryOp {
  const char* name;
  OutFn *plain, *sse2;
  InFn *plainI, *sse2I;
  double (*ref)(double);
  float lo, hi;  // sweep domain
  Tol tol;       // of the SSE2 approximation
};

// The logarithms under test work on the magnitude, so ln of -e is 1, and the references take |x|
// to match. At x = 0 the reference is -infinity, which the dense sweep skips.
double LnAbs(double x) { return std::log(std::fabs(x)); }
double Log2Abs(double x) { return std::log2(std::fabs(x)); }
double Log10Abs(double x) { return std::log10(std::fabs(x)); }
double Exp2D(double x) { return std::exp2(x); }
double Exp10D(double x) { return std::pow(10.0, x); }

// Expands in the order of the UnaryOp fields: plain, sse2, plainI, sse2I. The plain and SSE2
// pointers have the same type, so swapping two of them would still compile and would only show up
// in the tests.
#define OPS(Name) Name##_f32_CPP, Name##_f32_SSE2, Name##_f32_I_CPP, Name##_f32_I_SSE2
// Atan and Ln appear twice because their error depends on the range: Atan is held to 4e-7 on [-1,
// 1] but to 2e-4 out to 100. The domains of the exponentials end at or inside their clamps, as
// beyond those the result no longer follows the mathematical function.
const UnaryOp kUnary[] = {
    {"Sin", OPS(Sin), std::sin, -100.f, 100.f, {3e-7, 0, 0}},
    {"Cos", OPS(Cos), std::cos, -100.f, 100.f, {2e-7, 0, 0}},  // cos adds ulp(x)/2 below
    {"Tan", OPS(Tan), std::tan, -1.5f, 1.5f, {1e-7, 4e-4, 0}},
    {"Atan", OPS(Atan), std::atan, -1.f, 1.f, {4e-7, 0, 0}},
    {"Atan wide", OPS(Atan), std::atan, -100.f, 100.f, {2e-4, 0, 0}},
    {"Exp", OPS(Exp), std::exp, -87.f, 87.f, {0, 1.5e-7, 0}},
    {"Exp2", OPS(Exp2), Exp2D, -125.f, 125.f, {0, 1.5e-7, 6e-8}},
    {"Exp10", OPS(Exp10), Exp10D, -37.f, 37.f, {0, 1.5e-7, 2e-7}},
    {"Ln", OPS(Ln), LnAbs, -1000.f, 1000.f, {3e-6, 1.2e-7, 0}},
    {"Ln wide", OPS(Ln), LnAbs, 1e3f, 3e38f, {3e-6, 1.2e-7, 0}},
    {"Log2", OPS(Log2), Log2Abs, -1000.f, 1000.f, {3e-6, 1.2e-7, 0}},
    {"Log10", OPS(Log10), Log10Abs, 1e-3f, 1000.f, {1.5e-6, 1.2e-7, 0}},
};
#undef OPS

// Cosine gets an extra term of about half a unit in the last place of x. At x = 100 it adds 0.5 *
// 100 * 1.19e-7 * 1.1, about 6.6e-6, which outweighs the fixed 2e-7. The row is found by its name,
// so renaming "Cos" in the table would drop the term.
double Bound(const UnaryOp& op, float x, double ref) {
  double b = op.tol.At(x, ref);
  if (std::strcmp(op.name, "Cos") == 0) b += 0.5 * std::fabs(x) * FLT_EPSILON * 1.1;
  return b;
}

TEST(TranscendentalChecks, NullPointerThenLengthAndNothingWritten) {
  float in[8] = {1, 1, 1, 1, 1, 1, 1, 1}, out[8];
  // Captures out by reference, so it sees the state after the calls. It relies on out being
  // refilled with -7 before each group of calls.
  auto untouched = [&] {
    for (float v : out)
      if (v != -7.f) return false;
    return true;
  };
  for (const UnaryOp& op : kUnary) {
    for (OutFn* f : {op.plain, op.sse2}) {
      std::fill(out, out + 8, -7.f);
      // Null pointer and zero length together: the pointer code has to win, so the pointer check
      // must come first.
      EXPECT_EQ(f(nullptr, out, 0), kPrimNullPtr) << op.name;
      EXPECT_EQ(f(in, nullptr, 4), kPrimNullPtr) << op.name;
      EXPECT_EQ(f(in, out, 0), kPrimBadLength) << op.name;
      EXPECT_EQ(f(in, out, -1), kPrimBadLength) << op.name;
      EXPECT_TRUE(untouched()) << op.name;
    }
    for (InFn* f : {op.plainI, op.sse2I}) {
      // The in-place forms get out as their only buffer, so the same check shows that a refused
      // call left its input alone.
      std::fill(out, out + 8, -7.f);
      EXPECT_EQ(f(nullptr, 0), kPrimNullPtr) << op.name;
      EXPECT_EQ(f(out, 0), kPrimBadLength) << op.name;
      EXPECT_TRUE(untouched()) << op.name;
    }
  }
  // These take the same arguments as the unary rows but are not in kUnary, so they are checked
  // here. Phase_cf32 reads two floats per element, and its calls here are refused before the
  // length matters.
  for (OutFn* f : {Sigmoid_f32_CPP, Sigmoid_f32_SSE2, Tanh_f32_CPP, Tanh_f32_SSE2, Phase_cf32_CPP,
                   Phase_cf32_SSE2}) {
    std::fill(out, out + 8, -7.f);
    EXPECT_EQ(f(nullptr, out, 4), kPrimNullPtr);
    EXPECT_EQ(f(in, nullptr, 0), kPrimNullPtr);
    EXPECT_EQ(f(in, out, 0), kPrimBadLength);
    EXPECT_TRUE(untouched());
  }
  using TwoFn = PrimStatus(const float*, const float*, float*, int);
  for (TwoFn* f : {Atan2_f32_CPP, Atan2_f32_SSE2, Pow_f32_CPP, Pow_f32_SSE2}) {
    std::fill(out, out + 8, -7.f);
    EXPECT_EQ(f(nullptr, in, out, 4), kPrimNullPtr);
    EXPECT_EQ(f(in, nullptr, out, 4), kPrimNullPtr);
    EXPECT_EQ(f(in, in, nullptr, 4), kPrimNullPtr);
    EXPECT_EQ(f(in, in, out, -2), kPrimBadLength);
    EXPECT_TRUE(untouched());
  }
}

TEST(TranscendentalTable, SelectionInstallsEverySlotOfTheChosenSet) {
  for (int level : {1, 2}) {
    // Starts with null entries, so a slot the fill leaves out shows up as null in the loop below.
    PrimFn t[kPrimSlotCount] = {};
    PrimTableFillInto(t, level, true);
    // Relies on the slots from PS_Sin_f32_I to PS_Phase_cf32 being contiguous in the enum. The
    // loop only proves that something is installed; the comparisons after it prove, for three
    // slots, that it comes from the chosen set.
    for (int slot = PS_Sin_f32_I; slot <= PS_Phase_cf32; ++slot)
      EXPECT_NE(t[slot], nullptr) << "slot " << slot;
    const bool sse2 = level == 2;
    EXPECT_EQ(t[PS_Sin_f32_I], reinterpret_cast<PrimFn>(sse2 ? &Sin_f32_I_SSE2 : &Sin_f32_I_CPP));
    EXPECT_EQ(t[PS_Exp_f32], reinterpret_cast<PrimFn>(sse2 ? &Exp_f32_SSE2 : &Exp_f32_CPP));
    EXPECT_EQ(t[PS_Phase_cf32], reinterpret_cast<PrimFn>(sse2 ? &Phase_cf32_SSE2 : &Phase_cf32_CPP));
  }
  // Start-up chose the SSE2 set on this x86-64 machine.
  EXPECT_EQ(PrimTable[PS_Tanh_f32], reinterpret_cast<PrimFn>(&Tanh_f32_SSE2));
}

// ---- the logistic table ---------------------------------------------------

TEST(LogisticTable, EntriesAreTheLogisticAtHundredthsAndAreBuiltOnce) {
  EXPECT_EQ(LogisticTable[0], 0.5f);
  // Entry k holds the logistic at k / 100, so x = 0.25 is entry 25 and x = 10 is entry 1000.
  // Negative arguments need no entries, since the logistic of -x is 1 minus that of x.
  for (int k = 0; k < kLogisticTableSize; ++k) {
    const double ref = 1.0 / (1.0 + std::exp(-k / 100.0));
    ASSERT_NEAR(LogisticTable[k], ref, 1.2e-7) << k;
  }
  EXPECT_NEAR(LogisticTable[1000], 0.9999546, 1e-7);
  // A snapshot taken before the second call of initMathTables. Comparing bytes shows that calling
  // it again leaves each entry exactly as it was.
  std::vector<float> before(LogisticTable, LogisticTable + kLogisticTableSize);
  initMathTables();
  EXPECT_EQ(std::memcmp(before.data(), LogisticTable, sizeof(float) * kLogisticTableSize), 0);
}

struct TableCase {
  bool tanh;
  float x, want;
};

TEST(LogisticTable, KnotsAndSaturationAtEveryPositionInBothSets) {
  // Tanh shares the logistic table through tanh(x) = 2 * logistic(2x) - 1, so x = 0.25 reads entry
  // 50 and its saturation starts at 5, half the sigmoid's 10. From those bounds outward the
  // results are exactly 0 or 1 for sigmoid and -1 or 1 for tanh, infinities included. NaN takes
  // the upper value, 1, in both.
  const TableCase cases[] = {
      {false, 0.f, 0.5f},   {false, 0.25f, LogisticTable[25]}, {false, -0.25f, 1.f - LogisticTable[25]},
      {false, 10.f, 1.f},   {false, 12.f, 1.f},                {false, -10.f, 0.f},
      {false, -12.f, 0.f},  {false, INFINITY, 1.f},            {false, -INFINITY, 0.f},
      {false, NAN, 1.f},    {true, 0.f, 0.f},                  {true, 0.25f, 2.f * LogisticTable[50] - 1.f},
      {true, 5.f, 1.f},     {true, 7.f, 1.f},                  {true, -5.f, -1.f},
      {true, -7.f, -1.f},   {true, INFINITY, 1.f},             {true, -INFINITY, -1.f},
      {true, NAN, 1.f},
  };
  for (const TableCase& c : cases) {
    // Lengths up to 11 span two full vectors and a remainder of three. With the same x in each
    // element, a case is tried in vector positions as well as in the remainder, and all of them
    // must give the identical float.
    for (int len = 1; len <= 11; ++len) {
      for (size_t off : {0, 4}) {
        tst::Buffer<float> src(len, off), dp(len, off), ds(len, 8);
        for (int i = 0; i < len; ++i) src[i] = c.x;
        (c.tanh ? Tanh_f32_CPP : Sigmoid_f32_CPP)(src.data(), dp.data(), len);
        (c.tanh ? Tanh_f32_SSE2 : Sigmoid_f32_SSE2)(src.data(), ds.data(), len);
        for (int i = 0; i < len; ++i) {
          ASSERT_EQ(dp[i], c.want) << (c.tanh ? "tanh " : "sigmoid ") << c.x << " at " << i;
          ASSERT_EQ(ds[i], c.want) << (c.tanh ? "tanh " : "sigmoid ") << c.x << " at " << i;
        }
      }
    }
  }
  EXPECT_EQ(sigmoidByTable(NAN), 1.f);
  EXPECT_EQ(tanhByTable(NAN), 1.f);
}

TEST(LogisticTable, BothSetsGiveTheSameInterpolationEverywhere) {
  // Dense over both saturation bounds, including the floats just inside them.
  std::vector<float> x = tst::RandomFloats(4001, 7, -12.f, 12.f);
  for (float b : {5.f, 10.f}) {
    for (float v : {b, -b}) {
      float y = v;
      // Pushes the bound itself and the seven floats next to it on the side of zero. There the
      // last table interval is still in use, so an index one too high or a bound tested the wrong
      // way would show up here.
      for (int k = 0; k < 8; ++k) {
        x.push_back(y);
        y = std::nextafter(y, 0.f);
      }
    }
  }
  const int n = static_cast<int>(x.size());
  for (bool tanh : {false, true}) {
    std::vector<float> p(n), s(n);
    (tanh ? Tanh_f32_CPP : Sigmoid_f32_CPP)(x.data(), p.data(), n);
    (tanh ? Tanh_f32_SSE2 : Sigmoid_f32_SSE2)(x.data(), s.data(), n);
    for (int i = 0; i < n; ++i) {
      // Exact equality, not a tolerance: both sets have to do the interpolation with the same
      // arithmetic. The double reference is then compared more loosely.
      ASSERT_EQ(p[i], s[i]) << x[i];
      const double xd = x[i];
      const double ref = tanh ? std::tanh(xd) : 1.0 / (1.0 + std::exp(-xd));
      const bool inside = std::fabs(xd) < (tanh ? 5.0 : 10.0);
      // Past the bound the result is a constant, so the error is the rest of the curve: 1 -
      // logistic(10) is about 4.5e-5 and 1 - tanh(5) about 9.1e-5, just within 5e-5 and 1e-4. The
      // bound itself counts as outside, because the comparison is strict.
      const double tol = tanh ? (inside ? 5e-6 : 1e-4) : (inside ? 2e-6 : 5e-5);
      ASSERT_NEAR(p[i], ref, tol) << x[i];
    }
  }
}

// ---- clamps, floors and fixed values --------------------------------------

struct ValueCase {
  const char* name;
  OutFn *plain, *sse2;
  InFn *plainI, *sse2I;
  float x;
  double want;
  double relTol;  // 0: exact
};

TEST(TranscendentalValues, ClampsFloorsAndFixedPointsInBothSets) {
  const double e87 = std::exp(87.0);
  // The exponentials clamp their argument: exp(100) gives e^87, and NaN ends at the upper clamp as
  // well. The logarithms have the mirrored floor, -87 for Ln and the negated exponent bounds for
  // Log2 and Log10. It applies to zeros and to 1e-40, whose true logarithm, about -92.1, lies
  // below it.
  const ValueCase cases[] = {
      {"Exp 100", Exp_f32_CPP, Exp_f32_SSE2, Exp_f32_I_CPP, Exp_f32_I_SSE2, 100.f, e87, 1e-6},
      {"Exp -100", Exp_f32_CPP, Exp_f32_SSE2, Exp_f32_I_CPP, Exp_f32_I_SSE2, -100.f, 1 / e87, 1e-6},
      {"Exp NaN", Exp_f32_CPP, Exp_f32_SSE2, Exp_f32_I_CPP, Exp_f32_I_SSE2, NAN, e87, 1e-6},
      {"Exp 0", Exp_f32_CPP, Exp_f32_SSE2, Exp_f32_I_CPP, Exp_f32_I_SSE2, 0.f, 1.0, 0},
      {"Exp2 200", Exp2_f32_CPP, Exp2_f32_SSE2, Exp2_f32_I_CPP, Exp2_f32_I_SSE2, 200.f,
       std::exp2(double(kExp2Bound)), 1e-5},
      {"Exp2 -200", Exp2_f32_CPP, Exp2_f32_SSE2, Exp2_f32_I_CPP, Exp2_f32_I_SSE2, -200.f,
       std::exp2(-double(kExp2Bound)), 1e-5},
      {"Exp10 50", Exp10_f32_CPP, Exp10_f32_SSE2, Exp10_f32_I_CPP, Exp10_f32_I_SSE2, 50.f,
       std::pow(10.0, double(kExp10Bound)), 1e-5},
      {"Ln 0", Ln_f32_CPP, Ln_f32_SSE2, Ln_f32_I_CPP, Ln_f32_I_SSE2, 0.f, -87.0, 0},
      {"Ln -0", Ln_f32_CPP, Ln_f32_SSE2, Ln_f32_I_CPP, Ln_f32_I_SSE2, -0.f, -87.0, 0},
      {"Ln 1e-40", Ln_f32_CPP, Ln_f32_SSE2, Ln_f32_I_CPP, Ln_f32_I_SSE2, 1e-40f, -87.0, 0},
      {"Ln -e", Ln_f32_CPP, Ln_f32_SSE2, Ln_f32_I_CPP, Ln_f32_I_SSE2, -2.7182818f, 1.0, 3e-6},
      {"Log2 0", Log2_f32_CPP, Log2_f32_SSE2, Log2_f32_I_CPP, Log2_f32_I_SSE2, 0.f, -kExp2Bound, 0},
      {"Log2 -8", Log2_f32_CPP, Log2_f32_SSE2, Log2_f32_I_CPP, Log2_f32_I_SSE2, -8.f, 3.0, 1e-6},
      {"Log10 0", Log10_f32_CPP, Log10_f32_SSE2, Log10_f32_I_CPP, Log10_f32_I_SSE2, 0.f,
       -kExp10Bound, 0},
      {"Log10 1000", Log10_f32_CPP, Log10_f32_SSE2, Log10_f32_I_CPP, Log10_f32_I_SSE2, 1000.f, 3.0,
       1e-6},
      {"Sin 0", Sin_f32_CPP, Sin_f32_SSE2, Sin_f32_I_CPP, Sin_f32_I_SSE2, 0.f, 0.0, 0},
      {"Atan 1", Atan_f32_CPP, Atan_f32_SSE2, Atan_f32_I_CPP, Atan_f32_I_SSE2, 1.f, kPi / 4, 5e-7},
      {"Atan inf", Atan_f32_CPP, Atan_f32_SSE2, Atan_f32_I_CPP, Atan_f32_I_SSE2, INFINITY,
       kPi / 2, 1e-7},
      {"Tan 1.3", Tan_f32_CPP, Tan_f32_SSE2, Tan_f32_I_CPP, Tan_f32_I_SSE2, 1.3f, std::tan(1.3), 4e-4},
  };
  // Nine elements: the SSE2 body takes 8 (the in-place form on an aligned
  // buffer too), the plain tail the last.
  for (const ValueCase& c : cases) {
    std::vector<float> in(9, c.x);
    // Forms 0 and 1 are plain and SSE2 out of place, 2 and 3 the same pair in place. The in-place
    // forms overwrite their input, so out is loaded with x before they run.
    for (int form = 0; form < 4; ++form) {
      tst::Buffer<float> out(9, 0);
      if (form < 2) {
        (form ? c.sse2 : c.plain)(in.data(), out.data(), 9);
      } else {
        for (int i = 0; i < 9; ++i) out[i] = c.x;
        (form == 3 ? c.sse2I : c.plainI)(out.data(), 9);
      }
      for (int i = 0; i < 9; ++i) {
        // The expected value is rounded to float before the exact comparison, since bounds such as
        // kExp2Bound need not survive a comparison in double.
        if (c.relTol == 0)
          ASSERT_EQ(out[i], static_cast<float>(c.want)) << c.name << " form " << form << " at " << i;
        else
          ASSERT_NEAR(out[i], c.want, c.relTol * std::fabs(c.want))
              << c.name << " form " << form << " at " << i;
      }
    }
  }
}

TEST(TranscendentalValues, InPlaceLogarithmSplitsHeadBodyAndTail) {
  // The approximation gives about 88.72 for +inf where the plain set gives
  // +inf, which shows which elements took which path.
  struct Split {
    int len;
    size_t offset;
    int head, body;
  };
  // Offset 4 leaves 12 bytes, three floats, to the 16-byte boundary. With length 8 that makes a
  // head of 3, a body of 4 and a tail of 1; with length 3 the head takes everything. Offset 8 with
  // length 13 gives 2, 8 and 3.
  for (const Split& s : {Split{8, 0, 0, 8}, Split{7, 0, 0, 4}, Split{8, 4, 3, 4}, Split{3, 4, 3, 0},
                         Split{13, 8, 2, 8}}) {
    tst::Buffer<float> buf(s.len, s.offset);
    for (int i = 0; i < s.len; ++i) buf[i] = INFINITY;
    Ln_f32_I_SSE2(buf.data(), s.len);
    for (int i = 0; i < s.len; ++i) {
      const bool approx = i >= s.head && i < s.head + s.body;
      if (approx)
        EXPECT_NEAR(buf[i], 88.72, 0.01) << "len " << s.len << " at " << i;
      else
        EXPECT_EQ(buf[i], INFINITY) << "len " << s.len << " at " << i;
    }
    EXPECT_TRUE(buf.GuardsIntact());
  }
}

// ---- arc tangent of two arguments -----------------------------------------

TEST(TranscendentalValues, Atan2QuadrantsAndSignedZerosInBothSets) {
  const double pi = kPi;
  struct Case {
    float y, x;
    double want;
  };
  // A zero y takes its result from the sign bits: (0, -0) gives pi and (-0, -0) gives -pi. The
  // tiny and huge pairs guard the quotient: 2e-40 over 1e-40 must still act as 2 although both are
  // subnormal, 1e20 over 1e-20 overflows a float and must end at pi/2, and 5e-39 over 7e36
  // underflows to 0.
  const Case cases[] = {
      {1, -1, 3 * pi / 4},  {0.f, -1, pi},        {-0.f, -1, -pi},     {0.f, 0.f, 0.0},
      {-0.f, 0.f, -0.0},    {0.f, -0.f, pi},      {-0.f, -0.f, -pi},   {1, 0, pi / 2},
      {-1, 0, -pi / 2},     {-1, -1, -3 * pi / 4}, {3, 4, std::atan2(3.0, 4.0)},
      {INFINITY, INFINITY, pi / 4}, {1, INFINITY, 0.0}, {1, -INFINITY, pi}, {INFINITY, 1, pi / 2},
      {1e-40f, 1e-40f, pi / 4}, {2e-40f, 1e-40f, std::atan2(double(2e-40f), double(1e-40f))}, {1e-40f, 1, 1e-40},
      {1e20f, 1e-20f, pi / 2}, {5e-39f, 7e36f, 0.0},
  };
  for (const Case& c : cases) {
    float ys[5], xs[5], cplx[10];
    for (int i = 0; i < 5; ++i) {
      ys[i] = c.y;
      xs[i] = c.x;
      // Complex input is interleaved, real part first, so x goes to the even index and y to the
      // odd one. The phase is then atan2(y, x), and both functions must return the same float.
      cplx[2 * i] = c.x;
      cplx[2 * i + 1] = c.y;
    }
    for (int set = 0; set < 2; ++set) {
      float a[5], p[5];
      (set ? Atan2_f32_SSE2 : Atan2_f32_CPP)(ys, xs, a, 5);
      (set ? Phase_cf32_SSE2 : Phase_cf32_CPP)(cplx, p, 5);
      for (int i = 0; i < 5; ++i) {
        ASSERT_NEAR(a[i], c.want, 4e-7) << c.y << "," << c.x << " set " << set << " at " << i;
        ASSERT_EQ(a[i], p[i]) << c.y << "," << c.x;
        // ASSERT_NEAR and ASSERT_EQ treat 0.0 and -0.0 as equal, so the sign of a zero result is
        // checked separately.
        if (c.want == 0) {
          ASSERT_EQ(std::signbit(a[i]), std::signbit(c.want)) << c.y << "," << c.x;
        }
      }
    }
  }
}

// ---- power ----------------------------------------------------------------

TEST(TranscendentalValues, PowerSignRulesAndExponentZeroInBothSets) {
  struct Case {
    float base, exp;
    double want;  // NaN: expect NaN
    double relTol;
  };
  // A negative base needs an integer exponent: odd keeps the sign, even drops it, and a fraction
  // gives NaN, including 1.f / 3, so no real cube root is taken. An exponent of 1e20 counts as
  // even, as every float from 2^24 up is a multiple of 2. Exponent 0 gives exactly 1 for each base
  // tried, zero and infinities included.
  const Case cases[] = {
      {-2, 3, -8, 2e-6},      {-2, 2, 4, 2e-6},       {-2, -3, -0.125, 2e-6}, {-2, 0.5f, NAN, 0},
      {-8, 1.f / 3, NAN, 0},  {4, 0.5f, 2, 2e-6},     {2, 10, 1024, 1e-5},    {0, 0, 1, 0},
      {-3, 0, 1, 0},          {5, 0, 1, 0},           {INFINITY, 0, 1, 0},    {-INFINITY, 0, 1, 0},   {-1, 1e20f, 1, 1e-6},
  };
  for (const Case& c : cases) {
    // Nine equal elements put a case through two SSE2 vectors and a remainder of one.
    std::vector<float> b(9, c.base), e(9, c.exp);
    for (int set = 0; set < 2; ++set) {
      float out[9];
      (set ? Pow_f32_SSE2 : Pow_f32_CPP)(b.data(), e.data(), out, 9);
      for (int i = 0; i < 9; ++i) {
        // NaN needs its own branch, since both an equality and a tolerance check against NaN would
        // fail.
        if (std::isnan(c.want))
          ASSERT_TRUE(std::isnan(out[i])) << c.base << "^" << c.exp << " set " << set;
        else if (c.relTol == 0)
          ASSERT_EQ(out[i], c.want) << c.base << "^" << c.exp << " set " << set;
        else
          ASSERT_NEAR(out[i], c.want, c.relTol * std::fabs(c.want))
              << c.base << "^" << c.exp << " set " << set;
      }
    }
  }
}

TEST(TranscendentalValues, PowerAccuracyAndDestinationSharedWithASource) {
  const int n = 601;
  const auto b = tst::RandomFloats(n, 3, 0.1f, 10.f);
  const auto e = tst::RandomFloats(n, 4, -3.f, 3.f);
  std::vector<float> out(n);
  Pow_f32_SSE2(b.data(), e.data(), out.data(), n);
  for (int i = 0; i < n; ++i) {
    const double ref = std::pow(double(b[i]), double(e[i]));
    ASSERT_NEAR(out[i], ref, 1e-5 * ref) << b[i] << "^" << e[i];
  }
  // The destination may be the very buffer of the base or of the exponent. That works only if both
  // inputs of an element are read before its result is stored, and the outcome must then equal the
  // run with separate buffers exactly.
  std::vector<float> onBase = b, onExp = e;
  Pow_f32_SSE2(onBase.data(), e.data(), onBase.data(), n);
  Pow_f32_SSE2(b.data(), onExp.data(), onExp.data(), n);
  for (int i = 0; i < n; ++i) {
    ASSERT_EQ(onBase[i], out[i]) << i;
    ASSERT_EQ(onExp[i], out[i]) << i;
  }
}

// ---- accuracy and the split over shapes -----------------------------------

TEST(TranscendentalAccuracy, DenseSweepsAgainstDoubleReferences) {
  const int n = 40001;
  for (const UnaryOp& op : kUnary) {
    std::vector<float> x(n), p(n), s(n);
    // Hits both ends of the domain, and for a symmetric one also x = 0, at i = 20000.
    for (int i = 0; i < n; ++i) x[i] = op.lo + (op.hi - op.lo) * (static_cast<float>(i) / (n - 1));
    op.plain(x.data(), p.data(), n);
    op.sse2(x.data(), s.data(), n);
    double worst = 0;
    float at = 0;
    for (int i = 0; i < n; ++i) {
      const double ref = op.ref(x[i]);
      if (!std::isfinite(ref)) continue;
      // Errors are measured as a fraction of the bound at that x. The bound can change by orders
      // of magnitude over a sweep, as with Exp, so raw errors would not be comparable; a worst
      // value above 1 means the bound is broken.
      const double err = std::fabs(s[i] - ref) / Bound(op, x[i], ref);
      if (err > worst) {
        worst = err;
        at = x[i];
      }
      ASSERT_LE(std::fabs(p[i] - ref), Bound(op, x[i], ref)) << op.name << " plain at " << x[i];
    }
    EXPECT_LE(worst, 1.0) << op.name << ": worst error over its bound at " << at;
  }
}

struct Shape {
  int len;
  size_t offset;
};
const Shape kShapes[] = {{1, 0}, {2, 4}, {3, 8}, {4, 12}, {5, 0}, {7, 4}, {8, 0},
                         {9, 12}, {13, 8}, {16, 4}, {31, 0}, {33, 12}, {257, 4}};

TEST(TranscendentalShapes, Sse2HandsHeadAndTailToPlainAndStaysAccurate) {
  for (const UnaryOp& op : kUnary) {
    for (const Shape& sh : kShapes) {
      const int n = sh.len;
      const auto v = tst::RandomFloats(n, 100 + n, op.lo, op.hi);
      // Shifting the destination by 4 bytes against the source, modulo 16, means the two are never
      // aligned alike. buf keeps the source's offset, which decides how long the in-place head is.
      tst::Buffer<float> src(n, sh.offset), dp(n, 0), ds(n, (sh.offset + 4) % 16),
          buf(n, sh.offset);
      for (int i = 0; i < n; ++i) src[i] = buf[i] = v[i];
      op.plain(src.data(), dp.data(), n);
      op.sse2(src.data(), ds.data(), n);
      op.sse2I(buf.data(), n);
      // Out of place: the last n mod 4 are plain. In place: the elements
      // before the 16-byte boundary, then the last (rest mod 4).
      const int head = std::min(n, static_cast<int>(((16 - sh.offset % 16) % 16) / 4));
      for (int i = 0; i < n; ++i) {
        const double ref = op.ref(v[i]);
        const double tol = Bound(op, v[i], ref);
        ASSERT_NEAR(ds[i], ref, tol) << op.name << " len " << n << " at " << i;
        ASSERT_NEAR(buf[i], ref, tol) << op.name << " in place, len " << n << " at " << i;
        // n & ~3 rounds down to a multiple of 4: for n = 13 elements 0 to 11 go through vectors
        // and element 12 has to equal the plain result exactly.
        if (i >= (n & ~3)) {
          ASSERT_EQ(ds[i], dp[i]) << op.name << " tail, len " << n << " at " << i;
        }
        // For n = 13 at offset 8 the head is 2 and 11 elements remain, of which 8 go through
        // vectors. Elements 0, 1 and 10 to 12 must therefore match the plain result exactly, while
        // 2 to 9 only have to meet the tolerance.
        if (i < head || i - head >= ((n - head) & ~3)) {
          ASSERT_EQ(buf[i], dp[i]) << op.name << " in-place head/tail, len " << n << " at " << i;
        }
      }
      EXPECT_TRUE(src.GuardsIntact() && dp.GuardsIntact() && ds.GuardsIntact() &&
                  buf.GuardsIntact())
          << op.name << " len " << n;
      // The in-place plain form is the out-of-place one.
      for (int i = 0; i < n; ++i) buf[i] = v[i];
      op.plainI(buf.data(), n);
      for (int i = 0; i < n; ++i) ASSERT_EQ(buf[i], dp[i]) << op.name;
    }
  }
  // Two-argument forms: the tail is plain, the rest within the bound.
  for (const Shape& sh : kShapes) {
    const int n = sh.len;
    const auto y = tst::RandomFloats(n, 1 + n, -10.f, 10.f);
    const auto x = tst::RandomFloats(n, 2 + n, -10.f, 10.f);
    tst::Buffer<float> ys(n, sh.offset), xs(n, 8), cp(2 * n, sh.offset), ap(n, 0), as(n, 4),
        pp(n, 0), ps(n, 12);
    for (int i = 0; i < n; ++i) {
      ys[i] = y[i];
      xs[i] = x[i];
      cp[2 * i] = x[i];
      cp[2 * i + 1] = y[i];
    }
    Atan2_f32_CPP(ys.data(), xs.data(), ap.data(), n);
    Atan2_f32_SSE2(ys.data(), xs.data(), as.data(), n);
    Phase_cf32_CPP(cp.data(), pp.data(), n);
    Phase_cf32_SSE2(cp.data(), ps.data(), n);
    for (int i = 0; i < n; ++i) {
      const double ref = std::atan2(double(y[i]), double(x[i]));
      ASSERT_NEAR(as[i], ref, 4e-7) << i;
      // Phase and Atan2 must agree exactly within a set even though their buffers sit at different
      // offsets, so alignment may not change which elements take the vector path.
      ASSERT_EQ(as[i], ps[i]) << i;
      ASSERT_EQ(ap[i], pp[i]) << i;
      if (i >= (n & ~3)) {
        ASSERT_EQ(as[i], ap[i]) << i;
      }
    }
    EXPECT_TRUE(as.GuardsIntact() && ps.GuardsIntact() && ap.GuardsIntact() && pp.GuardsIntact());
  }
}

}  // namespace
