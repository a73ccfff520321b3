#include "engine/eng_vad.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "foundation/prim_table.h"
#include "test_util.h"

using namespace KWO_Tevrin_NS;

namespace {

bool PrimsReady() {
  for (int s : {PS_Copy_32, PS_Zero_32, PS_MulC_f32_I, PS_SubC_f32_I, PS_DotProd_f32, PS_Sum_f32})
    if (!PrimTable[s]) return false;
  return true;
}
#define NEED_PRIMS() \
  if (!PrimsReady()) FAIL() << "needs the element-wise and statistics primitives"

const double kPi = 3.14159265358979323846;

// One 160-sample frame: a 1 kHz tone of amplitude a (ten whole periods), plus
// noise of amplitude n.
std::vector<float> Frame(float a, float n, uint32_t seed) {
  std::vector<float> f = tst::RandomFloats(160, seed, -n, n);
  for (int i = 0; i < 160; ++i) f[i] += a * static_cast<float>(std::sin(2 * kPi * i / 16.0));
  return f;
}

// Log energy of each frame the detector sees (the last frameLength samples,
// zeros before the first hop), in double precision.
std::vector<double> ReferenceLogEnergies(const std::vector<std::vector<float>>& hops, size_t frameLength) {
  std::vector<double> stream(frameLength - 160, 0.0), L;
  for (const auto& h : hops) {
    for (float s : h) stream.push_back(double(s) * 32768.0);
    const double* f = stream.data() + stream.size() - frameLength;
    double mean = 0, e = 0;
    for (size_t i = 0; i < frameLength; ++i) mean += f[i];
    mean /= double(frameLength);
    for (size_t i = 0; i < frameLength; ++i) e += (f[i] - mean) * (f[i] - mean);
    L.push_back(std::log(e));
  }
  return L;
}

// The decision of every frame that has one (frames 0..L.size()-150): speech
// when any log energy of frames d-2..d+2 is above half the mean of the 300
// log energies ending 149 frames after d (frames 0..299 up to frame 150),
// plus 5.5. *margin gets the closest any compared value came to its
// threshold.
std::vector<int> ReferenceDecisions(const std::vector<double>& L, double* margin) {
  std::vector<int> d(L.size() - 149, 0);
  *margin = INFINITY;
  for (size_t f = 3; f < d.size(); ++f) {
    const size_t last = std::max<size_t>(f + 149, 299);
    double m = 0;
    for (size_t i = last - 299; i <= last; ++i) m += L[i];
    const double t = 0.5 * m / 300 + 5.5;
    for (size_t i = f - 2; i <= f + 2; ++i) {
      d[f] |= L[i] > t;
      *margin = std::min(*margin, std::fabs(L[i] - t));
    }
  }
  return d;
}

// The amplitude of a steady 1 kHz tone whose frames have log energy L.
float ToneForLogEnergy(double L) {
  double s = 0;
  for (float x : Frame(1.0f, 0, 0)) s += double(x) * x;
  return static_cast<float>(std::sqrt(std::exp(L) / s) / 32768.0);
}

struct Vad {
  EngVADAPI* p;
  explicit Vad(uint32_t frameLength = 160) : p(CreateEngVAD(16000, frameLength, 160)) {}
  ~Vad() {
    if (p) p->destroy(1);
  }
  // Feeds one frame; returns the decisions handed out by this call.
  std::vector<int32_t> Feed(std::vector<float> f) {
    int32_t* d = nullptr;
    uint32_t count = 99;
    p->Process(f.data(), &d, &count);
    EXPECT_NE(d, nullptr);
    return std::vector<int32_t>(d, d + count);
  }
};

TEST(Vad, RefusesWhatItCannotServe) {
  const struct { int32_t rate, frame; uint32_t hop; } bad[] = {
      {8000, 160, 160}, {16000, 160, 0}, {16000, 100, 160}, {16000, 0, 160}, {16000, -1, 160}};
  for (const auto& b : bad)
    EXPECT_EQ(CreateEngVAD(uint32_t(b.rate), uint32_t(b.frame), b.hop), nullptr) << b.frame << "/" << b.hop;
  NEED_PRIMS();
  // a live object refuses them too and goes on as it was
  Vad v;
  ASSERT_NE(v.p, nullptr);
  for (const auto& b : bad)
    EXPECT_EQ(v.p->Init(b.rate, b.frame, b.hop), 0xC0000001u) << b.rate << " " << b.frame << "/" << b.hop;
  for (int f = 0; f < 299; ++f) EXPECT_TRUE(v.Feed(Frame(0.01f, 0, 0)).empty());
  EXPECT_EQ(v.Feed(Frame(0.01f, 0, 0)).size(), 151u);
  EXPECT_EQ(v.p->Init(16000, 160, 160), 0u);
  EXPECT_EQ(v.p->GetLevel(), 0.0f);
}

TEST(Vad, CadenceLagAndSteadyTones) {
  NEED_PRIMS();
  // a steady tone counts as speech exactly when its log energy is above 11:
  // 80 (32768 a)^2 > e^11 for a above about 8.35e-4; the tones closest to
  // that level sit 0.001 either side of their threshold
  for (const auto& c : {std::make_pair(0.01f, 1), std::make_pair(3e-4f, 0),
                        std::make_pair(ToneForLogEnergy(11.002), 1), std::make_pair(ToneForLogEnergy(10.998), 0)}) {
    const std::vector<std::vector<float>> steady(450, Frame(c.first, 0, 0));
    const std::vector<double> L = ReferenceLogEnergies(steady, 160);
    double margin;
    const std::vector<int> want = ReferenceDecisions(L, &margin);
    ASSERT_GE(margin, 9e-4) << c.first;
    EXPECT_EQ(want[3], c.second) << c.first;
    Vad v;
    for (int f = 0; f < 299; ++f) EXPECT_TRUE(v.Feed(Frame(c.first, 0, 0)).empty());
    const std::vector<int32_t> first = v.Feed(Frame(c.first, 0, 0));
    ASSERT_EQ(first.size(), 151u);
    EXPECT_EQ(first[0] | first[1] | first[2], 0);
    for (int d = 3; d < 151; ++d) EXPECT_EQ(first[d], c.second);
    for (int f = 0; f < 20; ++f) {
      const auto one = v.Feed(Frame(c.first, 0, 0));
      ASSERT_EQ(one.size(), 1u);
      EXPECT_EQ(one[0], c.second);
    }
  }
  // one loud frame (index 500) in quiet noise: frames 498..502 are speech,
  // and their decisions come out 149 calls later
  Vad v;
  std::vector<int> got(700, -1);
  for (int f = 0; f < 700; ++f) {
    const auto d = v.Feed(f == 500 ? Frame(0.05f, 0, 0) : Frame(0, 2e-4f, f));
    if (d.size() == 1) got[f - 149] = d[0];
  }
  for (int f = 151; f < 551; ++f) EXPECT_EQ(got[f], (f >= 498 && f <= 502) ? 1 : 0) << "frame " << f;
  // the hop is scaled in place
  std::vector<float> hop = Frame(0.25f, 0, 0), copy = hop;
  int32_t* d;
  uint32_t n;
  v.p->Process(hop.data(), &d, &n);
  for (int i = 0; i < 160; ++i) EXPECT_EQ(hop[i], copy[i] * 32768.0f);
}

TEST(Vad, FirstReleaseGivesEachFrameItsOwnWindow) {
  NEED_PRIMS();
  // Quiet noise with one loud frame (40), speech from frame 100 to 129 and
  // again from 400: edges inside the first release and in the running one.
  std::vector<std::vector<float>> hops;
  for (int f = 0; f < 460; ++f)
    hops.push_back(f == 40 || (f >= 100 && f < 130) || f >= 400 ? Frame(0.05f, 1e-3f, f) : Frame(0, 2e-4f, f));
  for (uint32_t frameLength : {160u, 400u}) {
    double margin;
    const std::vector<int> want = ReferenceDecisions(ReferenceLogEnergies(hops, frameLength), &margin);
    ASSERT_GT(margin, 0.1) << frameLength;
    Vad v(frameLength);
    ASSERT_NE(v.p, nullptr);
    std::vector<int> got;
    for (const auto& h : hops) {
      const std::vector<int32_t> d = v.Feed(h);
      if (d.size() == 151) got.assign(d.begin(), d.end());
      if (d.size() == 1) got.push_back(d[0]);
    }
    ASSERT_EQ(got.size(), want.size()) << frameLength;
    for (size_t f = 0; f < got.size(); ++f) EXPECT_EQ(got[f], want[f]) << frameLength << ", frame " << f;
  }
}

TEST(Vad, SilentOrBrokenFramesDoNotMakeNoiseSpeech) {
  NEED_PRIMS();
  // speech (log energy about 20.6), one frame whose energy has no finite
  // logarithm, then quiet noise (about 10) below the threshold the speech
  // sets: the noise frames are not speech, and the speech frames still are
  const float nan = std::nanf(""), inf = INFINITY;
  const struct { const char* what; float sample; } odd[] = {{"all zero", 0.0f}, {"NaN", nan}, {"infinite", inf}};
  for (const auto& o : odd) {
    Vad v;
    std::vector<int> got(560, -1);
    for (int f = 0; f < 560; ++f) {
      std::vector<float> fr = f < 200 ? Frame(0.1f, 0, 0) : Frame(0, 3.6e-4f, f);
      if (f == 200) fr.assign(160, 0.0f), fr[37] = o.sample;
      const auto d = v.Feed(fr);
      if (d.size() == 1) got[f - 149] = d[0];
    }
    for (int f = 205; f <= 345; ++f) EXPECT_EQ(got[f], 0) << o.what << ": noise frame " << f;
    for (int f = 151; f < 197; ++f) EXPECT_EQ(got[f], 1) << o.what << ": speech frame " << f;
  }
}

TEST(Vad, ResetStartsAgain) {
  NEED_PRIMS();
  // frames longer than the hop, so samples from before Reset would show
  Vad used(400), fresh(400);
  ASSERT_NE(used.p, nullptr);
  for (int f = 0; f < 320; ++f) used.Feed(Frame(0.1f, 0, 0));
  used.p->Reset();
  for (int f = 0; f < 330; ++f) {
    const std::vector<float> fr = f == 250 ? Frame(0.05f, 0, 0) : Frame(0, 2e-4f, f);
    ASSERT_EQ(used.Feed(fr), fresh.Feed(fr)) << "call " << f;
  }
}

}  // namespace
