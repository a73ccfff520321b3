#include "engine/tevrin_detect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "TevrinDll.h"
#include "engine/backend.h"
#include "engine/feature_mfcc.h"
#include "engine/network_model.h"
#include "engine_fixture.h"
#include "resample/flt_src.h"

using namespace KWO_Tevrin_NS;

namespace {

std::vector<float> UnitVector(uint32_t seed) {
  std::vector<float> v = tst::RandomFloats(200, seed);
  double s = 0;
  for (float x : v) s += double(x) * x;
  for (float& x : v) x = static_cast<float>(x * std::sqrt(200.0 / s));
  return v;
}

struct Detector {
  TevrinDetect* d;
  explicit Detector(const std::wstring& dir, uint32_t rate = 16000, uint32_t frameSamples = 1600)
      : d(static_cast<TevrinDetect*>(TevrinDetectCreate(rate, 1, frameSamples, dir.c_str()))) {}
  ~Detector() {
    if (d) d->destroy(1);
  }
  // Feeds a signal in blocks of the given sizes (cycled), then one more sample
  // so that a hop completed by the last block is handled.
  void Feed(const std::vector<float>& x, const std::vector<uint32_t>& blocks) {
    size_t at = 0, k = 0;
    while (at < x.size()) {
      const uint32_t n = static_cast<uint32_t>(std::min<size_t>(blocks[k++ % blocks.size()], x.size() - at));
      d->Process(&x[at], static_cast<int32_t>(n), 0);
      at += n;
    }
  }
  std::vector<float> Embedding() {
    float* v = nullptr;
    uint32_t dim = 0;
    d->GetEmbedding(&v, &dim);
    return std::vector<float>(v, v + dim);
  }
};

TEST(Detect, InitRefusesWhatItCannotRunAndSetsTheSegmentLength) {
  const std::vector<int32_t> db = tst::DbImage({{3, UnitVector(1)}});
  tst::ModelDir dir(L"det_init", tst::TrdParamText(114, 14), "", &db);
  EXPECT_EQ(TevrinDetectCreate(44100, 1, 4410, dir.path.c_str()), nullptr);
  EXPECT_EQ(TevrinDetectCreate(16000, 2, 1600, dir.path.c_str()), nullptr);
  EXPECT_EQ(TevrinDetectCreate(0, 1, 1600, dir.path.c_str()), nullptr);
  TrdParam rec{};
  rec.nFeatureInFrames = 114;
  rec.nFEInOverlapFrames = 14;
  EXPECT_EQ(TevrinDetectCreate2(16000, 1, 1600, &rec, 39, nullptr, 0, (dir.path + L"final.mdl").c_str()), nullptr);
  rec.nFEInOverlapFrames = -1;
  EXPECT_EQ(TevrinDetectCreate2(16000, 1, 1600, &rec, 40, nullptr, 0, (dir.path + L"final.mdl").c_str()), nullptr);
  rec.nFEInOverlapFrames = 114;
  EXPECT_EQ(TevrinDetectCreate2(16000, 1, 1600, &rec, 40, nullptr, 0, (dir.path + L"final.mdl").c_str()), nullptr);
  tst::ModelDir noParam(L"det_noparam", "", "", &db);
  EXPECT_EQ(TevrinDetectCreate(16000, 1, 1600, noParam.path.c_str()), nullptr);
  tst::ModelDir noWeights(L"det_noweights", tst::TrdParamText(), "", &db, false);
  EXPECT_EQ(TevrinDetectCreate(16000, 1, 1600, noWeights.path.c_str()), nullptr);

  Detector det(dir.path, 16000);
  ASSERT_NE(det.d, nullptr);
  TrdParam p{};
  EXPECT_EQ(det.d->GetParam(&p), 1);
  EXPECT_EQ(p.nMinDataCount, 100);
  EXPECT_EQ(p.nMaxDataCount, 100);
  // scores and parameters by state
  EXPECT_EQ(det.d->GetScore(3), -9999.0f);
  det.d->StartRecog();
  EXPECT_EQ(det.d->GetParam(&p), 0);
  EXPECT_EQ(det.d->GetScore(3), -9999.9f);
  EXPECT_EQ(det.d->GetScore(4), -9999.0f);
  det.d->StartRecog();  // a second start changes nothing
  EXPECT_EQ(det.d->State(), 2);
  det.d->Stop();
  EXPECT_EQ(det.d->GetScore(3), -9999.0f);
  EXPECT_EQ(det.d->GetParam(&p), 1);
}

TEST(Detect, SegmentCadenceAndEmbeddingThroughTheRawTable) {
  const std::vector<int32_t> db = tst::DbImage({{3, UnitVector(1)}, {8, UnitVector(2)}});
  tst::ModelDir dir(L"det_cadence", tst::TrdParamText(114, 14), "", &db);
  Detector det(dir.path);
  ASSERT_NE(det.d, nullptr);
  det.d->StartRecog();
  const std::vector<float> x = tst::SpeechLike(160 * 320, 140, 1);
  det.d->Process(x.data(), 159, 0);  // a part hop produces nothing
  EXPECT_EQ(det.d->SegmentsClosed(), 0);
  det.d->Process(x.data() + 159, 160 * 114 - 159, 0);
  EXPECT_EQ(det.d->SegmentsClosed(), 0);  // the 114th hop waits for one more sample
  det.d->Process(x.data() + 160 * 114, 1, 0);
  EXPECT_EQ(det.d->SegmentsClosed(), 1);
  det.d->Process(x.data() + 160 * 114 + 1, 160 * 100, 0);
  EXPECT_EQ(det.d->SegmentsClosed(), 2);
  EXPECT_EQ(det.d->SegmentsScored(), 2);
  // the host reaches GetEmbedding only through slot 10 of the table
  void** vtable = *reinterpret_cast<void***>(det.d);
  auto slot10 = reinterpret_cast<void (*)(void*, float**, uint32_t*)>(vtable[10]);
  float* v = nullptr;
  uint32_t dim = 0;
  slot10(det.d, &v, &dim);
  ASSERT_EQ(dim, 200u);
  double len = 0;
  for (uint32_t i = 0; i < dim; ++i) len += double(v[i]) * v[i];
  EXPECT_NEAR(len, 200.0, 0.01);
  for (int id : {3, 8}) {
    const float s = det.d->GetScore(id);
    EXPECT_TRUE(std::isfinite(s));
    EXPECT_GE(s, -1.0f);
    EXPECT_LE(s, 1.0f);
  }
}

// Scores of one run over x, fed in the given block sizes.
std::vector<float> RunScores(const std::wstring& dir, uint32_t rate, const std::vector<float>& x,
                             const std::vector<uint32_t>& blocks, std::vector<float>* embedding = nullptr) {
  Detector det(dir, rate, 1600 * (rate / 16000));
  if (!det.d) return {};
  det.d->StartRecog();
  det.Feed(x, blocks);
  const float one = 0.0f;
  det.d->Process(&one, 1, 0);
  if (embedding) *embedding = det.Embedding();
  return {det.d->GetScore(3), det.d->GetScore(8), static_cast<float>(det.d->SegmentsScored())};
}

TEST(Detect, BlockSizesDoNotChangeTheScores) {
  const std::vector<int32_t> db = tst::DbImage({{3, UnitVector(1)}, {8, UnitVector(2)}});
  tst::ModelDir dir(L"det_blocks", tst::TrdParamText(114, 14), "", &db);
  for (uint32_t rate : {16000u, 48000u}) {
    const uint32_t k = rate / 16000, fs = 1600 * k;
    const std::vector<float> x = tst::SpeechLike(160 * 230 * k, 150, 2, static_cast<int>(rate));
    const std::vector<float> whole = RunScores(dir.path, rate, x, {static_cast<uint32_t>(x.size())});
    ASSERT_EQ(whole.size(), 3u);
    EXPECT_EQ(whole[2], 2.0f);
    const std::vector<std::vector<uint32_t>> tables = {
        {1}, {2}, {159}, {160}, {161}, {k - 1 ? k - 1 : 1, k + 1}, {fs - 1}, {fs + 1}, {3 * fs + 7}, {997, 5, 4801, 33}};
    for (const auto& blocks : tables) {
      if (blocks.size() == 1 && blocks[0] < 100 && rate != 16000) continue;  // keep the run short
      const std::vector<float> s = RunScores(dir.path, rate, x, blocks);
      ASSERT_EQ(s.size(), 3u);
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(s[i], whole[i], 1e-5) << rate << " Hz, first block " << blocks[0];
    }
  }
}

// The first segment's embedding computed from the building blocks directly.
std::vector<float> ReferenceEmbedding(const std::wstring& dir, std::vector<float> x16) {
  FeatureMFCCAPI* mfcc = CreateFeatureMFCC(114, 16000, 400, 160);
  CPytorchModelTDNN* frameNet = CreateFrameLevelTDNN((dir + L"final.mdl").c_str());
  CPytorchModelTDNN* segNet = CreateSegmentLevelTDNN((dir + L"final.mdl").c_str());
  uint32_t c, h, w;
  frameNet->SetInputShape(30, 1, 1, &c, &h, &w);
  segNet->SetInputShape(3000, 1, 1, &c, &h, &w);
  std::vector<float> rows, stats(3000), xv(512 + 400), emb(200), out(1500);
  for (size_t hop = 0; (hop + 1) * 160 <= x16.size() && rows.empty(); ++hop) {
    float* batch = nullptr;
    uint32_t n = 0, dim = 0;
    mfcc->Process(&x16[hop * 160], &batch, &n, &dim);
    if (!n) continue;
    for (uint32_t f = 0; f < n; ++f)
      if (frameNet->Forward(batch + 30 * f, out.data())) rows.insert(rows.end(), out.begin(), out.end());
  }
  StatsPooling(rows.data(), static_cast<int32_t>(rows.size() / 1500), 0, stats.data(), 1500,
               static_cast<uint32_t>(rows.size() / 1500));
  segNet->Forward(stats.data(), xv.data());
  XVectorPostProcess(xv.data(), emb.data(), xv.data() + 512, xv.data() + 712);
  mfcc->destroy(1);
  frameNet->destroy(1);
  segNet->destroy(1);
  return emb;
}

TEST(Detect, EmbeddingMatchesTheBuildingBlocksAt16And48kHz) {
  const std::vector<int32_t> db = tst::DbImage({{3, UnitVector(1)}});
  tst::ModelDir dir(L"det_ref", tst::TrdParamText(114, 14), "", &db);
  const std::vector<float> x16 = tst::SpeechLike(160 * 116, 145, 8);
  for (uint32_t rate : {16000u, 48000u}) {
    std::vector<float> in = rate == 16000 ? x16 : tst::SpeechLike(3 * 160 * 116, 145, 8, 48000);
    std::vector<float> conv = in;
    if (rate != 16000) {  // the same converter class, driven directly
      FltSRCAPI* src = CreateFltSRC(rate, 16000, 1);
      ASSERT_NE(src, nullptr);
      conv.assign(in.size() / 3 + 16, 0.0f);
      uint32_t nIn = static_cast<uint32_t>(in.size()), nOut = static_cast<uint32_t>(conv.size());
      src->ProcessInterleaved(in.data(), &nIn, conv.data(), &nOut);
      conv.resize(nOut);
      src->destroy(1);
    }
    std::vector<float> got;
    RunScores(dir.path, rate, in, {static_cast<uint32_t>(in.size())}, &got);
    const std::vector<float> want = ReferenceEmbedding(dir.path, conv);
    ASSERT_EQ(got.size(), 200u);
    for (int i = 0; i < 200; ++i) EXPECT_NEAR(got[i], want[i], 1e-4 * (1 + std::fabs(want[i]))) << rate << " Hz, " << i;
  }
}

TEST(Detect, ThresholdsTiesAndAnEmptyDatabase) {
  const std::vector<float> x = tst::SpeechLike(160 * 120, 130, 3);
  std::vector<float> e;
  {
    const std::vector<int32_t> db = tst::DbImage({{3, UnitVector(1)}});
    tst::ModelDir dir(L"det_embed", tst::TrdParamText(114, 14), "", &db);
    RunScores(dir.path, 16000, x, {1600}, &e);
  }
  ASSERT_EQ(e.size(), 200u);
  // vectors with a chosen cosine to e
  const std::vector<float> u = UnitVector(9);
  double eu = 0, ee = 0;
  for (int i = 0; i < 200; ++i) eu += double(e[i]) * u[i], ee += double(e[i]) * e[i];
  std::vector<float> perp(200);
  double pp = 0;
  for (int i = 0; i < 200; ++i) perp[i] = static_cast<float>(u[i] - eu / ee * e[i]), pp += double(perp[i]) * perp[i];
  auto withCos = [&](double c) {
    std::vector<float> v(200);
    for (int i = 0; i < 200; ++i)
      v[i] = static_cast<float>(c * e[i] / std::sqrt(ee) + std::sqrt(1 - c * c) * perp[i] / std::sqrt(pp));
    return v;
  };
  struct Case { float threshold; std::vector<std::pair<int32_t, std::vector<float>>> slots; int32_t wantId; };
  const Case cases[] = {
      {-5.0f, {{3, withCos(-0.2)}}, -1},                                 // never a score below the floor
      {0.3f, {{4, withCos(0.5)}, {5, withCos(0.1)}, {6, withCos(0.2)}, {7, withCos(0.5)}}, 7},  // tie: later slot
      {0.6f, {{4, withCos(0.5)}}, -1},
      {0.3f, {}, -1},
  };
  for (const Case& c : cases) {
    const std::vector<int32_t> db = tst::DbImage(c.slots);
    tst::ModelDir dir(L"det_thr", tst::TrdParamText(114, 14, c.threshold), "", &db);
    Detector det(dir.path);
    ASSERT_NE(det.d, nullptr);
    det.d->StartRecog();
    det.Feed(x, {1600});
    const float one = 0;
    det.d->Process(&one, 1, 0);
    ASSERT_EQ(det.d->SegmentsScored(), 1);
    if (c.wantId < 0) {
      EXPECT_EQ(det.d->GetDetectCount(), 0) << c.threshold;
    } else {
      ASSERT_EQ(det.d->GetDetectCount(), 1);
      uint32_t id = 0;
      float s = 0;
      det.d->GetDetect(0, &id, &s);
      EXPECT_EQ(id, static_cast<uint32_t>(c.wantId));
      EXPECT_NEAR(s, 0.5f, 1e-4);
    }
  }
}

TEST(Detect, FlagModeAndBadSamples) {
  TrdParam p{};
  p.nFeatureInFrames = 114;
  p.nFEInOverlapFrames = 14;
  p.fScoreThreshold = -1.0f;
  const std::vector<int32_t> db = tst::DbImage({{3, UnitVector(1)}});
  tst::ModelDir dir(L"det_flag", "", "", &db);
  const std::wstring model = dir.path + L"final.mdl";
  TevrinDetect* d = static_cast<TevrinDetect*>(TevrinDetectCreate2(
      16000, 1, 1600, &p, 40, db.data(), static_cast<uint32_t>(db.size() * 4), model.c_str()));
  ASSERT_NE(d, nullptr);
  p.nMinDataCount = -1;
  p.nMaxDataCount = -1;
  ASSERT_EQ(d->SetParam(&p), 1);
  d->StartRecog();
  const std::vector<float> x = tst::SpeechLike(160 * 400, 120, 4);
  for (size_t at = 0; at < 160 * 300; at += 1600) d->Process(&x[at], 1600, 0);
  EXPECT_EQ(d->SegmentsClosed(), 0);  // no flag: the segment stays open
  d->Process(&x[160 * 300], 160 * 20, 1);  // spans the next batch
  EXPECT_GE(d->SegmentsClosed(), 1);
  // NaN and infinite samples: no crash and no detection
  std::vector<float> bad(160 * 300, std::numeric_limits<float>::quiet_NaN());
  for (size_t i = 0; i < bad.size(); i += 7) bad[i] = std::numeric_limits<float>::infinity();
  d->Process(bad.data(), static_cast<int32_t>(bad.size()), 1);
  EXPECT_EQ(d->GetDetectCount(), 0);
  d->destroy(1);
  // the database file is never written by detection
  const std::vector<uint8_t> after = tst::ReadFileW(dir.path + L"train.data");
  EXPECT_EQ(after.size(), db.size() * 4);
}

}  // namespace
