#include "engine/eng_vad.h"

#include <gtest/gtest.h>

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

struct Vad {
  EngVADAPI* p = CreateEngVAD(16000, 160, 160);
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
  EXPECT_EQ(CreateEngVAD(8000, 160, 160), nullptr);
  EXPECT_EQ(CreateEngVAD(16000, 160, 0), nullptr);
  EXPECT_EQ(CreateEngVAD(16000, 100, 160), nullptr);  // frame shorter than the hop
  NEED_PRIMS();
  Vad v;
  ASSERT_NE(v.p, nullptr);
  EXPECT_EQ(v.p->Init(16000, 160, 0), 0xC0000001u);
  EXPECT_EQ(v.p->Init(16000, 160, 160), 0u);
  EXPECT_EQ(v.p->GetLevel(), 0.0f);
}

TEST(Vad, CadenceLagAndSteadyTones) {
  NEED_PRIMS();
  // a steady tone counts as speech exactly when its log energy is above 11:
  // 80 (32768 a)^2 > e^11 for a above about 8.35e-4
  for (const auto& c : {std::make_pair(0.01f, 1), std::make_pair(3e-4f, 0)}) {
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

TEST(Vad, DigitalSilenceDoesNotMakeNoiseSpeech) {
  NEED_PRIMS();
  // speech (log energy about 20.6), one all-zero frame, then quiet noise (about
  // 10) below the threshold the speech sets: the noise frames are not speech
  Vad v;
  std::vector<int> got(560, -1);
  for (int f = 0; f < 560; ++f) {
    std::vector<float> fr = f < 200 ? Frame(0.1f, 0, 0) : f == 200 ? std::vector<float>(160, 0.0f)
                                                                    : Frame(0, 3.6e-4f, f);
    const auto d = v.Feed(fr);
    if (d.size() == 1) got[f - 149] = d[0];
  }
  for (int f = 205; f <= 345; ++f) EXPECT_EQ(got[f], 0) << "noise frame " << f;
  for (int f = 151; f < 197; ++f) EXPECT_EQ(got[f], 1) << "speech frame " << f;
}

}  // namespace
