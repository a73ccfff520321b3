/*
 * Tests the real-input DFT of the plain and SSE2 sets: the plan built by init, the status codes,
 * and the accuracy of forward and inverse transforms. Expected values come straight from the
 * definition in double precision, and errors are held to a bound that grows with the sum of N's
 * prime factors. A spectrum is stored as N/2 + 1 pairs of real and imaginary parts. Spec creates
 * and frees plans through the plain set and FnsOf supplies the transforms that use them, so
 * creation has to succeed before any transform runs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/prim_families.h"
#include "prim_set_table.h"
#include "test_util.h"

namespace {

const char* const kSetName[2] = {"plain", "SSE2"};

struct Fns {
  DFTInit_R_f32_t* init;
  DFTFree_R_f32_t* free;
  DFTFwd_RToCCS_f32_t* fwd;
  DFTInv_CCSToR_f32_t* inv;
};
// Set 0 is plain and any other value means SSE2, in the same order as kSetName.
Fns FnsOf(int set) {
  const PrimFn* t = set == 0 ? tst::primSets().cpp : tst::primSets().sse2;
  return {tst::primFn<DFTInit_R_f32_t>(t, PS_DFTInit_R_f32),
          tst::primFn<DFTFree_R_f32_t>(t, PS_DFTFree_R_f32),
          tst::primFn<DFTFwd_RToCCS_f32_t>(t, PS_DFTFwd_RToCCS_f32),
          tst::primFn<DFTInv_CCSToR_f32_t>(t, PS_DFTInv_CCSToR_f32)};
}

// A spec that frees itself.
struct Spec {
  // Stays null when init fails, and the destructor then frees nothing. The plain set's functions
  // can serve plans for both sets because the sets share init and free, which DftStatus checks.
  DFTSpec* p = nullptr;
  Spec(int n, uint32_t flag) {
    EXPECT_EQ(FnsOf(0).init(&p, n, flag), kPrimOk) << "N = " << n;
  }
  ~Spec() {
    if (p) FnsOf(0).free(p);
  }
};

std::vector<int> PrimeFactors(int n) {
  std::vector<int> f;
  // Trial division with repeats, in ascending order: 360 gives 2, 2, 2, 3, 3, 5. A composite k
  // never divides, since its prime factors have already been taken out. The list is empty for 1.
  for (int k = 2; k * k <= n; ++k)
    while (n % k == 0) {
      f.push_back(k);
      n /= k;
    }
  if (n > 1) f.push_back(n);
  return f;
}
// The lengths init must take: 1 to 4096 with no prime factor above 37. 74 = 2 * 37 passes, while
// 82 = 2 * 41 does not.
bool Accepted(int n) {
  if (n < 1 || n > 4096) return false;
  for (int p : PrimeFactors(n))
    if (p > 37) return false;
  return true;
}
// Sum of the prime factors with multiplicity; 1 for N = 1.
double S(int n) {
  double s = 0;
  for (int p : PrimeFactors(n)) s += p;
  // The empty sum for N = 1 would make the error bound zero and the ratio in WorstRatio a division
  // by zero.
  return n == 1 ? 1.0 : s;
}
// 2 to the power -24, the largest relative error of rounding one value to float.
constexpr double kEps = 1.0 / 16777216.0;
// N/2 + 1 bins of two floats each: 14 for N = 12 and 8 for N = 7.
int SpectrumFloats(int n) { return n % 2 == 0 ? n + 2 : n + 1; }

// cos and sin of 2 pi j / N.
struct Roots {
  std::vector<double> c, s;
  explicit Roots(int n) : c(n), s(n) {
    const double pi = 3.14159265358979323846;
    for (int j = 0; j < n; ++j) {
      c[j] = std::cos(2 * pi * j / n);
      s[j] = std::sin(2 * pi * j / n);
    }
  }
};

// Unscaled X[0] .. X[N/2] of real x, as (re, im) pairs.
std::vector<double> RefForward(const std::vector<float>& x, const Roots& w) {
  const int64_t n = static_cast<int64_t>(x.size());
  std::vector<double> out(2 * (n / 2 + 1));
  for (int64_t k = 0; k <= n / 2; ++k) {
    double re = 0, im = 0;
    for (int64_t j = 0; j < n; ++j) {
      // The roots repeat with period N, so the reduced exponent gives the same value and stays
      // inside the table. For N = 12, j = k = 5 gives 25 % 12 = 1.
      const int64_t e = (j * k) % n;
      re += x[j] * w.c[e];
      im -= x[j] * w.s[e];
    }
    out[2 * k] = re;
    out[2 * k + 1] = im;
  }
  return out;
}

// Unscaled inverse of a half spectrum (Im X[0], Im X[N/2] taken as 0).
std::vector<double> RefInverse(const float* spec, int n, const Roots& w) {
  std::vector<double> out(n);
  for (int64_t j = 0; j < n; ++j) {
    double v = spec[0];
    // These bins stand for themselves and their conjugates at N - k, so twice the real part of the
    // product is added. Bin 0, and bin N/2 when N is even, have no partner and count once.
    for (int64_t k = 1; 2 * k < n; ++k) {
      const int64_t e = (j * k) % n;
      v += 2 * (spec[2 * k] * w.c[e] - spec[2 * k + 1] * w.s[e]);
    }
    // At bin N/2 the root is cos(pi j), which is +1 for even j and -1 for odd j.
    if (n % 2 == 0) v += (j % 2 ? -1.0 : 1.0) * spec[n];
    out[j] = v;
  }
  return out;
}

double Norm(const float* x, int n) {
  double s = 0;
  for (int i = 0; i < n; ++i) s += static_cast<double>(x[i]) * x[i];
  return std::sqrt(s);
}
// Norm of all N values of the symmetric extension of a half spectrum.
double SpectrumNorm(const float* spec, int n) {
  double s = 0;
  for (int k = 0; k <= n / 2; ++k) {
    const double m = static_cast<double>(spec[2 * k]) * spec[2 * k] +
                     static_cast<double>(spec[2 * k + 1]) * spec[2 * k + 1];
    // Weights the bins so that N values are counted. For N = 12, bins 0 and 6 count once and 1..5
    // twice, and for N = 7 bin 0 counts once and 1..3 twice.
    s += (k == 0 || 2 * k == n) ? m : 2 * m;
  }
  return std::sqrt(s);
}

// Largest |got - scale * want| over the bound.
double WorstRatio(const float* got, const std::vector<double>& want, double scale, double bound) {
  double worst = 0;
  for (size_t i = 0; i < want.size(); ++i)
    worst = std::max(worst, std::fabs(got[i] - scale * want[i]) / bound);
  return worst;
}

std::vector<int> AccuracyLengths() {
  std::vector<int> v;
  for (int n = 1; n <= 512; ++n)
    if (Accepted(n)) v.push_back(n);
  // These are added without a test, so each must itself be an accepted length, such as 3700 = 2 *
  // 2 * 5 * 5 * 37.
  for (int n : {720, 1000, 1024, 1369, 1922, 2048, 2187, 2310, 3125, 3700, 3888, 3968, 4000, 4095,
                4096})
    v.push_back(n);
  return v;
}

// ---------------------------------------------------------------------------

TEST(DftPlan, FactorsStridesRestsAndScales) {
  struct Case {
    int n;
    std::vector<int> factors;
  };
  const Case cases[] = {
      {1, {1}},          {6, {2, 3}},          {12, {3, 4}},         {16, {4, 4}},
      {77, {11, 7}},     {400, {4, 10, 10}},   {1024, {4, 4, 8, 8}}, {74, {37, 2}},
      {1369, {37, 37}},  {4096, {8, 8, 8, 8}}, {37, {37}},           {4095, {13, 7, 3, 3, 5}},
  };
  for (const Case& c : cases) {
    Spec sp(c.n, 8);
    ASSERT_NE(sp.p, nullptr);
    ASSERT_EQ(sp.p->len, c.n);
    ASSERT_EQ(sp.p->factorCount, static_cast<int>(c.factors.size())) << "N = " << c.n;
    // The stride is the product of the factors already used and the rest is what remains to be
    // split. For 400 = 4 * 10 * 10 the strides are 1, 4, 40 and the rests 100, 10, 1. Entry 0 of
    // rest holds N itself, so stages count from 1.
    int stride = 1, rest = c.n;
    EXPECT_EQ(sp.p->rest[0], c.n);
    for (size_t i = 1; i <= c.factors.size(); ++i) {
      rest /= c.factors[i - 1];
      EXPECT_EQ(sp.p->factor[i], c.factors[i - 1]) << "N = " << c.n << " stage " << i;
      EXPECT_EQ(sp.p->stride[i], stride) << "N = " << c.n << " stage " << i;
      EXPECT_EQ(sp.p->rest[i], rest) << "N = " << c.n << " stage " << i;
      stride *= c.factors[i - 1];
    }
    // Planes of P floats from the first 16-byte boundary, then the scratch
    // areas, all inside the 4P + 324 floats of the block.
    const ptrdiff_t P = (c.n + 4) & ~3;
    const float* b = sp.p->workBlock;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(sp.p->specRe) % 16, 0u);
    // Reaching a 16-byte boundary skips at most 3 floats.
    EXPECT_LT(sp.p->specRe - b, 4);
    const float* const order[] = {sp.p->specRe, sp.p->specIm, sp.p->workRe, sp.p->workIm,
                                  sp.p->twRe,   sp.p->twIm,   sp.p->rootRe, sp.p->rootIm,
                                  sp.p->bufRe,  sp.p->bufIm,  sp.p->symRe,  sp.p->symIm,
                                  sp.p->antiRe, sp.p->antiIm};
    // These add up to 4P + 320 floats. With up to 3 skipped for alignment, the last area still
    // ends within the 4P + 324 checked below.
    const ptrdiff_t sizes[] = {P, P, P, P, 40, 40, 40, 40, 40, 40, 20, 20, 20, 20};
    for (int i = 1; i < 14; ++i) EXPECT_EQ(order[i] - order[i - 1], sizes[i - 1]);
    EXPECT_LE(sp.p->antiIm + 20, b + 4 * P + 324);
  }

  struct Scales {
    uint32_t flag;
    float fwd, inv;
  };
  const float r = 1.0f / 100.0f;
  // Flag 1 puts the factor 1/N on the forward transform, 2 on the inverse, and 4 puts its square
  // root on both. Flag 8 scales neither, so a round trip multiplies by N.
  for (const Scales& c : {Scales{1, r, 1.0f}, Scales{2, 1.0f, r}, Scales{4, std::sqrt(r), std::sqrt(r)},
                          Scales{8, 1.0f, 1.0f}}) {
    Spec sp(100, c.flag);
    ASSERT_NE(sp.p, nullptr);
    EXPECT_EQ(sp.p->fwdScale, c.fwd) << "flag " << c.flag;
    EXPECT_EQ(sp.p->invScale, c.inv) << "flag " << c.flag;
  }
  // Goes one past the longest accepted length, so the upper limit is tested along with every
  // factor rule below it.
  for (int n = 1; n <= 4097; ++n) {
    DFTSpec* p = nullptr;
    const PrimStatus st = FnsOf(0).init(&p, n, 1);
    EXPECT_EQ(st, Accepted(n) ? kPrimOk : kPrimRefused) << "N = " << n;
    if (p) FnsOf(0).free(p);
  }
}

TEST(DftStatus, InitFreeAndTransformChecks) {
  const Fns f = FnsOf(0);
  EXPECT_EQ(f.init(nullptr, 100, 1), kPrimNullPtr);
  struct Case {
    int n;
    uint32_t flag;
    PrimStatus want;
  };
  // Some rows break two rules to fix the order of checks: length 0 with flag 3 reports the length,
  // and length 41 with flag 3 reports the flag. A length above 4096 counts as refused, not as a
  // bad length.
  const Case cases[] = {{0, 3, kPrimBadLength},     {-1, 3, kPrimBadLength},  {0, 1, kPrimBadLength},
                        {100, 0, kPrimFftFlag},     {100, 3, kPrimFftFlag},   {100, 16, kPrimFftFlag},
                        {41, 1, kPrimRefused},      {82, 1, kPrimRefused},    {4097, 1, kPrimRefused},
                        {41, 3, kPrimFftFlag}};
  for (const Case& c : cases) {
    DFTSpec dummy;
    // The pointer starts out non-null, so finding null afterwards proves that a failed init
    // cleared it.
    DFTSpec* p = &dummy;
    EXPECT_EQ(f.init(&p, c.n, c.flag), c.want) << "N = " << c.n << " flag " << c.flag;
    EXPECT_EQ(p, nullptr) << "N = " << c.n << " flag " << c.flag;
  }
  EXPECT_EQ(f.free(nullptr), kPrimNullPtr);

  for (int set = 0; set < 2; ++set) {
    const Fns g = FnsOf(set);
    ASSERT_NE(g.fwd, nullptr);
    ASSERT_NE(g.inv, nullptr);
    EXPECT_EQ(g.init, f.init);
    EXPECT_EQ(g.free, f.free);
    Spec sp(12, 1);
    // 14 floats hold the spectrum for N = 12, so the same buffers suit both directions.
    tst::Buffer<float> src(14), dst(14);
    for (int i = 0; i < 14; ++i) src[i] = 1.0f + i;
    for (int i = 0; i < 14; ++i) dst[i] = 7.0f;
    for (auto* fn : {g.fwd, g.inv}) {
      EXPECT_EQ(fn(nullptr, dst.data(), sp.p), kPrimNullPtr) << kSetName[set];
      EXPECT_EQ(fn(src.data(), nullptr, sp.p), kPrimNullPtr) << kSetName[set];
      EXPECT_EQ(fn(src.data(), dst.data(), nullptr), kPrimNullPtr) << kSetName[set];
    }
    for (int i = 0; i < 14; ++i) EXPECT_EQ(dst[i], 7.0f);
  }
}

// Both sets against double-precision references over every accepted length up
// to 512 and a spread of long ones, all flags, exact-size unaligned buffers
// with guards.
TEST(DftAccuracy, ForwardInverseAndRoundTrip) {
  const uint32_t kFlags[] = {1, 2, 4, 8};
  for (int n : AccuracyLengths()) {
    const Roots w(n);
    const int sf = SpectrumFloats(n);
    const std::vector<float> x = tst::RandomFloats(n, 1000 + n);
    const std::vector<double> X = RefForward(x, w);
    std::vector<float> spec = tst::RandomFloats(sf, 5000 + n);
    // The inverse takes no part of its result from these two values, but SpectrumNorm would count
    // them and loosen the bound.
    spec[1] = 0.0f;
    if (n % 2 == 0) spec[n + 1] = 0.0f;
    const std::vector<double> y = RefInverse(spec.data(), n, w);
    const double xNorm = Norm(x.data(), n), XNorm = SpectrumNorm(spec.data(), n);
    const double rms = xNorm / std::sqrt(static_cast<double>(n));
    // The allowed error relative to the norm of the input. For N = 12 the factors sum to 7, which
    // gives 56 / 2^24, about 3.3e-6.
    const double unit = 8 * kEps * S(n);

    for (int set = 0; set < 2; ++set) {
      const Fns f = FnsOf(set);
      for (uint32_t flag : kFlags) {
        Spec sp(n, flag);
        ASSERT_NE(sp.p, nullptr);
        const double fs = sp.p->fwdScale, is = sp.p->invScale;
        // Byte offsets of 0, 4, 8 or 12, always different for input and output. For N = 5 in the
        // SSE2 set they are 8 and 12.
        const size_t offA = 4 * ((n + set) % 4), offB = 4 * ((n + set + 1) % 4);

        tst::Buffer<float> in(n, offA), out(sf, offB);
        std::memcpy(in.data(), x.data(), n * sizeof(float));
        ASSERT_EQ(f.fwd(in.data(), out.data(), sp.p), kPrimOk);
        // Reference and bound both carry the plan's scale, so the same relative accuracy is asked
        // under every flag.
        EXPECT_LE(WorstRatio(out.data(), X, fs, unit * xNorm * fs), 1.0)
            << kSetName[set] << " forward N = " << n << " flag " << flag;
        EXPECT_EQ(out[1], 0.0f);
        EXPECT_TRUE(in.GuardsIntact() && out.GuardsIntact()) << "forward N = " << n;
        EXPECT_EQ(std::memcmp(in.data(), x.data(), n * sizeof(float)), 0);

        tst::Buffer<float> sin(sf, offB), sout(n, offA);
        std::memcpy(sin.data(), spec.data(), sf * sizeof(float));
        ASSERT_EQ(f.inv(sin.data(), sout.data(), sp.p), kPrimOk);
        EXPECT_LE(WorstRatio(sout.data(), y, is, unit * XNorm * is), 1.0)
            << kSetName[set] << " inverse N = " << n << " flag " << flag;
        EXPECT_TRUE(sin.GuardsIntact() && sout.GuardsIntact()) << "inverse N = " << n;
        EXPECT_EQ(std::memcmp(sin.data(), spec.data(), sf * sizeof(float)), 0);

        // Without scaling the round trip returns N times the input, so it can't be compared with
        // x. The other flags have scales whose product is 1/N.
        if (flag == 8) continue;
        tst::Buffer<float> back(n, offB);
        // Takes the forward transform's own output, so the errors of both directions add up in
        // this check.
        ASSERT_EQ(f.inv(out.data(), back.data(), sp.p), kPrimOk);
        double worst = 0;
        for (int i = 0; i < n; ++i) worst = std::max(worst, std::fabs(back[i] - double(x[i])));
        EXPECT_LE(worst, unit * rms) << kSetName[set] << " round trip N = " << n << " flag " << flag;
      }
    }
  }
}

// In place gives the bits of out of place; a second call on the same spec
// gives the same bits again.
TEST(DftCalls, InPlaceAndRepeatedCallsAgree) {
  for (int n : {1, 2, 3, 7, 12, 30, 74, 77, 360, 1369, 1922, 4095, 4096}) {
    const int sf = SpectrumFloats(n);
    const std::vector<float> x = tst::RandomFloats(n, 7 + n);
    const std::vector<float> spec = tst::RandomFloats(sf, 9 + n);
    for (int set = 0; set < 2; ++set) {
      const Fns f = FnsOf(set);
      Spec sp(n, 4);
      std::vector<float> a(sf), b(sf), c(sf);
      // Sized for the spectrum, which is longer than the N input floats, because the in-place
      // forward transform writes all of it back here.
      std::memcpy(c.data(), x.data(), n * sizeof(float));
      ASSERT_EQ(f.fwd(x.data(), a.data(), sp.p), kPrimOk);
      ASSERT_EQ(f.fwd(x.data(), b.data(), sp.p), kPrimOk);
      ASSERT_EQ(f.fwd(c.data(), c.data(), sp.p), kPrimOk);
      EXPECT_EQ(std::memcmp(a.data(), b.data(), sf * sizeof(float)), 0) << kSetName[set] << " " << n;
      EXPECT_EQ(std::memcmp(a.data(), c.data(), sf * sizeof(float)), 0) << kSetName[set] << " " << n;

      std::vector<float> u(n), v(n), w(spec);
      ASSERT_EQ(f.inv(spec.data(), u.data(), sp.p), kPrimOk);
      ASSERT_EQ(f.inv(spec.data(), v.data(), sp.p), kPrimOk);
      ASSERT_EQ(f.inv(w.data(), w.data(), sp.p), kPrimOk);
      EXPECT_EQ(std::memcmp(u.data(), v.data(), n * sizeof(float)), 0) << kSetName[set] << " " << n;
      // The inverse writes only N floats, so the end of w still holds old spectrum values and is
      // left out of the comparison.
      EXPECT_EQ(std::memcmp(u.data(), w.data(), n * sizeof(float)), 0) << kSetName[set] << " " << n;
    }
  }
}

TEST(DftEdges, SmallLengthsImpulseAndConstant) {
  for (int set = 0; set < 2; ++set) {
    const Fns f = FnsOf(set);
    {
      Spec sp(1, 8);
      const float x = 2.5f;
      // The 9s make an output that was never written stand out, above all the imaginary part that
      // must be 0.
      float out[2] = {9, 9};
      ASSERT_EQ(f.fwd(&x, out, sp.p), kPrimOk);
      EXPECT_EQ(out[0], 2.5f);
      EXPECT_EQ(out[1], 0.0f);
      float back = 0;
      ASSERT_EQ(f.inv(out, &back, sp.p), kPrimOk);
      EXPECT_EQ(back, 2.5f);
    }
    {
      Spec sp(2, 8);
      const float x[2] = {1.25f, -3.5f};
      float out[4] = {9, 9, 9, 9};
      ASSERT_EQ(f.fwd(x, out, sp.p), kPrimOk);
      // For N = 2 the bins are the sum and the difference of the inputs: -2.25 and 4.75.
      EXPECT_EQ(out[0], 1.25f - 3.5f);
      EXPECT_EQ(out[1], 0.0f);
      EXPECT_EQ(out[2], 1.25f + 3.5f);
      EXPECT_EQ(out[3], 0.0f);
    }
    for (int n : {3, 5, 7, 10, 16, 37, 74, 360, 1369, 2310, 4095, 4096}) {
      const int sf = SpectrumFloats(n);
      Spec sp(n, 2);
      std::vector<float> x(n, 0.0f), out(sf, 9.0f);
      x[0] = 1.0f;
      ASSERT_EQ(f.fwd(x.data(), out.data(), sp.p), kPrimOk);
      for (int i = 0; i < sf; i += 2) {
        // The spectrum of a unit impulse at index 0 is 1 in every bin. Flag 2 leaves the forward
        // transform unscaled, and the values must be exact, not just close.
        EXPECT_EQ(out[i], 1.0f) << kSetName[set] << " impulse N = " << n << " bin " << i / 2;
        EXPECT_EQ(out[i + 1], 0.0f) << kSetName[set] << " impulse N = " << n << " bin " << i / 2;
      }
      std::fill(x.begin(), x.end(), 1.0f);
      ASSERT_EQ(f.fwd(x.data(), out.data(), sp.p), kPrimOk);
      // The accuracy bound again, since the norm of N ones is sqrt(N). For N = 16 the factors sum
      // to 8, giving about 1.5e-5.
      const double tol = 8 * kEps * S(n) * std::sqrt(double(n));
      EXPECT_NEAR(out[0], n, tol) << kSetName[set] << " constant N = " << n;
      EXPECT_EQ(out[1], 0.0f);
      for (int i = 2; i < sf; ++i) EXPECT_NEAR(out[i], 0.0, tol) << "constant N = " << n << " " << i;
    }
  }
}

TEST(DftEdges, InverseIgnoresImaginaryPartsOfEndBins) {
  for (int n : {2, 12, 15, 100, 360, 1000, 4096}) {
    const int sf = SpectrumFloats(n);
    std::vector<float> spec = tst::RandomFloats(sf, 77 + n);
    for (int set = 0; set < 2; ++set) {
      const Fns f = FnsOf(set);
      Spec sp(n, 2);
      std::vector<float> base(n), alt(n);
      // Cleared again for each set, because the loop below leaves its own values in these places.
      spec[1] = 0.0f;
      if (n % 2 == 0) spec[n + 1] = 0.0f;
      ASSERT_EQ(f.inv(spec.data(), base.data(), sp.p), kPrimOk);
      for (float im : {0.37f, -1e6f}) {
        spec[1] = im;
        if (n % 2 == 0) spec[n + 1] = -3 * im;
        ASSERT_EQ(f.inv(spec.data(), alt.data(), sp.p), kPrimOk);
        // Comparing bits shows that the end bins' imaginary parts don't enter the sums at all.
        // Even a tiny contribution from -1e6 would alter some output.
        EXPECT_EQ(std::memcmp(base.data(), alt.data(), n * sizeof(float)), 0)
            << kSetName[set] << " N = " << n;
      }
    }
  }
}

}  // namespace
