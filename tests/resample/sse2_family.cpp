// The SSE2 converters against the plain classes of the same channel count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <typeinfo>
#include <vector>

#include "foundation/prim_table.h"
#include "resample/flt_src.h"
#include "resample/halfband.h"
#include "resample/halfband_sse2.h"
#include "resample/interp.h"
#include "resample/polyphase.h"
#include "resample/polyphase_sse2.h"
#include "resample/src_sse2.h"
#include "converter_check.h"
#include "test_util.h"

namespace {

struct Destroy {
  template <class T>
  void operator()(T* p) const {
    if (p) p->destroy(1);
  }
};
using Owned = std::unique_ptr<FltSRCAPI, Destroy>;

constexpr unsigned char kNaNGuard = 0xFF;  // bytes around buffers read as NaN
constexpr size_t kOneFloat = sizeof(float);

template <class T>
FltSRCAPI* Make() {
  return NewFltSRC<T>();
}

// Noise in [-0.5, 0.5) plus, in channel c, an impulse of 0.5 at frame 40 + 13c.
std::vector<float> Signal(size_t frames, int32_t ch, uint32_t seed) {
  std::vector<float> x = tst::RandomFloats(frames * size_t(ch), seed, -0.5f, 0.5f);
  for (int32_t c = 0; c < ch; ++c) x[(40 + 13 * size_t(c)) * size_t(ch) + size_t(c)] += 0.5f;
  return x;
}

enum class Mode { kInterleaved, kPlanar, kInterleavedInPlace, kPlanarInPlace };
constexpr Mode kModes[] = {Mode::kInterleaved, Mode::kPlanar, Mode::kInterleavedInPlace,
                           Mode::kPlanarInPlace};

// One process call on buffers sized exactly, offset by one float, with NaN
// guards around them; appends the frames written to y.
void CallOnce(FltSRCAPI* s, const float* x, int32_t ch, uint32_t* nIn, uint32_t* nOut, Mode mode,
              std::vector<float>* y) {
  const size_t C = size_t(ch), ni = *nIn, no = *nOut;
  if (mode == Mode::kInterleaved || mode == Mode::kInterleavedInPlace) {
    const bool same = mode == Mode::kInterleavedInPlace;
    tst::Buffer<float> in((same ? std::max(ni, no) : ni) * C, kOneFloat, kNaNGuard);
    tst::Buffer<float> outBuf(same ? 0 : no * C, kOneFloat, kNaNGuard);
    std::copy(x, x + ni * C, in.data());
    float* out = same ? in.data() : outBuf.data();
    s->ProcessInterleaved(in.data(), nIn, out, nOut);
    EXPECT_TRUE(in.GuardsIntact() && outBuf.GuardsIntact());
    y->insert(y->end(), out, out + size_t(*nOut) * C);
    return;
  }
  const bool same = mode == Mode::kPlanarInPlace;
  std::vector<std::unique_ptr<tst::Buffer<float>>> ins, outs;
  std::vector<float*> ip, op;
  for (size_t c = 0; c < C; ++c) {
    ins.emplace_back(new tst::Buffer<float>(same ? std::max(ni, no) : ni, kOneFloat, kNaNGuard));
    outs.emplace_back(new tst::Buffer<float>(same ? 0 : no, kOneFloat, kNaNGuard));
    for (size_t t = 0; t < ni; ++t) (*ins[c])[t] = x[t * C + c];
    ip.push_back(ins[c]->data());
    op.push_back(same ? ins[c]->data() : outs[c]->data());
  }
  s->ProcessPlanar(ip.data(), nIn, op.data(), nOut);
  const size_t base = y->size();
  y->resize(base + size_t(*nOut) * C);
  for (size_t c = 0; c < C; ++c) {
    EXPECT_TRUE(ins[c]->GuardsIntact() && outs[c]->GuardsIntact()) << c;
    for (size_t t = 0; t < *nOut; ++t) (*y)[base + t * C + c] = op[c][t];
  }
}

struct Stream {
  std::vector<float> y;
  std::vector<uint32_t> log;  // per call: nIn, nOut, input phase, output phase
};

// The stream in blocks cycling through the sizes that matter (1, 3, 31, 33,
// 65, 239, 240, 241, 481 frames) with random room for output (0 and 1
// included); frames not consumed are passed again; then calls without input
// collect what is still owed.
Stream Blocked(FltSRCAPI* s, const std::vector<float>& x, int32_t ch, Mode mode, double ratio,
            uint32_t seed) {
  static const uint32_t kBlocks[] = {1, 3, 31, 33, 65, 239, 240, 241, 481};
  std::mt19937 rng(seed);
  Stream r;
  const size_t frames = x.size() / size_t(ch);
  size_t pos = 0;
  for (size_t call = 0; pos < frames && call < 100000; ++call) {
    uint32_t nIn = uint32_t(std::min<size_t>(kBlocks[call % 9], frames - pos));
    const uint32_t pick = rng() % 8;
    uint32_t nOut = pick == 0 ? 0 : pick == 1 ? 1 : uint32_t(rng() % uint32_t(nIn * ratio + 4));
    CallOnce(s, &x[pos * size_t(ch)], ch, &nIn, &nOut, mode, &r.y);
    pos += nIn;
    r.log.insert(r.log.end(), {nIn, nOut, s->GetInputPhase(), s->GetOutputPhase()});
  }
  for (int k = 0; k < 4; ++k) {
    uint32_t nIn = 0, nOut = 64;
    const float none = 0.f;
    CallOnce(s, &none, ch, &nIn, &nOut, mode, &r.y);
    r.log.insert(r.log.end(), {nIn, nOut, s->GetInputPhase(), s->GetOutputPhase()});
  }
  return r;
}

std::vector<float> OneCall(FltSRCAPI* s, const std::vector<float>& x, int32_t ch) {
  uint32_t nIn = uint32_t(x.size() / size_t(ch)), nOut = s->GetOutputFrames(nIn);
  std::vector<float> y;
  CallOnce(s, x.data(), ch, &nIn, &nOut, Mode::kInterleaved, &y);
  return y;
}

void ExpectClose(const std::vector<float>& got, const std::vector<float>& want, double tol) {
  ASSERT_EQ(got.size(), want.size());
  size_t bad = 0;
  for (size_t i = 0; i < got.size() && bad < 5; ++i)
    if (!(std::fabs(double(got[i]) - double(want[i])) <= tol)) {
      ADD_FAILURE() << "sample " << i << ": " << got[i] << " vs " << want[i];
      ++bad;
    }
}

struct Row {
  uint32_t in, out;
  FltSRCAPI* (*plain)();
  FltSRCAPI* (*sse2)();
  bool monoToo;  // polyphase classes also take one channel
};

const Row kRows[] = {
    {16000, 32000, &Make<FltUpPow2RatioSRC>, &Make<FltUpPow2RatioSRCSSE2>, false},
    {16000, 64000, &Make<FltUpPow2RatioSRC>, &Make<FltUpPow2RatioSRCSSE2>, false},
    {16000, 128000, &Make<FltUpPow2RatioSRC>, &Make<FltUpPow2RatioSRCSSE2>, false},
    {32000, 16000, &Make<FltDownPow2RatioSRC>, &Make<FltDownPow2RatioSRCSSE2>, false},
    {64000, 16000, &Make<FltDownPow2RatioSRC>, &Make<FltDownPow2RatioSRCSSE2>, false},
    {128000, 16000, &Make<FltDownPow2RatioSRC>, &Make<FltDownPow2RatioSRCSSE2>, false},
    {16000, 48000, &Make<FltUp3SRC>, &Make<FltUp3SRCSSE2>, true},
    {48000, 16000, &Make<FltDown3SRC>, &Make<FltDown3SRCSSE2>, true},
    {32000, 48000, &Make<FltUp3Down2SRC>, &Make<FltUp3Down2SRCSSE2>, true},
    {48000, 32000, &Make<FltUp2Down3SRC>, &Make<FltUp2Down3SRCSSE2>, true},
    {64000, 48000, &Make<FltUpMDownNSRCGen>, &Make<FltUpMDownNSRCGenSSE2>, true},  // 4/3, T = 42
    {90000, 70000, &Make<FltUpMDownNSRCGen>, &Make<FltUpMDownNSRCGenSSE2>, true},  // 9/7, T = 41
    {80000, 16000, &Make<FltUpMDownNSRCGen>, &Make<FltUpMDownNSRCGenSSE2>, true},  // 5/1
    {16000, 80000, &Make<FltUpMDownNSRCGen>, &Make<FltUpMDownNSRCGenSSE2>, true},  // 1/5
    {192000, 16000, &Make<FltUpMDownNSRCGen>, &Make<FltUpMDownNSRCGenSSE2>, true},  // 12/1
};

Owned Built(FltSRCAPI* (*make)(), const Row& r, int32_t ch) {
  Owned s(make());
  EXPECT_NE(s.get(), nullptr);
  if (s && s->Init(r.in, r.out, ch) != 1) {
    ADD_FAILURE() << "Init " << r.in << "->" << r.out << " ch " << ch;
    s.reset();
  }
  return s;
}

// Counts and phases of every call equal the plain class's; samples are within
// single-precision rounding of it; the stream in any layout and blocking is
// the SSE2 class's one interleaved call, bit for bit.
TEST(SSE2Family, MatchesThePlainClassOfTheSameChannelCount) {
  CVT_REQUIRE_SLOTS(PS_Move_32, PS_Interleave_32);
  for (const Row& r : kRows)
    for (int32_t ch : {1, 2, 4, 6, 8}) {
      if (ch == 1 && !r.monoToo) continue;
      SCOPED_TRACE(testing::Message() << r.in << "->" << r.out << " ch " << ch);
      const std::vector<float> x = Signal(2600, ch, r.in ^ uint32_t(ch));
      const double ratio = double(r.out) / double(r.in);
      Owned one = Built(r.sse2, r, ch);
      ASSERT_TRUE(one);
      const std::vector<float> whole = OneCall(one.get(), x, ch);
      for (Mode mode : kModes) {
        SCOPED_TRACE(int(mode));
        Owned plain = Built(r.plain, r, ch), sse = Built(r.sse2, r, ch);
        ASSERT_TRUE(plain && sse);
        const Stream want = Blocked(plain.get(), x, ch, mode, ratio, 7);
        const Stream got = Blocked(sse.get(), x, ch, mode, ratio, 7);
        EXPECT_EQ(got.log, want.log);
        ExpectClose(got.y, want.y, 1e-5);
        EXPECT_EQ(got.y, whole);
      }
    }
}

// With isolated impulses every output is one coefficient times 1 (plus exact
// zeros), so the SSE2 classes give the plain classes' samples bit for bit:
// a tap dropped, a lane swapped or a coefficient misplaced shows, however
// small the tap.
TEST(SSE2Family, ImpulseResponsesAreThePlainClassesBitForBit) {
  CVT_REQUIRE_SLOTS(PS_Move_32, PS_Interleave_32);
  for (const Row& r : kRows)
    for (int32_t ch : {1, 2, 4, 6, 8}) {
      if (ch == 1 && !r.monoToo) continue;
      SCOPED_TRACE(testing::Message() << r.in << "->" << r.out << " ch " << ch);
      // Per channel a train of impulses spaced by its own prime, further apart
      // than the longest filter, so every tap of every phase meets one.
      static const size_t kSpacing[] = {401, 409, 419, 421, 431, 433, 439, 443};
      const size_t frames = 4800;
      std::vector<float> x(frames * size_t(ch), 0.f);
      for (int32_t c = 0; c < ch; ++c)
        for (size_t f = 20 + 3 * size_t(c), k = 0; f < frames; f += kSpacing[c], ++k)
          x[f * size_t(ch) + size_t(c)] = k % 2 ? -1.f : 1.f;
      const double ratio = double(r.out) / double(r.in);
      for (Mode mode : {Mode::kInterleaved, Mode::kPlanar}) {
        Owned plain = Built(r.plain, r, ch), sse = Built(r.sse2, r, ch);
        ASSERT_TRUE(plain && sse);
        EXPECT_EQ(Blocked(sse.get(), x, ch, mode, ratio, 3).y, Blocked(plain.get(), x, ch, mode, ratio, 3).y)
            << int(mode);
      }
    }
}

// The halfband stages alone, with the default filter and after SetFilter.
template <class Plain, class SSE2>
void StagesAgree(bool up, int32_t taps, int32_t ch, bool planar) {
  SCOPED_TRACE(testing::Message() << (up ? "up" : "down") << " taps " << taps << " ch " << ch
                                  << (planar ? " planar" : ""));
  std::unique_ptr<Plain, Destroy> p(NewSrcSSE2Object<Plain>(0));
  std::unique_ptr<SSE2, Destroy> s(NewSrcSSE2Object<SSE2>(0));
  ASSERT_TRUE(p && s && p->Init(ch) && s->Init(ch));
  std::vector<float> coeffs = tst::RandomFloats(16, uint32_t(taps), -0.3f, 0.3f);
  if (taps != kHalfbandDefaultTaps) {
    ASSERT_TRUE(p->SetFilter(coeffs.data(), taps) && s->SetFilter(coeffs.data(), taps));
  }
  const std::vector<float> x = Signal(1500, ch, uint32_t(taps * ch));
  const size_t C = size_t(ch);
  std::vector<float> yp, ys;
  std::mt19937 rng{uint32_t(taps)};
  for (size_t pos = 0; pos < x.size() / C;) {
    const int32_t n = int32_t(std::min<size_t>(1 + rng() % 97, x.size() / C - pos));
    int32_t counts[2][2] = {};
    for (int stage : {0, 1}) {
      int32_t nIn = n, nOut = up ? 2 * n : n / 2 + 1;
      tst::Buffer<float> in(size_t(n) * C, kOneFloat, kNaNGuard), out(size_t(nOut) * C, kOneFloat, kNaNGuard);
      std::copy(&x[pos * C], &x[(pos + size_t(n)) * C], in.data());
      std::vector<float*> ip, op;
      std::vector<std::vector<float>> pi(C, std::vector<float>(size_t(n))), po(C, std::vector<float>(size_t(nOut)));
      for (size_t c = 0; c < C; ++c) {
        for (int32_t t = 0; t < n; ++t) pi[c][size_t(t)] = x[(pos + size_t(t)) * C + c];
        ip.push_back(pi[c].data());
        op.push_back(po[c].data());
      }
      auto run = [&](auto* st) {
        if (planar)
          st->ProcessPlanar(ip.data(), &nIn, op.data(), &nOut);
        else
          st->ProcessInterleaved(in.data(), &nIn, out.data(), &nOut);
      };
      if (stage == 0) run(p.get()); else run(s.get());
      std::vector<float>& y = stage == 0 ? yp : ys;
      for (int32_t t = 0; t < nOut; ++t)
        for (size_t c = 0; c < C; ++c) y.push_back(planar ? po[c][size_t(t)] : out[size_t(t) * C + c]);
      EXPECT_TRUE(in.GuardsIntact() && out.GuardsIntact());
      counts[stage][0] = nIn;
      counts[stage][1] = nOut;
    }
    ASSERT_EQ(counts[1][0], counts[0][0]);
    ASSERT_EQ(counts[1][1], counts[0][1]);
    pos += size_t(counts[1][0]);
  }
  ExpectClose(ys, yp, 1e-5);
}

TEST(SSE2Family, StagesMatchPlainStagesForEveryFilterLength) {
  CVT_REQUIRE_SLOTS(PS_Interleave_32);
  for (int32_t taps : {4, 12, 16, 32})
    for (int32_t ch : {2, 4, 6, 8})
      for (bool planar : {false, true}) {
        StagesAgree<FltUp2SRC, WrapFltUp2SRCSSE2>(true, taps, ch, planar);
        StagesAgree<FltDown2SRC, WrapFltDown2SRCSSE2>(false, taps, ch, planar);
        if (planar && ch > 4) continue;  // planar 6 and 8 only through the wrappers
        StagesAgree<FltUp2SRC, FltUp2SRCSSE2>(true, taps, ch, planar);
        StagesAgree<FltDown2SRC, FltDown2SRCSSE2>(false, taps, ch, planar);
      }
}

// Counts without a kernel or layout are refused at Init; a stage asked for
// what it has no kernel for writes nothing and reports nothing done.
TEST(SSE2Family, ChannelCountsWithoutAKernelAreRefused) {
  for (int32_t ch : {0, 1, 3, 5, 7, 9}) {
    SCOPED_TRACE(ch);
    std::unique_ptr<FltUp2SRCSSE2, Destroy> up(NewSrcSSE2Object<FltUp2SRCSSE2>(0));
    std::unique_ptr<WrapFltDown2SRCSSE2, Destroy> down(NewSrcSSE2Object<WrapFltDown2SRCSSE2>(0));
    EXPECT_EQ(up->Init(ch), 0u);
    EXPECT_EQ(down->Init(ch), 0u);
    tst::Buffer<float> buf(64);
    int32_t nIn = 4, nOut = 8;
    up->ProcessInterleaved(buf.data(), &nIn, buf.data() + 16, &nOut);
    EXPECT_EQ(nIn, 0);
    EXPECT_EQ(nOut, 0);
    for (const Row& r : kRows) {
      Owned s(r.sse2());
      EXPECT_EQ(s->Init(r.in, r.out, ch), uint32_t(ch == 1 && r.monoToo)) << r.in << "->" << r.out;
    }
  }
  // Planar stages exist for 2 and 4 channels; 6 and 8 go through the wrappers.
  std::unique_ptr<FltDown2SRCSSE2, Destroy> six(NewSrcSSE2Object<FltDown2SRCSSE2>(0));
  ASSERT_EQ(six->Init(6), 1u);
  tst::Buffer<float> buf(6 * 24);
  float* chans[6];
  for (int c = 0; c < 6; ++c) chans[c] = buf.data() + 24 * c;
  int32_t nIn = 8, nOut = 4;
  six->ProcessPlanar(chans, &nIn, chans, &nOut);
  EXPECT_EQ(nIn, 0);
  EXPECT_EQ(nOut, 0);
  for (size_t i = 0; i < buf.size(); ++i) EXPECT_EQ(buf[i], 0.f);
}

TEST(SSE2Family, MissingPointersZeroTheCountsAndWriteNothing) {
  for (const Row& r : kRows) {
    SCOPED_TRACE(testing::Message() << r.in << "->" << r.out);
    Owned s = Built(r.sse2, r, 2);
    ASSERT_TRUE(s);
    tst::Buffer<float> buf(64);
    for (size_t i = 0; i < 64; ++i) buf[i] = float(i);
    float* good[2] = {buf.data(), buf.data() + 32};
    float* holed[2] = {buf.data(), nullptr};
    struct Call {
      float *in, *out;
      float **pin, **pout;
    } calls[] = {{nullptr, buf.data(), nullptr, good}, {buf.data(), nullptr, good, nullptr},
                 {nullptr, nullptr, holed, good},      {nullptr, nullptr, good, holed}};
    for (const Call& c : calls) {
      uint32_t nIn = 8, nOut = 8;
      s->ProcessInterleaved(c.in, &nIn, c.out, &nOut);
      EXPECT_EQ(nIn + nOut, 0u);
      nIn = 8, nOut = 8;
      s->ProcessPlanar(c.pin, &nIn, c.pout, &nOut);
      EXPECT_EQ(nIn + nOut, 0u);
    }
    for (size_t i = 0; i < 64; ++i) EXPECT_EQ(buf[i], float(i));
    EXPECT_EQ(s->GetInputPhase() + s->GetOutputPhase(), 0u);
  }
}

TEST(SSE2Family, SetFilterRefusesWhatThePlainStageRefuses) {
  const float c[16] = {0.1f, 0.2f};
  struct Case {
    const float* coeffs;
    int32_t taps;
    uint32_t ok;
  } cases[] = {{c, 4, 1}, {c, 32, 1}, {c, 0, 0}, {c, -4, 0}, {c, 2, 0}, {c, 30, 0}, {c, 36, 0}, {nullptr, 16, 0}};
  for (const Case& k : cases) {
    std::unique_ptr<FltUp2SRCSSE2, Destroy> up(NewSrcSSE2Object<FltUp2SRCSSE2>(0));
    std::unique_ptr<WrapFltDown2SRCSSE2, Destroy> down(NewSrcSSE2Object<WrapFltDown2SRCSSE2>(0));
    ASSERT_TRUE(up->Init(2) && down->Init(6));
    EXPECT_EQ(up->SetFilter(k.coeffs, k.taps), k.ok) << k.taps;
    EXPECT_EQ(down->SetFilter(k.coeffs, k.taps), k.ok) << k.taps;
  }
}

// Kaiser's rule in single precision gives the plain design's beta exactly
// (the double-precision product rounds one unit lower).
TEST(SSE2Family, KaiserBetaIsThePlainDesignsBeta) {
  float beta = 0.f;
  ASSERT_TRUE(KaiserBeta(120.f, &beta));
  const float want = 12.265261f;
  uint32_t a, b;
  std::memcpy(&a, &beta, 4);
  std::memcpy(&b, &want, 4);
  EXPECT_EQ(a, b);
  EXPECT_NE(float(0.1102 * (120.0 - 8.7)), want);
  ASSERT_TRUE(KaiserBeta(30.f, &beta));
  EXPECT_NEAR(beta, 0.5842 * std::pow(9.0, 0.4) + 0.07886 * 9.0, 1e-5);
  ASSERT_TRUE(KaiserBeta(20.f, &beta));
  EXPECT_EQ(beta, 0.f);
  EXPECT_FALSE(KaiserBeta(-1.f, &beta));
}

struct PlainGenProbe : FltUpMDownNSRCGen {
  float Tap(int32_t p, int32_t j) const { return pPhaseCoeffs[p][j]; }
  int32_t Taps() const { return nTaps; }
};
struct GenProbe : FltUpMDownNSRCGenSSE2 {
  // Every lane that carries tap j of phase p.
  std::vector<float> Lanes(int32_t p, int32_t j) const {
    const int32_t rep = nChannels >= 4 ? 4 : nChannels;
    return std::vector<float>(pPhaseCoeffs[p] + rep * j, pPhaseCoeffs[p] + rep * (j + 1));
  }
};

TEST(SSE2Family, DesignedTapsAreThePlainClassesInEveryLane) {
  const std::pair<uint32_t, uint32_t> rates[] = {{64000, 48000}, {90000, 70000}, {80000, 16000},
                                                 {16000, 80000}, {192000, 16000}, {11000, 12000}};
  for (const auto& rr : rates)
    for (int32_t ch : {1, 2, 4, 6, 8}) {
      SCOPED_TRACE(testing::Message() << rr.first << "->" << rr.second << " ch " << ch);
      std::unique_ptr<PlainGenProbe, Destroy> p(NewFltSRC<PlainGenProbe>());
      std::unique_ptr<GenProbe, Destroy> s(NewFltSRC<GenProbe>());
      ASSERT_TRUE(p->Init(rr.first, rr.second, ch) && s->Init(rr.first, rr.second, ch));
      uint32_t M = 0, L = 0;
      reduceRatio(int32_t(rr.first), int32_t(rr.second), &M, &L);
      for (int32_t ph = 0; ph < int32_t(L); ++ph)
        for (int32_t j = 0; j < p->Taps(); ++j)
          for (float v : s->Lanes(ph, j)) ASSERT_EQ(v, p->Tap(ph, j)) << ph << " " << j;
    }
}

TEST(SSE2Family, DesignedInitRefusesLargeFactorsAndRestartsTheStream) {
  Owned s(NewFltSRC<FltUpMDownNSRCGenSSE2>());
  EXPECT_EQ(s->Init(13000, 1000, 2), 0u);  // M = 13
  EXPECT_EQ(s->Init(1000, 13000, 2), 0u);
  ASSERT_EQ(s->Init(90000, 70000, 2), 1u);
  const std::vector<float> x = Signal(300, 2, 5);
  uint32_t nIn = 100, nOut = 50;
  std::vector<float> y;
  s->ProcessInterleaved(const_cast<float*>(x.data()), &nIn, std::vector<float>(100).data(), &nOut);
  ASSERT_NE(s->GetInputPhase(), 0u);
  ASSERT_EQ(s->Init(64000, 48000, 2), 1u);
  EXPECT_EQ(s->GetInputPhase() + s->GetOutputPhase(), 0u);
  Owned fresh(NewFltSRC<FltUpMDownNSRCGenSSE2>());
  ASSERT_EQ(fresh->Init(64000, 48000, 2), 1u);
  EXPECT_EQ(OneCall(s.get(), x, 2), OneCall(fresh.get(), x, 2));
  // A refused Init leaves nothing to process with.
  for (int32_t ch : {3, 2}) {
    ASSERT_EQ(s->Init(ch == 3 ? 64000 : 13000, 1000 * uint32_t(ch == 3 ? 48 : 1), ch), 0u);
    std::vector<float> y(64, 7.f);
    uint32_t a = 10, b = 10;
    s->ProcessInterleaved(const_cast<float*>(x.data()), &a, y.data(), &b);
    EXPECT_EQ(a + b, 0u);
    EXPECT_EQ(y, std::vector<float>(64, 7.f));
  }
}

TEST(SSE2Family, FactoryServesEvenChannelCountsTheSSE2Classes) {
  struct Case {
    uint32_t in, out, ch;
    const std::type_info& type;
  } cases[] = {
      {32000, 16000, 2, typeid(FltDownPow2RatioSRCSSE2)}, {128000, 16000, 6, typeid(FltDownPow2RatioSRCSSE2)},
      {32000, 16000, 1, typeid(FltDownPow2RatioSRC)},     {32000, 16000, 3, typeid(FltDownPow2RatioSRC)},
      {16000, 64000, 8, typeid(FltUpPow2RatioSRCSSE2)},   {16000, 64000, 7, typeid(FltUpPow2RatioSRC)},
      {48000, 16000, 4, typeid(FltDown3SRCSSE2)},         {48000, 16000, 1, typeid(FltDown3SRC)},
      {16000, 48000, 2, typeid(FltUp3SRCSSE2)},           {16000, 48000, 3, typeid(FltUp3SRC)},
      {32000, 48000, 6, typeid(FltUp3Down2SRCSSE2)},      {48000, 32000, 8, typeid(FltUp2Down3SRCSSE2)},
      {96000, 16000, 2, typeid(FltUpMDownNSRCGenSSE2)},   {96000, 16000, 1, typeid(FltUpMDownNSRCGen)},
      {48000, 48000, 2, typeid(FltCopySRC)},              {44100, 16000, 2, typeid(InterpolateFilterSRC)},
      {16000, 17000, 4, typeid(InterpolateSRC)},
  };
  for (const Case& c : cases) {
    Owned s(CreateFltSRC(c.in, c.out, c.ch));
    ASSERT_NE(s.get(), nullptr) << c.in << "->" << c.out << " ch " << c.ch;
    const auto* const obj = s.get();  // typeid(*s) would call operator* inside typeid
    EXPECT_EQ(typeid(*obj), c.type) << c.in << "->" << c.out << " ch " << c.ch;
  }
}

// Every allocation fails in turn: the factory returns null each time (the
// sanitizer build sees anything left behind), and succeeds once none fails.
TEST(SSE2Family, EachFailedAllocationGivesNull) {
  const uint32_t cases[][3] = {{128000, 16000, 6}, {64000, 48000, 2}, {16000, 128000, 8}};
  for (const auto& c : cases) {
    int64_t k = 1;
    for (; k < 1000; ++k) {
      SetSrcSSE2AllocFailure(k);
      Owned s(CreateFltSRC(c[0], c[1], c[2]));
      if (SrcSSE2AllocCount() < k) {
        EXPECT_NE(s.get(), nullptr);
        break;
      }
      EXPECT_EQ(s.get(), nullptr) << c[0] << "->" << c[1] << " allocation " << k;
    }
    EXPECT_GT(k, 3) << c[0] << "->" << c[1];
  }
  SetSrcSSE2AllocFailure(0);
}

}  // namespace
