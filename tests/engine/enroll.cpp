#include "engine/tevrin_enroll.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "TevrinDll.h"
#include "engine/backend.h"
#include "engine/eng_vad.h"
#include "engine/feature_mfcc.h"
#include "engine/network_model.h"
#include "engine/tevrin_detect.h"
#include "engine_fixture.h"
#include "save_checks.h"
#include "test_thread.h"

using namespace KWO_Tevrin_NS;

namespace {

struct Enroller {
  TevrinEnroll* e;
  explicit Enroller(const std::wstring& dir, uint32_t rate = 16000)
      : e(static_cast<TevrinEnroll*>(TevrinEnrollCreate(rate, 1, 1600 * (rate / 16000), dir.c_str()))) {}
  ~Enroller() {
    if (e) e->destroy(1);
  }
  uint32_t Ready() {
    uint32_t r = 99;
    e->GetTrainDataReady(&r);
    return r;
  }
  // Feeds hops until the run ends or the signal does; returns hops fed.
  size_t Run(const std::vector<float>& x, int32_t bFlag = 0, size_t block = 1600) {
    size_t at = 0;
    for (; at < x.size() && Ready() == 0; at += block)
      e->Process(&x[at], static_cast<int32_t>(std::min(block, x.size() - at)), bFlag);
    return at / 160;
  }
};

// The database image an instance gives out.
std::vector<uint32_t> Image(TevrinEnroll& e) {
  std::vector<uint32_t> img(e.GetOutputTrainDataSize() / 4);
  EXPECT_EQ(e.SaveTrainDataToMemory(img.data(), static_cast<uint32_t>(img.size() * 4)), 1);
  return img;
}

// The embedding stored under an id in an image, as bits; empty when absent.
std::vector<uint32_t> VectorOf(const std::vector<uint32_t>& img, int32_t id) {
  for (size_t at = 1; at + 201 <= img.size(); at += 201)
    if (static_cast<int32_t>(img[at]) == id) return {img.begin() + at + 1, img.begin() + at + 201};
  return {};
}

// Speech bursts (1.2 s) separated by silences (0.8 s).
std::vector<float> Bursts(size_t seconds, float pitch, uint32_t seed) {
  std::vector<float> x = tst::SpeechLike(16000 * seconds, pitch, seed);
  for (size_t i = 0; i < x.size(); ++i)
    if ((i / 16000.0 - std::floor(i / 32000.0) * 2.0) >= 1.2) x[i] *= 1e-4f;
  return x;
}

TEST(Enroll, InitAndTheEarlyEndsOfARun) {
  tst::ModelDir dir(L"enr_basic", "", tst::TreParamText(100, 3000, 0));
  EXPECT_EQ(TevrinEnrollCreate(22050, 1, 2205, dir.path.c_str()), nullptr);
  {
    void* m = TevrinEnroll::operator new(sizeof(TevrinEnroll), 0, 0, 64);
    TevrinEnroll* raw = ::new (m) TevrinEnroll();
    EXPECT_EQ(raw->Init(22050, 1, 2205, dir.path.c_str()), 0x80070057u);
    EXPECT_EQ(raw->Init(16000, 2, 1600, dir.path.c_str()), 0x80070057u);
    raw->destroy(1);
  }
  Enroller en(dir.path);
  ASSERT_NE(en.e, nullptr);
  en.e->StartTrain(5);
  const std::vector<float> x = tst::SpeechLike(16000, 140, 1);
  en.e->Process(x.data(), 161, 0);  // the first full hop meets nMaxTrainMs 0
  EXPECT_EQ(en.Ready(), 2u);
  en.e->Process(x.data(), 1600, 0);  // ignored once ended
  EXPECT_EQ(en.Ready(), 2u);
  en.e->Stop();
  en.e->StartTrain(-3);  // no embedding can be stored under a negative id
  EXPECT_EQ(en.Ready(), 2u);
}

TEST(Enroll, OnlyFramesWithTheirOwnSpeechDecisionReachTheNetwork) {
  tst::ModelDir dir(L"enr_select", "", tst::TreParamText(5000, 3000, 30000));
  Enroller en(dir.path);
  ASSERT_NE(en.e, nullptr);
  en.e->StartTrain(1);
  const std::vector<float> x = Bursts(8, 150, 2);
  const size_t hops = x.size() / 160;
  for (size_t h = 0; h < hops; ++h) {
    en.e->Process(&x[h * 160], 160, 0);
    if (h < 300) {
      EXPECT_EQ(en.e->FramesFed(), 0) << "hop " << h;  // no decision before hop 300
    }
  }
  // the detector's own decisions on the same hops, frame by frame
  EngVADAPI* vad = CreateEngVAD(16000, 160, 160);
  std::vector<int> decision(hops, -1);
  for (size_t h = 0; h < hops; ++h) {
    std::vector<float> hop(&x[h * 160], &x[h * 160] + 160);
    int32_t* d = nullptr;
    uint32_t n = 0;
    vad->Process(hop.data(), &d, &n);
    if (n == 151) for (int f = 0; f < 151; ++f) decision[f] = d[f];
    if (n == 1) decision[h - 149] = d[0];
  }
  vad->destroy(1);
  // A hop is handled when the next sample arrives, so the last one is not.
  // The last decided frame lies 149 hops before that, and its MFCC batch must
  // have come too; every frame up to there is fed exactly when its decision
  // is speech.
  int speech = 0, silence = 0;
  const size_t handled = hops - 1, lastBatch = (handled / 100) * 100;
  for (size_t f = 0; f < std::min(handled - 149, lastBatch); ++f) {
    ASSERT_GE(decision[f], 0);
    EXPECT_EQ(en.e->FedMask()[f], decision[f] ? 1 : 0) << "frame " << f;
    (decision[f] ? speech : silence)++;
  }
  EXPECT_GT(speech, 50);
  EXPECT_GT(silence, 50);
}

TEST(Enroll, EnrolledSpeakerIsDetectedAndTheDatabaseFollows) {
  tst::ModelDir dir(L"enr_file", tst::TrdParamText(114, 14, 0.0f), tst::TreParamText(200, 3000, 30000));
  Enroller en(dir.path);
  ASSERT_NE(en.e, nullptr);
  const std::vector<float> voiceA = Bursts(12, 120, 3), voiceB = Bursts(12, 210, 4);
  // Id 7 first gets voice B's embedding, then voice A's; 9 gets voice B's,
  // which shows what the first run of 7 stored.
  std::vector<uint32_t> firstImage;
  for (int run = 0; run < 3; ++run) {
    const int id = run < 2 ? 7 : 9;
    en.e->StartTrain(id);
    en.Run(run == 1 ? voiceA : voiceB);
    EXPECT_EQ(en.Ready(), 1u) << run;
    if (run == 0) {
      firstImage = Image(*en.e);
      const int64_t fed = en.e->FramesFed();
      en.e->Process(voiceA.data(), 1600, 0);  // the run has finished: nothing changes
      EXPECT_EQ(en.Ready(), 1u);
      EXPECT_EQ(en.e->FramesFed(), fed);
      EXPECT_EQ(Image(*en.e), firstImage);
    }
    en.e->Stop();
  }
  EXPECT_EQ(en.e->GetTrainIdCount(), 2);
  EXPECT_EQ(en.e->GetTrainIdByIndex(0), 7);
  EXPECT_EQ(en.e->GetTrainIdByIndex(1), 9);
  EXPECT_EQ(en.e->GetTrainIdByIndex(2), -1);
  EXPECT_EQ(en.e->GetTrainIdByIndex(-1), 7);
  // the memory image through the exports, as a host takes it
  const TevrinHandle eh = static_cast<TevrinEnrollAPI*>(en.e);
  const uint32_t size = TRE_GetOutputTrainDataSize(eh);
  EXPECT_EQ(size, 4u + 2 * 201 * 4);
  std::vector<uint32_t> image(size / 4);
  ASSERT_EQ(TRE_SaveTrainDataToMemory(eh, image.data(), size), 1);
  EXPECT_EQ(image, Image(*en.e));
  EXPECT_EQ(tst::ReadFileW(dir.path + L"train.data"),
            std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(image.data()),
                                 reinterpret_cast<const uint8_t*>(image.data()) + size));
  // one entry for 7, holding the second embedding
  const std::vector<uint32_t> firstOf7 = VectorOf(firstImage, 7);
  ASSERT_FALSE(firstOf7.empty());
  EXPECT_EQ(VectorOf(image, 9), firstOf7);
  EXPECT_NE(VectorOf(image, 7), firstOf7);

  // a detection instance of the same directory, and one on the memory image,
  // detect voice A as 7 with the same scores
  const std::vector<float> testA = Bursts(3, 120, 33);
  auto detect = [&](TevrinHandle d, float* s7, float* s9) {
    TRD_StartRecog(d);
    EXPECT_EQ(TRD_GetScore(d, 7), -9999.9f);
    for (size_t at = 0; at + 1600 <= testA.size(); at += 1600) TRD_Process(d, &testA[at], 1600);
    EXPECT_GE(static_cast<TevrinDetect*>(static_cast<TevrinDetectAPI*>(d))->SegmentsScored(), 1);
    *s7 = TRD_GetScore(d, 7);
    *s9 = TRD_GetScore(d, 9);
    EXPECT_TRUE(std::isfinite(*s7) && std::isfinite(*s9));
    EXPECT_GT(*s7, *s9);  // the same voice scores higher
    ASSERT_EQ(TRD_GetDetectCount(d), 1);
    uint32_t detected = 0;
    float score = 0;
    TRD_GetDetect(d, 0, &detected, &score);
    EXPECT_EQ(detected, 7u);
    EXPECT_EQ(score, *s7);
  };
  float fileScores[2] = {}, memoryScores[2] = {};
  TevrinDetectAPI* f = TevrinDetectCreate(16000, 1, 1600, dir.path.c_str());
  ASSERT_NE(f, nullptr);
  detect(f, &fileScores[0], &fileScores[1]);
  TRD_Destroy(f);
  TrdParam p{};
  p.nFeatureInFrames = 114;
  p.nFEInOverlapFrames = 14;
  const TevrinHandle m = TRD_Init2(16000, 1, 1600, &p, 40, image.data(), size, (dir.path + L"final.mdl").c_str());
  ASSERT_NE(m, nullptr);
  detect(m, &memoryScores[0], &memoryScores[1]);
  TRD_Destroy(m);
  EXPECT_EQ(memoryScores[0], fileScores[0]);
  EXPECT_EQ(memoryScores[1], fileScores[1]);
}

plat::FileStep g_failStep;
bool g_failing = false;
bool FailChosenStep(plat::FileStep s) { return g_failing && s == g_failStep; }

// train.data holds {free, 12, 30}. Every step of the save fails in turn, for
// an id that replaces an entry, one that takes the free slot and, once that
// is taken, one that grows the table: each gives 2, keeps the file and the
// memory image as they were and leaves the ids where they were.
TEST(Enroll, AFailedSaveEndsTheRunAndKeepsFileAndMemoryAlike) {
  const std::vector<int32_t> db = tst::DbImage({{-1, tst::RandomFloats(200, 21)},
                                                {12, tst::RandomFloats(200, 22)},
                                                {30, tst::RandomFloats(200, 23)}});
  tst::ModelDir dir(L"enr_fail", "", tst::TreParamText(20, 0, 30000), &db);
  Enroller en(dir.path);
  ASSERT_NE(en.e, nullptr);
  auto expectIds = [&](std::vector<int32_t> ids) {
    EXPECT_EQ(en.e->GetTrainIdCount(), static_cast<int32_t>(ids.size()));
    ids.push_back(-1);
    for (int32_t i = 0; i < static_cast<int32_t>(ids.size()); ++i)
      EXPECT_EQ(en.e->GetTrainIdByIndex(i), ids[i]) << "index " << i;
    EXPECT_EQ(en.e->GetTrainIdByIndex(-1), ids[0]);
  };
  expectIds({12, 30});
  const std::vector<float> x = Bursts(10, 130, 5);
  auto failEachStep = [&](const std::vector<int32_t>& trainIds, const std::vector<int32_t>& ids) {
    const std::vector<uint8_t> file = tst::ReadFileW(dir.path + L"train.data");
    const std::vector<uint32_t> memory = Image(*en.e);
    for (plat::FileStep step : {plat::FileStep::Create, plat::FileStep::Write, plat::FileStep::Flush,
                                plat::FileStep::Close, plat::FileStep::Replace}) {
      for (int32_t id : trainIds) {
        SCOPED_TRACE(testing::Message() << "step " << static_cast<int>(step) << ", id " << id);
        g_failStep = step;
        g_failing = true;
        plat::SetFileFaultHook(&FailChosenStep);
        en.e->StartTrain(id);
        en.Run(x);
        plat::SetFileFaultHook(nullptr);
        g_failing = false;
        EXPECT_EQ(en.Ready(), 2u);
        en.e->Stop();
        EXPECT_EQ(tst::ReadFileW(dir.path + L"train.data"), file);
        EXPECT_EQ(Image(*en.e), memory);
        expectIds(ids);
      }
    }
  };
  failEachStep({30, 4}, {12, 30});
  en.e->StartTrain(4);
  en.Run(x);
  ASSERT_EQ(en.Ready(), 1u);
  en.e->Stop();
  expectIds({4, 12, 30});  // the free slot was taken
  const std::vector<uint8_t> file = tst::ReadFileW(dir.path + L"train.data");
  const std::vector<uint32_t> memory = Image(*en.e);
  EXPECT_EQ(std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(memory.data()),
                                 reinterpret_cast<const uint8_t*>(memory.data() + memory.size())),
            file);
  failEachStep({6}, {4, 12, 30});
}

// Samples cannot make the features non-finite (the front end's logarithm
// has a floor), so a weight file whose segment network holds a NaN bias makes
// every embedding NaN. The store refuses it where a finite one is stored: the
// run ends with 2 on the same frame, and file and memory image stay as they were.
TEST(Enroll, ANonFiniteEmbeddingIsRefusedAndChangesNothing) {
  const std::vector<int32_t> db = tst::DbImage({{12, tst::RandomFloats(200, 24)}});
  tst::ModelDir good(L"enr_finite", "", tst::TreParamText(20, 0, 30000), &db);
  tst::ModelDir bad(L"enr_nan", "", tst::TreParamText(20, 0, 30000), &db, false);
  {
    std::vector<wcont::Tensor> t;
    wcont::AddNetworkTensors(5, {}, &t);
    for (wcont::Tensor& k : t)
      if (k.key == (1 << 16 | 2)) {  // the segment network's first bias
        const float nan = std::numeric_limits<float>::quiet_NaN();
        std::memcpy(k.data.data() + 4 * 77, &nan, 4);
      }
    const std::vector<uint8_t> w = wcont::Scramble(wcont::Build(t, wcont::Layout{}));
    ASSERT_TRUE(tst::WriteFileW(bad.path + L"final.mdl.kbin", w.data(), w.size()));
  }
  const std::vector<float> x = Bursts(6, 140, 7);
  Enroller finite(good.path), refused(bad.path);
  ASSERT_NE(finite.e, nullptr);
  ASSERT_NE(refused.e, nullptr);
  const std::vector<uint8_t> file = tst::ReadFileW(bad.path + L"train.data");
  const std::vector<uint32_t> memory = Image(*refused.e);
  for (int32_t id : {5, 12}) {  // a new id and one that holds an entry
    SCOPED_TRACE(testing::Message() << "id " << id);
    finite.e->StartTrain(id);
    refused.e->StartTrain(id);
    const size_t hops = finite.Run(x);
    EXPECT_EQ(finite.Ready(), 1u);
    EXPECT_EQ(refused.Run(x), hops);
    EXPECT_EQ(refused.e->FramesFed(), finite.e->FramesFed());
    EXPECT_EQ(refused.Ready(), 2u);
    refused.e->Stop();
    finite.e->Stop();
    EXPECT_EQ(tst::ReadFileW(bad.path + L"train.data"), file);
    EXPECT_EQ(Image(*refused.e), memory);
  }
}

TEST(Enroll, FlagModeAndSilence) {
  tst::ModelDir dir(L"enr_flag", "", tst::TreParamText(-1, 3000, 9000));
  Enroller en(dir.path);
  ASSERT_NE(en.e, nullptr);
  const std::vector<float> x = Bursts(10, 170, 6);
  en.e->StartTrain(2);
  en.Run(x, 0);
  EXPECT_EQ(en.Ready(), 2u);  // no flag: only the time limit ends it
  en.e->Stop();
  en.e->StartTrain(2);
  en.Run(x, 1);
  EXPECT_EQ(en.Ready(), 1u);  // flagged: the first row after 3 s finishes it
  en.e->Stop();
  en.e->StartTrain(3);
  en.Run(std::vector<float>(16000 * 10, 0.0f), 1);
  EXPECT_EQ(en.Ready(), 2u);  // silence: nothing is speech
}


// ---- Where a run ends and what it stores, against the building blocks ----

// An enrollment built from the public building blocks, driven on its own:
// MFCC batches and the detector's decisions for every frame of a signal, the
// frames marked as speech through a fresh frame network in order, and for
// each row the network gives the hop on which the instance handles that
// frame (frames 0..150 on hop 299, when the first decisions come, and frame
// f on hop f + 149 after that).
struct Reference {
  int32_t dim = 0;
  std::vector<float> rows;       // one row of `dim` per network output
  std::vector<int64_t> rowHop;   // hop handling the frame of each row
  std::wstring model;

  Reference(const std::vector<float>& x, const std::wstring& modelName) : model(modelName) {
    FeatureMFCCAPI* mfcc = CreateFeatureMFCC(100, 16000, 400, 160);
    EngVADAPI* vad = CreateEngVAD(16000, 160, 160);
    CPytorchModelTDNN* net = CreateFrameLevelTDNN(model.c_str());
    uint32_t c = 0, h = 0, w = 0;
    if (!mfcc || !vad || !net || net->SetInputShape(30, 1, 1, &c, &h, &w) < 0) {
      ADD_FAILURE() << "building blocks";
    } else {
      dim = static_cast<int32_t>(c * h * w);
      const size_t hops = x.size() / 160;
      std::vector<float> frames(hops * 30);
      std::vector<int> speech(hops, -1);
      size_t framesMade = 0;
      for (size_t k = 0; k < hops; ++k) {
        std::vector<float> a(&x[k * 160], &x[k * 160] + 160), b = a;
        float* batch = nullptr;
        uint32_t n = 0, d = 0;
        mfcc->Process(a.data(), &batch, &n, &d);
        if (n > 0 && batch) {
          std::memcpy(&frames[(k + 1 - n) * 30], batch, size_t(n) * 30 * 4);
          framesMade = k + 1;
        }
        int32_t* dec = nullptr;
        uint32_t nd = 0;
        vad->Process(b.data(), &dec, &nd);
        if (nd == 151)
          for (int f = 0; f < 151; ++f) speech[f] = dec[f];
        else if (nd == 1)
          speech[k - 149] = dec[0];
      }
      std::vector<float> out(dim);
      for (size_t f = 0; f < framesMade && speech[f] >= 0; ++f) {
        if (!speech[f] || net->Forward(&frames[f * 30], out.data()) == 0) continue;
        rows.insert(rows.end(), out.begin(), out.end());
        rowHop.push_back(std::max<int64_t>(299, int64_t(f) + 149));
      }
    }
    if (net) net->destroy(1);
    if (vad) vad->destroy(1);
    if (mfcc) mfcc->destroy(1);
  }
  size_t RowCount() const { return rowHop.size(); }
  // Training time (ms) while row r (1-based) is appended.
  int32_t MsAtRow(size_t r) const { return static_cast<int32_t>(10 * (rowHop[r - 1] + 1)); }
  // The embedding of the first k rows, as bits.
  std::vector<uint32_t> Embedding(size_t k) const {
    CPytorchModelTDNN* seg = CreateSegmentLevelTDNN(model.c_str());
    uint32_t c = 0, h = 0, w = 0;
    if (!seg || seg->SetInputShape(2 * dim, 1, 1, &c, &h, &w) < 0 || c * h * w != 512) {
      ADD_FAILURE() << "segment network";
      if (seg) seg->destroy(1);
      return {};
    }
    std::vector<float> pooled(2 * dim), xvec(512), emb(200), t1(512), t2(512);
    StatsPooling(rows.data(), static_cast<int32_t>(k), 0, pooled.data(), dim, static_cast<uint32_t>(k));
    seg->Forward(pooled.data(), xvec.data());
    seg->destroy(1);
    XVectorPostProcess(xvec.data(), emb.data(), t1.data(), t2.data());
    return tst::Bits(emb);
  }
};

// Feeds x one hop per call, one sample behind the hops, so that call h makes
// the instance handle hop h; returns the hop whose handling ended the run.
int64_t EndHop(TevrinEnroll* e, const std::vector<float>& x, int32_t bFlag) {
  uint32_t ready = 0;
  e->Process(x.data(), 1, bFlag);
  for (size_t h = 0; 1 + 160 * (h + 1) <= x.size(); ++h) {
    e->Process(&x[1 + 160 * h], 160, bFlag);
    e->GetTrainDataReady(&ready);
    if (ready != 0) return static_cast<int64_t>(h);
  }
  return -1;
}

// Long enough to fill the ring: 5000 rows take about 82 s of this signal.
const std::vector<float>& LongVoice() {
  static const std::vector<float> x = Bursts(86, 135, 41);
  return x;
}
const Reference& LongReference() {
  static const Reference r(LongVoice(), tst::DemoModelName());
  return r;
}

TEST(Enroll, ARunEndsAtItsExactBoundariesAndStoresThePooledRows) {
  const Reference& ref = LongReference();
  ASSERT_GT(ref.RowCount(), 5001u);
  // R lies where rows land on three hops in a row, after the first release.
  size_t R = 0;
  for (size_t r = 200; r + 1 < ref.RowCount() && !R; ++r)
    if (ref.rowHop[r - 2] + 1 == ref.rowHop[r - 1] && ref.rowHop[r - 1] + 1 == ref.rowHop[r]) R = r;
  ASSERT_NE(R, 0u);
  const int32_t big = 1 << 30, tR = ref.MsAtRow(R);
  auto hop = [&](size_t r) { return ref.rowHop[r - 1]; };
  ASSERT_EQ(hop(40), 299);  // the first release brings many rows on one hop
  struct Case {
    const char* what;
    TreParam p;
    int32_t bFlag;
    uint32_t ready;
    int64_t endHop;
    size_t rows;  // pooled into the stored embedding
  };
  const Case cases[] = {
      // t > nMaxTrainMs ends the run; the check comes before the hop is used
      {"max time reached exactly", {5000, 0, 1000}, 0, 2, 100, 0},
      {"max time short of the next hop", {5000, 0, 1009}, 0, 2, 100, 0},
      {"max time one hop later", {5000, 0, 1010}, 0, 2, 101, 0},
      {"max time while rows gather", {5000, 0, tR}, 0, 2, hop(R) + 1, 0},
      {"rows complete at the max time", {int32_t(R), 0, tR}, 0, 1, hop(R), R},
      {"rows complete one ms past it", {int32_t(R), 0, tR - 1}, 0, 2, hop(R), 0},
      // t' >= nMinTrainMs, tried only on a row
      {"min time reached on a row", {1, tR, big}, 0, 1, hop(R), R},
      {"min time one hop earlier", {1, tR - 10, big}, 0, 1, hop(R) - 1, R - 1},
      {"min time one ms later", {1, tR + 1, big}, 0, 1, hop(R) + 1, R + 1},
      {"min time of the first release", {1, 3000, big}, 0, 1, 299, 1},
      // nRingRows >= nMinDataCount
      {"row count reached", {int32_t(R), 0, big}, 0, 1, hop(R), R},
      {"row count one less", {int32_t(R - 1), 0, big}, 0, 1, hop(R) - 1, R - 1},
      {"row count one more", {int32_t(R + 1), 0, big}, 0, 1, hop(R) + 1, R + 1},
      {"row count inside the first release", {40, 0, big}, 0, 1, 299, 40},
      {"row count 0 takes the first row", {0, 0, big}, 0, 1, 299, 1},
      {"flag instead of a row count", {-1, tR, big}, 1, 1, hop(R), R},
      // nothing but a full ring (5000 rows) finishes this one
      {"ring full", {-1, 0, big}, 0, 1, hop(5000), 5000},
  };
  tst::ModelDir dir(L"enr_bounds", "", tst::TreParamText());
  Enroller en(dir.path);
  ASSERT_NE(en.e, nullptr);
  int32_t id = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(en.e->SetParam(&c.p), 1);
    en.e->StartTrain(++id);
    EXPECT_EQ(EndHop(en.e, LongVoice(), c.bFlag), c.endHop);
    EXPECT_EQ(en.Ready(), c.ready);
    en.e->Stop();
    EXPECT_EQ(VectorOf(Image(*en.e), id), c.rows ? ref.Embedding(c.rows) : std::vector<uint32_t>{});
  }
}


// File mode: every StartTrain starts from tre.param and train.data as they
// stand on disk, so what another program changed between runs takes effect
// at the next one; a file that cannot be read leaves what was last loaded.
TEST(Enroll, StartTrainRereadsTheParameterFileAndTheDatabase) {
  const Reference& ref = LongReference();
  const int32_t big = 1 << 30;
  const std::vector<float> v12 = tst::RandomFloats(200, 51), v30 = tst::RandomFloats(200, 52),
                           v44 = tst::RandomFloats(200, 53);
  const std::vector<int32_t> before = tst::DbImage({{12, v12}, {30, v30}});
  tst::ModelDir dir(L"enr_reread", "", tst::TreParamText(60, 0, big), &before);
  Enroller en(dir.path);
  ASSERT_NE(en.e, nullptr);
  auto run = [&](int32_t id, size_t rows) {
    en.e->StartTrain(id);
    EXPECT_EQ(EndHop(en.e, LongVoice(), 0), ref.rowHop[rows - 1]);
    EXPECT_EQ(en.Ready(), 1u);
    en.e->Stop();
    EXPECT_EQ(VectorOf(Image(*en.e), id), ref.Embedding(rows));
  };
  run(5, 60);
  // Between runs: other values, 12 and 5 removed, 44 added.
  const std::string tre = tst::TreParamText(90, 0, big);
  ASSERT_TRUE(tst::WriteFileW(dir.path + L"tre.param", tre.data(), tre.size()));
  const std::vector<int32_t> changed = tst::DbImage({{30, v30}, {44, v44}});
  ASSERT_TRUE(tst::WriteFileW(dir.path + L"train.data", changed.data(), changed.size() * 4));
  run(6, 90);
  TreParam p{};
  ASSERT_EQ(en.e->GetParam(&p), 1);
  EXPECT_EQ(p.nMinDataCount, 90);
  std::vector<uint32_t> img = Image(*en.e);
  EXPECT_EQ(en.e->GetTrainIdCount(), 3);
  EXPECT_TRUE(VectorOf(img, 12).empty());
  EXPECT_TRUE(VectorOf(img, 5).empty());
  EXPECT_EQ(VectorOf(img, 30), tst::Bits(v30));
  EXPECT_EQ(VectorOf(img, 44), tst::Bits(v44));
  // Neither file readable: the values and entries last loaded stay...
  plat::RemoveFileW((dir.path + L"tre.param").c_str());
  plat::RemoveFileW((dir.path + L"train.data").c_str());
  en.e->StartTrain(7);
  en.e->Stop();
  img = Image(*en.e);
  EXPECT_EQ(en.e->GetTrainIdCount(), 3);
  EXPECT_EQ(VectorOf(img, 6), ref.Embedding(90));
  EXPECT_EQ(VectorOf(img, 44), tst::Bits(v44));
  // ...but a store applies its one change to the file as it stands now (none:
  // an empty database), and the instance then holds what it saved.
  run(7, 90);
  img = Image(*en.e);
  EXPECT_EQ(en.e->GetTrainIdCount(), 1);
  EXPECT_EQ(VectorOf(img, 7), ref.Embedding(90));
  EXPECT_EQ(tst::ReadFileW(dir.path + L"train.data").size(), img.size() * 4);
}

bool FileExists(const std::wstring& path) {
  FILE* f = plat::OpenFileW(path.c_str(), "rb");
  if (f) std::fclose(f);
  return f != nullptr;
}

// Memory mode: the instance takes a record of exactly 12 bytes with the row
// count clamped, starts from the image it is given, grows it in memory only
// and writes nothing anywhere (its directory is empty, so a stray save would
// land beside the process).
TEST(Enroll, MemoryModeTakesItsRecordAndImageAndWritesNothing) {
  const Reference& ref = LongReference();
  const int32_t big = 1 << 30;
  tst::ModelDir dir(L"enr_memory", "", "");
  const std::wstring model = dir.path + L"final.mdl";
  // what lies beside the process now, to be found as it was at the end
  const std::vector<std::wstring> paths{dir.path + L"train.data", dir.path + L"tre.param", L"train.data",
                                        L"tre.param"};
  std::vector<std::pair<bool, std::vector<uint8_t>>> found;
  for (const std::wstring& f : paths) found.push_back({FileExists(f), tst::ReadFileW(f)});
  const TreParam good{60, 0, big};
  for (int32_t size : {0, -12, 11, 13, 40}) {
    EXPECT_EQ(TRE_Init2(16000, 1, 1600, &good, size, nullptr, 0, model.c_str()), nullptr) << size;
    void* m = TevrinEnroll::operator new(sizeof(TevrinEnroll), 0, 0, 64);
    TevrinEnroll* raw = ::new (m) TevrinEnroll();
    EXPECT_EQ(raw->Init2(16000, 1, 1600, &good, size, nullptr, 0, model.c_str()), 0xC0000001u) << size;
    raw->destroy(1);
  }
  EXPECT_EQ(TRE_Init2(16000, 1, 1600, &good, 12, nullptr, 0, nullptr), nullptr);

  // The record as Init2 and SetParam take it: only nMinDataCount is clamped.
  const struct {
    TreParam in;
    int32_t minRows;
  } records[] = {
      {{7000, -5, INT32_MAX}, 5000}, {{5001, 1, 2}, 5000},       {{5000, 0, 0}, 5000},
      {{4999, 3, 4}, 4999},          {{-3, INT32_MIN, -1}, -3},  {{INT32_MAX, 7, 8}, 5000},
  };
  for (const auto& r : records) {
    SCOPED_TRACE(r.in.nMinDataCount);
    const TevrinHandle h = TRE_Init2(16000, 1, 1600, &r.in, 12, nullptr, 0, model.c_str());
    ASSERT_NE(h, nullptr);
    TreParam out{};
    ASSERT_EQ(TRE_GetParam(h, &out), 1);
    EXPECT_EQ(out.nMinDataCount, r.minRows);
    EXPECT_EQ(out.nMinTrainMs, r.in.nMinTrainMs);
    EXPECT_EQ(out.nMaxTrainMs, r.in.nMaxTrainMs);
    ASSERT_EQ(TRE_SetParam(h, &r.in), 1);
    out = TreParam{};
    ASSERT_EQ(TRE_GetParam(h, &out), 1);
    EXPECT_EQ(out.nMinDataCount, r.minRows);
    TRE_Destroy(h);
  }

  // {free, 12, 30}: 7 takes the free slot, 8 makes the table grow; an image
  // holds the valid slots in slot order.
  const std::vector<float> v12 = tst::RandomFloats(200, 62), v30 = tst::RandomFloats(200, 63);
  const std::vector<int32_t> db = tst::DbImage({{-1, tst::RandomFloats(200, 61)}, {12, v12}, {30, v30}});
  const TevrinHandle h = TRE_Init2(16000, 1, 1600, &good, 12, db.data(), static_cast<uint32_t>(db.size() * 4),
                                   model.c_str());
  ASSERT_NE(h, nullptr);
  TevrinEnroll* en = static_cast<TevrinEnroll*>(static_cast<TevrinEnrollAPI*>(h));
  auto image = [](const std::vector<std::pair<int32_t, std::vector<uint32_t>>>& slots) {
    std::vector<uint32_t> img{static_cast<uint32_t>(slots.size())};
    for (const auto& s : slots) {
      img.push_back(static_cast<uint32_t>(s.first));
      img.insert(img.end(), s.second.begin(), s.second.end());
    }
    return img;
  };
  const std::vector<uint32_t> b12 = VectorOf(std::vector<uint32_t>(db.begin(), db.end()), 12),
                              b30 = VectorOf(std::vector<uint32_t>(db.begin(), db.end()), 30);
  EXPECT_EQ(Image(*en), image({{12, b12}, {30, b30}}));
  auto run = [&](int32_t id, size_t rows) {
    TRE_StartTrain(h, id);
    EXPECT_EQ(EndHop(en, LongVoice(), 0), ref.rowHop[rows - 1]);
    uint32_t ready = 0;
    TRE_GetTrainDataReady(h, &ready);
    EXPECT_EQ(ready, 1u);
    TRE_Stop(h);
  };
  run(7, 60);
  EXPECT_EQ(Image(*en), image({{7, ref.Embedding(60)}, {12, b12}, {30, b30}}));
  const TreParam later{90, 0, big};
  ASSERT_EQ(TRE_SetParam(h, &later), 1);
  run(8, 90);
  EXPECT_EQ(Image(*en), image({{7, ref.Embedding(60)}, {12, b12}, {30, b30}, {8, ref.Embedding(90)}}));
  TRE_Destroy(h);
  for (size_t i = 0; i < paths.size(); ++i) {
    SCOPED_TRACE(std::string(paths[i].begin(), paths[i].end()));
    EXPECT_EQ(FileExists(paths[i]), found[i].first);
    EXPECT_EQ(tst::ReadFileW(paths[i]), found[i].second);
    if (!found[i].first) plat::RemoveFileW(paths[i].c_str());  // a stray save of this test
  }
}

// ---- enrollments of one directory at the same time ----------------------

// The ids in a database image, in order; empty unless the image is whole.
std::vector<int32_t> IdsOf(const std::vector<uint8_t>& file) {
  int32_t count = -1;
  if (file.size() >= 4) std::memcpy(&count, file.data(), 4);
  if (count < 0 || file.size() != 4 + size_t(count) * 804) return {};
  std::vector<int32_t> ids(count);
  for (int32_t k = 0; k < count; ++k) std::memcpy(&ids[k], &file[4 + size_t(k) * 804], 4);
  return ids;
}

std::vector<int32_t> IdList(TevrinEnroll& e) {
  std::vector<int32_t> ids;
  for (int32_t i = 0; i < e.GetTrainIdCount(); ++i) ids.push_back(e.GetTrainIdByIndex(i));
  return ids;
}

std::vector<uint8_t> Bytes(const std::vector<uint32_t>& img) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(img.data());
  return std::vector<uint8_t>(p, p + img.size() * 4);
}

// File mode, as the issue found it: the file holds 1, A starts 3, B starts 2,
// B finishes, A finishes. Then A replaces 2 while B adds 5. Each save adds
// only its own entry to the file as it is then, and leaves the instance
// holding what it saved.
TEST(EnrollShared, InterleavedRunsKeepEverySpeaker) {
  const std::vector<int32_t> db = tst::DbImage({{1, tst::RandomFloats(200, 31)}});
  tst::ModelDir dir(L"enr_interleave", "", tst::TreParamText(20, 0, 30000), &db);
  Enroller a(dir.path), b(dir.path);
  ASSERT_NE(a.e, nullptr);
  ASSERT_NE(b.e, nullptr);
  const std::vector<float> voiceA = Bursts(6, 120, 8), voiceB = Bursts(6, 210, 9);
  const std::wstring file = dir.path + L"train.data";
  a.e->StartTrain(3);
  b.e->StartTrain(2);
  b.Run(voiceB);
  ASSERT_EQ(b.Ready(), 1u);
  b.e->Stop();
  EXPECT_EQ(IdList(*b.e), (std::vector<int32_t>{1, 2}));
  const std::vector<uint32_t> afterB = Image(*b.e);
  a.Run(voiceA);
  ASSERT_EQ(a.Ready(), 1u);
  a.e->Stop();
  EXPECT_EQ(IdsOf(tst::ReadFileW(file)), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(IdList(*a.e), (std::vector<int32_t>{1, 2, 3}));
  const std::vector<uint32_t> afterA = Image(*a.e);
  EXPECT_EQ(Bytes(afterA), tst::ReadFileW(file));
  EXPECT_EQ(VectorOf(afterA, 2), VectorOf(afterB, 2));  // B's embedding, untouched
  EXPECT_EQ(VectorOf(afterA, 1), VectorOf(Image(*b.e), 1));

  a.e->StartTrain(2);
  b.e->StartTrain(5);
  a.Run(voiceA);
  ASSERT_EQ(a.Ready(), 1u);
  a.e->Stop();
  const std::vector<uint32_t> replaced = Image(*a.e);
  EXPECT_NE(VectorOf(replaced, 2), VectorOf(afterB, 2));
  b.Run(voiceB);
  ASSERT_EQ(b.Ready(), 1u);
  b.e->Stop();
  EXPECT_EQ(IdsOf(tst::ReadFileW(file)), (std::vector<int32_t>{1, 2, 3, 5}));
  EXPECT_EQ(IdList(*b.e), (std::vector<int32_t>{1, 2, 3, 5}));
  const std::vector<uint32_t> last = Image(*b.e);
  EXPECT_EQ(Bytes(last), tst::ReadFileW(file));
  EXPECT_EQ(VectorOf(last, 2), VectorOf(replaced, 2));  // A's replacement survives B's save
  EXPECT_EQ(VectorOf(last, 3), VectorOf(afterA, 3));
}

// Enrolls each id in turn with its own instance; true when all were stored.
bool EnrollEach(const std::wstring& dir, const std::vector<int32_t>& ids, const std::vector<float>& x) {
  Enroller en(dir);
  bool all = en.e != nullptr;
  for (int32_t id : ids) {
    if (!en.e) break;
    en.e->StartTrain(id);
    en.Run(x);
    all = all && en.Ready() == 1;
    en.e->Stop();
  }
  return all;
}

// Several threads, each with its own instance, and (natively) several
// processes enroll different ids at once: every id ends in the file once,
// and a reader never sees anything but a whole image of known ids.
TEST(EnrollShared, ConcurrentEnrollmentsKeepEverySpeaker) {
  tst::ModelDir dir(L"enr_concurrent", "", tst::TreParamText(5, 0, 30000));
  const std::wstring file = dir.path + L"train.data";
  const std::vector<float> x = Bursts(4, 150, 10);
  constexpr int kWriters = 4, kIdsEach = 5;
  auto idsOf = [](int w) {
    std::vector<int32_t> ids;
    for (int k = 0; k < kIdsEach; ++k) ids.push_back(100 * (w + 1) + k);
    return ids;
  };
  auto expectEveryId = [&](const std::wstring& path) {
    std::vector<int32_t> ids = IdsOf(tst::ReadFileW(path)), want;
    for (int w = 0; w < kWriters; ++w)
      for (int32_t id : idsOf(w)) want.push_back(id);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, want);
  };

  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  tst::Thread reader([&] {
    while (!done) {
      const std::vector<uint8_t> now = tst::ReadFileW(file);
      if (!now.empty() && IdsOf(now).empty()) ++torn;
      plat::SleepMillis(1);  // as often as a host might start detection runs
    }
  });
  std::vector<tst::Thread> writers;
  bool stored[kWriters] = {};
  for (int w = 0; w < kWriters; ++w)
    writers.emplace_back([&, w] { stored[w] = EnrollEach(dir.path, idsOf(w), x); });
  for (auto& t : writers) t.join();
  done = true;
  reader.join();
  for (int w = 0; w < kWriters; ++w) EXPECT_TRUE(stored[w]) << "writer " << w;
  EXPECT_EQ(torn, 0);
  expectEveryId(file);
#ifndef _WIN32
  tst::ModelDir procDir(L"enr_processes", "", tst::TreParamText(5, 0, 30000));
  std::vector<pid_t> children;
  fflush(nullptr);
  for (int w = 0; w < kWriters; ++w) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(EnrollEach(procDir.path, idsOf(w), x) ? 0 : 1);
    children.push_back(child);
  }
  for (pid_t c : children) {
    int status = -1;
    waitpid(c, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  expectEveryId(procDir.path + L"train.data");
#endif
}

// The lock held by someone else past the bound, or a database file that
// exists but cannot be read: the store is dropped as a failed save is (2, file
// and memory as they were). No file at all is an empty database.
TEST(EnrollShared, NoLockOrAnUnreadableFileStoresNothing) {
  const std::vector<int32_t> db = tst::DbImage({{12, tst::RandomFloats(200, 32)}});
  tst::ModelDir dir(L"enr_nolock", "", tst::TreParamText(20, 0, 30000), &db);
  const std::wstring file = dir.path + L"train.data";
  const std::vector<float> x = Bursts(6, 140, 11);
  Enroller en(dir.path);
  ASSERT_NE(en.e, nullptr);
  const uint32_t bound = plat::SaveLockWaitMs();
  plat::SetSaveLockWaitMs(20);
  {
    plat::FileLock elsewhere;
    ASSERT_TRUE(elsewhere.Acquire((file + L".lock").c_str(), 0));
    const std::vector<uint8_t> before = tst::ReadFileW(file);
    const std::vector<uint32_t> memory = Image(*en.e);
    for (int32_t id : {5, 12}) {  // a new id and one that holds an entry
      SCOPED_TRACE(testing::Message() << "id " << id);
      en.e->StartTrain(id);
      en.Run(x);
      EXPECT_EQ(en.Ready(), 2u);
      en.e->Stop();
      EXPECT_EQ(tst::ReadFileW(file), before);
      EXPECT_EQ(Image(*en.e), memory);
      EXPECT_EQ(IdList(*en.e), (std::vector<int32_t>{12}));
    }
  }
  plat::SetSaveLockWaitMs(bound);
  const uint8_t stub[3] = {1, 0, 0};  // too short for the count
  for (bool missing : {false, true}) {
    SCOPED_TRACE(missing ? "missing" : "unreadable");
    en.e->StartTrain(5);  // loads the database as it is now
    if (missing)
      ASSERT_TRUE(plat::RemoveFileW(file.c_str()));
    else
      ASSERT_TRUE(tst::WriteFileW(file, stub, sizeof stub));
    const std::vector<uint32_t> memory = Image(*en.e);
    en.Run(x);
    en.e->Stop();
    if (missing) {
      EXPECT_EQ(en.Ready(), 1u);
      EXPECT_EQ(IdsOf(tst::ReadFileW(file)), (std::vector<int32_t>{5}));
      EXPECT_EQ(IdList(*en.e), (std::vector<int32_t>{5}));
    } else {
      EXPECT_EQ(en.Ready(), 2u);
      EXPECT_EQ(tst::ReadFileW(file), std::vector<uint8_t>(stub, stub + sizeof stub));
      EXPECT_EQ(Image(*en.e), memory);
    }
  }
}

// A store clears what killed saves of train.data left beside it, and only that.
TEST(EnrollShared, AStoreRemovesLeftoversOfKilledSaves) {
  tst::ModelDir dir(L"enr_leftovers", "", tst::TreParamText(20, 0, 30000));
  const std::vector<float> x = Bursts(6, 140, 12);
  Enroller en(dir.path);
  ASSERT_NE(en.e, nullptr);
  tst::ExpectSaveRemovesItsLeftovers(dir.path + L"train.data", [&]() -> int32_t {
    en.e->StartTrain(4);
    en.Run(x);
    en.e->Stop();
    return en.Ready() == 1 ? 1 : 0;
  });
}

}  // namespace
