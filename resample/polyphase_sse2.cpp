/*
 * Converts sample rates by L/M with SSE2 dot products, each producing one output frame for all
 * channels at once. Each Init goes through PrepareSSE2, which tests ratio and channel count,
 * allocates the buffers and picks the kernel; only then can StorePhase lay out the taps, since the
 * layout depends on nChannels and nTaps. The process calls wrap their data in a source and a sink
 * for Run, which feeds the history and calls ComputePhaseOutput for every output frame. The
 * history position and the two phase counters outlive a call, so a stream may arrive in blocks.
 */
#include "resample/polyphase_sse2.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "resample/polyphase_frames.h"
#include "resample/src_prims.h"
#include "resample/src_sse2.h"

// DotFor must have a kernel for every count accepted here; PrepareSSE2 refuses other counts before
// it allocates anything.
bool PolyphaseSSE2Channels(int32_t channels) {
  return channels == 1 || channels == 2 || channels == 4 || channels == 6 || channels == 8;
}

bool KaiserBeta(float a, float* beta) {
  // Written as a negated comparison so that NaN is refused too; *beta stays untouched on refusal.
  if (!(a >= 0.f) || !beta) return false;
  // The designed filter's 120 dB gives 0.1102 * 111.3, about 12.27. Below 21 dB a beta of 0 makes
  // the window rectangular.
  if (a > 50.f)
    *beta = 0.1102f * (a - 8.7f);
  else if (a >= 21.f)
    *beta = 0.5842f * std::pow(a - 21.f, 0.4f) + 0.07886f * (a - 21.f);
  else
    *beta = 0.f;
  return true;
}

namespace {

// Floats reserved per tap in a phase's vector table.
constexpr int32_t kLaneFloats = 8;

inline __m128 Madd(__m128 acc, __m128 c, __m128 w) { return _mm_add_ps(acc, _mm_mul_ps(c, w)); }

// One channel: taps side by side, blocks of 16 in four sums, then blocks of
// four; the last T mod 4 taps one by one, so nothing past tap T - 1 is read.
void Dot1(const float* w, const float* c, int32_t T, float* out) {
  // With T = 45 the blocks of 16 cover 32 taps, the blocks of four 12 more and the scalar loop the
  // last one. Table loads are aligned; the window may start at any frame of the history, so its
  // loads cannot be.
  __m128 a0 = _mm_setzero_ps(), a1 = a0, a2 = a0, a3 = a0;
  int32_t j = 0;
  for (; j + 16 <= T; j += 16) {
    a0 = Madd(a0, _mm_load_ps(c + j), _mm_loadu_ps(w + j));
    a1 = Madd(a1, _mm_load_ps(c + j + 4), _mm_loadu_ps(w + j + 4));
    a2 = Madd(a2, _mm_load_ps(c + j + 8), _mm_loadu_ps(w + j + 8));
    a3 = Madd(a3, _mm_load_ps(c + j + 12), _mm_loadu_ps(w + j + 12));
  }
  for (; j + 4 <= T; j += 4) a0 = Madd(a0, _mm_load_ps(c + j), _mm_loadu_ps(w + j));
  __m128 s = _mm_add_ps(_mm_add_ps(a0, a1), _mm_add_ps(a2, a3));
  // Lanes 2 and 3 are folded onto 0 and 1, then lane 1 onto lane 0.
  s = _mm_add_ps(s, _mm_movehl_ps(s, s));
  s = _mm_add_ss(s, _mm_shuffle_ps(s, s, 1));
  float r = _mm_cvtss_f32(s);
  for (; j < T; ++j) r += c[j] * w[j];
  *out = r;
}

// Two channels: a vector holds two taps of both channels (c[j] twice, then
// c[j + 1] twice); blocks of 8 taps in four sums, then pairs, then a last
// odd tap in two lanes. Lanes 0 and 2, 1 and 3 are added at the end.
void Dot2(const float* w, const float* c, int32_t T, float* out) {
  __m128 a0 = _mm_setzero_ps(), a1 = a0, a2 = a0, a3 = a0;
  int32_t j = 0;
  for (; j + 8 <= T; j += 8) {
    const float* cj = c + 2 * j;
    const float* wj = w + 2 * j;
    a0 = Madd(a0, _mm_load_ps(cj), _mm_loadu_ps(wj));
    a1 = Madd(a1, _mm_load_ps(cj + 4), _mm_loadu_ps(wj + 4));
    a2 = Madd(a2, _mm_load_ps(cj + 8), _mm_loadu_ps(wj + 8));
    a3 = Madd(a3, _mm_load_ps(cj + 12), _mm_loadu_ps(wj + 12));
  }
  for (; j + 2 <= T; j += 2) a0 = Madd(a0, _mm_load_ps(c + 2 * j), _mm_loadu_ps(w + 2 * j));
  // A designed filter can have an odd T. Loading only two floats keeps the frame after the window
  // out of the sum.
  if (j < T) a1 = Madd(a1, LoadLanes<2>(c + 2 * j), LoadLanes<2>(w + 2 * j));
  __m128 s = _mm_add_ps(_mm_add_ps(a0, a1), _mm_add_ps(a2, a3));
  StoreLanes<2>(out, _mm_add_ps(s, _mm_movehl_ps(s, s)));
}

// Four or more channels: c[j] in all four lanes; even and odd taps in two
// sums per lane group (channels 0..3 and 4..CH - 1).
template <int CH>
void DotWide(const float* w, const float* c, int32_t T, float* out) {
  // Six channels leave two lanes here, eight leave four. With four channels the upper group is
  // skipped and the value has no effect.
  constexpr int HW = CH > 4 ? CH - 4 : 4;  // lanes of the upper group
  __m128 lo0 = _mm_setzero_ps(), lo1 = lo0, hi0 = lo0, hi1 = lo0;
  int32_t j = 0;
  for (; j + 2 <= T; j += 2) {
    const __m128 c0 = _mm_load_ps(c + 4 * j), c1 = _mm_load_ps(c + 4 * j + 4);
    const float* w0 = w + size_t(j) * CH;
    lo0 = Madd(lo0, c0, _mm_loadu_ps(w0));
    lo1 = Madd(lo1, c1, _mm_loadu_ps(w0 + CH));
    if (CH > 4) {
      hi0 = Madd(hi0, c0, LoadLanes<HW>(w0 + 4));
      hi1 = Madd(hi1, c1, LoadLanes<HW>(w0 + CH + 4));
    }
  }
  if (j < T) {
    const __m128 c0 = _mm_load_ps(c + 4 * j);
    const float* w0 = w + size_t(j) * CH;
    lo0 = Madd(lo0, c0, _mm_loadu_ps(w0));
    if (CH > 4) hi0 = Madd(hi0, c0, LoadLanes<HW>(w0 + 4));
  }
  _mm_storeu_ps(out, _mm_add_ps(lo0, lo1));
  if (CH > 4) StoreLanes<HW>(out + 4, _mm_add_ps(hi0, hi1));
}

using DotFn = void (*)(const float*, const float*, int32_t, float*);

DotFn DotFor(int32_t ch) {
  switch (ch) {
    case 1: return &Dot1;
    case 2: return &Dot2;
    case 4: return &DotWide<4>;
    case 6: return &DotWide<6>;
    case 8: return &DotWide<8>;
    default: return nullptr;
  }
}

template <FltSRCKind K, int32_t T, int32_t Phases>
PolyphaseLayout FixedLayout(int32_t M, int32_t L) {
  // Zero taps make PrepareSSE2 fail, so a fixed converter accepts only the ratio its table was
  // made for.
  return FltSRCKindFor(M, L) == K ? PolyphaseLayout{T, Phases} : PolyphaseLayout{0, 0};
}

PolyphaseLayout GenLayout(int32_t M, int32_t L) {
  if (M < 1 || L < 1 || M > kPolyphaseMaxFactor || L > kPolyphaseMaxFactor) return {0, 0};
  // L = 7, M = 10 gives 320 / 7 = 45 taps in 7 phases; going up, as with L = 8, M = 3, T is 32.
  // Rounding down keeps T * L within 32 * max(M, L), at most 384.
  return {32 * std::max(M, L) / L, L};
}

// Frame sources and sinks of the loop: interleaved data is addressed
// directly; planar input is interleaved in blocks into a work buffer and
// output frames gather in another that is deinterleaved when full and at the
// end.
struct IlvSource {
  const float* p;
  size_t ch;
  const float* Frame(size_t f) { return p + f * ch; }
};

struct IlvSink {
  float* p;
  size_t ch;
  float* Frame(size_t f) { return p + f * ch; }
  void Finish() {}
};

struct PlnSource {
  PlnFrames chans;
  float* work;
  size_t cap, total, start = 0, end = 0;
  const float* Frame(size_t f) {
    // Frames must be asked for in ascending order: a refill starts at f and drops the earlier
    // block. The min keeps the last block from reading past the channel's end.
    if (f >= end) {
      const size_t n = std::min(cap, total - f);
      const void* src[kFltSRCMaxChannels];
      for (int32_t c = 0; c < chans.ch; ++c) src[c] = chans.c[c] + f;
      PRIM(Interleave_32)(src, chans.ch, int(n), work);
      start = f;
      end = f + n;
    }
    return work + (f - start) * size_t(chans.ch);
  }
};

struct PlnSink {
  PlnFrames chans;
  float* work;
  size_t cap, start = 0, count = 0;
  float* Frame(size_t) {
    // The frame is filled only after this returns, so a full buffer is written out at the next
    // request rather than at once. The index argument is ignored: frames are taken to come
    // consecutively, and Run must call Finish for the remainder.
    if (count == cap) Finish();
    return work + (count++) * size_t(chans.ch);
  }
  void Finish() {
    if (count == 0) return;
    void* dst[kFltSRCMaxChannels];
    for (int32_t c = 0; c < chans.ch; ++c) dst[c] = chans.c[c] + start;
    PRIM(Deinterleave_32)(work, chans.ch, int(count), dst);
    start += count;
    count = 0;
  }
};

// A frame into the history at its two places.
inline void WriteFrame(float* a, float* b, const float* x, int32_t ch) {
  if (ch <= 2) {
    for (int32_t c = 0; c < ch; ++c) a[c] = b[c] = x[c];
    return;
  }
  std::memcpy(a, x, size_t(ch) * sizeof(float));
  std::memcpy(b, x, size_t(ch) * sizeof(float));
}

}  // namespace

// ---- common machinery ----

void FltUpMDownNSRCSSE2::ReleaseAll() {
  SrcSSE2Free(pWork1);
  SrcSSE2Free(pWork2);
  // Without a kernel both process calls report zero frames until a later Init succeeds.
  pDot = nullptr;
  Release();
}

FltSRCAPI* FltUpMDownNSRCSSE2::destroy(uint32_t flags) {
  // Goes straight to FltSRC::destroy, past the override in FltUpMDownNSRC, because ReleaseAll has
  // already called Release.
  ReleaseAll();
  return FltSRC::destroy(flags);
}

bool FltUpMDownNSRCSSE2::PrepareSSE2(uint32_t inRate, uint32_t outRate, int32_t channels,
                                     PolyphaseLayout (*layoutFor)(int32_t M, int32_t L),
                                     const int32_t (&tags)[4]) {
  if (FltSRC::Init(inRate, outRate, channels) != 1) return false;
  // Buffers of an earlier Init go in any case: after a refusal the object
  // must not process with tables or a layout of another ratio or count.
  ReleaseAll();
  const PolyphaseLayout lay = layoutFor(nDownFactor, nUpFactor);
  if (!PolyphaseSSE2Channels(channels) || lay.taps < 1) return false;
  // The history length equals the tap count, so the offset H - T in Run is 0.
  nTaps = nHistLen = lay.taps;
  const size_t floats = 2 * size_t(lay.taps) * size_t(channels);  // 2H frames
  // Eight floats are 32 bytes, so every phase's table starts on a 16-byte boundary whatever the
  // tap count, as the aligned loads in the kernels require.
  const size_t perPhase = size_t(kLaneFloats) * size_t(lay.taps);
  if (!(pHistory = SrcSSE2Floats(floats, tags[0])) ||
      !(pWork1 = SrcSSE2Floats(floats, tags[1])) ||
      !(pWork2 = SrcSSE2Floats(floats, tags[2])) ||
      !(pPhaseCoeffs[0] = SrcSSE2Floats(size_t(lay.phases) * perPhase, tags[3]))) {
    ReleaseAll();
    return false;
  }
  for (int32_t p = 1; p < lay.phases; ++p) pPhaseCoeffs[p] = pPhaseCoeffs[0] + size_t(p) * perPhase;
  pDot = DotFor(channels);
  // A new stream, as in the plain classes.
  nPos = 0;
  nInPhase = nOutPhase = 0;
  return true;
}

// Tap j goes to v[j] for one channel, to v[2j] and v[2j + 1] for two, and to v[4j] .. v[4j + 3]
// for more. Six and eight channels also need just four copies, as DotWide uses the same vector for
// both lane groups.
void FltUpMDownNSRCSSE2::StorePhase(int32_t p, const float* taps) {
  float* v = pPhaseCoeffs[p];
  const int32_t rep = nChannels >= 4 ? 4 : nChannels;  // copies of each tap
  for (int32_t j = 0; j < nTaps; ++j)
    for (int32_t r = 0; r < rep; ++r) v[rep * j + r] = taps[j];
}

template <class Src, class Dst>
void FltUpMDownNSRCSSE2::Run(Src& in, uint32_t* nIn, Dst& out, uint32_t* nOut) {
  const int32_t M = nDownFactor, L = nUpFactor, H = nHistLen, T = nTaps, ch = nChannels;
  const size_t fs = size_t(ch);
  uint32_t inLeft = *nIn, outLeft = *nOut;
  size_t ip = 0, op = 0;
  while (inLeft > 0 || outLeft > 0) {
    // An input advances nInPhase by L, an output nOutPhase by M. This is the distance to the next
    // output divided by L, rounded up. For 3/2 from a fresh start: take 1 (3 against 0), give 1 (3
    // against 2), take 1 (6 against 2), give 2 (6 against 6), so two frames become three.
    const uint32_t take = std::min(uint32_t((nOutPhase - nInPhase - 1 + M + L) / L), inLeft);
    inLeft -= take;
    for (uint32_t t = 0; t < take; ++t) {
      // Each frame is stored at nPos and again H frames later, so the T newest frames always lie
      // in one contiguous run and the kernels never have to wrap.
      float* h = pHistory + size_t(nPos) * fs;
      WriteFrame(h, h + size_t(H) * fs, in.Frame(ip++), ch);
      if (++nPos == H) nPos = 0;
      nInPhase += L;
    }
    const uint32_t give = std::min(uint32_t((nInPhase - nOutPhase) / M), outLeft);
    outLeft -= give;
    for (uint32_t g = 0; g < give; ++g) {
      nOutPhase += M;
      // nOutPhase has already been advanced, so the phase belongs to the output being made.
      const int32_t phase = (nPeriod - 1 + nOutPhase) % L;
      // nPos now points at the oldest frame, which is where the window starts; the newest is its
      // last frame, T - 1.
      ComputePhaseOutput(pHistory + size_t(H - T + nPos) * fs, phase, out.Frame(op++));
    }
    // Both counters drop by the same amount, so their difference, which decides take and give, is
    // kept while the values stay small.
    if (nOutPhase >= nPeriod) {
      nInPhase -= nPeriod;
      nOutPhase -= nPeriod;
    }
    if (take == 0 && give == 0) break;  // not reached with the counts AdjustFrames leaves
  }
  out.Finish();
}

void FltUpMDownNSRCSSE2::ProcessInterleaved(float* in, uint32_t* nIn, float* out, uint32_t* nOut) {
  if (!InterleavedArgsOk(in, nIn, out, nOut)) return;
  // After a failed Init the caller sees nothing consumed and nothing produced.
  if (!pHistory || !pDot) return (void)(*nIn = *nOut = 0);
  AdjustFrames(nIn, nOut);
  // With two frames in and three out, the input moves to frames 1 and 2. Output 0 is written after
  // frame 1 has been read, outputs 1 and 2 after frame 2.
  IlvFrames src{in, nChannels};
  // Going up, the output would overtake the input it shares memory with.
  if (nDownFactor < nUpFactor) src = src.MovedInto(IlvFrames{out, nChannels}, *nOut - *nIn, *nIn);
  IlvSource s{src.p, size_t(nChannels)};
  IlvSink d{out, size_t(nChannels)};
  Run(s, nIn, d, nOut);
}

void FltUpMDownNSRCSSE2::ProcessPlanar(float** in, uint32_t* nIn, float** out, uint32_t* nOut) {
  if (!PlanarArgsOk(in, nIn, out, nOut)) return;
  if (!pHistory || !pDot) return (void)(*nIn = *nOut = 0);
  AdjustFrames(nIn, nOut);
  PlnFrames src(in, nChannels);
  const PlnFrames dst(out, nChannels);
  if (nDownFactor < nUpFactor) src = src.MovedInto(dst, *nOut - *nIn, *nIn);
  // Must match the 2H frames PrepareSSE2 allocates for each work buffer.
  const size_t cap = 2 * size_t(nHistLen);
  PlnSource s{src, pWork1, cap, *nIn};
  PlnSink d{dst, pWork2, cap};
  Run(s, nIn, d, nOut);
}

// ---- fixed tables ----

uint32_t FltUpMDownNSRCSSE2::InitUp3(uint32_t inRate, uint32_t outRate, int32_t channels,
                                     PolyphaseLayout (*layoutFor)(int32_t M, int32_t L),
                                     const int32_t (&tags)[4]) {
  // Only phases 0 and 1 get a table; Up3Output handles phase 2 without one.
  if (!PrepareSSE2(inRate, outRate, channels, layoutFor, tags)) return 0;
  float p0[32], p1[32];
  for (int32_t j = 0; j < 32; ++j) {
    p0[j] = kUp3Phase0[j];
    p1[j] = kUp3Phase0[31 - j];
  }
  StorePhase(0, p0);
  StorePhase(1, p1);
  return 1;
}

// Phase 2 is the window's frame T / 2 itself.
void FltUpMDownNSRCSSE2::Up3Output(const float* window, int32_t phase, float* out) const {
  // With 32 taps this is frame 16, 15 frames older than the newest. Dot must not be called for
  // this phase.
  if (phase == 2)
    std::memcpy(out, window + size_t(nTaps / 2) * size_t(nChannels), size_t(nChannels) * sizeof(float));
  else
    Dot(window, phase, out);
}

uint32_t FltUp3SRCSSE2::Init(uint32_t inRate, uint32_t outRate, int32_t channels) {
  return InitUp3(inRate, outRate, channels, &FixedLayout<FltSRCKind::kUp3, 32, 2>,
                 {MakeAllocTag("UCS0"), MakeAllocTag("UCS1"), MakeAllocTag("UCS2"), MakeAllocTag("UCS3")});
}

void FltUp3SRCSSE2::ComputePhaseOutput(const float* window, int32_t phase, float* out) {
  Up3Output(window, phase, out);
}

uint32_t FltUp3Down2SRCSSE2::Init(uint32_t inRate, uint32_t outRate, int32_t channels) {
  return InitUp3(inRate, outRate, channels, &FixedLayout<FltSRCKind::kUp3Down2, 32, 2>,
                 {MakeAllocTag("CBS0"), MakeAllocTag("CBS1"), MakeAllocTag("CBS2"), MakeAllocTag("CBS3")});
}

void FltUp3Down2SRCSSE2::ComputePhaseOutput(const float* window, int32_t phase, float* out) {
  Up3Output(window, phase, out);
}

uint32_t FltDown3SRCSSE2::Init(uint32_t inRate, uint32_t outRate, int32_t channels) {
  if (!PrepareSSE2(inRate, outRate, channels, &FixedLayout<FltSRCKind::kDown3, 96, 1>,
                   {MakeAllocTag("DCS0"), MakeAllocTag("DCS1"), MakeAllocTag("DCS2"),
                    MakeAllocTag("DCS3")}))
    return 0;
  float c[96];
  // c[49] takes entry 47 and c[95] entry 1; c[0] and c[48] have no mirror image.
  for (int32_t j = 0; j < 96; ++j) c[j] = kDown3Half[j <= 48 ? j : 96 - j];
  StorePhase(0, c);
  return 1;
}

void FltDown3SRCSSE2::ComputePhaseOutput(const float* window, int32_t phase, float* out) {
  Dot(window, phase, out);
}

uint32_t FltUp2Down3SRCSSE2::Init(uint32_t inRate, uint32_t outRate, int32_t channels) {
  if (!PrepareSSE2(inRate, outRate, channels, &FixedLayout<FltSRCKind::kUp2Down3, 32, 2>,
                   {MakeAllocTag("BCS0"), MakeAllocTag("BCS1"), MakeAllocTag("BCS2"),
                    MakeAllocTag("BCS3")}))
    return 0;
  float c0[32], c1[32];
  for (int32_t j = 0; j < 16; ++j) {
    c0[j] = kUp2Down3Phase0Half[j];
    c1[j] = c1[31 - j] = kUp2Down3Phase1Half[j];
  }
  // Phase 0 is symmetric about c[15]: c0[16] repeats entry 14 and c0[30] entry 0. That leaves
  // c0[31] without a partner, hence its separate constant.
  for (int32_t j = 16; j <= 30; ++j) c0[j] = kUp2Down3Phase0Half[30 - j];
  c0[31] = kUp2Down3Phase0Last;
  StorePhase(0, c0);
  StorePhase(1, c1);
  return 1;
}

void FltUp2Down3SRCSSE2::ComputePhaseOutput(const float* window, int32_t phase, float* out) {
  Dot(window, phase, out);
}

// ---- designed filter ----

uint32_t FltUpMDownNSRCGenSSE2::Init(uint32_t inRate, uint32_t outRate, int32_t channels) {
  if (!PrepareSSE2(inRate, outRate, channels, &GenLayout, {MakeAllocTag("UDS0"), MakeAllocTag("UDS1"), MakeAllocTag("UDS2"),
                    MakeAllocTag("UDS3")})) return 0;
  const int32_t M = nDownFactor, L = nUpFactor, mx = std::max(M, L), T = nTaps, N = T * L;
  float beta = 0.f;
  KaiserBeta(120.f, &beta);
  // The plain design with this beta: N is at most 32 * 12 taps.
  float taps[kPolyphaseMaxFactor][32 * kPolyphaseMaxFactor];
  // t runs from 1 - half to exactly half, so q stays above -1 and ends at 1, and the square root
  // never sees a negative value.
  const float half = 0.5f * float(N);
  // The sinc samples sum to about max(M, L), so with this gain the prototype sums to about L and
  // each of the L phases to about 1, which keeps the level of the signal.
  const float gain = float(L) / float(mx);
  const float i0Beta = kaiserI0Approx(beta);
  for (int32_t i = 0; i < N; ++i) {
    const float t = float(i + 1) - half;
    const float q = t / half;
    const float window = kaiserI0Approx(beta * std::sqrt(1.f - q * q));
    // Prototype tap i belongs to phase i % L and to the input i / L frames before the newest. The
    // window runs from oldest to newest, so the index is reversed: with L = 7 and T = 45, tap 16
    // lands in phase 2 at position 42. As N is T * L, every entry StorePhase reads gets set.
    taps[i % L][T - 1 - i / L] = window * (sincPi(t / float(mx)) * gain) / i0Beta;
  }
  for (int32_t p = 0; p < L; ++p) StorePhase(p, taps[p]);
  return 1;
}

void FltUpMDownNSRCGenSSE2::ComputePhaseOutput(const float* window, int32_t phase, float* out) {
  Dot(window, phase, out);
}
