#include "engine/feature_mfcc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "foundation/prim_table.h"
#include "test_util.h"

using namespace KWO_Tevrin_NS;

namespace {

const double kPi = 3.14159265358979323846;

bool PrimsReady() {
  for (int s : {PS_Copy_32, PS_Zero_32, PS_MulC_f32_I, PS_MulC_f32, PS_SubC_f32_I, PS_SubC_f32, PS_SubCRev_f32,
                PS_DivC_f32_I, PS_Sub_f32, PS_Mul_f32, PS_Mul_f32_I, PS_Add_f32_I, PS_FFTInit_R_f32,
                PS_FFTFwd_RToCCS_f32, PS_FFTFree_R_f32, PS_Magnitude_cf32, PS_Sqr_f32_I, PS_DotProd_f32,
                PS_MinEvery_f32_I, PS_Sum_f32, PS_Ln_f32_I, PS_Cos_f32, PS_Threshold_LT_f32_I})
    if (!PrimTable[s]) return false;
  return true;
}
#define NEED_PRIMS() \
  if (!PrimsReady()) FAIL() << "needs the element-wise, FFT, statistics and transcendental primitives"

struct Mfcc {
  FeatureMFCCAPI* p;
  explicit Mfcc(uint32_t nFrames) : p(CreateFeatureMFCC(nFrames, 16000, 400, 160)) {}
  ~Mfcc() {
    if (p) p->destroy(1);
  }
  FeatureMFCC* impl() const { return static_cast<FeatureMFCC*>(p); }
  // One hop from a caller buffer (which Process scales); returns the batch or null.
  float* Hop(const float* samples, uint32_t* count) {
    std::vector<float> hop(samples, samples + 160);
    float* batch = nullptr;
    uint32_t dim = 0;
    p->Process(hop.data(), &batch, count, &dim);
    EXPECT_EQ(dim, 30u);
    return batch;
  }
};

TEST(Mfcc, StoredTablesAndMelEdgesHaveTheirDigits) {
  const float* w = FeatureMFCC::WindowTable();
  EXPECT_EQ(w[0], 0.0f);
  EXPECT_EQ(w[399], 0.0f);
  EXPECT_FLOAT_EQ(w[1], 0.00026515097f);
  EXPECT_FLOAT_EQ(w[199], 0.99998683f);
  EXPECT_EQ(w[199], w[200]);
  const float* L = FeatureMFCC::LifterTable();
  EXPECT_EQ(L[0], 1.0f);
  EXPECT_FLOAT_EQ(L[1], 2.5654633f);
  EXPECT_FLOAT_EQ(L[11], 12.0f);
  EXPECT_FLOAT_EQ(L[22], 1.0f);
  EXPECT_FLOAT_EQ(L[29], -8.253789f);
  for (int j = 23; j < 30; ++j) EXPECT_LT(L[j], 0.0f);
  float e[32], lo, hi;
  FeatureMFCC::MelEdges(e, &lo, &hi);
  EXPECT_EQ(lo, 31.748478f);
  EXPECT_EQ(hi, 2786.9783f);
  const struct { int j; double hz; } edges[] = {{0, 20.0}, {1, 79.08}, {2, 143.01}, {15, 1650.07}, {30, 6970.58}, {31, 7600.0}};
  for (const auto& x : edges) EXPECT_NEAR(e[x.j], x.hz, 0.005) << x.j;
}

std::vector<float> Signal(int kind, size_t n) {
  std::vector<float> noise = tst::RandomFloats(n, 77 + kind, -1.f, 1.f), s(n);
  for (size_t i = 0; i < n; ++i) {
    const double t = i / 16000.0;
    switch (kind) {
      case 0: s[i] = 0.5f * std::sin(2 * kPi * 1000 * t) + 1e-3f * noise[i]; break;
      case 1: s[i] = 0.3f * std::sin(2 * kPi * (200 * t + 2900 * t * t)) + 1e-3f * noise[i]; break;
      default: s[i] = 0.1f * noise[i]; break;
    }
  }
  return s;
}

// Mel edges in double precision, as the reference MFCC uses them.
std::vector<double> ReferenceEdges() {
  auto mel = [](double f) { return 2595 * std::log10(1 + f / 700); };
  std::vector<double> edges(32);
  for (int j = 0; j < 32; ++j)
    edges[j] = 700 * (std::pow(10, (mel(20) + j / 31.0 * (mel(7600) - mel(20))) / 2595) - 1);
  return edges;
}
double ReferenceTriangle(const std::vector<double>& edges, int m, int k) {
  const double f = 31.25 * k, l = edges[m], c = edges[m + 1], r = edges[m + 2];
  return std::max(0.0, std::min((f - l) / (c - l), (r - f) / (r - c)));
}

TEST(Mfcc, MelBankIsTheDoublePrecisionTriangles) {
  NEED_PRIMS();
  Mfcc m(10);
  ASSERT_NE(m.p, nullptr);
  const std::vector<double> edges = ReferenceEdges();
  for (int r = 0; r < 30; ++r) {
    const float* row = m.impl()->MelBankRows()[r];
    for (int k = 0; k < 257; ++k) {
      const double want = ReferenceTriangle(edges, r, k);
      ASSERT_NEAR(row[k], want, 2e-5) << "filter " << r << " bin " << k;
      if (want == 0.0) {
        ASSERT_EQ(row[k], 0.0f) << "filter " << r << " bin " << k;
      }
    }
  }
}

TEST(Mfcc, RefusesSizesItCannotServe) {
  const struct { uint32_t nFrames, rate, window, hop; } bad[] = {
      {100, 8000, 400, 160}, {0, 16000, 400, 160}, {100, 16000, 399, 160},
      {100, 16000, 512, 160}, {100, 16000, 400, 0}, {100, 16000, 400, 401}};
  for (const auto& b : bad) EXPECT_EQ(CreateFeatureMFCC(b.nFrames, b.rate, b.window, b.hop), nullptr);
  NEED_PRIMS();
  // a live object refuses them too and goes on as it was
  Mfcc m(10);
  ASSERT_NE(m.p, nullptr);
  for (const auto& b : bad)
    EXPECT_EQ(m.p->Init(b.nFrames, b.rate, b.window, b.hop), kFrontEndFailed)
        << b.nFrames << " " << b.rate << " " << b.window << " " << b.hop;
  const std::vector<float> x = Signal(2, 160 * 10);
  uint32_t count = 0;
  for (int h = 0; h < 10; ++h) m.Hop(&x[h * 160], &count);
  EXPECT_EQ(count, 10u);
  EXPECT_EQ(m.p->Init(10, 16000, 400, 160), 0u);  // and it can be initialised again
}

// Independent double-precision MFCC of a whole signal: raw coefficients per hop.
std::vector<std::vector<double>> ReferenceCepstra(const std::vector<float>& x) {
  std::vector<double> win(400), buf(400, 0.0);
  const std::vector<double> edges = ReferenceEdges();
  for (int n = 0; n < 400; ++n) win[n] = std::pow(0.5 - 0.5 * std::cos(2 * kPi * n / 399), 0.85);
  double prev = 0;
  std::vector<std::vector<double>> out;
  for (size_t h = 0; h + 160 <= x.size(); h += 160) {
    for (int n = 0; n < 240; ++n) buf[n] = buf[n + 160];
    for (int n = 0; n < 160; ++n) buf[240 + n] = double(x[h + n]) * 32768;
    double mean = 0, E = 0;
    for (double v : buf) mean += v;
    mean /= 400;
    std::vector<double> w(400), e(400);
    for (int n = 0; n < 400; ++n) w[n] = buf[n] - mean, E += w[n] * w[n];
    for (int n = 0; n < 400; ++n) e[n] = w[n] - 0.97 * (n ? w[n - 1] : prev);
    prev = w[399];
    std::vector<double> P(257), logMel(30);
    for (int k = 0; k < 257; ++k) {
      std::complex<double> X = 0;
      for (int n = 0; n < 400; ++n) X += win[n] * e[n] * std::polar(1.0, -2 * kPi * k * n / 512);
      P[k] = std::norm(X);
    }
    for (int m = 0; m < 30; ++m) {
      double s = 0;
      for (int k = 0; k < 257; ++k) s += P[k] * ReferenceTriangle(edges, m, k);
      logMel[m] = std::max(std::log(s), -87.0);
    }
    std::vector<double> c(30);
    c[0] = std::max(std::log(E), -87.0);
    for (int j = 1; j < 30; ++j) {
      double s = 0;
      for (int m = 0; m < 30; ++m) s += logMel[m] * std::sqrt(2.0 / 30) * std::cos(j * (2 * m + 1) * kPi / 60);
      c[j] = s * (1 + 11 * std::sin(kPi * j / 22));
    }
    out.push_back(c);
  }
  return out;
}

TEST(Mfcc, BatchesMatchAnIndependentReference) {
  NEED_PRIMS();
  const uint32_t nFrames = 50;
  for (int kind = 0; kind < 3; ++kind) {
    const std::vector<float> x = Signal(kind, 160 * nFrames * 2);
    const auto ref = ReferenceCepstra(x);
    Mfcc m(nFrames);
    ASSERT_NE(m.p, nullptr);
    for (uint32_t h = 0; h < 2 * nFrames; ++h) {
      uint32_t count = 0;
      float* batch = m.Hop(&x[h * 160], &count);
      if (h % nFrames != nFrames - 1) {
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(batch, nullptr);
        continue;
      }
      ASSERT_EQ(count, nFrames);
      const uint32_t first = h + 1 - nFrames;
      for (int j = 0; j < 30; ++j) {
        double mean = 0;
        for (uint32_t r = 0; r < nFrames; ++r) mean += ref[first + r][j];
        mean /= nFrames;
        for (uint32_t r = 0; r < nFrames; ++r) {
          const double want = ref[first + r][j] - mean;
          ASSERT_NEAR(batch[r * 30 + j], want, 0.02 + 2e-3 * std::fabs(ref[first + r][j]))
              << "signal " << kind << " hop " << first + r << " coefficient " << j;
        }
      }
    }
  }
}

TEST(Mfcc, OneKilohertzLandsInBin32AndTheHopIsScaled) {
  NEED_PRIMS();
  Mfcc m(100);
  std::vector<float> x = Signal(0, 160 * 4), hop;
  uint32_t count;
  for (int h = 0; h < 4; ++h) m.Hop(&x[h * 160], &count);
  const float* P = m.impl()->LastPowerSpectrum();
  int best = 0;
  for (int k = 1; k < 257; ++k)
    if (P[k] > P[best]) best = k;
  EXPECT_EQ(best, 32);
  hop.assign(x.begin(), x.begin() + 160);
  float* batch;
  uint32_t dim;
  m.p->Process(hop.data(), &batch, &count, &dim);
  for (int i = 0; i < 160; ++i) EXPECT_EQ(hop[i], x[i] * 32768.0f);
}

TEST(Mfcc, CadenceAndKeepFrames) {
  NEED_PRIMS();
  const uint32_t n = 100;
  const std::vector<float> x = Signal(2, 160 * 400);
  Mfcc m(n);
  size_t h = 0;
  auto until = [&](uint32_t calls) {  // returns the batch handed out by the last call
    float* last = nullptr;
    for (uint32_t i = 0; i < calls; ++i) {
      uint32_t count = 0;
      float* b = m.Hop(&x[(h++) * 160], &count);
      EXPECT_EQ(count != 0, i + 1 == calls) << "call " << i;
      last = b;
    }
    return last;
  };
  float* b1 = until(100);
  ASSERT_NE(b1, nullptr);
  for (int j = 0; j < 30; ++j) {
    double s = 0, a = 0;
    for (uint32_t r = 0; r < n; ++r) s += b1[r * 30 + j], a += std::fabs(b1[r * 30 + j]);
    EXPECT_NEAR(s / n, 0.0, 1e-5 * (1 + a / n));
  }
  m.p->KeepFrames(0);
  m.p->KeepFrames(n);  // both change nothing
  ASSERT_NE(until(100), nullptr);
  m.p->KeepFrames(20);
  float* b3 = until(80);
  ASSERT_NE(b3, nullptr);
  // The kept rows are the last 20 raw rows of the previous window, now minus
  // the new mean, so they differ from that window's batch rows by one constant
  // per column. A second instance over the same audio gives that batch.
  Mfcc ref(n);
  size_t h2 = 0;
  std::vector<float> prev;
  for (int i = 0; i < 200; ++i) {
    uint32_t c = 0;
    float* b = ref.Hop(&x[(h2++) * 160], &c);
    if (c) prev.assign(b, b + n * 30);
  }
  for (int j = 0; j < 30; ++j) {
    const double d0 = b3[j] - prev[80 * 30 + j];
    for (int i = 1; i < 20; ++i) EXPECT_NEAR(b3[i * 30 + j] - prev[(80 + i) * 30 + j], d0, 1e-3 * (1 + std::fabs(d0)));
    double s = 0;
    for (uint32_t r = 0; r < n; ++r) s += b3[r * 30 + j];
    EXPECT_NEAR(s / n, 0.0, 1e-3);
  }
}

TEST(Mfcc, ResetStartsAFreshWindow) {
  NEED_PRIMS();
  const uint32_t n = 20;
  const std::vector<float> x = Signal(2, 160 * n), before = Signal(1, 160 * 30), dc(160, 0.5f);
  Mfcc used(n), fresh(n);
  uint32_t count = 0, want = 0;
  // Reset mid-window, with samples in the window buffer and sums in the mean.
  // The last hops are constant, so the carried pre-emphasis sample, which
  // Reset keeps, is 0 as in a fresh object.
  for (int h = 0; h < 30; ++h) used.Hop(&before[h * 160], &count);
  for (int h = 0; h < 3; ++h) used.Hop(dc.data(), &count);
  used.p->Reset();
  for (uint32_t h = 0; h < n; ++h) {
    const float* got = used.Hop(&x[h * 160], &count);
    const float* ref = fresh.Hop(&x[h * 160], &want);
    ASSERT_EQ(count, want) << "call " << h;
    if (!ref) continue;
    for (uint32_t i = 0; i < n * 30; ++i) ASSERT_EQ(got[i], ref[i]) << "row " << i / 30 << " coefficient " << i % 30;
  }
  EXPECT_EQ(want, n);
}

}  // namespace
