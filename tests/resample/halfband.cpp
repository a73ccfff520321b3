/*
 * Tests the x2 and /2 halfband stages on their own, then the power-of-two converters used through
 * FltSRCAPI. Stage output is compared with double-precision convolutions built from the same
 * coefficients; converters are compared with a second instance that gets the stream in one call,
 * or judged by the gain they give to sine tones. Frame counts go in by pointer: the caller offers
 * input and room and reads back what was consumed and written, so streams advance by the reported
 * counts. Stages and converters keep history, so comparisons start from fresh objects.
 */
#include "resample/halfband.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "foundation/prim_table.h"
#include "resample/flt_src.h"
#include "test_util.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Owning handles for objects that end through destroy().
template <class T>
struct Destroyer {
  void operator()(T* p) const {
    if (p) p->destroy(1);
  }
};
template <class T>
using Owned = std::unique_ptr<T, Destroyer<T>>;

template <class T>
Owned<T> NewStage(int channels) {
  // Memory comes from the class's own operator new, then the object is built in place; the leading
  // :: picks the global placement form, which the class's overload would hide.
  void* mem = T::operator new(sizeof(T), 0, 0, 64);
  T* s = ::new (mem) T();
  EXPECT_EQ(s->Init(channels), 1u);
  return Owned<T>(s);
}

// The factory would hand out the SSE2 form for even channel counts once it
// exists; the plain classes are made directly here.
template <class T>
Owned<FltSRCAPI> NewConverter(uint32_t inRate, uint32_t outRate, int channels) {
  T* s = NewFltSRC<T>();
  EXPECT_NE(s, nullptr);
  EXPECT_EQ(s->Init(inRate, outRate, channels), 1u);
  return Owned<FltSRCAPI>(s);
}

// Picks the class by comparing the rates alone: 16000 to 64000 gives the up class, 64000 to 16000
// the down class.
Owned<FltSRCAPI> NewPlain(uint32_t inRate, uint32_t outRate, int channels) {
  if (inRate == outRate) return NewConverter<FltCopySRC>(inRate, outRate, channels);
  if (inRate < outRate) return NewConverter<FltUpPow2RatioSRC>(inRate, outRate, channels);
  return NewConverter<FltDownPow2RatioSRC>(inRate, outRate, channels);
}

// Outer half of the default 16-tap filter, outermost tap first. The eight values add up to about
// 0.499, which gives the settled gains of 0.998 for x2 and 0.999 for /2 tested below.
const double kUp[8] = {-3.4586e-03, 8.2908e-03, -1.74824e-02, 3.281e-02,
                       -5.7934e-02, 0.101634,   -0.195876,    0.63102};

// The full symmetric filter of a stage with T taps and stored half c: 2T - 1
// taps at the output (up) or input (down) rate, centre tap `centre`.
std::vector<double> FullFilter(const std::vector<double>& c, int T, double centre) {
  // With T = 16 there are 31 taps: c[0] lands at 0 and 30, c[7] at 14 and 16, the centre at 15.
  // The other odd positions stay zero, which is why DownReference can skip them.
  std::vector<double> h(2 * T - 1, 0.0);
  for (int k = 0; k < T / 2; ++k) h[2 * k] = h[2 * (T - 1 - k)] = c[k];
  h[T - 1] = centre;
  return h;
}

// x2: y[m] = sum_j h[j] u[m - j], u the input with a zero after each sample.
std::vector<double> UpReference(const std::vector<float>& x, const std::vector<double>& h) {
  // Even outputs meet only even taps; odd outputs meet only odd taps, of which just the centre is
  // nonzero. For T = 16, y[15] is therefore h[15] * x[0] and nothing else. Input before the start
  // counts as silence because j stops at m.
  std::vector<double> y(2 * x.size(), 0.0);
  for (size_t m = 0; m < y.size(); ++m)
    for (size_t j = 0; j < h.size() && j <= m; ++j)
      if ((m - j) % 2 == 0) y[m] += h[j] * x[(m - j) / 2];
  return y;
}

// /2: y[t] = sum_j h[j] x[2t + 1 - j]... written with the pair's first sample
// x[2t] as time 0 of the filter's even taps: y[t] = sum_j h[j] x[2t - j + 1]
// would shift the centre, so the even taps see x[2t - 2k] and the centre
// x[2t + 1 - T].
std::vector<double> DownReference(const std::vector<float>& x, const std::vector<double>& h,
                                  int T) {
  std::vector<double> y(x.size() / 2, 0.0);
  for (size_t t = 0; t < y.size(); ++t) {
    for (size_t j = 0; j < h.size(); j += 2)
      if (2 * t >= j) y[t] += h[j] * x[2 * t - j];
    // For T = 16 the centre tap reads x[2t - 15], so it first contributes at t = 8, where it reads
    // x[1].
    if (2 * t + 1 >= size_t(T)) y[t] += h[T - 1] * x[2 * t + 1 - T];
  }
  return y;
}

// Runs a stage over a multi-channel stream in uneven blocks, interleaved or
// planar; returns channel `c` of the output.
template <class Stage>
std::vector<float> RunStage(Stage* s, const std::vector<float>& x, int ch, bool planar, bool up,
                            int c) {
  const int frames = int(x.size()) / ch;
  std::vector<float> out(size_t(up ? 2 * frames : frames / 2) * ch, 0.f);
  int pos = 0, done = 0, step = 2;
  while (pos + (up ? 0 : 1) < frames) {
    int nIn = std::min(step, frames - pos), nOut = up ? 2 * nIn : nIn / 2;
    // Block sizes run through 2, 4, 6, 8, 3, 5, 7 and start again, so odd and even blocks both
    // occur and history must survive short calls.
    step = step % 7 + 2;
    if (!up && nIn < 2) break;
    if (!planar) {
      s->ProcessInterleaved(const_cast<float*>(&x[size_t(pos) * ch]), &nIn, &out[size_t(done) * ch],
                            &nOut);
    } else {
      std::vector<std::vector<float>> pi(ch, std::vector<float>(nIn)), po(ch, std::vector<float>(nOut));
      for (int k = 0; k < ch; ++k)
        for (int t = 0; t < nIn; ++t) pi[k][t] = x[size_t(pos + t) * ch + k];
      std::vector<float*> ip(ch), op(ch);
      for (int k = 0; k < ch; ++k) ip[k] = pi[k].data(), op[k] = po[k].data();
      s->ProcessPlanar(ip.data(), &nIn, op.data(), &nOut);
      for (int k = 0; k < ch; ++k)
        for (int t = 0; t < nOut; ++t) out[size_t(done + t) * ch + k] = po[k][t];
    }
    // Both counts now hold what the stage reported. A /2 stage offered 3 frames takes 2 and writes
    // 1; the third is offered again because pos moves by the reported nIn.
    EXPECT_EQ(nOut, up ? 2 * nIn : nIn / 2);
    pos += nIn;
    done += nOut;
  }
  std::vector<float> y(static_cast<size_t>(done));
  for (int t = 0; t < done; ++t) y[t] = out[size_t(t) * ch + c];
  return y;
}

TEST(Halfband, StagesAreTheirSymmetricFilterAtEveryTapCount) {
  struct Case {
    int taps;
    bool defaultTable;
  } cases[] = {{16, true}, {4, false}, {16, false}, {28, false}, {32, false}};
  for (const Case& cs : cases)
    for (bool up : {true, false})
      for (int ch : {1, 3})
        for (bool planar : {false, true}) {
          SCOPED_TRACE(testing::Message() << "taps " << cs.taps << " up " << up << " ch " << ch
                                          << " planar " << planar);
          std::vector<double> c(cs.taps / 2);
          std::vector<float> cf(cs.taps / 2);
          std::mt19937 rng(cs.taps);
          for (size_t k = 0; k < c.size(); ++k) {
            // The /2 default is expected to be the x2 table at half scale, matching its centre of
            // 0.5 instead of 1.0 below.
            c[k] = cs.defaultTable ? kUp[k] * (up ? 1.0 : 0.5)
                                   : std::uniform_real_distribution<double>(-0.3, 0.3)(rng);
            cf[k] = float(c[k]);
            // The reference uses the coefficient after rounding to float, so the tolerance has to
            // cover only the stage's arithmetic and not the rounding of the table.
            c[k] = cf[k];
          }
          const std::vector<double> h = FullFilter(c, cs.taps, up ? 1.0 : 0.5);
          const std::vector<float> x = tst::RandomFloats(size_t(ch) * 150, 7u + ch);
          std::vector<float> y;
          for (int k = 0; k < ch; ++k) {
            std::vector<float> xk(150);
            for (int t = 0; t < 150; ++t) xk[t] = x[size_t(t) * ch + k];
            std::vector<double> ref;
            if (up) {
              auto s = NewStage<FltUp2SRC>(ch);
              if (!cs.defaultTable) {
                ASSERT_EQ(s->SetFilter(cf.data(), cs.taps), 1u);
              }
              y = RunStage(s.get(), x, ch, planar, true, k);
              ref = UpReference(xk, h);
            } else {
              auto s = NewStage<FltDown2SRC>(ch);
              if (!cs.defaultTable) {
                ASSERT_EQ(s->SetFilter(cf.data(), cs.taps), 1u);
              }
              y = RunStage(s.get(), x, ch, planar, false, k);
              ref = DownReference(xk, h, cs.taps);
            }
            ASSERT_EQ(y.size(), ref.size());
            for (size_t t = 0; t < y.size(); ++t) ASSERT_NEAR(y[t], ref[t], 2e-6) << "t " << t;
          }
        }
}

// One input sample of 1 followed by silence makes the output the filter itself: 31 taps, then
// zeros. Each output has at most one nonzero product, so exact comparison works.
TEST(Halfband, ImpulseGivesTheHalfbandResponseAtDelay15) {
  auto s = NewStage<FltUp2SRC>(1);
  std::vector<float> x(40, 0.f), y(80, 0.f);
  x[0] = 1.f;
  int nIn = 40, nOut = 80;
  s->ProcessInterleaved(x.data(), &nIn, y.data(), &nOut);
  ASSERT_EQ(nOut, 80);
  const std::vector<double> h = FullFilter(std::vector<double>(kUp, kUp + 8), 16, 1.0);
  for (int m = 0; m < 80; ++m) EXPECT_EQ(y[m], m < 31 ? float(h[m]) : 0.f) << m;
  // symmetric about output sample 15
  for (int m = 0; m < 15; ++m) EXPECT_EQ(y[m], y[30 - m]);
}

TEST(Halfband, ConstantInputSettlesAtTheFilterGains) {
  auto up = NewStage<FltUp2SRC>(2);
  auto down = NewStage<FltDown2SRC>(2);
  std::vector<float> x(400, 1.f), yu(400), yd(200);
  int ni = 100, no = 200;  // 100 stereo frames in, 200 out
  up->ProcessInterleaved(x.data(), &ni, yu.data(), &no);
  ni = 200, no = 100;  // 200 in, 100 out
  down->ProcessInterleaved(x.data(), &ni, yd.data(), &no);
  double sum = 0.0;
  for (double c : kUp) sum += c;
  // frames 198, 199 of the x2 stage: a first and a second output per channel
  for (int i : {396, 397}) {
    EXPECT_NEAR(yu[i], 2.0 * sum, 1e-6);
    EXPECT_NEAR(yu[i], 0.998, 1e-5);
  }
  // Second outputs see only the centre tap of 1.0, so they equal the input with no tolerance
  // needed.
  EXPECT_EQ(yu[398], 1.f);
  EXPECT_EQ(yu[399], 1.f);
  for (int i : {198, 199}) {
    // These are both channels of output frame 99. The /2 taps are half of kUp, so the two mirrored
    // halves together give sum once, and the centre adds 0.5.
    EXPECT_NEAR(yd[i], sum + 0.5, 1e-6);
    EXPECT_NEAR(yd[i], 0.999, 1e-5);
  }
}

TEST(Halfband, SetFilterTakesOnlyMultiplesOfFourFrom4To32) {
  const std::vector<float> c = tst::RandomFloats(20, 3);
  struct Case {
    const float* coeffs;
    int taps;
    uint32_t result;
  } cases[] = {{nullptr, 16, 0}, {c.data(), -4, 0}, {c.data(), 0, 0}, {c.data(), 2, 0},
               {c.data(), 30, 0}, {c.data(), 36, 0}, {c.data(), 4, 1},  {c.data(), 32, 1}};
  for (const Case& cs : cases) {
    SCOPED_TRACE(cs.taps);
    auto up = NewStage<FltUp2SRC>(1);
    auto down = NewStage<FltDown2SRC>(1);
    EXPECT_EQ(up->SetFilter(cs.coeffs, cs.taps), cs.result);
    EXPECT_EQ(down->SetFilter(cs.coeffs, cs.taps), cs.result);
    // A refused filter leaves the stage as it was: the default response.
    if (cs.result == 0) {
      // y[0] shows the outermost tap and y[15] the centre, which sits at taps - 1, so a different
      // tap count would move the 1.0 away from index 15.
      std::vector<float> x(20, 0.f), y(40);
      x[0] = 1.f;
      int nIn = 20, nOut = 40;
      up->ProcessInterleaved(x.data(), &nIn, y.data(), &nOut);
      EXPECT_EQ(y[0], float(kUp[0]));
      EXPECT_EQ(y[15], 1.f);
    }
  }
}

// The x2 stage takes min(nIn, nOut / 2) frames and writes twice that; the /2 stage writes min(nIn
// / 2, nOut) frames and takes twice that. Offering 5 with room for 3 gives 1 in and 2 out going
// up, but 4 in and 2 out going down. Negative counts come back as zero.
TEST(Halfband, StageCountsClampToTheRoomAndNeverGoNegative) {
  struct Case {
    int nIn, nOut, upIn, upOut, downIn, downOut;
  } cases[] = {
      {5, 11, 5, 10, 4, 2},  {5, 3, 1, 2, 4, 2},   {7, 2, 1, 2, 4, 2},  {1, 1, 0, 0, 0, 0},
      {0, 8, 0, 0, 0, 0},    {-3, 8, 0, 0, 0, 0},  {6, -2, 0, 0, 0, 0}, {9, 100, 9, 18, 8, 4},
  };
  for (const Case& cs : cases) {
    SCOPED_TRACE(testing::Message() << cs.nIn << " " << cs.nOut);
    auto up = NewStage<FltUp2SRC>(1);
    auto down = NewStage<FltDown2SRC>(1);
    std::vector<float> x(16, 0.5f), y(256, -7.f);
    int ni = cs.nIn, no = cs.nOut;
    up->ProcessInterleaved(x.data(), &ni, y.data(), &no);
    EXPECT_EQ(ni, cs.upIn);
    EXPECT_EQ(no, cs.upOut);
    // The sample right after the reported output must still hold the -7 fill, so the stage did not
    // run on into it.
    EXPECT_EQ(y[size_t(std::max(0, cs.upOut))], -7.f);
    ni = cs.nIn, no = cs.nOut;
    down->ProcessInterleaved(x.data(), &ni, y.data(), &no);
    EXPECT_EQ(ni, cs.downIn);
    EXPECT_EQ(no, cs.downOut);
    int ci = cs.nIn, co = cs.nOut;
    const int r = up->ClampFrames(&ci, &co);
    EXPECT_EQ(co, cs.upOut);
    EXPECT_EQ(ci, cs.upIn);
    EXPECT_EQ(r, cs.upOut);
  }
}

// ---- cascades ----

struct Call {
  uint32_t nIn, nOut;       // offered
  uint32_t gotIn, gotOut;   // reported
};

uint32_t CallInterleaved(FltSRCAPI* s, const float* in, uint32_t nIn, uint32_t nOut, int ch,
                         std::vector<float>* out, uint32_t* gotOut) {
  std::vector<float> buf(size_t(nIn) * ch + 1);
  std::copy(in, in + size_t(nIn) * ch, buf.begin());
  std::vector<float> o(size_t(nOut) * ch + 1);
  s->ProcessInterleaved(buf.data(), &nIn, o.data(), &nOut);
  out->insert(out->end(), o.begin(), o.begin() + size_t(nOut) * ch);
  *gotOut = nOut;
  return nIn;
}

// Input that does not fill a group of M = inRate / 16000 frames is consumed and held as the carry;
// a full group that finds no room waits until a later call offers some.
TEST(Halfband, DownCascadeCarriesFramesBetweenCalls) {
  const std::vector<float> x = tst::RandomFloats(2000, 11);
  // gotIn includes frames that only went into the carry. In the first case the second call has 1
  // carried and 321 offered, but 160 outputs use up 320, so it takes 320 and again ends with 1
  // carried.
  struct Step {
    uint32_t nIn, nOut, gotIn, gotOut, carried;
  };
  struct Case {
    uint32_t inRate;
    std::vector<Step> steps;
  } cases[] = {
      // 321 frames per call with room for 160
      {32000, {{321, 160, 321, 160, 1}, {321, 160, 320, 160, 1}}},
      // carry 1, then 2 more: 3 carried, nothing written; then the 4th
      {64000, {{1, 5, 1, 0, 1}, {2, 5, 2, 0, 3}, {1, 5, 1, 1, 0}}},
      // carry 1, then 1 more without room: a full carry waits
      {32000, {{1, 5, 1, 0, 1}, {1, 0, 1, 0, 2}, {0, 0, 0, 0, 2}, {4, 3, 4, 3, 0}}},
      // a full carry also goes out with no input
      {32000, {{1, 5, 1, 0, 1}, {1, 0, 1, 0, 2}, {0, 1, 0, 1, 0}}},
  };
  for (const Case& cs : cases) {
    auto s = NewConverter<FltDownPow2RatioSRC>(cs.inRate, 16000, 1);
    auto ref = NewConverter<FltDownPow2RatioSRC>(cs.inRate, 16000, 1);
    std::vector<float> got, want;
    size_t pos = 0;
    for (const Step& st : cs.steps) {
      SCOPED_TRACE(testing::Message() << cs.inRate << " step " << st.nIn << "/" << st.nOut);
      uint32_t gotOut = 0;
      const uint32_t gotIn = CallInterleaved(s.get(), &x[pos], st.nIn, st.nOut, 1, &got, &gotOut);
      EXPECT_EQ(gotIn, st.gotIn);
      EXPECT_EQ(gotOut, st.gotOut);
      EXPECT_EQ(s->GetInputPhase(), st.carried);
      EXPECT_EQ(s->GetOutputPhase(), 0u);
      // Only consumed frames are stepped over, so a refused frame is offered again next step.
      pos += gotIn;
    }
    uint32_t refOut = 0;
    CallInterleaved(ref.get(), x.data(), uint32_t(pos), uint32_t(pos), 1, &want, &refOut);
    want.resize(got.size());
    EXPECT_EQ(got, want);
  }
}

TEST(Halfband, UpCascadeDeliversPendingFramesFirst) {
  auto s = NewConverter<FltUpPow2RatioSRC>(16000, 32000, 1);
  auto ref = NewConverter<FltUpPow2RatioSRC>(16000, 32000, 1);
  const std::vector<float> x = tst::RandomFloats(10, 5);
  std::vector<float> got, want;
  uint32_t gotOut = 0;
  // Three frames make 6 outputs but only 5 fit; the input is still fully consumed and the sixth
  // output stays pending.
  EXPECT_EQ(CallInterleaved(s.get(), x.data(), 3, 5, 1, &got, &gotOut), 3u);
  EXPECT_EQ(gotOut, 5u);
  EXPECT_EQ(s->GetOutputFrames(1), 3u);
  // While output is pending the input phase equals L = 2, and the output phase is L minus the
  // pending count, here 1.
  EXPECT_EQ(s->GetInputPhase(), 2u);
  EXPECT_EQ(s->GetOutputPhase(), 1u);
  EXPECT_EQ(CallInterleaved(s.get(), x.data() + 3, 1, 3, 1, &got, &gotOut), 1u);
  EXPECT_EQ(gotOut, 3u);
  EXPECT_EQ(s->GetOutputPhase(), 0u);
  CallInterleaved(ref.get(), x.data(), 4, 8, 1, &want, &gotOut);
  EXPECT_EQ(got, want);
}

// The ways a caller hands its buffers over.
enum class Layout { kInterleaved, kPlanar, kInPlace, kPlanarInPlace };

// One call with guarded, unaligned buffers; appends the output frames
// (interleaved) and returns the frames consumed.
uint32_t Feed(FltSRCAPI* s, Layout lay, int ch, const float* in, uint32_t nIn, uint32_t nOut,
              std::vector<float>* out, uint32_t* gotOut) {
  const uint32_t offIn = nIn, offOut = nOut;
  if (lay == Layout::kPlanar || lay == Layout::kPlanarInPlace) {
    // in place: each channel's input and output share one run
    const bool shared = lay == Layout::kPlanarInPlace;
    std::vector<tst::Buffer<float>> pi, po;
    std::vector<float*> ip, op;
    for (int c = 0; c < ch; ++c) {
      // A shared run must hold the longer side: going up by 8, 100 input frames become 800 output
      // frames in the same memory.
      pi.emplace_back((shared ? std::max(nIn, nOut) : nIn) + 1, 4 * c + 4);
      po.emplace_back(nOut + 1, 4 * c + 8);
      for (uint32_t t = 0; t < nIn; ++t) pi.back()[t] = in[size_t(t) * ch + c];
    }
    // Pointers are taken in a second loop because emplace_back may move the Buffer objects while
    // the vectors are still growing.
    for (int c = 0; c < ch; ++c) ip.push_back(pi[c].data()), op.push_back(shared ? pi[c].data() : po[c].data());
    s->ProcessPlanar(ip.data(), &nIn, op.data(), &nOut);
    EXPECT_LE(nIn, offIn);
    EXPECT_LE(nOut, offOut);
    for (uint32_t t = 0; t < nOut; ++t)
      for (int c = 0; c < ch; ++c) out->push_back(op[c][t]);
    for (int c = 0; c < ch; ++c) EXPECT_TRUE(pi[c].GuardsIntact() && po[c].GuardsIntact());
  } else if (lay == Layout::kInterleaved) {
    tst::Buffer<float> bi(size_t(nIn) * ch + 1, 4), bo(size_t(nOut) * ch + 1, 12);
    std::copy(in, in + size_t(nIn) * ch, bi.data());
    s->ProcessInterleaved(bi.data(), &nIn, bo.data(), &nOut);
    EXPECT_LE(nIn, offIn);
    EXPECT_LE(nOut, offOut);
    out->insert(out->end(), bo.data(), bo.data() + size_t(nOut) * ch);
    EXPECT_TRUE(bi.GuardsIntact() && bo.GuardsIntact());
  } else {
    tst::Buffer<float> b(size_t(std::max(nIn, nOut)) * ch + 1, 4);
    std::copy(in, in + size_t(nIn) * ch, b.data());
    s->ProcessInterleaved(b.data(), &nIn, b.data(), &nOut);
    EXPECT_LE(nIn, offIn);
    EXPECT_LE(nOut, offOut);
    out->insert(out->end(), b.data(), b.data() + size_t(nOut) * ch);
    EXPECT_TRUE(b.GuardsIntact());
  }
  *gotOut = nOut;
  return nIn;
}

// M and L are the two rates in lowest terms, so n input frames make n * L / M output frames; 64000
// to 16000 is M = 4, L = 1.
struct Ratio {
  uint32_t inRate, outRate;
  uint32_t M, L;
};
const Ratio kRatios[] = {{16000, 32000, 1, 2}, {16000, 64000, 1, 4}, {16000, 128000, 1, 8},
                         {32000, 16000, 2, 1}, {64000, 16000, 4, 1}, {128000, 16000, 8, 1},
                         {16000, 16000, 1, 1}};

// Phases between calls: up cascades keep 0/0 or L / L - pending; down
// cascades keep the carry below M (M only while a full carry waits).
void CheckPhases(FltSRCAPI* s, const Ratio& r, uint32_t lastRoom) {
  const uint32_t ip = s->GetInputPhase(), op = s->GetOutputPhase();
  if (r.M == 1 && r.L == 1) {
    EXPECT_EQ(ip, 0u);
    EXPECT_EQ(op, 0u);
  } else if (r.M == 1) {
    EXPECT_TRUE((ip == 0 && op == 0) || (ip == r.L && op >= 1 && op < r.L)) << ip << " " << op;
    // With L = 8 and an output phase of 3, five frames are pending, and GetOutputFrames(0) must
    // report those five.
    EXPECT_EQ(s->GetOutputFrames(0), ip - op);
  } else {
    EXPECT_EQ(op, 0u);
    // A carry of M is accepted only after a call that offered no room, since with room the full
    // group would have gone out.
    EXPECT_TRUE(ip < r.M || (ip == r.M && lastRoom == 0)) << ip;
  }
}

TEST(Halfband, OutputDoesNotDependOnHowTheStreamIsCut) {
  for (const Ratio& r : kRatios)
    for (int ch : {1, 2, 3})
      for (Layout lay : {Layout::kInterleaved, Layout::kPlanar, Layout::kInPlace, Layout::kPlanarInPlace}) {
        SCOPED_TRACE(testing::Message() << r.inRate << "->" << r.outRate << " ch " << ch
                                        << " layout " << int(lay));
        const uint32_t N = 1500;
        const std::vector<float> x = tst::RandomFloats(size_t(N) * ch, 100 + ch);
        auto one = NewPlain(r.inRate, r.outRate, ch);
        std::vector<float> want;
        uint32_t wantOut = 0;
        const uint32_t all = one->GetOutputFrames(N);
        // At M = 8, 1500 frames make 187 outputs by integer division; the 4 left over are still
        // consumed and stay in the carry.
        ASSERT_EQ(all, N * r.L / r.M);
        EXPECT_EQ(Feed(one.get(), Layout::kInterleaved, ch, x.data(), N, all, &want, &wantOut), N);
        ASSERT_EQ(wantOut, all);

        for (uint32_t seed = 1; seed <= 3; ++seed) {
          auto s = NewPlain(r.inRate, r.outRate, ch);
          std::mt19937 rng(seed);
          std::vector<float> got;
          uint32_t pos = 0;
          // The loop goes on after the input has run out as long as held frames could still be
          // delivered without new input.
          for (int iter = 0; pos < N || s->GetOutputFrames(0) > 0; ++iter) {
            ASSERT_LT(iter, 20000);
            uint32_t nIn = std::min<uint32_t>(N - pos, rng() % 150);
            uint32_t nOut;
            switch (rng() % 5) {
              case 0: nOut = 0; break;
              case 1: nOut = 1; break;
              // Room ranges up to about three times the natural output, so it can be short or
              // ample; the + 5 keeps the modulus above zero when nIn is 0.
              case 2: nOut = rng() % (3 * r.L * nIn / r.M + 5); break;
              default: nOut = s->GetOutputFrames(nIn);  // the engine's way
            }
            const uint32_t expectAll = s->GetOutputFrames(nIn), offered = nOut;
            uint32_t gotOut = 0;
            const uint32_t used = Feed(s.get(), lay, ch, &x[size_t(pos) * ch], nIn, nOut, &got, &gotOut);
            if (offered == expectAll) {
              // sized by GetOutputFrames: every frame goes in, every promised frame out
              EXPECT_EQ(used, nIn);
              EXPECT_EQ(gotOut, expectAll);
            }
            pos += used;
            CheckPhases(s.get(), r, offered);
          }
          ASSERT_EQ(got.size(), want.size());
          // Comparing bytes is stricter than comparing floats: even 0 and -0 would count as
          // different.
          EXPECT_TRUE(std::memcmp(got.data(), want.data(), got.size() * 4) == 0) << "seed " << seed;
        }
      }
}

// Gain of a cascade for a unit sine at f: output RMS * sqrt(2) after the
// start-up transient.
double ToneGain(uint32_t inRate, double f) {
  auto s = NewPlain(inRate, 16000, 1);
  // At 32000 Hz M is 2, so 8448 input frames make 4224 outputs, of which the first 128 are left
  // out of the sum.
  const uint32_t M = inRate / 16000, outFrames = 4096 + 128, N = outFrames * M;
  std::vector<float> x(N), y(outFrames);
  for (uint32_t n = 0; n < N; ++n) x[n] = float(std::sin(2.0 * kPi * f * n / inRate));
  uint32_t nIn = N, nOut = outFrames;
  s->ProcessInterleaved(x.data(), &nIn, y.data(), &nOut);
  EXPECT_EQ(nOut, outFrames);
  double e = 0.0;
  for (uint32_t t = 128; t < outFrames; ++t) e += double(y[t]) * y[t];
  // A sine of amplitude 1 has a mean square of 0.5, so doubling the mean makes unit gain come out
  // as 1.
  return std::sqrt(2.0 * e / 4096);
}

double Db(double g) { return 20.0 * std::log10(std::max(g, 1e-12)); }

TEST(Halfband, DownCascadesKeepTheirPassbandAndStopband) {
  // Measured figures of the 31-tap design, each held with a small margin:
  // ripple over 50 Hz .. 6 kHz (measured 0.067, 0.082, 0.093 dB), the
  // strongest tone or alias from 1.21 x 8 kHz up to the input Nyquist
  // frequency (measured -58.6 dB for all three).
  struct Case {
    uint32_t inRate;
    double maxRippleDb, maxStopDb;
  } cases[] = {{32000, 0.07, -58.5}, {64000, 0.085, -58.5}, {128000, 0.095, -58.5}};
  for (const Case& cs : cases) {
    double lo = 1e9, hi = -1e9, stop = -1e9;
    for (double f = 50; f <= 6000; f += 125) {
      const double g = Db(ToneGain(cs.inRate, f));
      lo = std::min(lo, g), hi = std::max(hi, g);
    }
    // Tones start at 9680 Hz and step by 80 Hz at 32000 or 320 Hz at 128000. The output cannot
    // hold them at their own frequency, so what remains is an alias; ToneGain sums the whole
    // output's energy and catches it wherever it lands.
    for (double f = 1.21 * 8000; f < cs.inRate / 2.0; f += cs.inRate / 400.0)
      stop = std::max(stop, Db(ToneGain(cs.inRate, f)));
    SCOPED_TRACE(cs.inRate);
    EXPECT_LE(hi - lo, cs.maxRippleDb);
    // Ripple alone would let a constant gain error pass, so the highest gain is bounded as well.
    EXPECT_LE(hi, 0.02);
    EXPECT_LE(stop, cs.maxStopDb);
  }
}

}  // namespace
