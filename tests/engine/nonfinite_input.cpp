// Non-finite input samples: both instances read every NaN and infinity as
// 0.0 before anything else sees it, so a block with such samples gives the
// same results, bit for bit, as the same block with zeros there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "TevrinDll.h"
#include "engine/finite_input.h"
#include "engine/tevrin_detect.h"
#include "engine/tevrin_enroll.h"
#include "engine_fixture.h"

using namespace KWO_Tevrin_NS;

namespace {

TEST(NonFiniteInput, OnlyNaNsAndInfinitiesBecomeZero) {
  const uint32_t patterns[] = {
      0x7FC00000u, 0xFFC00000u, 0x7F800001u, 0x7FBFFFFFu, 0xFFFFFFFFu, 0x7FFFFFFFu,  // NaNs, quiet and signalling
      0x7F800000u, 0xFF800000u,                                                      // infinities
      0x7F7FFFFFu, 0xFF7FFFFFu, 0x00000001u, 0x80000001u, 0x007FFFFFu, 0x00800000u,  // largest, denormals
      0x00000000u, 0x80000000u, 0x3F800000u, 0xBF800000u, 0x7F000000u, 0x5F000000u,
  };
  const size_t n = sizeof patterns / 4;
  // odd lengths and an unaligned start, as host blocks come
  for (size_t len : {size_t(1), n, 3 * n + 1}) {
    for (size_t off : {size_t(0), size_t(1)}) {
      tst::Buffer<float> in(len, off * 4), out(len, off * 4 + 4);
      for (size_t i = 0; i < len; ++i) in[i] = tst::FromBits(patterns[(i * 7) % n]);
      CopyZeroingNonFinite(in.data(), out.data(), static_cast<uint32_t>(len));
      for (size_t i = 0; i < len; ++i) {
        const uint32_t p = patterns[(i * 7) % n];
        const double v = static_cast<double>(tst::FromBits(p));
        EXPECT_EQ(tst::Bits(out[i]), std::isfinite(v) ? p : 0u) << std::hex << p;
        EXPECT_EQ(tst::Bits(in[i]), p);
      }
      EXPECT_TRUE(out.GuardsIntact());
    }
  }
}

// What a run shows, as bits: each change with the sample count at which it
// was seen (so timing counts too), and the state at its end.
struct Trace {
  std::vector<uint32_t> changes, end;
};

::testing::AssertionResult SameWords(const std::vector<uint32_t>& got, const std::vector<uint32_t>& want,
                                     const char* what) {
  if (got == want) return ::testing::AssertionSuccess();
  size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
  return ::testing::AssertionFailure() << what << ": " << got.size() << " and " << want.size()
                                       << " words, first difference at word " << i;
}

// Blocks of one size: the same changes at the same sample counts and the
// same end.
::testing::AssertionResult SameTrace(const Trace& got, const Trace& want) {
  ::testing::AssertionResult r = SameWords(got.changes, want.changes, "changes");
  return r ? SameWords(got.end, want.end, "end") : r;
}

void Snapshot(TevrinDetect* d, std::vector<uint32_t>* t) {
  t->push_back(static_cast<uint32_t>(d->SegmentsClosed()));
  t->push_back(static_cast<uint32_t>(d->SegmentsScored()));
  t->push_back(static_cast<uint32_t>(d->OpenSegmentRows()));
  t->push_back(static_cast<uint32_t>(d->GetDetectCount()));
  uint32_t id = 0;
  float score = 0;
  d->GetDetect(0, &id, &score);
  t->push_back(id);
  t->push_back(tst::Bits(score));
  for (int32_t who : {3, 8}) t->push_back(tst::Bits(d->GetScore(who)));
  float* v = nullptr;
  uint32_t dim = 0;
  d->GetEmbedding(&v, &dim);
  for (uint32_t i = 0; i < dim; ++i) t->push_back(tst::Bits(v[i]));
}

Trace DetectTrace(uint32_t rate, uint32_t frameSamples, int method, const std::vector<float>& x, uint32_t block) {
  TrdParam p{};
  p.nFeatureInFrames = 114;
  p.nFEInOverlapFrames = 14;
  p.fScoreThreshold = -1.0f;
  p.nScoreMethod = method;
  const std::vector<int32_t> db = tst::DbImage({{3, tst::RandomFloats(200, 1)}, {8, tst::RandomFloats(200, 2)}});
  TevrinDetect* d = static_cast<TevrinDetect*>(
      TevrinDetectCreate2(rate, 1, frameSamples, &p, 40, db.data(), static_cast<uint32_t>(db.size() * 4),
                          tst::DemoModelName().c_str()));
  Trace t;
  EXPECT_NE(d, nullptr);
  if (!d) return t;
  d->StartRecog();
  int32_t closed = 0;
  for (size_t at = 0; at < x.size(); at += block) {
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(block, x.size() - at));
    d->Process(&x[at], static_cast<int32_t>(n), 0);
    if (d->SegmentsClosed() != closed) {
      closed = d->SegmentsClosed();
      t.changes.push_back(static_cast<uint32_t>(at + n));
      Snapshot(d, &t.changes);
    }
  }
  Snapshot(d, &t.end);
  d->destroy(1);
  return t;
}

Trace EnrollTrace(uint32_t rate, uint32_t frameSamples, const std::vector<float>& x, uint32_t block) {
  const TreParam p{40, 0, 30000};
  TevrinEnroll* e = static_cast<TevrinEnroll*>(
      TevrinEnrollCreate2(rate, 1, frameSamples, &p, 12, nullptr, 0, tst::DemoModelName().c_str()));
  Trace t;
  EXPECT_NE(e, nullptr);
  if (!e) return t;
  e->StartTrain(4);
  uint32_t ready = 0;
  for (size_t at = 0; at < x.size(); at += block) {
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(block, x.size() - at));
    e->Process(&x[at], static_cast<int32_t>(n), 0);
    uint32_t r = 99;
    e->GetTrainDataReady(&r);
    if (r != ready) {
      ready = r;
      t.changes.push_back(static_cast<uint32_t>(at + n));
      t.changes.push_back(r);
      t.changes.push_back(static_cast<uint32_t>(e->FramesFed()));
    }
  }
  e->Stop();
  t.end.push_back(ready);
  t.end.push_back(static_cast<uint32_t>(e->FramesFed()));
  t.end.push_back(static_cast<uint32_t>(e->GetTrainIdCount()));
  std::vector<uint32_t> img(e->GetOutputTrainDataSize() / 4);
  EXPECT_EQ(e->SaveTrainDataToMemory(img.data(), static_cast<uint32_t>(img.size() * 4)), 1);
  t.end.insert(t.end.end(), img.begin(), img.end());
  e->destroy(1);
  return t;
}

// Speech with its stretches [from, to) (in 16 kHz samples, scaled to the
// rate) set to `fill`; fill 0 gives the reference.
struct Stretch {
  size_t from, to;
  float fill;
};
std::vector<float> WithStretches(std::vector<float> x, uint32_t rate, const std::vector<Stretch>& s) {
  const size_t k = rate / 16000;
  for (const Stretch& r : s)
    for (size_t i = r.from * k; i < r.to * k && i < x.size(); ++i) x[i] = r.fill;
  return x;
}

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// NaN bursts of several kinds, single infinities and an all-NaN block of
// 4800 samples (aligned with the 4800-sample blocks), all in detection's
// first two segments and in the frames that enrollment's first decisions
// cover.
std::vector<Stretch> BadStretches(uint32_t rate, bool zero) {
  const size_t k = rate / 16000, allNaN = 4800 * ((16000 * k + 4799) / 4800);
  auto f = [zero](float v) { return zero ? 0.0f : v; };
  return {
      {3000, 3800, f(kNaN)},
      {5101, 5102, f(kInf)},
      {7400, 7401, f(-kInf)},
      {9000, 9013, f(-kNaN)},
      {9500, 9501, f(tst::FromBits(0x7F800001u))},  // signalling
      {allNaN / k, (allNaN + 4800) / k, f(kNaN)},
      {12345, 12346, f(tst::FromBits(0xFFFFFFFFu))},
  };
}

struct Case {
  uint32_t rate;
  int method;  // detection's scoring: 0 cosine, 1 PLDA
};
const Case kCases[] = {{16000, 0}, {48000, 1}};
const uint32_t kBlocks[] = {1, 159, 4800};

// The instances cut blocks into pieces of their frame size (1600 here, so
// that a block of 4800 spans three); a reference with one piece per block
// shows that the cutting changes nothing either, and every block size ends
// in the same state.
TEST(NonFiniteInput, DetectionSeesZerosInTheirPlace) {
  for (const Case& c : kCases) {
    const std::vector<float> x = tst::SpeechLike(160 * 230 * (c.rate / 16000), 140, 5, static_cast<int>(c.rate));
    const std::vector<float> zeros = WithStretches(x, c.rate, BadStretches(c.rate, true));
    const std::vector<float> bad = WithStretches(x, c.rate, BadStretches(c.rate, false));
    const Trace want = DetectTrace(c.rate, 4800, c.method, zeros, 4800);
    ASSERT_FALSE(want.end.empty());
    ASSERT_EQ(want.end[0], 2u) << "two segments closed";
    for (uint32_t block : kBlocks) {
      SCOPED_TRACE(testing::Message() << c.rate << " Hz, blocks of " << block);
      const std::vector<float> hostCopy = bad;
      const Trace got = DetectTrace(c.rate, 1600, c.method, bad, block);
      EXPECT_TRUE(SameTrace(got, DetectTrace(c.rate, 1600, c.method, zeros, block)));
      EXPECT_TRUE(SameWords(got.end, want.end, "end"));
      if (block == 4800) {
        EXPECT_TRUE(SameTrace(got, want));
      }
      EXPECT_EQ(std::memcmp(hostCopy.data(), bad.data(), bad.size() * 4), 0) << "host samples changed";
    }
  }
}

TEST(NonFiniteInput, EnrollmentSeesZerosInTheirPlace) {
  for (const Case& c : kCases) {
    const size_t k = c.rate / 16000;
    std::vector<float> x = tst::SpeechLike(16000 * 32 / 10 * k, 160, 7, static_cast<int>(c.rate));
    const std::vector<float> zeros = WithStretches(x, c.rate, BadStretches(c.rate, true));
    const std::vector<float> bad = WithStretches(x, c.rate, BadStretches(c.rate, false));
    const Trace want = EnrollTrace(c.rate, 4800, zeros, 4800);
    ASSERT_FALSE(want.end.empty());
    EXPECT_EQ(want.end[0], 1u) << "the run stores an embedding";
    for (uint32_t block : kBlocks) {
      SCOPED_TRACE(testing::Message() << c.rate << " Hz, blocks of " << block);
      const Trace got = EnrollTrace(c.rate, 1600, bad, block);
      EXPECT_TRUE(SameTrace(got, EnrollTrace(c.rate, 1600, zeros, block)));
      EXPECT_TRUE(SameWords(got.end, want.end, "end"));
      if (block == 4800) {
        EXPECT_TRUE(SameTrace(got, want));
      }
    }
  }
}

// Huge finite samples are the host's audio, not bad samples: they pass as
// they are and give other results than zeros would.
TEST(NonFiniteInput, HugeFiniteSamplesAreKept) {
  const std::vector<float> x = tst::SpeechLike(160 * 130, 140, 5);
  const std::vector<float> zeros = WithStretches(x, 16000, {{3000, 3800, 0.0f}});
  const std::vector<float> huge = WithStretches(x, 16000, {{3000, 3400, 3.0e38f}, {3400, 3800, -1.0e30f}});
  EXPECT_FALSE(SameTrace(DetectTrace(16000, 1600, 0, huge, 1600), DetectTrace(16000, 1600, 0, zeros, 1600)));
}

}  // namespace
