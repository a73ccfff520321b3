/*
 * Converts sample rates by small whole-number ratios with polyphase FIR filters. An Init has
 * Prepare check the ratio and allocate a history ring and one coefficient block, then fills the
 * phase tables from constants or from a windowed sinc. Both Process calls go through Run, which
 * alternates between taking input frames into the ring and giving output frames; an input frame
 * counts L ticks, an output frame M. ComputePhaseOutput then weighs one channel's window, oldest
 * frame first, with the taps of one phase. Ring position and tick counters outlast the call, so a
 * stream may be cut into calls.
 */
#include "resample/polyphase.h"

#include <algorithm>
#include <cmath>

#include "foundation/align_alloc.h"
#include "resample/polyphase_frames.h"

// Tap 0 meets the oldest frame. The largest taps are 15 and 16 because this output lies a third of
// a frame after frame 15; phase 1, two thirds after it, uses the same taps reversed.
const float kUp3Phase0[32] = {
    -2.6568e-05f,   1.09835e-04f,   -3.12729e-04f,  7.32513e-04f,  -1.510316e-03f, 2.838964e-03f,
    -4.971229e-03f, 8.23228e-03f,   -1.3045611e-02f, 1.999386e-02f, -2.996672e-02f, 4.4540845e-02f,
    -6.707771e-02f, 0.10668151f,    -0.19999596f,   0.8252815f,    0.41008252f,    -0.15702854f,
    9.045671e-02f,  -5.832382e-02f, 3.9022435e-02f, -2.6230184e-02f, 1.7394595e-02f, -1.1237067e-02f,
    6.996169e-03f,  -4.152796e-03f, 2.320611e-03f,  -1.200513e-03f, 5.60765e-04f,   -2.26626e-04f,
    7.2486e-05f,    -1.3853e-05f};

// Taps 0 to 48 of a filter symmetric about tap 48. PairSum skips the zeros at multiples of 3 by
// position, so a changed table must keep them there.
const float kDown3Half[49] = {
    0.f,            -4.618e-06f,    -8.856e-06f,   0.f, 2.4162e-05f,    3.6612e-05f,    0.f,
    -7.5542e-05f,   -1.04243e-04f,  0.f,           1.86922e-04f,   2.44171e-04f,   0.f,
    -4.00171e-04f,  -5.03439e-04f,  0.f,           7.73537e-04f,   9.46321e-04f,   0.f,
    -1.384265e-03f, -1.657076e-03f, 0.f,           2.332056e-03f,  2.744093e-03f,  0.f,
    -3.745689e-03f, -4.348537e-03f, 0.f,           5.798198e-03f,  6.66462e-03f,   0.f,
    -8.743395e-03f, -9.988907e-03f, 0.f,           1.3007478e-02f, 1.4846948e-02f, 0.f,
    -1.9441273e-02f, -2.235924e-02f, 0.f,          3.0152237e-02f, 3.5560504e-02f, 0.f,
    -5.234285e-02f, -6.666532e-02f, 0.f,           0.13669418f,    0.27509382f,    0.33333334f};

// Symmetric about tap 15, which leaves tap 31 without a partner; its value stands apart below.
const float kUp2Down3Phase0Half[16] = {
    0.f, -5.1206e-05f,   1.68176e-04f,  0.f, -1.027505e-03f, 2.123179e-03f, 0.f, -7.171887e-03f,
    1.2079785e-02f, 0.f, -3.0623086e-02f, 4.7461454e-02f, 0.f, -0.12569557f, 0.26940227f, 0.6666667f};
const float kUp2Down3Phase0Last = 7.05e-07f;

const float kUp2Down3Phase1Half[16] = {
    3.677e-06f,    -2.5018e-05f,   0.f, 2.79978e-04f,  -6.87948e-04f, 0.f, 2.954367e-03f,
    -5.420032e-03f, 0.f,           1.5422082e-02f, -2.451216e-02f, 0.f, 5.925819e-02f,
    -9.5446326e-02f, 0.f,          0.54817295f};

namespace {

constexpr double kPi = 3.14159265358979323846;

using Layout = PolyphaseLayout;

// Exact ratios only: the quotient and a check of the product.
bool IsRatio(int64_t big, int64_t small, int64_t k) {
  // The product catches what the truncating quotient lets through: 7 / 2 is 3, but 3 * 2 is not 7.
  return small > 0 && big / small == k && k * small == big;
}

Layout Up3Layout(int32_t M, int32_t L) { return IsRatio(L, M, 3) ? Layout{32, 2} : Layout{0, 0}; }
Layout Up3Down2Layout(int32_t M, int32_t L) {
  // L / M = 3 / 2 is tested as 2L = 3M, widened first so that doubling L cannot overflow.
  return IsRatio(2 * int64_t(L), M, 3) ? Layout{32, 2} : Layout{0, 0};
}
Layout Down3Layout(int32_t M, int32_t L) { return IsRatio(M, L, 3) ? Layout{96, 1} : Layout{0, 0}; }
Layout Up2Down3Layout(int32_t M, int32_t L) {
  return IsRatio(3 * int64_t(L), M, 2) ? Layout{32, 2} : Layout{0, 0};
}
// The phase table has kPolyphaseMaxFactor slots; larger factors would write
// past it.
Layout GenLayout(int32_t M, int32_t L) {
  if (M < 1 || L < 1 || M > kPolyphaseMaxFactor || L > kPolyphaseMaxFactor) return {0, 0};
  // Going down, the window grows with M / L because the cutoff falls: 5:4 gives 32 * 5 / 4 = 40
  // taps in 4 phases. Going up it stays at 32.
  return {32 * std::max(M, L) / L, L};
}

float* AllocFloats(size_t n, const char (&tag)[5]) {
  return static_cast<float*>(AlignedAlloc64Tagged(n * sizeof(float), 0, MakeAllocTag(tag)));
}

// Sum of c[j] * (w[mirror - j] + w[j]) for j = first .. last, increasing,
// leaving out the j with j % 3 == zeroMod (the table's known zeros).
template <int32_t First, int32_t Last, int32_t Mirror, int32_t ZeroMod>
inline float PairSum(const float* c, const float* w) {
  float s = 0.f;
  // Steps of three over the two taps of each step that are not known zeros.
  constexpr int32_t a = (ZeroMod + 1) % 3, b = (ZeroMod + 2) % 3;
  for (int32_t base = First - First % 3; base <= Last; base += 3) {
    // The smaller index goes first, since the order of float additions decides the last bits of
    // the sum. With ZeroMod 1, a is 2 and b is 0, so j0 is base and j1 is base + 2.
    const int32_t j0 = base + (a < b ? a : b), j1 = base + (a < b ? b : a);
    if (j0 >= First && j0 <= Last) s += c[j0] * (w[Mirror - j0] + w[j0]);
    if (j1 >= First && j1 <= Last) s += c[j1] * (w[Mirror - j1] + w[j1]);
  }
  return s;
}

// Phase 2 of x3 and 3/2 is a pure delay; phases 0 and 1 a 32-tap product.
inline void Up3Output(float* const* phases, const float* w, int32_t phase, float* out) {
  if (phase == 2) {
    *out = w[16];
    return;
  }
  const float* c = phases[phase];
  float s = 0.f;
  for (int32_t j = 0; j < 32; ++j) s += c[j] * w[j];
  *out = s;
}

void FillUp3(float* const* phases) {
  for (int32_t j = 0; j < 32; ++j) {
    phases[0][j] = kUp3Phase0[j];
    phases[1][j] = kUp3Phase0[31 - j];
  }
}

}  // namespace

float kaiserI0Approx(float x) {
  // The formula below is the large-x form of the Bessel function I0 and divides by zero at x = 0,
  // which the window's last tap reaches.
  if (x <= 1.f) return 1.f;
  const double d = x;
  return static_cast<float>(std::exp(d) / std::sqrt(2.0 * kPi * d));
}

float sincPi(float x) {
  if (x == 0.f) return 1.f;
  const double px = kPi * double(x);
  const double v = std::sin(px) / px;
  // In double, the sine of a multiple of pi comes out near 1e-16, not 0; the threshold turns such
  // crossings into exact zeros.
  return std::fabs(v) < 1e-7 ? 0.f : static_cast<float>(v);
}

// ---- the common machinery ----

void FltUpMDownNSRC::Release() {
  AlignedFree64(pHistory);
  // Slot 0 holds the start of the single block; the other slots point into it and must not be
  // freed.
  AlignedFree64(pPhaseCoeffs[0]);
  pHistory = nullptr;
  for (float*& p : pPhaseCoeffs) p = nullptr;
}

FltSRCAPI* FltUpMDownNSRC::destroy(uint32_t flags) {
  Release();
  return FltSRC::destroy(flags);
}

// Callers fill pPhaseCoeffs only after this returns true, as the pointers are set here. A refused
// ratio or a failed allocation leaves no buffers.
bool FltUpMDownNSRC::Prepare(uint32_t inRate, uint32_t outRate, int32_t channels,
                             Layout (*layoutFor)(int32_t M, int32_t L), const char (&histTag)[5],
                             const char (&coeffTag)[5]) {
  if (FltSRC::Init(inRate, outRate, channels) != 1) return false;
  // Buffers of an earlier Init go in any case: after a refused ratio the
  // object must not process with tables of another one.
  Release();
  const Layout lay = layoutFor(nDownFactor, nUpFactor);
  if (lay.taps < 1) return false;
  nTaps = nHistLen = lay.taps;
  pHistory = AllocFloats(size_t(channels) * 2 * size_t(lay.taps), histTag);
  float* block = AllocFloats(size_t(lay.phases) * size_t(lay.taps), coeffTag);
  if (!pHistory || !block) {
    // The block is not in pPhaseCoeffs yet, so Release would miss it.
    AlignedFree64(block);
    Release();
    return false;
  }
  for (int32_t p = 0; p < lay.phases; ++p) pPhaseCoeffs[p] = block + size_t(p) * size_t(lay.taps);
  // A new stream: with another ratio the old phases could leave the frames to
  // take at 0 or below (the loop would never end), and the old position could
  // lie beyond a shorter history.
  nPos = 0;
  nInPhase = nOutPhase = 0;
  return true;
}

template <class Frames>
void FltUpMDownNSRC::Run(Frames in, uint32_t* nIn, Frames out, uint32_t* nOut) {
  AdjustFrames(nIn, nOut);
  const int32_t M = nDownFactor, L = nUpFactor, H = nHistLen, T = nTaps, ch = nChannels;
  uint32_t inLeft = *nIn, outLeft = *nOut;
  // Going up, the output would overtake the input it shares memory with.
  if (M < L) in = in.MovedInto(out, size_t(*nOut - *nIn), inLeft);
  size_t ip = 0, op = 0;
  while (inLeft > 0 || outLeft > 0) {
    // The fewest frames that bring nInPhase to at least nOutPhase + M, rounded up. At 3:2 down (M
    // = 3, L = 2) from zero, (-1 + 3 + 2) / 2 = 2 frames make 4 ticks, enough for one output; the
    // next round takes (3 - 4 - 1 + 5) / 2 = 1.
    const uint32_t take = std::min(uint32_t((nOutPhase - nInPhase - 1 + M + L) / L), inLeft);
    inLeft -= take;
    for (uint32_t t = 0; t < take; ++t, ++ip) {
      for (int32_t c = 0; c < ch; ++c) {
        float* h = pHistory + size_t(2 * H) * size_t(c);
        const float x = in.At(ip, c);
        // Each sample is stored twice, H apart, so that the H frames from nPos on are contiguous
        // wherever the ring stands. After the step below, nPos marks the oldest frame.
        h[nPos + H] = x;
        h[nPos] = x;
      }
      if (++nPos == H) nPos = 0;
      nInPhase += L;
    }
    const uint32_t give = std::min(uint32_t((nInPhase - nOutPhase) / M), outLeft);
    outLeft -= give;
    for (uint32_t g = 0; g < give; ++g, ++op) {
      nOutPhase += M;
      // With nPeriod a multiple of L this is (nOutPhase - 1) % L: at M = 2, L = 3 the ticks 2, 4,
      // 6 select phases 1, 0, 2.
      const int32_t phase = (nPeriod - 1 + nOutPhase) % L;
      for (int32_t c = 0; c < ch; ++c)
        ComputePhaseOutput(pHistory + size_t(2 * H) * size_t(c) + nPos + H - T, phase, &out.At(op, c));
    }
    // Both counters drop by the same amount, which keeps their difference, and with it take and
    // give, while bounding their size.
    if (nOutPhase >= nPeriod) {
      nInPhase -= nPeriod;
      nOutPhase -= nPeriod;
    }
    if (take == 0 && give == 0) break;  // not reached with the counts AdjustFrames leaves
  }
}

// Without buffers (Init not run or failed) both counts become 0.
void FltUpMDownNSRC::ProcessInterleaved(float* in, uint32_t* nIn, float* out, uint32_t* nOut) {
  if (!InterleavedArgsOk(pHistory ? in : nullptr, nIn, out, nOut)) return;
  Run(IlvFrames{in, nChannels}, nIn, IlvFrames{out, nChannels}, nOut);
}

void FltUpMDownNSRC::ProcessPlanar(float** in, uint32_t* nIn, float** out, uint32_t* nOut) {
  if (!PlanarArgsOk(pHistory ? in : nullptr, nIn, out, nOut)) return;
  Run(PlnFrames(in, nChannels), nIn, PlnFrames(out, nChannels), nOut);
}

// ---- fixed tables ----

uint32_t FltUp3SRC::Init(uint32_t inRate, uint32_t outRate, int32_t channels) {
  if (!Prepare(inRate, outRate, channels, &Up3Layout, "UCC0", "UCC1")) return 0;
  FillUp3(pPhaseCoeffs);
  return 1;
}

void FltUp3SRC::ComputePhaseOutput(const float* window, int32_t phase, float* out) {
  Up3Output(pPhaseCoeffs, window, phase, out);
}

uint32_t FltUp3Down2SRC::Init(uint32_t inRate, uint32_t outRate, int32_t channels) {
  if (!Prepare(inRate, outRate, channels, &Up3Down2Layout, "CBC0", "CBC1")) return 0;
  FillUp3(pPhaseCoeffs);
  return 1;
}

void FltUp3Down2SRC::ComputePhaseOutput(const float* window, int32_t phase, float* out) {
  Up3Output(pPhaseCoeffs, window, phase, out);
}

uint32_t FltDown3SRC::Init(uint32_t inRate, uint32_t outRate, int32_t channels) {
  if (!Prepare(inRate, outRate, channels, &Down3Layout, "DCC0", "DCC1")) return 0;
  float* c = pPhaseCoeffs[0];
  for (int32_t j = 0; j <= 48; ++j) c[j] = kDown3Half[j];
  // Mirrored about tap 48: tap 49 equals tap 47, tap 95 equals tap 1.
  for (int32_t j = 49; j < 96; ++j) c[j] = kDown3Half[96 - j];
  return 1;
}

// The centre tap 1/3 as a division; the zeros (every third tap from the
// centre) skipped.
void FltDown3SRC::ComputePhaseOutput(const float* w, int32_t, float* out) {
  *out = w[48] / 3.f + PairSum<1, 47, 96, 0>(pPhaseCoeffs[0], w);
}

uint32_t FltUp2Down3SRC::Init(uint32_t inRate, uint32_t outRate, int32_t channels) {
  if (!Prepare(inRate, outRate, channels, &Up2Down3Layout, "BCC0", "BCC1")) return 0;
  float* c0 = pPhaseCoeffs[0];
  float* c1 = pPhaseCoeffs[1];
  for (int32_t j = 0; j < 16; ++j) {
    c0[j] = kUp2Down3Phase0Half[j];
    c1[j] = c1[31 - j] = kUp2Down3Phase1Half[j];
  }
  for (int32_t j = 16; j <= 30; ++j) c0[j] = kUp2Down3Phase0Half[30 - j];
  c0[31] = kUp2Down3Phase0Last;
  return 1;
}

void FltUp2Down3SRC::ComputePhaseOutput(const float* w, int32_t phase, float* out) {
  if (phase == 1) {
    *out = PairSum<0, 15, 31, 2>(pPhaseCoeffs[1], w);
    return;
  }
  const float* c = pPhaseCoeffs[0];
  *out = PairSum<0, 14, 30, 0>(c, w) + c[31] * w[31] + (w[15] + w[15]) / 3.f;
}

// ---- designed filter ----

uint32_t FltUpMDownNSRCGen::Init(uint32_t inRate, uint32_t outRate, int32_t channels) {
  if (!Prepare(inRate, outRate, channels, &GenLayout, "UDC0", "UDC1")) return 0;
  const int32_t M = nDownFactor, L = nUpFactor, mx = std::max(M, L), T = nTaps, N = T * L;
  const float half = 0.5f * float(N);
  const float gain = float(L) / float(mx);
  const float beta = 12.265261f;
  const float i0Beta = kaiserI0Approx(beta);
  for (int32_t i = 0; i < N; ++i) {
    // t runs from 1 - half to half, so q never exceeds 1 and the root below stays real. At 5:4, N
    // is 160 and i = 79 gives t = 0, where h is the gain, 4 / 5.
    const float t = float(i + 1) - half;
    const float q = t / half;
    // q * q is the correctly rounded square, as a power with exponent 2 gives
    const float window = kaiserI0Approx(beta * std::sqrt(1.f - q * q));
    const float h = window * (sincPi(t / float(mx)) * gain) / i0Beta;
    // Neighbouring taps go to neighbouring phases, and each phase is stored backwards because its
    // window starts with the oldest frame. With T = 40 and L = 4, i = 79 lands in phase 3, slot 39
    // - 19 = 20.
    pPhaseCoeffs[i % L][T - 1 - i / L] = h;
  }
  return 1;
}

void FltUpMDownNSRCGen::ComputePhaseOutput(const float* w, int32_t phase, float* out) {
  const float* c = pPhaseCoeffs[phase];
  float s = 0.f;
  for (int32_t j = 0; j < nTaps; ++j) s += c[j] * w[j];
  *out = s;
}
