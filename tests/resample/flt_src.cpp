/*
 * Tests the sample rate converters' shared frame arithmetic, the choice of converter for a rate
 * ratio, and how converters treat missing pointers and unequal frame counts. Most tests are tables
 * of cases with expected results. Probe exposes the base class so that Init, then SetPhases, then
 * the frame queries can be checked without any filtering. Converters made by CreateFltSRC are held
 * in Owned, which releases them through destroy. In the notes here M/L is the input rate over the
 * output rate in lowest terms, so 48000 to 16000 is 3/1.
 */
#include "resample/flt_src.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <typeinfo>
#include <vector>

#include "foundation/prim_table.h"
#include "resample/halfband.h"
#include "resample/halfband_sse2.h"
#include "test_util.h"

namespace {

// Hands the object back through its own destroy instead of delete, also when a failed ASSERT
// leaves the test early.
struct Destroy {
  void operator()(FltSRCAPI* p) const {
    if (p) p->destroy(1);
  }
};
using Owned = std::unique_ptr<FltSRCAPI, Destroy>;

// The base alone, with phases set by the test.
class Probe : public FltSRC {
 public:
  // The two process calls do nothing, so the phases change only through SetPhases.
  void ProcessPlanar(float**, uint32_t*, float**, uint32_t*) override {}
  void ProcessInterleaved(float*, uint32_t*, float*, uint32_t*) override {}
  // Must follow Init in a test. The tables show how the phases combine: what is carried over
  // amounts to in - out * M, so in 2 and out 1 at M/L 1/2 mean one output frame still pending.
  void SetPhases(int32_t in, int32_t out) {
    nInPhase = in;
    nOutPhase = out;
  }
};

TEST(FltSRC, ReduceRatioDividesByTheGreatestCommonDivisor) {
  // The sign stays with its term, so -6/4 becomes -3/2 with -3 held as its unsigned 32-bit value.
  // A zero term reduces the other to 1, and 0/0 must give zeros without dividing by zero.
  struct Case {
    int32_t a, b;
    uint32_t outA, outB;
  } cases[] = {{44100, 48000, 147, 160}, {0, 5, 0, 1},         {5, 0, 1, 0},
               {16000, 16000, 1, 1},     {48000, 16000, 3, 1}, {-6, 4, uint32_t(-3), 2},
               {17, 13, 17, 13},         {0, 0, 0, 0},         {INT32_MIN, 2, uint32_t(INT32_MIN / 2), 1}};
  for (const Case& c : cases) {
    // Starting at 99 shows that both results are really written, even where zero is expected.
    uint32_t a = 99, b = 99;
    reduceRatio(c.a, c.b, &a, &b);
    EXPECT_EQ(a, c.outA) << c.a << " " << c.b;
    EXPECT_EQ(b, c.outB) << c.a << " " << c.b;
  }
}

// Channels run from 1 to 8 and rates must be positive as signed 32-bit values. 192001 and 16000
// have no common factor, so their product 3072016000 cannot shrink, and it passes the signed limit
// of 2147483647.
TEST(FltSRC, InitRefusesChannelsAndRatesOutsideTheContract) {
  struct Case {
    uint32_t in, out;
    int32_t ch;
    uint32_t result;
  } cases[] = {{48000, 16000, 1, 1}, {48000, 16000, 8, 1},  {48000, 16000, 9, 0},
               {48000, 16000, 0, 0}, {48000, 16000, -1, 0}, {0, 16000, 1, 0},
               {16000, 0, 1, 0},     {0x80000000u, 16000, 1, 0},
               {192001, 16000, 1, 0},  // period 192001 * 16000 beyond 32 bits
               {44100, 48000, 1, 1}};
  for (const Case& c : cases) {
    Probe p;
    EXPECT_EQ(p.Init(c.in, c.out, c.ch), c.result) << c.in << " " << c.out << " " << c.ch;
  }
}

// AdjustFrames trims both counts to what one call can really consume and produce. At 3/1, 106
// outputs use 318 inputs, and up to 2 more can be carried, so all 320 are accepted. With 2 already
// carried only 318 fit. At 1/8, one input yields 8 frames, enough for the 3 asked, so the other 9
// inputs are left to the caller.
TEST(FltSRC, AdjustFramesKeepsInputWithinOnePeriodOfTheOutput) {
  struct Case {
    uint32_t inRate, outRate;
    int32_t pIn, pOut;
    uint32_t nIn, nOut, wantIn, wantOut;
  } cases[] = {
      {48000, 16000, 0, 0, 320, 106, 320, 106},  // input covers exactly
      {48000, 16000, 0, 0, 320, 107, 320, 106},  // fewer outputs
      {48000, 16000, 2, 0, 320, 106, 318, 106},  // less input after a call
      {48000, 16000, 0, 0, 0, 5, 0, 0},
      {16000, 32000, 0, 0, 3, 5, 3, 5},          // x2: 6 computed, 5 asked
      {16000, 32000, 2, 1, 0, 4, 0, 1},          // one pending frame only
      {16000, 128000, 0, 0, 10, 3, 1, 3},
      {44100, 48000, 0, 0, UINT32_MAX, UINT32_MAX, 3946001203u, UINT32_MAX},  // no wrap
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.inRate << "->" << c.outRate << " " << c.nIn << "/" << c.nOut);
    Probe p;
    ASSERT_EQ(p.Init(c.inRate, c.outRate, 1), 1u);
    p.SetPhases(c.pIn, c.pOut);
    uint32_t nIn = c.nIn, nOut = c.nOut;
    p.AdjustFrames(&nIn, &nOut);
    EXPECT_EQ(nIn, c.wantIn);
    EXPECT_EQ(nOut, c.wantOut);
  }
}

// The four queries answer different questions about the same state. At 3/1 from a fresh start, 106
// outputs need 318 inputs and can absorb 320, while 106 inputs give 106 / 3 = 35 outputs.
// GetOutputFrames counts pending frames and GetMinOutputFrames does not: at 1/8 with seven pending
// and no input they give 7 and 0.
TEST(FltSRC, FrameArithmeticNeverWraps) {
  // (M, L) from the rates; the expected values worked by hand from the
  // formulas in exact integers, then clamped to 0 .. UINT32_MAX.
  struct Case {
    uint32_t inRate, outRate;
    int32_t pIn, pOut;
    uint32_t n, needed, maxIn, minOut, out;
  } cases[] = {
      {48000, 16000, 0, 0, 106, 318, 320, 35, 35},
      {48000, 16000, 0, 0, 320, 960, 962, 106, 106},
      {48000, 16000, 2, 0, 0, 0, 0, 0, 0},  // -2 .. clamp at 0
      {48000, 16000, 2, 0, 1, 1, 3, 1, 1},
      {16000, 32000, 2, 1, 1, 0, 0, 2, 3},    // x2 with one frame pending
      {16000, 128000, 8, 1, 0, 0, 0, 0, 7},   // x8 with seven pending
      {32000, 16000, 1, 0, 3, 5, 6, 2, 2},    // /2 with one frame carried
      {16000, 32000, 0, 0, 0, 0, 0, 0, 0},    // -1 .. clamp at 0
      {128000, 16000, 0, 0, UINT32_MAX, UINT32_MAX, UINT32_MAX, 536870911, 536870911},
      {16000, 128000, 0, 0, UINT32_MAX, 536870912, 536870912, UINT32_MAX, UINT32_MAX},
      {44100, 48000, 0, 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.inRate << "->" << c.outRate << " n " << c.n);
    Probe p;
    ASSERT_EQ(p.Init(c.inRate, c.outRate, 1), 1u);
    p.SetPhases(c.pIn, c.pOut);
    EXPECT_EQ(p.GetInputFramesNeeded(c.n), c.needed);
    EXPECT_EQ(p.GetMaxInputFrames(c.n), c.maxIn);
    EXPECT_EQ(p.GetMinOutputFrames(c.n), c.minOut);
    EXPECT_EQ(p.GetOutputFrames(c.n), c.out);
    // The queries must leave the phases alone, or asking for a size would shift the stream.
    EXPECT_EQ(p.GetInputPhase(), uint32_t(c.pIn));
    EXPECT_EQ(p.GetOutputPhase(), uint32_t(c.pOut));
  }
}

// The order of the rules matters where ranges overlap. 12/11 lies between 0.9 and 10/9 yet goes to
// kUpMDownNGen, while 13/12 falls through to kInterpolate. The ratio is used as passed, so 90/100
// tests the exact limit of 0.9 without being reduced first.
TEST(FltSRC, FamilyRowsInOrder) {
  struct Case {
    int32_t M, L;
    FltSRCKind kind;
  } cases[] = {
      {1, 1, FltSRCKind::kCopy},       {1, 2, FltSRCKind::kUpPow2},
      {1, 4, FltSRCKind::kUpPow2},     {1, 8, FltSRCKind::kUpPow2},
      {1, 3, FltSRCKind::kUp3},        {2, 1, FltSRCKind::kDownPow2},
      {4, 1, FltSRCKind::kDownPow2},   {8, 1, FltSRCKind::kDownPow2},
      {2, 3, FltSRCKind::kUp3Down2},   {3, 2, FltSRCKind::kUp2Down3},
      {3, 1, FltSRCKind::kDown3},      {6, 1, FltSRCKind::kUpMDownNGen},
      {16, 1, FltSRCKind::kInterpolateFilter}, {1, 16, FltSRCKind::kInterpolateFilter},
      {12, 11, FltSRCKind::kUpMDownNGen}, {5, 7, FltSRCKind::kUpMDownNGen},
      {13, 12, FltSRCKind::kInterpolate}, {16, 17, FltSRCKind::kInterpolate},
      {441, 160, FltSRCKind::kInterpolateFilter},
      {90, 100, FltSRCKind::kInterpolateFilter},  // exactly 0.9: outside
      {100, 90, FltSRCKind::kInterpolateFilter},  // exactly 10/9: outside
      {91, 100, FltSRCKind::kInterpolate},
      {INT32_MAX, 1, FltSRCKind::kInterpolateFilter},  // 9 * M beyond 32 bits
      {INT32_MAX, INT32_MAX - 1, FltSRCKind::kInterpolate},
  };
  for (const Case& c : cases)
    EXPECT_EQ(int(FltSRCKindFor(c.M, c.L)), int(c.kind)) << c.M << "/" << c.L;
}

// Expected class in the factory table, with kNull for a refused request.
enum class Made { kNull, kCopy, kUp, kDown, kUpSSE2, kDownSSE2 };

TEST(FltSRC, FactoryMakesTheFamilyOfTheReducedRatio) {
  // In these rows the halving and doubling converters with 2, 4 or 6 channels expect the SSE2
  // classes, and those with 1 or 3 the plain ones. The channel count is unsigned here, so
  // 0xFFFFFFFF stands in for -1 and must be refused. The last column follows the ratio: 8000 to
  // 64000 turns 64 frames into 512.
  struct Case {
    uint32_t in, out, ch;
    Made made;
    uint32_t outFor64;  // GetOutputFrames(64) of a new converter
  } cases[] = {
      {16000, 16000, 1, Made::kCopy, 64},  {44100, 44100, 8, Made::kCopy, 64},
      {32000, 16000, 1, Made::kDown, 32},  {64000, 16000, 1, Made::kDown, 16},
      {128000, 16000, 1, Made::kDown, 8},  {32000, 16000, 2, Made::kDownSSE2, 32},
      {32000, 16000, 3, Made::kDown, 32},  {96000, 48000, 6, Made::kDownSSE2, 32},
      {16000, 32000, 1, Made::kUp, 128},   {8000, 64000, 4, Made::kUpSSE2, 512},
      {0, 16000, 1, Made::kNull, 0},       {16000, 0, 1, Made::kNull, 0},
      {0, 0, 1, Made::kNull, 0},           {0x80000000u, 16000, 1, Made::kNull, 0},
      {16000, 0xFFFFFFFFu, 1, Made::kNull, 0}, {192001, 16000, 1, Made::kNull, 0},
      {16000, 16000, 9, Made::kNull, 0},   {32000, 16000, 9, Made::kNull, 0},
      {16000, 16000, 0, Made::kNull, 0},   {32000, 16000, 0xFFFFFFFFu, Made::kNull, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.in << "->" << c.out << " ch " << c.ch);
    Owned s(CreateFltSRC(c.in, c.out, c.ch));
    const auto* const obj = s.get();  // typeid(*s) would call operator* inside typeid
    switch (c.made) {
      // continue moves on to the next case, past the checks below that need a converter.
      case Made::kNull: EXPECT_EQ(s.get(), nullptr); continue;
      case Made::kCopy: EXPECT_NE(dynamic_cast<FltCopySRC*>(s.get()), nullptr); break;
      // typeid demands the exact class, so a plain converter and its SSE2 counterpart cannot pass
      // for each other; the dynamic_cast used for the copy case would also accept a derived class.
      case Made::kUp: EXPECT_EQ(typeid(*obj), typeid(FltUpPow2RatioSRC)); break;
      case Made::kDown: EXPECT_EQ(typeid(*obj), typeid(FltDownPow2RatioSRC)); break;
      case Made::kUpSSE2: EXPECT_EQ(typeid(*obj), typeid(FltUpPow2RatioSRCSSE2)); break;
      case Made::kDownSSE2: EXPECT_EQ(typeid(*obj), typeid(FltDownPow2RatioSRCSSE2)); break;
    }
    ASSERT_NE(s.get(), nullptr);
    EXPECT_EQ(s->GetOutputFrames(64), c.outFor64);
    EXPECT_EQ(s->GetInputPhase(), 0u);
    EXPECT_EQ(s->GetOutputPhase(), 0u);
  }
}

TEST(FltSRC, MissingPointersZeroTheCountsAndWriteNothing) {
  // With the output fixed at 16000, the three rates cover copying, halving and doubling.
  for (uint32_t in : {16000u, 32000u, 8000u}) {
    Owned s(CreateFltSRC(in, 16000, 2));
    ASSERT_NE(s.get(), nullptr);
    tst::Buffer<float> buf(64);
    // A channel list can itself be present while one channel is null, and that has to be refused
    // like a missing list.
    float* chans[2] = {buf.data(), nullptr};
    float* good[2] = {buf.data(), buf.data() + 32};
    struct Call {
      float* in;
      float* out;
      float** pin;
      float** pout;
    } calls[] = {{nullptr, buf.data(), nullptr, good}, {buf.data(), nullptr, good, nullptr},
                 {nullptr, nullptr, chans, good},      {nullptr, nullptr, good, chans}};
    for (const Call& c : calls) {
      // Refilled before each case, so a stray write is caught in the case that made it.
      for (size_t i = 0; i < 64; ++i) buf[i] = float(i);
      uint32_t nIn = 8, nOut = 8;
      s->ProcessInterleaved(c.in, &nIn, c.out, &nOut);
      EXPECT_EQ(nIn, 0u);
      EXPECT_EQ(nOut, 0u);
      nIn = 8, nOut = 8;
      s->ProcessPlanar(c.pin, &nIn, c.pout, &nOut);
      EXPECT_EQ(nIn, 0u);
      EXPECT_EQ(nOut, 0u);
      for (size_t i = 0; i < 64; ++i) EXPECT_EQ(buf[i], float(i));
      EXPECT_TRUE(buf.GuardsIntact());
    }
  }
}

TEST(FltSRC, CopyConverterCopiesTheSmallerCount) {
  for (uint32_t ch : {1u, 3u}) {
    Owned s(CreateFltSRC(16000, 16000, ch));
    ASSERT_NE(s.get(), nullptr);
    const std::vector<float> x = tst::RandomFloats(5 * ch, ch);
    tst::Buffer<float> in(5 * ch, 4), out(5 * ch, 8);
    std::copy(x.begin(), x.end(), in.data());
    for (size_t i = 0; i < 5 * ch; ++i) out[i] = -1.f;
    // The output is the shorter side here and the input in the planar call below, so the smaller
    // count is tested from both directions.
    uint32_t nIn = 5, nOut = 3;
    s->ProcessInterleaved(in.data(), &nIn, out.data(), &nOut);
    EXPECT_EQ(nIn, 3u);
    EXPECT_EQ(nOut, 3u);
    // Counts are in frames, so 3 * ch samples are copied and the rest must keep the -1 fill.
    for (size_t i = 0; i < 5 * ch; ++i) EXPECT_EQ(out[i], i < 3 * ch ? x[i] : -1.f) << i;
    EXPECT_TRUE(out.GuardsIntact());

    std::vector<std::vector<float>> po(ch, std::vector<float>(5, -1.f));
    std::vector<std::vector<float>> pi(ch, std::vector<float>(5));
    std::vector<float*> ip, op;
    for (uint32_t c = 0; c < ch; ++c) {
      // Splits the interleaved data: sample t of channel c sits at t * ch + c, so with 3 channels
      // frame 2 of channel 1 is x[7].
      for (int t = 0; t < 5; ++t) pi[c][t] = x[t * ch + c];
      ip.push_back(pi[c].data()), op.push_back(po[c].data());
    }
    nIn = 2, nOut = 4;
    s->ProcessPlanar(ip.data(), &nIn, op.data(), &nOut);
    EXPECT_EQ(nIn, 2u);
    EXPECT_EQ(nOut, 2u);
    for (uint32_t c = 0; c < ch; ++c)
      for (int t = 0; t < 5; ++t) EXPECT_EQ(po[c][t], t < 2 ? pi[c][t] : -1.f);
    EXPECT_EQ(s->GetOutputFrames(7), 7u);
  }
}

}  // namespace
