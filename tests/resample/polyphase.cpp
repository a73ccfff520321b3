#include "resample/polyphase.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "converter_check.h"
#include "test_util.h"

namespace {

using cvt::kPi;
using Table = std::vector<std::vector<double>>;  // per phase, T taps, [T - 1] the newest

// Access to the designed or stored phase tables.
template <class Base>
class Peek : public Base {
 public:
  int32_t taps() const { return this->nTaps; }
  const float* phase(int32_t p) const { return this->pPhaseCoeffs[p]; }
};

// The tables as the output rules apply them, centre taps included.
Table Up3Reference() {
  Table t(3, std::vector<double>(32, 0.0));
  for (int j = 0; j < 32; ++j) {
    t[0][j] = kUp3Phase0[j];
    t[1][j] = kUp3Phase0[31 - j];
  }
  t[2][16] = 1.0;
  return t;
}

Table Down3Reference() {
  Table t(1, std::vector<double>(96, 0.0));
  for (int j = 1; j < 96; ++j) t[0][j] = kDown3Half[j <= 48 ? j : 96 - j];
  t[0][48] = 1.0 / 3.0;
  return t;
}

Table Up2Down3Reference() {
  Table t(2, std::vector<double>(32, 0.0));
  for (int j = 0; j <= 30; ++j) t[0][j] = kUp2Down3Phase0Half[j <= 15 ? j : 30 - j];
  t[0][15] = 2.0 / 3.0;
  t[0][31] = kUp2Down3Phase0Last;
  for (int j = 0; j < 32; ++j) t[1][j] = kUp2Down3Phase1Half[j <= 15 ? j : 31 - j];
  return t;
}

// The designed prototype in double precision, with the same I0 approximation.
double I0Approx(double x) { return x <= 1 ? 1 : std::exp(x) / std::sqrt(2 * kPi * x); }

Table GenReference(int M, int L) {
  const int mx = std::max(M, L), T = 32 * mx / L, N = T * L;
  const double half = 0.5 * N, gain = double(L) / mx, beta = 12.265261;
  Table t(size_t(L), std::vector<double>(size_t(T), 0.0));
  for (int i = 0; i < N; ++i) {
    const double u = i + 1 - half, q = u / half;
    const double s = u == 0 ? 1.0 : std::sin(kPi * u / mx) / (kPi * u / mx);
    t[size_t(i % L)][size_t(T - 1 - i / L)] = I0Approx(beta * std::sqrt(1 - q * q)) * s * gain / I0Approx(beta);
  }
  return t;
}

// Output k (from 1) lies at tick k * M, uses phase (k * M - 1) mod L and, as
// newest input, frame ceil(k * M / L) - 1; the stream starts from silence.
std::vector<double> PolyphaseReference(const std::vector<float>& x, int M, int L, const Table& t, size_t K) {
  const int T = int(t[0].size());
  std::vector<double> y(K, 0.0);
  for (size_t k = 1; k <= K; ++k) {
    const long tick = long(k) * M, p = (tick - 1) % L, n = (tick + L - 1) / L - 1;
    for (int j = 0; j < T; ++j) {
      const long idx = n - (T - 1 - j);
      if (idx >= 0 && idx < long(x.size())) y[k - 1] += t[size_t(p)][size_t(j)] * x[size_t(idx)];
    }
  }
  return y;
}

struct ClassCase {
  const char* name;
  uint32_t inRate, outRate;
  std::function<cvt::Owned()> make;
  std::function<Table()> reference;
  bool exact;  // the impulse response is the table to the bit
};

template <class T>
cvt::Owned New() {
  return cvt::Owned(NewFltSRC<T>());
}

std::vector<ClassCase> Classes() {
  return {
      {"x3", 16000, 48000, New<FltUp3SRC>, Up3Reference, true},
      {"3/2", 32000, 48000, New<FltUp3Down2SRC>, Up3Reference, true},
      {"/3", 48000, 16000, New<FltDown3SRC>, Down3Reference, true},
      {"2/3", 48000, 32000, New<FltUp2Down3SRC>, Up2Down3Reference, true},
      {"gen 6/1", 96000, 16000, New<FltUpMDownNSRCGen>, [] { return GenReference(6, 1); }, false},
      {"gen 4/3", 64000, 48000, New<FltUpMDownNSRCGen>, [] { return GenReference(4, 3); }, false},
      {"gen 1/5", 16000, 80000, New<FltUpMDownNSRCGen>, [] { return GenReference(1, 5); }, false},
      {"gen 5/7", 40000, 56000, New<FltUpMDownNSRCGen>, [] { return GenReference(5, 7); }, false},
  };
}

TEST(Polyphase, FixedTablesKeepTheirSymmetryZerosAndUnitSum) {
  struct Case {
    const char* name;
    Table t;
    int zeroMod;  // j % 3 of the known zeros below the centre, -1 for none
    int centre;
    int split;  // sub-phases (taps j % split) per phase that share the table sum equally, 0 for none
  } cases[] = {{"x3", Up3Reference(), -1, -1, 0},  // phase 2 is a pure delay: exactly 1, the others not
               {"/3", Down3Reference(), 0, 48, 3},
               {"2/3", Up2Down3Reference(), 0, 15, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    double total = 0;
    for (size_t p = 0; p < c.t.size(); ++p) {
      double sum = 0;
      for (double v : c.t[p]) sum += v;
      EXPECT_NEAR(sum, 1.0, 3e-6) << "phase " << p;  // the tables' own rounding
      total += sum;
    }
    for (size_t p = 0; c.split > 0 && p < c.t.size(); ++p)
      for (int r = 0; r < c.split; ++r) {
        double sub = 0;
        for (size_t j = size_t(r); j < c.t[p].size(); j += size_t(c.split)) sub += c.t[p][j];
        EXPECT_NEAR(sub, total / double(c.t.size() * size_t(c.split)), 1e-6) << "phase " << p << " sub-phase " << r;
      }
    if (c.zeroMod < 0) continue;
    for (int j = 0; j < c.centre; ++j)
      EXPECT_EQ(c.t[0][size_t(j)] == 0.0, j % 3 == c.zeroMod) << j;
  }
  // 2/3 phase 1: the zeros sit at j % 3 == 2.
  const Table t = Up2Down3Reference();
  for (int j = 0; j < 16; ++j) EXPECT_EQ(t[1][size_t(j)] == 0.0, j % 3 == 2) << j;
  // x3: the peak places phase 0 a third of the way from w[15] to w[16].
  EXPECT_EQ(std::max_element(kUp3Phase0, kUp3Phase0 + 32) - kUp3Phase0, 15);
}

TEST(Polyphase, ImpulseAndNoiseGiveThePrototypeAtItsDelay) {
  for (const ClassCase& c : Classes()) {
    SCOPED_TRACE(c.name);
    const Table ref = c.reference();
    uint32_t m = 0, l = 0;
    reduceRatio(int32_t(c.inRate), int32_t(c.outRate), &m, &l);
    const size_t T = ref[0].size();
    struct Input {
      std::vector<float> x;
      bool impulse;
    } inputs[] = {{std::vector<float>(2 * T * m + 8, 0.f), true},
                       {tst::RandomFloats(2 * T * m + 8, 7), false}};
    inputs[0].x[0] = 1.f;
    for (const Input& in : inputs) {
      cvt::Owned s = c.make();
      ASSERT_EQ(s->Init(c.inRate, c.outRate, 1), 1u);
      const std::vector<float> y = cvt::OneCall(s.get(), in.x, 1, false);
      const std::vector<double> want = PolyphaseReference(in.x, int(m), int(l), ref, y.size());
      ASSERT_GE(y.size() * m, in.x.size() * l - m);  // the whole response is in view
      for (size_t k = 0; k < y.size(); ++k) {
        if (c.exact && in.impulse)
          ASSERT_EQ(y[k], float(want[k])) << "output " << k + 1;
        else
          ASSERT_NEAR(y[k], want[k], 2e-6) << "output " << k + 1;
      }
    }
  }
}

TEST(Polyphase, Up3PhaseTwoIsTheInputFifteenFramesBack) {
  const std::vector<float> x = tst::RandomFloats(200, 3);
  auto s = cvt::Make<FltUp3SRC>(16000, 48000, 1);
  const std::vector<float> y = cvt::OneCall(s.get(), x, 1, false);
  ASSERT_EQ(y.size(), 600u);
  // Output 3n + 3 (phase 2) has newest input n.
  for (size_t n = 15; n < 200; ++n) ASSERT_EQ(y[3 * n + 2], x[n - 15]) << n;
}

TEST(Polyphase, Down3StepSettlesFromOutput32) {
  auto s = cvt::Make<FltDown3SRC>(48000, 16000, 1);
  const std::vector<float> y = cvt::OneCall(s.get(), std::vector<float>(600, 1.f), 1, false);
  ASSERT_EQ(y.size(), 200u);
  for (size_t k = 31; k < y.size(); ++k) EXPECT_NEAR(y[k], 1.0, 2e-6) << "output " << k + 1;
}

TEST(Polyphase, ShortCallsTakeInputWithoutOutput) {
  auto s = cvt::Make<FltDown3SRC>(48000, 16000, 1);
  std::vector<float> x = {0.5f, 0.25f, 1.f}, y(2, -7.f);
  uint32_t nIn = 2, nOut = 0;
  s->ProcessInterleaved(x.data(), &nIn, y.data(), &nOut);
  EXPECT_EQ(nIn, 2u);
  EXPECT_EQ(nOut, 0u);
  EXPECT_EQ(y[0], -7.f);
  nIn = 1, nOut = 1;
  s->ProcessInterleaved(x.data() + 2, &nIn, y.data(), &nOut);
  EXPECT_EQ(nIn, 1u);
  EXPECT_EQ(nOut, 1u);
  // The first output: newest frame 2 at w[95], so frame 0 at w[93].
  EXPECT_EQ(y[0], kDown3Half[3] * 0.5f + kDown3Half[2] * 0.25f + kDown3Half[1] * 1.f);
}

TEST(Polyphase, DesignedFilterSizesPhaseSumsAndDelays) {
  struct Case {
    int M, L, T;
  } cases[] = {{6, 1, 192}, {4, 3, 42}, {1, 5, 32}, {12, 1, 384}, {1, 12, 32},
               {12, 11, 34}, {11, 12, 32}, {5, 1, 160}, {7, 1, 224}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.M << "/" << c.L);
    auto s = cvt::Make<Peek<FltUpMDownNSRCGen>>(uint32_t(c.M) * 1000, uint32_t(c.L) * 1000, 1);
    ASSERT_EQ(s->taps(), c.T);
    const int N = c.T * c.L;
    const Table ref = GenReference(c.M, c.L);
    for (int p = 0; p < c.L; ++p) {
      const float* h = s->phase(p);
      double sum = 0, moment = 0;
      for (int j = 0; j < c.T; ++j) {
        EXPECT_NEAR(h[j], ref[size_t(p)][size_t(j)], 1e-6) << "phase " << p << " tap " << j;
        sum += h[j];
        moment += double(c.T - 1 - j) * h[j];
      }
      EXPECT_NEAR(sum, 1.0, 1e-5) << "phase " << p;
      // The centre of mass lies (N/2 - 1 - p) / L frames behind the newest.
      EXPECT_NEAR(moment / sum, (N / 2.0 - 1 - p) / c.L, 1e-3) << "phase " << p;
    }
  }
}

TEST(Polyphase, DesignedFilterPassesAndStops) {
  // Rates M * 8000 to L * 8000: the lower Nyquist frequency is 4000 * min.
  // Going down, a tone at 1.3 x that aliases to 0.7 x; going up, a tone at
  // 0.7 x leaves its image at 1.3 x.
  struct Case {
    int M, L;
  } cases[] = {{6, 1}, {4, 3}, {1, 5}, {5, 1}, {7, 1}, {12, 1}, {9, 1}, {5, 7}, {11, 12}, {3, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.M << "/" << c.L);
    const double in = c.M * 8000.0, out = c.L * 8000.0, fN = 4000.0 * std::min(c.M, c.L);
    const size_t skip = 64 * size_t(c.L) + 400, window = size_t(out / 10);  // 10 Hz bins
    auto pass = cvt::Make<FltUpMDownNSRCGen>(uint32_t(in), uint32_t(out), 1);
    EXPECT_NEAR(cvt::ToneThrough(pass.get(), in, out, 0.5 * fN, 0.5 * fN, skip, window), 1.0, 1e-5);
    auto stop = cvt::Make<FltUpMDownNSRCGen>(uint32_t(in), uint32_t(out), 1);
    const bool down = c.M > c.L;
    const double f = down ? 1.3 * fN : 0.7 * fN, at = down ? 0.7 * fN : 1.3 * fN;
    const double a = cvt::ToneThrough(stop.get(), in, out, f, at, skip, window);
    EXPECT_LT(20 * std::log10(a), -120.0);  // measured -122.3 dB at the worst of these
  }
}

TEST(Polyphase, InitRefusesRatiosAndChannelsItCannotServe) {
  struct Case {
    const char* name;
    std::function<cvt::Owned()> make;
    uint32_t in, out;
    int32_t ch;
    uint32_t result;
  } cases[] = {
      {"gen 13/1", New<FltUpMDownNSRCGen>, 13000, 1000, 1, 0},
      {"gen 1/13", New<FltUpMDownNSRCGen>, 1000, 13000, 1, 0},
      {"gen 12/11", New<FltUpMDownNSRCGen>, 12000, 11000, 8, 1},
      {"gen 9 channels", New<FltUpMDownNSRCGen>, 96000, 16000, 9, 0},
      {"x3 at /3", New<FltUp3SRC>, 48000, 16000, 1, 0},
      {"x3 at 3/2", New<FltUp3SRC>, 32000, 48000, 1, 0},
      {"3/2 at x3", New<FltUp3Down2SRC>, 16000, 48000, 1, 0},
      {"/3 at x3", New<FltDown3SRC>, 16000, 48000, 1, 0},
      {"/3 at 2/3", New<FltDown3SRC>, 48000, 32000, 1, 0},
      {"2/3 at 3/2", New<FltUp2Down3SRC>, 32000, 48000, 1, 0},
      {"2/3 at /3", New<FltUp2Down3SRC>, 48000, 16000, 1, 0},
  };
  for (const Case& c : cases) {
    cvt::Owned s = c.make();
    EXPECT_EQ(s->Init(c.in, c.out, c.ch), c.result) << c.name;
  }
}

TEST(Polyphase, RepeatedInitStartsANewStream) {
  const std::vector<float> x = tst::RandomFloats(500, 11);
  for (bool planar : {false, true}) {
    auto s = cvt::Make<FltUpMDownNSRCGen>(64000, 48000, 1);  // 4/3
    cvt::OneCall(s.get(), std::vector<float>(x.begin(), x.begin() + 7), 1, planar);
    ASSERT_NE(s->GetInputPhase(), s->GetOutputPhase());
    ASSERT_EQ(s->Init(16000, 80000, 1), 1u);  // 1/5, shorter history
    EXPECT_EQ(s->GetInputPhase(), 0u);
    EXPECT_EQ(s->GetOutputPhase(), 0u);
    auto fresh = cvt::Make<FltUpMDownNSRCGen>(16000, 80000, 1);
    EXPECT_EQ(cvt::Blocks(s.get(), x, 1, planar, false, 5, 40), cvt::OneCall(fresh.get(), x, 1, planar));
    // A refused ratio leaves no tables of the old one to process with.
    ASSERT_EQ(s->Init(13000, 1000, 1), 0u);
    uint32_t nIn = 5, nOut = 5;
    cvt::Call(s.get(), x.data(), 1, &nIn, &nOut, planar);
    EXPECT_EQ(nIn, 0u);
    EXPECT_EQ(nOut, 0u);
  }
}

// Every polyphase class, reached through the factory: blocks of random size,
// planar and in place, give the samples of one call.
TEST(Polyphase, OutputDoesNotDependOnTheBlocks) {
  CVT_REQUIRE_SLOTS(PS_Move_32);  // going up in place needs Move_32
  struct Case {
    uint32_t in, out;
    bool (*is)(FltSRCAPI*);
  } cases[] = {
      {16000, 48000, [](FltSRCAPI* s) { return dynamic_cast<FltUp3SRC*>(s) != nullptr; }},
      {32000, 48000, [](FltSRCAPI* s) { return dynamic_cast<FltUp3Down2SRC*>(s) != nullptr; }},
      {48000, 32000, [](FltSRCAPI* s) { return dynamic_cast<FltUp2Down3SRC*>(s) != nullptr; }},
      {48000, 16000, [](FltSRCAPI* s) { return dynamic_cast<FltDown3SRC*>(s) != nullptr; }},
      {96000, 16000, [](FltSRCAPI* s) { return dynamic_cast<FltUpMDownNSRCGen*>(s) != nullptr; }},
      {36000, 16000, [](FltSRCAPI* s) { return dynamic_cast<FltUpMDownNSRCGen*>(s) != nullptr; }},
      {16000, 80000, [](FltSRCAPI* s) { return dynamic_cast<FltUpMDownNSRCGen*>(s) != nullptr; }},
      {44000, 48000, [](FltSRCAPI* s) { return dynamic_cast<FltUpMDownNSRCGen*>(s) != nullptr; }},
  };
  for (const Case& c : cases)
    for (int32_t ch : {1, 3}) {
      SCOPED_TRACE(testing::Message() << c.in << "->" << c.out << " ch " << ch);
      const std::vector<float> x = tst::RandomFloats(size_t(ch) * 900, c.in + uint32_t(ch));
      cvt::Owned one(CreateFltSRC(c.in, c.out, uint32_t(ch)));
      ASSERT_NE(one.get(), nullptr);
      EXPECT_TRUE(c.is(one.get()));
      const std::vector<float> want = cvt::OneCall(one.get(), x, ch, false);
      for (int mode = 0; mode < 3; ++mode) {
        cvt::Owned s(CreateFltSRC(c.in, c.out, uint32_t(ch)));
        const std::vector<float> got = cvt::Blocks(s.get(), x, ch, mode == 1, mode == 2, 17 + mode, 37);
        EXPECT_EQ(got, want) << "mode " << mode;
      }
      cvt::Owned planar(CreateFltSRC(c.in, c.out, uint32_t(ch)));
      EXPECT_EQ(cvt::OneCall(planar.get(), x, ch, true), want);
    }
}

// Floors measured on this implementation, 16 kHz out: the passband gain at
// 1, 4 and 6 kHz, and what tones at 10.4, 12 and 20 kHz leave at their
// aliases (worst measured: /3 -111.7 dB, the designed filters -121.7 dB).
TEST(Polyphase, EngineRatesMeetTheirQualityFloors) {
  struct Case {
    uint32_t rate;
    double passDb, stopDb;
  } cases[] = {{48000, 5e-5, -110},  {80000, 2e-5, -120},  {96000, 2e-5, -120},  {112000, 2e-5, -120},
               {144000, 2e-5, -120}, {160000, 2e-5, -120}, {176000, 2e-5, -120}, {192000, 2e-5, -120}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    for (double f : {1000.0, 4000.0, 6000.0}) {
      cvt::Owned s(CreateFltSRC(c.rate, 16000, 1));
      ASSERT_NE(s.get(), nullptr);
      const double a = cvt::ToneThrough(s.get(), c.rate, 16000, f, f, 600, 1600);
      EXPECT_LT(std::fabs(20 * std::log10(a)), c.passDb) << f;
    }
    for (double f : {10400.0, 12000.0, 20000.0}) {
      cvt::Owned s(CreateFltSRC(c.rate, 16000, 1));
      const double alias = std::fabs(f - 16000.0 * std::round(f / 16000.0));
      const double a = cvt::ToneThrough(s.get(), c.rate, 16000, f, alias, 600, 1600);
      EXPECT_LT(20 * std::log10(a), c.stopDb) << f;
    }
  }
}

}  // namespace
