/*
 * Checks the interpolating converters InterpolateSRC and InterpolateFilterSRC against formulas for
 * the cubic, the filter taps and the filtered output, and against themselves when a stream is cut
 * into blocks. Some tests build a class directly to reach its internals, while others go through
 * CreateFltSRC and so also exercise its choice of class. Tests that run the low-pass first require
 * the function slots it calls. Converters keep earlier frames as history, so each run begins with
 * a new object and its first outputs are still affected by the silent start.
 */
#include "resample/interp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <typeinfo>
#include <vector>

#include "converter_check.h"
#include "test_util.h"

namespace {

using cvt::kPi;

// The planar low-pass calls the dot product slot.
#define REQUIRE_FILTER_SLOTS() CVT_REQUIRE_SLOTS(PS_DotProd_f32)

// Lets a test read the designed taps and their per-channel copy; it adds no state or behaviour of
// its own.
class PeekFilter : public InterpolateFilterSRC {
 public:
  const float* proto() const { return fProto; }
  const float* replicated() const { return pCoeffsRep; }
};

// The 15-tap Hamming-windowed low-pass at r times the Nyquist rate, scaled
// to unit gain.
std::vector<double> FilterReference(int M, int L) {
  const double r = M > L ? double(L) / M : double(M) / L;
  std::vector<double> h(16, 0.0);
  // The centre is index 7 and index 15 stays zero, so 15 taps sit in 16 slots. Multiples of the
  // larger ratio term are skipped because the sine is zero there: for 3:1 that means k = 3 and 6.
  h[7] = r;
  for (int k = 1; k <= 7; ++k)
    if (k % std::max(M, L) != 0)
      h[size_t(7 + k)] = h[size_t(7 - k)] = std::sin(k * r * kPi) / kPi / k * (std::cos(2 * kPi * k / 15) * 0.46 + 0.54);
  double sum = 0;
  for (double v : h) sum += v;
  for (double& v : h) v /= sum;
  return h;
}

// Each channel gets its own cubic, so output with the channels swapped would not match.
double Cubic(double t, int c) {
  return c == 0 ? 0.3 + 0.5 * t - 0.7 * t * t + 0.2 * t * t * t : -0.2 + 0.1 * t + 0.3 * t * t - 0.05 * t * t * t;
}

// Output k (from 1) lies at input frame k * M / L - 2: the cubic through the
// last four frames, between the second and third newest.
TEST(Interpolate, CubicPolynomialsAreReproduced) {
  struct Case {
    uint32_t in, out;
  } cases[] = {{16000, 17000}, {17000, 16000}, {44100, 16000}, {16000, 44100}, {48000, 44100}};
  constexpr int32_t ch = 2;
  constexpr size_t frames = 300;
  std::vector<float> x(frames * ch);
  for (size_t n = 0; n < frames; ++n)
    for (int c = 0; c < ch; ++c) x[n * ch + size_t(c)] = float(Cubic(double(n) / 100, c));
  for (const Case& cs : cases)
    for (bool planar : {false, true}) {
      SCOPED_TRACE(testing::Message() << cs.in << "->" << cs.out << (planar ? " planar" : ""));
      auto s = cvt::Make<InterpolateSRC>(cs.in, cs.out, ch);
      uint32_t M = 0, L = 0;
      reduceRatio(int32_t(cs.in), int32_t(cs.out), &M, &L);
      const std::vector<float> y = cvt::OneCall(s.get(), x, ch, planar);
      size_t checked = 0;
      for (size_t k = 1; k <= y.size() / ch; ++k) {
        // For 44100 to 16000, M / L is 441 / 160: output 1 falls at frame 0.76 and is skipped,
        // output 2 falls at 3.51 and is checked.
        const double u = double(k) * M / L - 2;
        if (u < 2) continue;  // rows still holding the silent start
        for (int c = 0; c < ch; ++c)
          ASSERT_NEAR(y[(k - 1) * ch + size_t(c)], Cubic(u / 100, c), 2e-6) << "output " << k;
        ++checked;
      }
      // Keeps the test from passing just because the loop skipped most of the outputs.
      EXPECT_GT(checked, y.size() / ch / 2);
    }
}

TEST(Interpolate, FilterDesignHasUnitGain) {
  struct Case {
    uint32_t in, out;
  } cases[] = {{208000, 16000}, {256000, 16000}, {384000, 16000}, {768000, 16000},
               {44100, 16000},  {16000, 44100},  {16000, 208000}};
  constexpr int32_t ch = 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.in << "->" << c.out);
    auto s = cvt::Make<PeekFilter>(c.in, c.out, ch);
    uint32_t M = 0, L = 0;
    reduceRatio(int32_t(c.in), int32_t(c.out), &M, &L);
    const std::vector<double> h = FilterReference(int(M), int(L));
    double sum = 0;
    for (int j = 0; j < 16; ++j) {
      EXPECT_NEAR(s->proto()[j], h[size_t(j)], 1e-6) << j;
      sum += s->proto()[j];
      // Tap j is stored ch times in a row, at 3j to 3j + 2 for three channels, in the same order
      // as the samples of an interleaved frame.
      for (int k = 0; k < ch; ++k) EXPECT_EQ(s->replicated()[j * ch + k], s->proto()[j]);
    }
    EXPECT_EQ(s->proto()[15], 0.f);
    EXPECT_NEAR(sum, 1.0, 1e-6);
  }
  // Nine channels are refused by Init, which reports this with 0 instead of 1.
  cvt::Owned nine(NewFltSRC<InterpolateFilterSRC>());
  EXPECT_EQ(nine->Init(208000, 16000, 9), 0u);
}

// y[n] = sum of h[j] * x[n + j - 16]: centred nine frames behind.
TEST(Interpolate, LowPassMatchesItsTapsInBothLayouts) {
  REQUIRE_FILTER_SLOTS();
  constexpr int32_t ch = 3;
  constexpr size_t frames = 200;
  const std::vector<float> x = tst::RandomFloats(frames * ch, 21);
  const std::vector<double> h = FilterReference(13, 1);
  for (bool planar : {false, true}) {
    SCOPED_TRACE(planar ? "planar" : "interleaved");
    auto s = cvt::Make<PeekFilter>(208000, 16000, ch);
    std::vector<float> y(frames * ch);
    std::vector<std::vector<float>> pi(ch, std::vector<float>(frames)), po(ch, std::vector<float>(frames));
    for (size_t n = 0; n < frames; ++n)
      for (int c = 0; c < ch; ++c) pi[size_t(c)][n] = x[n * ch + size_t(c)];
    // Nine sizes from 1 to 16 repeat until the 200 frames are used up, so the 16-slot filter often
    // needs history that came in over several calls.
    const int32_t sizes[] = {1, 16, 5, 16, 9, 3, 16, 15, 2};
    size_t pos = 0;
    for (int i = 0; pos < frames; ++i) {
      const int32_t n = int32_t(std::min<size_t>(size_t(sizes[i % 9]), frames - pos));
      if (!planar) {
        s->FilterInterleaved(&x[pos * ch], &y[pos * ch], n);
      } else {
        float* src[ch];
        float* dst[ch];
        for (int c = 0; c < ch; ++c) src[c] = &pi[size_t(c)][pos], dst[c] = &po[size_t(c)][pos];
        s->FilterPlanar(src, dst, n);
      }
      pos += size_t(n);
    }
    for (size_t n = 0; n < frames; ++n)
      for (int c = 0; c < ch; ++c) {
        double want = 0;
        for (int j = 0; j < 16; ++j)
          if (long(n) + j - 16 >= 0) want += h[size_t(j)] * x[(n + size_t(j) - 16) * ch + size_t(c)];
        const float got = planar ? po[size_t(c)][n] : y[n * ch + size_t(c)];
        ASSERT_NEAR(got, want, 1e-6) << "frame " << n << " channel " << c;
      }
  }
}

TEST(Interpolate, ConstantInputSettlesAtOne) {
  REQUIRE_FILTER_SLOTS();
  struct Case {
    uint32_t in, out;
  } cases[] = {{208000, 16000}, {256000, 16000}, {384000, 16000}, {768000, 16000},
               {44100, 16000},  {16000, 44100},  {16000, 17000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.in << "->" << c.out);
    cvt::Owned s(CreateFltSRC(c.in, c.out, 1));
    ASSERT_NE(s.get(), nullptr);
    // Going down needs more input for the same output: 208000 Hz gets 5200 frames for about 400
    // outputs, while going up stays at 400 frames in.
    const size_t n = std::max<size_t>(400, 400 * c.in / c.out);
    const std::vector<float> y = cvt::OneCall(s.get(), std::vector<float>(n, 1.f), 1, false);
    ASSERT_GT(y.size(), 100u);
    // Only the second half is checked, which leaves the start-up from silence out.
    for (size_t k = y.size() / 2; k < y.size(); ++k) ASSERT_NEAR(y[k], 1.0, 1e-6) << "output " << k;
  }
}

// The down path filters in chunks of 16 frames: blocks across those
// boundaries give the samples of one call.
TEST(Interpolate, DownPathBlocksAcrossChunks) {
  REQUIRE_FILTER_SLOTS();
  const std::vector<float> x = tst::RandomFloats(2000, 4);
  for (uint32_t rate : {44100u, 208000u}) {
    cvt::Owned one(CreateFltSRC(rate, 16000, 1));
    const std::vector<float> want = cvt::OneCall(one.get(), x, 1, false);
    for (uint32_t block : {15u, 16u, 17u, 33u}) {
      SCOPED_TRACE(testing::Message() << rate << " block " << block);
      cvt::Owned s(CreateFltSRC(rate, 16000, 1));
      std::vector<float> got;
      for (size_t pos = 0; pos < x.size();) {
        // Room is asked for anew before each call, because the answer depends on what the
        // converter still holds from the previous one.
        uint32_t nIn = uint32_t(std::min<size_t>(block, x.size() - pos)), nOut = s->GetOutputFrames(nIn);
        const std::vector<float> y = cvt::Call(s.get(), &x[pos], 1, &nIn, &nOut, false);
        if (nIn == 0) break;  // the last frames wait for room to give their output
        pos += nIn;
        got.insert(got.end(), y.begin(), y.end());
      }
      EXPECT_EQ(got, want);
    }
  }
}

// Both classes, reached through the factory: random blocks, planar and in
// place give the samples of one call in the same layout.
TEST(Interpolate, OutputDoesNotDependOnTheBlocks) {
  CVT_REQUIRE_SLOTS(PS_DotProd_f32, PS_Move_32);  // going up in place needs Move_32
  struct Case {
    uint32_t in, out;
    bool filtered;
  } cases[] = {{16000, 17000, false}, {17000, 16000, false}, {44100, 16000, true},
               {16000, 44100, true},  {208000, 16000, true}, {16000, 208000, true}};
  for (const Case& c : cases)
    for (int32_t ch : {1, 3}) {
      SCOPED_TRACE(testing::Message() << c.in << "->" << c.out << " ch " << ch);
      const std::vector<float> x = tst::RandomFloats(size_t(ch) * 1500, c.in + uint32_t(ch));
      for (int mode = 0; mode < 3; ++mode) {
        const bool planar = mode == 1;
        cvt::Owned one(CreateFltSRC(c.in, c.out, uint32_t(ch)));
        ASSERT_NE(one.get(), nullptr);
        // Applied to a reference to a polymorphic object, typeid gives the dynamic class, which
        // shows what the factory picked.
        const FltSRCAPI& made = *one;
        if (c.filtered)
          EXPECT_EQ(typeid(made), typeid(InterpolateFilterSRC));
        else
          EXPECT_EQ(typeid(made), typeid(InterpolateSRC));
        // The expected samples are made again for each mode in its own layout: 0 is interleaved, 1
        // planar, 2 in place.
        const std::vector<float> want = cvt::OneCall(one.get(), x, ch, planar);
        cvt::Owned s(CreateFltSRC(c.in, c.out, uint32_t(ch)));
        EXPECT_EQ(cvt::Blocks(s.get(), x, ch, planar, mode == 2, 31 + mode, 45), want) << "mode " << mode;
      }
    }
}

// Floors measured on this implementation into 16 kHz: the gain at 1 and
// 4 kHz, and what tones at 10.4, 12 and 20 kHz leave at their aliases. The
// 15-tap filter keeps little of a stop band at 208 kHz and above (measured
// -3.5, -4.7, -14.0 dB there; -2.4, -3.2, -9.4 dB at 256 kHz).
TEST(Interpolate, EngineRatesMeetTheirQualityFloors) {
  REQUIRE_FILTER_SLOTS();
  struct Case {
    uint32_t rate;
    double pass1k, pass4k, stop[3];
  } cases[] = {{208000, 0.05, 0.6, {-3.0, -4.2, -13.5}},
               {256000, 0.05, 0.45, {-2.0, -2.8, -9.0}},
               {44100, 0.01, 0.3, {-18.0, -33.5, -62.0}}};
  const double stopTones[3] = {10400, 12000, 20000};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    // Each tone gets a new converter, so no history from the previous tone enters the measurement;
    // the result is in dB.
    const auto through = [&](double f, double at) {
      cvt::Owned s(CreateFltSRC(c.rate, 16000, 1));
      return 20 * std::log10(cvt::ToneThrough(s.get(), c.rate, 16000, f, at, 600, 1600));
    };
    EXPECT_LT(std::fabs(through(1000, 1000)), c.pass1k);
    EXPECT_LT(std::fabs(through(4000, 4000)), c.pass4k);
    for (int i = 0; i < 3; ++i) {
      // The alias is the distance to the nearest multiple of 16 kHz: 10400 lands at 5600, while
      // 12000 and 20000 both land at 4000.
      const double f = stopTones[i], alias = std::fabs(f - 16000.0 * std::round(f / 16000.0));
      EXPECT_LT(through(f, alias), c.stop[i]) << f;
    }
  }
}

}  // namespace
