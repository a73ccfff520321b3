#include "engine/tevrin_detect.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <new>
#include <vector>

#include "TevrinDll.h"
#include "engine/backend.h"
#include "engine/feature_mfcc.h"
#include "engine/network_model.h"
#include "engine_fixture.h"
#include "foundation/align_alloc.h"
#include "resample/flt_src.h"
#include "save_checks.h"
#include "slot_call.h"

// Every operator new of this program is counted, so that a test can show a
// path allocates nothing (the library's C heap blocks have their own tally).
namespace {
std::atomic<uint64_t> g_newCalls{0};
// Out of line, so the compiler does not pair our new with free and warn.
[[gnu::noinline]] void* CountedAlloc(std::size_t n) noexcept {
  g_newCalls.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(n ? n : 1);
}
[[gnu::noinline]] void Release(void* p) noexcept { std::free(p); }
}  // namespace
void* operator new(std::size_t n) {
  if (void* p = CountedAlloc(n)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return ::operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return CountedAlloc(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return CountedAlloc(n); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }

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
  // Feeds samples [from, to) of a signal in blocks of the given sizes (cycled).
  void Feed(const std::vector<float>& x, const std::vector<uint32_t>& blocks, size_t from = 0,
            size_t to = SIZE_MAX) {
    size_t at = from, k = 0;
    const size_t end = std::min(to, x.size());
    while (at < end) {
      const uint32_t n = static_cast<uint32_t>(std::min<size_t>(blocks[k++ % blocks.size()], end - at));
      d->Process(&x[at], static_cast<int32_t>(n), 0);
      at += n;
    }
  }
  // Feeds x on from where the last call stopped up to the end of hop `hops`
  // and one sample more, so that this hop is handled.
  void FeedTo(const std::vector<float>& x, size_t hops, int32_t flag = 0) {
    const size_t end = std::min(x.size(), hops * 160 + 1);
    for (; fed < end; fed += std::min<size_t>(1600, end - fed))
      d->Process(&x[fed], static_cast<int32_t>(std::min<size_t>(1600, end - fed)), flag);
  }
  // Segments closed on the row count get `rows` rows (-1: only by the flag).
  void SetSegmentRows(int32_t rows) {
    TrdParam p{};
    d->GetParam(&p);
    p.nMinDataCount = p.nMaxDataCount = rows;
    d->SetParam(&p);
  }
  size_t fed = 0;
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

// A file's bytes and modification time; the time is first set an hour back,
// so that any write shows even within the clock's resolution.
struct FileState {
  std::vector<uint8_t> bytes;
  std::filesystem::file_time_type mtime;
  bool operator==(const FileState& o) const { return bytes == o.bytes && mtime == o.mtime; }
};
FileState StateOf(const std::wstring& path) {
  std::error_code ec;
  return {tst::ReadFileW(path), std::filesystem::last_write_time(tst::FsPath(path), ec)};
}
FileState AgedState(const std::wstring& path) {
  std::error_code ec;
  std::filesystem::last_write_time(tst::FsPath(path),
                                   std::filesystem::file_time_type::clock::now() - std::chrono::hours(1), ec);
  return StateOf(path);
}

TEST(Detect, SegmentCadenceAndEmbeddingThroughTheRawTable) {
  const std::vector<int32_t> db = tst::DbImage({{3, UnitVector(1)}, {8, UnitVector(2)}});
  tst::ModelDir dir(L"det_cadence", tst::TrdParamText(114, 14), "", &db);
  const std::wstring dbFile = dir.path + L"train.data";
  const FileState dbBefore = AgedState(dbFile);
  ASSERT_EQ(dbBefore.bytes.size(), db.size() * 4);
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
  // a host reaches GetEmbedding only through slot 10 of the table, from C
  float* v = nullptr;
  uint32_t dim = 0;
  TevrinSlotGetEmbedding(static_cast<TevrinDetectAPI*>(det.d), &v, &dim);
  ASSERT_EQ(dim, 200u);
  EXPECT_EQ(std::vector<float>(v, v + dim), det.Embedding());
  double len = 0;
  for (uint32_t i = 0; i < dim; ++i) len += double(v[i]) * v[i];
  EXPECT_NEAR(len, 200.0, 0.01);
  for (int id : {3, 8}) {
    const float s = det.d->GetScore(id);
    EXPECT_TRUE(std::isfinite(s));
    EXPECT_GE(s, -1.0f);
    EXPECT_LE(s, 1.0f);
  }
  // detection reads the database file (again at each start) and never writes it
  det.d->Stop();
  det.d->StartRecog();
  det.d->Process(x.data(), 160 * 120, 0);
  det.d->destroy(1);
  det.d = nullptr;
  EXPECT_TRUE(StateOf(dbFile) == dbBefore);
}

TEST(Detect, FileModeRereadsTheDatabaseAtEachStart) {
  const std::vector<float> x = tst::SpeechLike(160 * 120, 130, 3);
  const std::vector<float> u = UnitVector(1);
  const std::vector<int32_t> db = tst::DbImage({{3, u}});
  tst::ModelDir dir(L"det_reread", tst::TrdParamText(114, 14, 0.9f), "", &db);
  Detector det(dir.path);
  ASSERT_NE(det.d, nullptr);
  // One run of one segment: the scores of 3 and 8 at the start and after it.
  auto run = [&](float* start3, float* start8, float* end3, float* end8) {
    det.d->StartRecog();
    *start3 = det.d->GetScore(3), *start8 = det.d->GetScore(8);
    det.fed = 0;
    det.FeedTo(x, 114);
    EXPECT_EQ(det.d->SegmentsScored(), 1);
    *end3 = det.d->GetScore(3), *end8 = det.d->GetScore(8);
    uint32_t id = 0;
    float s;
    det.d->GetDetect(0, &id, &s);
    det.d->Stop();
    return det.d->GetDetectCount() ? static_cast<int32_t>(id) : -1;
  };
  float a3, a8, b3, b8;
  EXPECT_EQ(run(&a3, &a8, &b3, &b8), -1);
  EXPECT_EQ(a3, -9999.9f);
  EXPECT_EQ(a8, -9999.0f);
  EXPECT_TRUE(std::isfinite(b3));
  EXPECT_EQ(b8, -9999.0f);
  const float score3 = b3;
  // 8 enrolled between the runs, with this run's own voice: scored and detected
  const std::vector<float> e = det.Embedding();
  std::vector<int32_t> both = tst::DbImage({{3, u}, {8, e}});
  ASSERT_TRUE(tst::WriteFileW(dir.path + L"train.data", both.data(), both.size() * 4));
  EXPECT_EQ(run(&a3, &a8, &b3, &b8), 8);
  EXPECT_EQ(a3, -9999.9f);
  EXPECT_EQ(a8, -9999.9f);
  EXPECT_EQ(b3, score3);
  EXPECT_NEAR(b8, 1.0f, 1e-5);
  // 3 removed from the file: gone
  std::vector<int32_t> only8 = tst::DbImage({{8, e}});
  ASSERT_TRUE(tst::WriteFileW(dir.path + L"train.data", only8.data(), only8.size() * 4));
  EXPECT_EQ(run(&a3, &a8, &b3, &b8), 8);
  EXPECT_EQ(a3, -9999.0f);
  EXPECT_EQ(a8, -9999.9f);
  EXPECT_EQ(b3, -9999.0f);
  EXPECT_NEAR(b8, 1.0f, 1e-5);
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
      const std::vector<float> s = RunScores(dir.path, rate, x, blocks);
      ASSERT_EQ(s.size(), 3u);
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(s[i], whole[i], 1e-5) << rate << " Hz, first block " << blocks[0];
    }
  }
}

// Embeddings of the segments of `segRows` rows each, computed from the
// building blocks directly: the front end's batches of `window` hops with
// `keep` frames kept, every frame through the frame network, a reset at each
// segment end. A batch's kept frames are fed again only when the network was
// reset at the previous batch's end, or always with `repeatKept`.
std::vector<std::vector<float>> ReferenceSegments(const std::wstring& dir, std::vector<float> x16,
                                                  uint32_t window, uint32_t keep, size_t segRows,
                                                  bool repeatKept = false) {
  FeatureMFCCAPI* mfcc = CreateFeatureMFCC(window, 16000, 400, 160);
  CPytorchModelTDNN* frameNet = CreateFrameLevelTDNN((dir + L"final.mdl").c_str());
  CPytorchModelTDNN* segNet = CreateSegmentLevelTDNN((dir + L"final.mdl").c_str());
  uint32_t c, h, w;
  frameNet->SetInputShape(30, 1, 1, &c, &h, &w);
  segNet->SetInputShape(3000, 1, 1, &c, &h, &w);
  std::vector<std::vector<float>> segments;
  std::vector<float> rows, stats(3000), xv(512 + 400), emb(200), out(1500);
  bool resetAtEnd = true;
  for (size_t hop = 0; (hop + 1) * 160 <= x16.size(); ++hop) {
    float* batch = nullptr;
    uint32_t n = 0, dim = 0;
    mfcc->Process(&x16[hop * 160], &batch, &n, &dim);
    if (!n) continue;
    bool reset = false;
    for (uint32_t f = repeatKept || resetAtEnd ? 0 : keep; f < n; ++f) {
      reset = false;
      if (!frameNet->Forward(batch + 30 * f, out.data())) continue;
      rows.insert(rows.end(), out.begin(), out.end());
      if (rows.size() < segRows * 1500) continue;
      StatsPooling(rows.data(), static_cast<int32_t>(segRows), 0, stats.data(), 1500,
                   static_cast<uint32_t>(segRows));
      segNet->Forward(stats.data(), xv.data());
      XVectorPostProcess(xv.data(), emb.data(), xv.data() + 512, xv.data() + 712);
      segments.push_back(emb);
      rows.clear();
      frameNet->ResetDelays();
      reset = true;
    }
    resetAtEnd = reset;
    if (keep) mfcc->KeepFrames(keep);
  }
  mfcc->destroy(1);
  frameNet->destroy(1);
  segNet->destroy(1);
  return segments;
}

void ExpectNearEmbedding(const std::vector<float>& got, const std::vector<float>& want, const char* what) {
  ASSERT_EQ(got.size(), 200u) << what;
  ASSERT_EQ(want.size(), 200u) << what;
  for (int i = 0; i < 200; ++i) EXPECT_NEAR(got[i], want[i], 1e-4 * (1 + std::fabs(want[i]))) << what << ", " << i;
}

// A score of the reference embedding: cosine in double, PLDA through the
// back end's own scorer on copies.
double ReferenceScore(int method, const std::vector<float>& enrolled, const std::vector<float>& test) {
  if (method == 1) {
    std::vector<float> a = enrolled, b = test, t(600);
    return PldaScore(a.data(), b.data(), t.data(), t.data() + 200, t.data() + 400, 200);
  }
  double ab = 0, aa = 0, bb = 0;
  for (int i = 0; i < 200; ++i)
    ab += double(enrolled[i]) * test[i], aa += double(enrolled[i]) * enrolled[i], bb += double(test[i]) * test[i];
  return ab / std::sqrt(aa * bb);
}

TEST(Detect, EmbeddingAndScoresMatchTheBuildingBlocksAt16And48kHz) {
  const std::vector<std::vector<float>> enrolled = {UnitVector(1), UnitVector(2)};
  const std::vector<int32_t> db = tst::DbImage({{3, enrolled[0]}, {8, enrolled[1]}});
  tst::ModelDir refDir(L"det_ref", tst::TrdParamText(114, 14), "", &db);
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
    const std::vector<std::vector<float>> want = ReferenceSegments(refDir.path, conv, 114, 14, 100);
    ASSERT_FALSE(want.empty());
    // the two scorers disagree here, so each method shows which one ran
    ASSERT_GT(std::fabs(ReferenceScore(1, enrolled[0], want[0]) - ReferenceScore(0, enrolled[0], want[0])), 0.1);
    for (int method : {0, 1, 2, -1}) {  // 1 is PLDA, every other value cosine
      SCOPED_TRACE(testing::Message() << rate << " Hz, score method " << method);
      tst::ModelDir dir(L"det_ref_scores", tst::TrdParamText(114, 14, 0.0f, method), "", &db);
      std::vector<float> got;
      const std::vector<float> scores = RunScores(dir.path, rate, in, {static_cast<uint32_t>(in.size())}, &got);
      ASSERT_EQ(scores.size(), 3u);
      EXPECT_EQ(scores[2], 1.0f);  // one segment: the embedding below is the one scored
      ExpectNearEmbedding(got, want[0], "embedding");
      for (int k = 0; k < 2; ++k) {
        const double ref = ReferenceScore(method, enrolled[k], want[0]);
        EXPECT_NEAR(scores[k], ref, 1e-4 * (1 + std::fabs(ref))) << "slot " << k;
      }
    }
  }
}

// The engine's cosine of v and e, on 64-byte aligned copies like its own
// buffers (the sums' order may depend on alignment).
float EngineCosine(const std::vector<float>& v, const std::vector<float>& e) {
  alignas(64) float a[200], b[200];
  std::memcpy(a, v.data(), sizeof a);
  std::memcpy(b, e.data(), sizeof b);
  return CosineScore(a, b, 200);
}

// Vectors whose cosine with e is the smallest normal float exactly, and the
// largest cosine below it (*belowScore). e[b] and -e[a] at a and b = a + 4
// cancel exactly in the dot product (one summation lane, or in order), so the
// dot is t e[c] for a tiny t at a later index c of another lane. Which
// cosines the steps of t reach depends on the length e[a]^2 + e[b]^2, so
// some pair hits the floor.
void TinyCosines(const std::vector<float>& e, std::vector<float>* at, std::vector<float>* below,
                 float* belowScore) {
  size_t c = 199;
  while (c > 12 && !(e[c] > 0.05f)) c -= 4;
  const float floor = std::numeric_limits<float>::min(), big = 1e-30f;
  for (size_t a = 0; a + 4 < c; ++a) {
    if (a % 4 == 3 || (e[a] == 0 && e[a + 4] == 0)) continue;
    auto vec = [&](uint32_t bits) {
      std::vector<float> v(200, 0.0f);
      v[a] = e[a + 4];
      v[a + 4] = -e[a];
      v[c] = tst::FromBits(bits);
      return v;
    };
    // the cosine grows with t: find the first t whose cosine reaches the floor
    uint32_t lo = 1, hi = tst::Bits(big);
    if (EngineCosine(vec(hi), e) < floor) continue;
    while (hi - lo > 1) {
      const uint32_t mid = lo + (hi - lo) / 2;
      (EngineCosine(vec(mid), e) < floor ? lo : hi) = mid;
    }
    if (EngineCosine(vec(hi), e) != floor) continue;
    *at = vec(hi);
    *below = vec(lo);
    *belowScore = EngineCosine(*below, e);
    return;
  }
}

TEST(Detect, ThresholdsTiesAndAnEmptyDatabase) {
  const std::vector<float> x = tst::SpeechLike(160 * 120, 130, 3);
  // x, then another voice: a second segment closes on hop 214
  std::vector<float> x2 = x, e, e2;
  const std::vector<float> y = tst::SpeechLike(160 * 100, 210, 7);
  x2.insert(x2.end(), y.begin(), y.end());
  {
    const std::vector<int32_t> db = tst::DbImage({{3, UnitVector(1)}});
    tst::ModelDir dir(L"det_embed", tst::TrdParamText(114, 14), "", &db);
    RunScores(dir.path, 16000, x, {1600}, &e);
    RunScores(dir.path, 16000, x2, {1600}, &e2);  // its second segment's
  }
  ASSERT_EQ(e.size(), 200u);
  ASSERT_EQ(e2.size(), 200u);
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
  using Slots = std::vector<std::pair<int32_t, std::vector<float>>>;
  // One memory-mode run over x; returns the first slot's score (0 without slots).
  auto run = [&](float threshold, const Slots& slots, int32_t* detectedId, float* detectedScore) {
    TrdParam p{};
    p.nFeatureInFrames = 114;
    p.nFEInOverlapFrames = 14;
    p.fScoreThreshold = threshold;
    const std::vector<int32_t> db = tst::DbImage(slots);
    const TevrinHandle h = TRD_Init2(16000, 1, 1600, &p, 40, db.data(), static_cast<uint32_t>(db.size() * 4),
                                     tst::DemoModelName().c_str());
    EXPECT_NE(h, nullptr);
    if (!h) return 0.0f;
    TevrinDetect* d = static_cast<TevrinDetect*>(static_cast<TevrinDetectAPI*>(h));
    TRD_StartRecog(h);
    for (size_t at = 0; at < x.size(); at += 1600) TRD_Process(h, &x[at], 1600);
    const float one = 0;
    TRD_Process(h, &one, 1);
    EXPECT_EQ(d->SegmentsScored(), 1);
    EXPECT_LE(TRD_GetDetectCount(h), 1);
    *detectedId = -1;
    if (TRD_GetDetectCount(h) == 1) {
      uint32_t id = 0;
      TRD_GetDetect(h, 0, &id, detectedScore);
      *detectedId = static_cast<int32_t>(id);
    }
    const float first = slots.empty() ? 0.0f : TRD_GetScore(h, slots[0].first);
    TRD_Destroy(h);
    return first;
  };
  // A score this run really produces, to set thresholds at and one ulp above.
  int32_t unusedId;
  float unusedScore;
  const float half = run(-5.0f, {{4, withCos(0.5)}}, &unusedId, &unusedScore);
  ASSERT_NEAR(half, 0.5f, 1e-4);
  // Scores at the smallest normal float and one step below it, from vectors
  // whose dot product with e is a single tiny term.
  std::vector<float> atFloor, belowFloor;
  float belowScore = 0;
  TinyCosines(e, &atFloor, &belowFloor, &belowScore);
  ASSERT_FALSE(atFloor.empty());
  const float floor = std::numeric_limits<float>::min();
  ASSERT_LT(belowScore, floor);
  ASSERT_GE(belowScore, 0.0f);
  struct Case {
    float threshold;
    Slots slots;
    int32_t wantId;
    float firstScore, tolerance;  // of the first slot, and of the detection
  };
  const Case cases[] = {
      {-5.0f, {{3, withCos(-0.2)}}, -1, -0.2f, 1e-4f},  // never a score below the floor
      {0.3f, {{4, withCos(0.5)}, {5, withCos(0.1)}, {6, withCos(0.2)}, {7, withCos(0.5)}}, 7, 0.5f,
       1e-4f},  // tie: later slot
      {0.6f, {{4, withCos(0.5)}}, -1, 0.5f, 1e-4f},
      {0.3f, {}, -1, 0.0f, 0.0f},
      {half, {{4, withCos(0.5)}}, 4, half, 0.0f},  // a score equal to the threshold detects
      {std::nextafter(half, 1.0f), {{4, withCos(0.5)}}, -1, half, 0.0f},
      {-1.0f, {{5, atFloor}}, 5, floor, 0.0f},  // so does one at the floor
      {-1.0f, {{5, belowFloor}}, -1, belowScore, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "threshold " << c.threshold << ", first score " << c.firstScore);
    int32_t id = -1;
    float got = 0;
    const float first = run(c.threshold, c.slots, &id, &got);
    EXPECT_NEAR(first, c.firstScore, c.tolerance);
    EXPECT_EQ(id, c.wantId);
    if (c.wantId >= 0) {
      EXPECT_NEAR(got, c.firstScore, c.tolerance);
    }
  }

  // A threshold between the two segments' scores: the second segment empties
  // the list the first one filled, and its own score stays queryable.
  std::vector<float> v(200);
  double n1 = 0, n2 = 0;
  for (int i = 0; i < 200; ++i) n1 += double(e[i]) * e[i], n2 += double(e2[i]) * e2[i];
  for (int i = 0; i < 200; ++i) v[i] = static_cast<float>(e[i] / std::sqrt(n1) + 0.5 * e2[i] / std::sqrt(n2));
  const double s1 = ReferenceScore(0, v, e), s2 = ReferenceScore(0, v, e2);
  ASSERT_GT(s2, 1e-3);  // above the floor: only the threshold rejects it
  ASSERT_GT(s1 - s2, 1e-3);
  const std::vector<int32_t> db = tst::DbImage({{4, v}});
  tst::ModelDir dir(L"det_thr2", tst::TrdParamText(114, 14, static_cast<float>((s1 + s2) / 2)), "", &db);
  Detector det(dir.path);
  ASSERT_NE(det.d, nullptr);
  TevrinHandle h = det.d;
  TRD_StartRecog(h);
  det.FeedTo(x2, 114);
  ASSERT_EQ(det.d->SegmentsScored(), 1);
  ASSERT_EQ(TRD_GetDetectCount(h), 1);
  uint32_t id = 0;
  float s = 0;
  TRD_GetDetect(h, 0, &id, &s);
  EXPECT_EQ(id, 4u);
  EXPECT_NEAR(s, s1, 1e-4);
  EXPECT_NEAR(TRD_GetScore(h, 4), s1, 1e-4);
  det.FeedTo(x2, 214);
  ASSERT_EQ(det.d->SegmentsScored(), 2);
  EXPECT_EQ(TRD_GetDetectCount(h), 0);
  id = 77, s = -3;
  TRD_GetDetect(h, 0, &id, &s);
  EXPECT_EQ(id, 77u);
  EXPECT_EQ(s, -3.f);
  EXPECT_NEAR(TRD_GetScore(h, 4), s2, 1e-4);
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
  ASSERT_EQ(after.size(), db.size() * 4);
  EXPECT_EQ(std::memcmp(after.data(), db.data(), after.size()), 0);
}

// What a run shows after each close of its segments.
struct AfterClose {
  int32_t closed, scored, detections;
  uint32_t detectedId;
  std::vector<float> embedding;
  float score3, score8;
  bool operator==(const AfterClose& o) const {
    return detections == o.detections && detectedId == o.detectedId && embedding == o.embedding &&
           score3 == o.score3 && score8 == o.score8;  // the outcome, not the counts
  }
};

std::vector<AfterClose> RunSegments(const std::wstring& dir, const std::vector<float>& x, int closes) {
  std::vector<AfterClose> log;
  Detector det(dir);
  if (!det.d) return log;
  det.d->StartRecog();
  for (int k = 0; k < closes; ++k) {
    det.FeedTo(x, 114 + 100 * size_t(k));  // 114/14: a close every 100 hops after the 114th
    AfterClose a{det.d->SegmentsClosed(), det.d->SegmentsScored(), det.d->GetDetectCount(), 0, det.Embedding(),
                 det.d->GetScore(3), det.d->GetScore(8)};
    float s;
    if (a.detections) det.d->GetDetect(0, &a.detectedId, &s);
    log.push_back(a);
  }
  return log;
}

TEST(Detect, ScoringGateScoresOneSegmentInNPlusOneButClosesEvery) {
  const std::vector<int32_t> db = tst::DbImage({{3, UnitVector(1)}, {8, UnitVector(2)}});
  const std::vector<float> x = tst::SpeechLike(160 * 720, 140, 5);
  const int closes = 6;
  std::vector<AfterClose> every;
  {
    tst::ModelDir dir(L"det_gate", tst::TrdParamText(114, 14, 0.0f, 0, 0), "", &db);
    every = RunSegments(dir.path, x, closes);
  }
  ASSERT_EQ(every.size(), size_t(closes));
  for (int k = 1; k < closes; ++k) ASSERT_NE(every[k].embedding, every[k - 1].embedding);
  for (int n : {1, 2}) {
    tst::ModelDir dir(L"det_gate", tst::TrdParamText(114, 14, 0.0f, 0, n), "", &db);
    const std::vector<AfterClose> gated = RunSegments(dir.path, x, closes);
    ASSERT_EQ(gated.size(), size_t(closes));
    int lastScored = 0;
    for (int k = 0; k < closes; ++k) {
      if (k % (n + 1) == 0) lastScored = k;
      EXPECT_EQ(gated[k].closed, k + 1) << "N " << n << ", close " << k;
      EXPECT_EQ(gated[k].scored, k / (n + 1) + 1) << "N " << n << ", close " << k;
      // a scored segment is what it would be with every segment scored (so the
      // unscored ones were pooled and reset the network); an unscored one leaves
      // the last scored segment's results
      EXPECT_TRUE(gated[k] == every[lastScored]) << "N " << n << ", close " << k;
    }
  }
  // segments closed by the flag are always scored
  tst::ModelDir dir(L"det_gate", tst::TrdParamText(114, 14, 0.0f, 0, 2), "", &db);
  Detector det(dir.path);
  ASSERT_NE(det.d, nullptr);
  det.SetSegmentRows(-1);
  det.d->StartRecog();
  det.FeedTo(x, 114, 1);
  EXPECT_GE(det.d->SegmentsClosed(), 3);
  EXPECT_EQ(det.d->SegmentsScored(), det.d->SegmentsClosed());
}

TEST(Detect, AFullRingClosesTheSegmentUnderTheRuleItStandsFor) {
  const std::vector<int32_t> db = tst::DbImage({{3, UnitVector(1)}});
  const std::vector<float> x = tst::SpeechLike(160 * 10200, 135, 6);
  struct Check { size_t hop; int32_t closed, scored, openRows; };
  struct Case {
    int window;
    int32_t rows;  // 0: as Init sets them
    int shift;
    size_t flaggedHops;
    std::vector<Check> checks;
  };
  const Case cases[] = {
      // the count rule would wait for 5086 rows: the ring closes at 5000, through the gate
      {5100, 0, 1, 0, {{5099, 0, 0, 0}, {5100, 1, 1, 72}, {10185, 1, 1, 72}, {10186, 2, 1, 144}}},
      // only the flag closes: seven flagged closes, then the full ring, scored like a flagged close
      {114, -1, 5, 114, {{114, 7, 7, 0}, {5114, 7, 7, 4995}, {5214, 8, 8, 81}}},
  };
  for (const Case& c : cases) {
    tst::ModelDir dir(L"det_ring", tst::TrdParamText(c.window, 14, 0.0f, 0, c.shift), "", &db);
    Detector det(dir.path);
    ASSERT_NE(det.d, nullptr);
    if (c.rows) det.SetSegmentRows(c.rows);
    det.d->StartRecog();
    for (const Check& k : c.checks) {
      det.FeedTo(x, k.hop, k.hop <= c.flaggedHops ? 1 : 0);
      EXPECT_EQ(det.d->SegmentsClosed(), k.closed) << c.window << ", hop " << k.hop;
      EXPECT_EQ(det.d->SegmentsScored(), k.scored) << c.window << ", hop " << k.hop;
      EXPECT_EQ(det.d->OpenSegmentRows(), k.openRows) << c.window << ", hop " << k.hop;
    }
  }
}

TEST(Detect, FramesKeptFromABatchWithoutACloseAreNotFedAgain) {
  // 150-row segments end inside batches, so most batches start with frames the
  // network has already seen
  const std::vector<float> x = tst::SpeechLike(160 * 420, 125, 7);
  const std::vector<int32_t> db = tst::DbImage({{3, UnitVector(1)}});
  tst::ModelDir dir(L"det_repeat", tst::TrdParamText(114, 14), "", &db);
  const std::vector<std::vector<float>> want = ReferenceSegments(dir.path, x, 114, 14, 150);
  const std::vector<std::vector<float>> repeated = ReferenceSegments(dir.path, x, 114, 14, 150, true);
  ASSERT_GE(want.size(), 2u);
  ASSERT_GE(repeated.size(), 1u);
  double change = 0;
  for (int i = 0; i < 200; ++i) change = std::max(change, std::fabs(double(repeated[0][i]) - want[0][i]));
  EXPECT_GT(change, 1e-2);  // repeats would show
  Detector det(dir.path);
  ASSERT_NE(det.d, nullptr);
  det.SetSegmentRows(150);
  det.d->StartRecog();
  det.FeedTo(x, 214);
  EXPECT_EQ(det.d->SegmentsClosed(), 1);
  ExpectNearEmbedding(det.Embedding(), want[0], "first segment");
  det.FeedTo(x, 414);
  EXPECT_EQ(det.d->SegmentsClosed(), 2);
  ExpectNearEmbedding(det.Embedding(), want[1], "second segment");
}

TEST(Detect, ProcessAndGetScoreAllocateNothingOnceRunning) {
  const std::vector<int32_t> db = tst::DbImage({{3, UnitVector(1)}, {8, UnitVector(2)}});
  struct Case { uint32_t rate; int method; };
  for (const Case c : {Case{16000, 0}, Case{48000, 1}}) {
    const uint32_t k = c.rate / 16000;
    tst::ModelDir dir(L"det_alloc", tst::TrdParamText(114, 14, 0.0f, c.method), "", &db);
    const uint64_t newsAtInit = g_newCalls.load(), blocksAtInit = LibraryHeapTally().blocks;
    Detector det(dir.path, c.rate, 1600 * k);
    ASSERT_NE(det.d, nullptr);
    // both counts see what Init allocates, so a zero below means something
    ASSERT_GT(g_newCalls.load(), newsAtInit);
    ASSERT_GT(LibraryHeapTally().blocks, blocksAtInit);
    const TevrinHandle h = static_cast<TevrinDetectAPI*>(det.d);
    TRD_StartRecog(h);
    const std::vector<float> x = tst::SpeechLike(160 * k * 520, 140, 9, static_cast<int>(c.rate));
    const std::vector<uint32_t> blocks = {997, 5, 4801, 33};
    tst::DebugCapture cap;  // the per-layer lines are formatted
    // the warm-up is longer than the measured stretch, so the capture's own
    // buffer needs no more room
    det.Feed(x, blocks, 0, 160 * k * 300);
    cap.clear();
    const int32_t closed = det.d->SegmentsClosed(), scored = det.d->SegmentsScored();
    const uint64_t news = g_newCalls.load();
    const HeapTally heap = LibraryHeapTally();
    float sum = 0;
    for (size_t at = 160 * k * 300, i = 0; at < x.size(); ++i) {
      const size_t n = std::min<size_t>(blocks[i % blocks.size()], x.size() - at);
      TRD_Process(h, &x[at], static_cast<int32_t>(n));
      at += n;
      sum += TRD_GetScore(h, 3) + TRD_GetScore(h, 4);
    }
    const uint64_t newCalls = g_newCalls.load() - news;
    const uint64_t heapBlocks = LibraryHeapTally().blocks - heap.blocks;
    EXPECT_EQ(newCalls, 0u) << c.rate << " Hz";
    EXPECT_EQ(heapBlocks, 0u) << c.rate << " Hz";
    EXPECT_GE(det.d->SegmentsClosed() - closed, 2) << c.rate << " Hz";
    EXPECT_GE(det.d->SegmentsScored() - scored, 2) << c.rate << " Hz";
    EXPECT_NE(cap.text().find(L"size2="), std::wstring::npos);
    EXPECT_TRUE(std::isfinite(sum));
  }
}

}  // namespace
