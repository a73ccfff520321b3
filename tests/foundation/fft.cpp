/*
 * Runs the float FFT primitives of two implementation sets and compares them with a direct
 * double-precision DFT, with known spectra and with each other. A test builds a spec for one order
 * and scaling flag, fetches a function from a set's table by slot, runs it on float buffers and
 * checks what comes back. The same spec serves the split, interleaved and real transforms in both
 * directions. Tolerances follow the order and the size of the exact result, while exact comparison
 * is kept for values that must not pick up rounding.
 */
#include "foundation/prim_fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "foundation/prim_table.h"
#include "prim_set_table.h"
#include "test_util.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

using cd = std::complex<double>;

struct Set {
  const char* name;
  // Passed to the Table constructor to select the set.
  int level;
};
const Set kSets[] = {{"plain", 1}, {"sse2", 2}};

using Table = tst::PrimSet;

// Owns one spec for a scope. A failed init is only recorded by EXPECT_EQ, so a test goes on with
// whatever p then holds. The destructor frees p, so a holder must not be copied.
struct SpecHolder {
  FFTSpec* p = nullptr;
  SpecHolder(uint32_t order, uint32_t flag) {
    EXPECT_EQ(FFTInit_R_f32_CPP(&p, order, flag, 2), kPrimOk);
  }
  ~SpecHolder() { FFTFree_R_f32_CPP(p); }
};

// Plain DFT in double precision; sign -1 forward, +1 inverse.
std::vector<cd> Dft(const std::vector<cd>& x, int sign) {
  const size_t n = x.size();
  std::vector<cd> w(n), y(n);
  // The n roots are computed once, each straight from its angle, so no error builds up from
  // repeated multiplication.
  for (size_t k = 0; k < n; ++k) w[k] = std::polar(1.0, sign * 2.0 * kPi * double(k) / double(n));
  for (size_t k = 0; k < n; ++k) {
    cd s = 0;
    // The roots repeat with period n, so the exponent is reduced modulo n. With n = 4, j = 3 and k
    // = 3, the product 9 picks w[1].
    for (size_t j = 0; j < n; ++j) s += x[j] * w[(j * k) % n];
    y[k] = s;
  }
  return y;
}

// Factor the primitive applies on top of the unscaled DFT. For order 9, flag 1 gives 1/512 forward
// and 1 inverse, flag 2 the reverse, and flag 4 gives 1/sqrt(512) both ways. Flag 8 falls through
// to 1.
double ScaleOf(uint32_t flag, int order, bool inverse) {
  const double n = double(1u << order);
  if (flag == 4) return 1.0 / std::sqrt(n);
  if (flag == 1) return inverse ? 1.0 : 1.0 / n;
  if (flag == 2) return inverse ? 1.0 / n : 1.0;
  return 1.0;
}

// Single-precision split radix: the error grows with the number of stages.
// Bound on the largest error, relative to the rms of the exact result.
double Bound(int order) { return 2e-7 * (order + 2); }

double Rms(const std::vector<cd>& y) {
  double s = 0;
  // std::norm is the squared magnitude, so no root is taken per element.
  for (const cd& v : y) s += std::norm(v);
  return std::sqrt(s / double(y.size()));
}

// Compares n complex results given as (re, im) accessors against a reference.
template <class Get>
void ExpectClose(const std::vector<cd>& ref, double scale, Get got, int order, const char* what) {
  // The reference is unscaled, so its rms takes the same factor as the results. Order 9 allows
  // 2.2e-6 of the scaled rms. The tiny constant keeps the limit above zero when the reference is
  // all zeros.
  const double tol = Bound(order) * Rms(ref) * scale + 1e-30;
  double worst = 0;
  for (size_t k = 0; k < ref.size(); ++k) worst = std::max(worst, std::abs(got(k) - ref[k] * scale));
  EXPECT_LE(worst, tol) << what << " order " << order;
}

std::vector<cd> RandomComplex(int n, uint32_t seed) {
  // Consecutive seeds keep the imaginary parts from repeating the real ones.
  const auto re = tst::RandomFloats(n, seed), im = tst::RandomFloats(n, seed + 1);
  std::vector<cd> x(n);
  for (int i = 0; i < n; ++i) x[i] = cd(re[i], im[i]);
  return x;
}

TEST(Fft, InitChecksArgumentsInOrderAndSetsTheFactors) {
  EXPECT_TRUE(fftTwiddlesReady()) << "process attach builds the twiddles";
  // The flag 0 is invalid here as well, so this also shows that the pointer is checked first.
  EXPECT_EQ(FFTInit_R_f32_CPP(nullptr, 0, 0, 0), kPrimNullPtr);
  struct Case { uint32_t order, flag; PrimStatus st; };
  // The pair {13, 0} is wrong in both values and must report the order, which fixes the sequence
  // of the two checks. Order 12 is the highest that the transform tests use.
  const Case cases[] = {{13, 0, kPrimFftOrder}, {13, 1, kPrimFftOrder}, {0xFFFFFFFFu, 1, kPrimFftOrder},
                        {5, 0, kPrimFftFlag},   {5, 3, kPrimFftFlag},   {5, 16, kPrimFftFlag}};
  for (const Case& c : cases) {
    // A non-null marker that is never dereferenced. It lets the checks below prove that a failed
    // init writes null instead of leaving the pointer alone.
    FFTSpec* a = reinterpret_cast<FFTSpec*>(1);
    FFTSpec* b = a;
    FFTSpec* r = a;
    EXPECT_EQ(FFTInit_C_cf32_CPP(&a, c.order, c.flag), c.st);
    EXPECT_EQ(FFTInit_C_f32_CPP(&b, c.order, c.flag), c.st);
    EXPECT_EQ(FFTInit_R_f32_CPP(&r, c.order, c.flag, 2), c.st);
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(r, nullptr);
  }
  struct Factors { uint32_t flag; float fwd, inv; };
  // Forward and inverse factors for n = 512, compared exactly. 1/512 is a power of two and so has
  // no rounding error in float.
  const Factors f[] = {{1, 1.0f / 512, 1}, {2, 1, 1.0f / 512},
                       {4, std::sqrt(1.0f / 512), std::sqrt(1.0f / 512)}, {8, 1, 1}};
  for (const Factors& x : f) {
    SpecHolder s(9, x.flag);
    ASSERT_NE(s.p, nullptr);
    EXPECT_EQ(s.p->order, 9u);
    EXPECT_EQ(s.p->fwdScale, x.fwd);
    EXPECT_EQ(s.p->invScale, x.inv);
  }
  EXPECT_EQ(FFTFree_R_f32_CPP(nullptr), kPrimNullPtr);
}

TEST(Fft, TwiddleTablesHoldTheirAnglesAtEveryLevel) {
  for (int l = 0; l < 10; ++l) {
    // Table l covers a transform of 8 << l points and is checked over a quarter of that: 2 entries
    // for l = 0, 1024 for l = 9.
    const int len = 8 << l;
    for (int k = 0; k < len / 4; ++k) {
      const double a = 2 * kPi * k / len;
      EXPECT_NEAR(fftCosTable[l][k], std::cos(a), 3e-7) << l << " " << k;
      // Both sine tables hold negated values, so a cosine and sine pair forms exp(-ia), the
      // forward rotation.
      EXPECT_NEAR(fftSinTable[l][k], -std::sin(a), 3e-7) << l << " " << k;
      EXPECT_NEAR(fftCos3Table[l][k], std::cos(3 * a), 3e-7) << l << " " << k;
      EXPECT_NEAR(fftSin3Table[l][k], -std::sin(3 * a), 3e-7) << l << " " << k;
    }
  }
}

TEST(Fft, OrderOf) {
  // The expected value is the smallest k with 2^k >= n, and 0 for zero or negative n. 512 gives 9
  // but 513 already needs 10.
  const std::pair<int32_t, int32_t> cases[] = {{-5, 0}, {0, 0}, {1, 0}, {2, 1}, {3, 2}, {512, 9},
                                               {513, 10}, {1 << 30, 30}, {(1 << 30) + 1, 31}};
  for (auto [n, k] : cases) EXPECT_EQ(fftOrderOf(n), k) << n;
}

// Every kind and direction, in place and out of place, on unaligned buffers,
// against the double-precision DFT, for every order and scaling flag.
TEST(Fft, TransformsMatchTheDirectDft) {
  for (int order = 0; order <= 12; ++order) {
    // Order 0 gives n = 1 and h = 0, so bin 0 and bin h are then the same bin.
    const int n = 1 << order, h = n / 2;
    const std::vector<cd> x = RandomComplex(n, 100 + order);
    const std::vector<cd> fwd = Dft(x, -1), inv = Dft(x, +1);
    // Real input: the real parts of x. Half-spectrum input: the spectrum of a
    // real signal, so the inverse is real.
    std::vector<cd> xr(n);
    for (int i = 0; i < n; ++i) xr[i] = x[i].real();
    const std::vector<cd> rfwd = Dft(xr, -1);
    // A real signal's spectrum is conjugate symmetric, so bins 0 to h describe it in full.
    std::vector<cd> half(rfwd.begin(), rfwd.begin() + h + 1);
    // Dft does not normalise in either direction, hence the factor n. ScaleOf then accounts for
    // what the flag removes.
    const std::vector<cd> rinv = Dft(rfwd, +1);  // = n * xr
    for (const Set& set : kSets) {
      const Table tb(set.level);
      for (uint32_t flag : {1u, 2u, 4u, 8u}) {
        SpecHolder sp(order, flag);
        for (bool inPlace : {false, true}) {
          for (bool inverse : {false, true}) {
            SCOPED_TRACE(testing::Message() << set.name << " flag " << flag
                                            << (inPlace ? " in place" : " out of place")
                                            << (inverse ? " inverse" : " forward"));
            const std::vector<cd>& ref = inverse ? inv : fwd;
            const double sc = ScaleOf(flag, order, inverse);
            // Split planes.
            tst::Buffer<float> sr(n, 4), si(n, 8), dr(n, 12), di(n, 4);
            for (int i = 0; i < n; ++i) { sr[i] = float(x[i].real()); si[i] = float(x[i].imag()); }
            // The forward function type is used for both slots, so the two directions are called
            // with the same signature.
            auto* split = tb.get<FFTFwd_CToC_f32_t>(inverse ? PS_FFTInv_CToC_f32 : PS_FFTFwd_CToC_f32);
            if (inPlace) ASSERT_EQ(split(sr.data(), si.data(), sr.data(), si.data(), sp.p), kPrimOk);
            else ASSERT_EQ(split(sr.data(), si.data(), dr.data(), di.data(), sp.p), kPrimOk);
            float* outR = inPlace ? sr.data() : dr.data();
            float* outI = inPlace ? si.data() : di.data();
            ExpectClose(ref, sc, [&](size_t k) { return cd(outR[k], outI[k]); }, order, "split");
            // Out of place, the source must survive the call.
            if (!inPlace) {
              for (int i = 0; i < n; ++i) EXPECT_EQ(sr[i], float(x[i].real()));
            }
            // Guards are checked on the destination buffers too when the call ran in place and did
            // not use them.
            EXPECT_TRUE(sr.GuardsIntact() && si.GuardsIntact() && dr.GuardsIntact() && di.GuardsIntact());
            // Interleaved.
            tst::Buffer<float> s2(2 * n, 4), d2(2 * n, 8);
            for (int i = 0; i < n; ++i) { s2[2 * i] = float(x[i].real()); s2[2 * i + 1] = float(x[i].imag()); }
            auto* il = tb.get<FFTFwd_CToC_cf32_t>(inverse ? PS_FFTInv_CToC_cf32 : PS_FFTFwd_CToC_cf32);
            float* o2 = inPlace ? s2.data() : d2.data();
            ASSERT_EQ(il(s2.data(), o2, sp.p), kPrimOk);
            ExpectClose(ref, sc, [&](size_t k) { return cd(o2[2 * k], o2[2 * k + 1]); }, order, "interleaved");
            EXPECT_TRUE(s2.GuardsIntact() && d2.GuardsIntact());
            // Real.
            if (!inverse) {
              // From order 1 up, h + 1 complex bins take exactly n + 2 floats, two more than the
              // input. The source has that size as well because in place it receives the spectrum.
              tst::Buffer<float> s3(n + 2, 4), d3(n + 2, 12);
              for (int i = 0; i < n; ++i) s3[i] = float(xr[i].real());
              float* o3 = inPlace ? s3.data() : d3.data();
              ASSERT_EQ(tb.get<FFTFwd_RToCCS_f32_t>(PS_FFTFwd_RToCCS_f32)(s3.data(), o3, sp.p), kPrimOk);
              ExpectClose(half, sc, [&](size_t k) { return cd(o3[2 * k], o3[2 * k + 1]); }, order, "real fwd");
              // The first and last bins of a real signal's spectrum are real, and their imaginary
              // slots must be exactly zero, not merely small.
              EXPECT_EQ(o3[1], 0.0f);
              EXPECT_EQ(o3[2 * h + 1], 0.0f);
              EXPECT_TRUE(s3.GuardsIntact() && d3.GuardsIntact());
            } else {
              // The input is a spectrum of n + 2 floats but the output is n samples, so the
              // separate destination is only n long and its guards catch a longer write.
              tst::Buffer<float> s3(n + 2, 4), d3(n, 12);
              for (int k = 0; k <= h; ++k) { s3[2 * k] = float(half[k].real()); s3[2 * k + 1] = float(half[k].imag()); }
              float* o3 = inPlace ? s3.data() : d3.data();
              ASSERT_EQ(tb.get<FFTInv_CCSToR_f32_t>(PS_FFTInv_CCSToR_f32)(s3.data(), o3, sp.p), kPrimOk);
              ExpectClose(rinv, sc, [&](size_t k) { return cd(o3[k], 0.0); }, order, "real inv");
              EXPECT_TRUE(s3.GuardsIntact() && d3.GuardsIntact());
            }
          }
        }
      }
    }
  }
}

TEST(Fft, RealForwardEdgeCases) {
  for (const Set& set : kSets) {
    SCOPED_TRACE(set.name);
    const Table tb(set.level);
    auto* fwd = tb.get<FFTFwd_RToCCS_f32_t>(PS_FFTFwd_RToCCS_f32);
    auto* inv = tb.get<FFTInv_CCSToR_f32_t>(PS_FFTInv_CCSToR_f32);
    {
      SpecHolder s(9, 2);
      // The output starts at -7, so a bin that is not written cannot pass for a correct 0 or 1.
      std::vector<float> x(512, 0.0f), y(514, -7.0f);
      // A unit impulse at index 0 has the value 1 in every bin, and flag 2 leaves the forward
      // transform unscaled.
      x[0] = 1.0f;
      ASSERT_EQ(fwd(x.data(), y.data(), s.p), kPrimOk);
      for (int k = 0; k <= 256; ++k) {
        EXPECT_FLOAT_EQ(y[2 * k], 1.0f) << k;
        EXPECT_NEAR(y[2 * k + 1], 0.0f, 1e-6) << k;
      }
      // A constant signal puts its sum, 512, in bin 0 and leaves the others at zero up to
      // rounding.
      std::fill(x.begin(), x.end(), 1.0f);
      ASSERT_EQ(fwd(x.data(), y.data(), s.p), kPrimOk);
      EXPECT_FLOAT_EQ(y[0], 512.0f);
      for (int i = 1; i < 514; ++i) EXPECT_NEAR(y[i], 0.0f, 1e-4) << i;
      EXPECT_EQ(y[1], 0.0f);
      EXPECT_EQ(y[513], 0.0f);
    }
    {
      // With a single sample the spectrum is that sample and a zero. The 9s mark elements past the
      // output, which must stay untouched.
      SpecHolder s(0, 1);
      float x[1] = {3.5f}, y[3] = {9, 9, 9};
      ASSERT_EQ(fwd(x, y, s.p), kPrimOk);
      EXPECT_EQ(y[0], 3.5f);
      EXPECT_EQ(y[1], 0.0f);
      EXPECT_EQ(y[2], 9.0f);
      float z[2] = {9, 9};
      ASSERT_EQ(inv(y, z, s.p), kPrimOk);
      EXPECT_EQ(z[0], 3.5f);
      EXPECT_EQ(z[1], 9.0f);
    }
    {
      // Two points without scaling: 2 + 5 = 7 in bin 0 and 2 - 5 = -3 in bin 1.
      SpecHolder s(1, 8);
      float x[2] = {2.0f, 5.0f}, y[4];
      ASSERT_EQ(fwd(x, y, s.p), kPrimOk);
      EXPECT_EQ(y[0], 7.0f);
      EXPECT_EQ(y[1], 0.0f);
      EXPECT_EQ(y[2], -3.0f);
      EXPECT_EQ(y[3], 0.0f);
    }
    EXPECT_EQ(fwd(nullptr, nullptr, nullptr), kPrimNullPtr);
    EXPECT_EQ(inv(nullptr, nullptr, nullptr), kPrimNullPtr);
  }
}

TEST(Fft, InverseIgnoresTheImaginaryPartsOfTheEndBins) {
  for (const Set& set : kSets) {
    const Table tb(set.level);
    auto* inv = tb.get<FFTInv_CCSToR_f32_t>(PS_FFTInv_CCSToR_f32);
    for (int order : {1, 2, 3, 6}) {
      const int n = 1 << order;
      SpecHolder s(order, 2);
      for (bool inPlace : {false, true}) {
        std::vector<float> a = tst::RandomFloats(n + 2, 7), b = a;
        // Only the two imaginary slots differ between a and b; for order 6 they are elements 1 and
        // 65.
        b[1] = 123.0f;
        b[n + 1] = -55.0f;
        std::vector<float> ya(n + 2), yb(n + 2);
        if (inPlace) {
          ya = a;
          yb = b;
          inv(ya.data(), ya.data(), s.p);
          inv(yb.data(), yb.data(), s.p);
        } else {
          inv(a.data(), ya.data(), s.p);
          inv(b.data(), yb.data(), s.p);
        }
        // Exact equality shows that the changed slots do not enter the arithmetic at all. Only the
        // n samples are compared, since in place the last two floats lie beyond the output.
        for (int i = 0; i < n; ++i) EXPECT_EQ(ya[i], yb[i]) << set.name << " order " << order;
      }
    }
  }
}

TEST(Fft, ForwardThenInverseReturnsTheInput) {
  for (const Set& set : kSets) {
    const Table tb(set.level);
    auto* fwd = tb.get<FFTFwd_RToCCS_f32_t>(PS_FFTFwd_RToCCS_f32);
    auto* inv = tb.get<FFTInv_CCSToR_f32_t>(PS_FFTInv_CCSToR_f32);
    auto* cf = tb.get<FFTFwd_CToC_cf32_t>(PS_FFTFwd_CToC_cf32);
    auto* ci = tb.get<FFTInv_CToC_cf32_t>(PS_FFTInv_CToC_cf32);
    for (int order : {0, 1, 2, 3, 5, 9, 12}) {
      const int n = 1 << order;
      for (uint32_t flag : {1u, 2u, 4u, 8u}) {
        SpecHolder s(order, flag);
        // With flags 1, 2 and 4 the two factors multiply to 1/n and cancel the growth of a round
        // trip. Flag 8 applies neither, so order 9 returns the input times 512.
        const float gain = flag == 8 ? float(n) : 1.0f;
        // 2n floats serve as n complex values; the real transforms read just the first n.
        const std::vector<float> x = tst::RandomFloats(2 * n, 11 + order);
        std::vector<float> y(2 * n + 2), z(2 * n);
        fwd(x.data(), y.data(), s.p);
        inv(y.data(), z.data(), s.p);
        for (int i = 0; i < n; ++i)
          ASSERT_NEAR(z[i], gain * x[i], 2e-6 * gain * (order + 1)) << set.name << " real " << order;
        cf(x.data(), y.data(), s.p);
        ci(y.data(), z.data(), s.p);
        for (int i = 0; i < 2 * n; ++i)
          ASSERT_NEAR(z[i], gain * x[i], 2e-6 * gain * (order + 1)) << set.name << " complex " << order;
      }
    }
  }
}

TEST(Fft, SetsAgreeToRounding) {
  const Table p(1), s(2);
  for (int order = 3; order <= 12; ++order) {
    const int n = 1 << order;
    // Flag 1 divides the forward result by n, which keeps the values small enough for one absolute
    // tolerance at every order.
    SpecHolder sp(order, 1);
    const std::vector<float> x = tst::RandomFloats(n, 33);
    std::vector<float> a(n + 2), b(n + 2);
    p.get<FFTFwd_RToCCS_f32_t>(PS_FFTFwd_RToCCS_f32)(x.data(), a.data(), sp.p);
    s.get<FFTFwd_RToCCS_f32_t>(PS_FFTFwd_RToCCS_f32)(x.data(), b.data(), sp.p);
    for (int i = 0; i < n + 2; ++i) EXPECT_NEAR(a[i], b[i], 1e-6) << order << " " << i;
  }
}

}  // namespace
