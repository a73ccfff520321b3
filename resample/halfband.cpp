/*
 * Doubles or halves a sample rate with a short symmetric FIR, and chains one to three such stages
 * for ratios up to 8. A stage pushes each sample into a per-channel history, filters the window
 * that ends there and takes its other phase from a plain delay. A cascade passes chunks of 64
 * input frames between two scratch buffers and keeps what a call cannot finish: computed output
 * when going up, unfiltered input when going down. Histories and kept frames carry over, so a
 * stream's calls must come in order, after a successful Init.
 */
#include "resample/halfband.h"

#include <algorithm>
#include <new>

#include "resample/src_prims.h"

// The eight values sum to about 0.499 and each serves two taps, so the filtered phase has a gain
// near 1 at DC, level with the delayed phase. The down table holds exactly half of each value, as
// its delayed branch supplies the other 0.5.
const float kHalfbandUpCoeffs[8] = {-3.4586e-03f, 8.2908e-03f, -1.74824e-02f, 3.281e-02f,
                                    -5.7934e-02f, 0.101634f,   -0.195876f,    0.63102f};
const float kHalfbandDownCoeffs[8] = {-1.7293e-03f, 4.1454e-03f, -8.7412e-03f, 1.6405e-02f,
                                      -2.8967e-02f, 5.0817e-02f, -9.7938e-02f, 0.31551f};

namespace {

// Both cascade Init methods size their buffers for this count with a literal 64, so the values
// must change together. It also has to stay a multiple of 8, the largest ratio, for a chunk to
// halve evenly in each /2 stage.
constexpr int32_t kChunk = 64;  // input frames per pass through the stages
constexpr size_t kHistFloats = 2 * kHalfbandHist;

float* AllocFloats(size_t n, const char (&tag)[5]) {
  return static_cast<float*>(AlignedAlloc64Tagged(n * sizeof(float), 0, MakeAllocTag(tag)));
}

void FreeFloats(float*& p) {
  AlignedFree64(p);
  p = nullptr;
}

// Stores taps / 2 coefficients and clears the rest of the 16 floats.
uint32_t StoreFilter(float* dst, int32_t* nTaps, const float* coeffs, int32_t taps) {
  // A refused filter leaves the coefficients and *nTaps as they were; a null dst means there are
  // no buffers yet. The multiple of 4 keeps taps / 2 even for SymmetricSum, which takes two
  // coefficients per turn, and the upper bound keeps its reads at window offset 1 or later.
  if (!coeffs || !dst || taps < 4 || taps > kHalfbandMaxTaps || taps % 4 != 0) return 0;
  *nTaps = taps;
  for (int32_t k = 0; k < kHalfbandMaxTaps / 2; ++k) dst[k] = k < taps / 2 ? coeffs[k] : 0.f;
  return 1;
}

// Writes x into a channel's history at pos and pos + 32 and returns the window
// whose offset 32 is x.
inline const float* Push(float* hist, int32_t pos, float x) {
  // The second copy spares readers a wrap-around: with pos = 5, x lands at 5 and 37, and offsets 1
  // to 32 from hist + 5 run from the oldest to the newest sample. pos must stay below 32.
  hist[pos] = x;
  hist[pos + kHalfbandHist] = x;
  return hist + pos;
}

// Sum of c[k] * (w[32 - k] + w[33 - T + k]) for k below T / 2. Even and odd k
// run in two sums (T / 2 is even, as T is a multiple of 4), which halves the
// chain of dependent additions. TT is the tap count when known at compile
// time (the default 16 taps), 0 for any other; both forms add in one order.
template <int32_t TT>
inline float SymmetricSum(const float* c, const float* w, int32_t T) {
  const int32_t taps = TT ? TT : T;
  float s0 = 0.f, s1 = 0.f;
  for (int32_t k = 0; k < taps / 2; k += 2) {
    // For 16 taps, c[0] pairs w[32] with w[17] and c[7] pairs w[25] with w[24], so the filter is
    // centred halfway between offsets 24 and 25.
    s0 += c[k] * (w[kHalfbandHist - k] + w[kHalfbandHist + 1 - taps + k]);
    s1 += c[k + 1] * (w[kHalfbandHist - k - 1] + w[kHalfbandHist + 2 - taps + k]);
  }
  return s0 + s1;
}

// Frame views over interleaved data (one pointer) and planar data (one
// pointer per channel), so the cascades are written once for both layouts.
struct IlvView {
  float* p;
  int32_t ch;
  IlvView At(int64_t f) const { return {p + f * ch, ch}; }
};

struct PlnView {
  float* c[kFltSRCMaxChannels];
  int32_t ch;
  PlnView At(int64_t f) const {
    PlnView v = *this;
    for (int32_t i = 0; i < ch; ++i) v.c[i] += f;
    return v;
  }
};

IlvView MakeView(float* p, int32_t ch) { return {p, ch}; }
PlnView MakeView(float* const* p, int32_t ch) {
  PlnView v{};
  v.ch = ch;
  for (int32_t i = 0; i < ch; ++i) v.c[i] = p[i];
  return v;
}

void CopyFrames(const IlvView& s, const IlvView& d, int64_t n) {
  CopyFloats(s.p, d.p, size_t(n) * size_t(s.ch));
}
void CopyFrames(PlnView s, PlnView d, int64_t n) {
  CopyPlanarChannels(s.c, d.c, s.ch, static_cast<uint32_t>(n), 0);
}

// For a call whose input and output share memory, moves the n input frames to
// start `offset` frames into the output and returns where they now are.
IlvView MoveIfShared(IlvView in, const IlvView& out, int64_t offset, int64_t n) {
  // Only an equal start address counts as shared. Old and new place overlap when offset is below
  // n, so this takes a move, not a plain copy.
  if (in.p != out.p) return in;
  IlvView moved = out.At(offset);
  MoveFloats(in.p, moved.p, size_t(n) * size_t(in.ch));
  return moved;
}
PlnView MoveIfShared(PlnView in, const PlnView& out, int64_t offset, int64_t n) {
  for (int32_t i = 0; i < in.ch; ++i) {
    if (in.c[i] != out.c[i]) continue;
    MoveFloats(in.c[i], out.c[i] + offset, size_t(n));
    in.c[i] = out.c[i] + offset;
  }
  return in;
}

template <class Stage>
void RunStage(Stage* s, const IlvView& in, int32_t* ni, const IlvView& out, int32_t* no) {
  s->ProcessInterleaved(in.p, ni, out.p, no);
}
template <class Stage>
void RunStage(Stage* s, PlnView in, int32_t* ni, PlnView out, int32_t* no) {
  s->ProcessPlanar(in.c, ni, out.c, no);
}

void StoreView(const IlvView& v, float** p, float**) { *p = v.p; }
void StoreView(const PlnView& v, float**, float** chans) {
  for (int32_t i = 0; i < v.ch; ++i) chans[i] = v.c[i];
}

template <class Stage>
Stage* NewStage(const char (&tag)[5]) {
  void* mem = Stage::operator new(sizeof(Stage), 0, MakeAllocTag(tag), 64);
  // The memory may be null, so construction is a separate step; ::new picks the global placement
  // form over the class's own operator new.
  return mem ? ::new (mem) Stage() : nullptr;
}

// k in 1..3 with low * 2^k = high, else 0.
int32_t Pow2Stages(uint32_t low, uint32_t high) {
  // The shift is done in 64 bits, as a rate of 2^31 or more would wrap in 32. 12000 and 48000 give
  // 2; equal rates give 0.
  for (int32_t k = 1; k <= 3; ++k)
    if ((uint64_t(low) << k) == high) return k;
  return 0;
}

void ClearPointers(float* (&a)[kFltSRCMaxChannels]) {
  for (float*& p : a) p = nullptr;
}

inline void ZeroCounts(int32_t* nIn, int32_t* nOut) {
  if (nIn) *nIn = 0;
  if (nOut) *nOut = 0;
}

}  // namespace

// ---- x2 stage ----

void FltUp2SRC::Release() {
  FreeFloats(pCoeffs);
  FreeFloats(pHistory);
  nTaps = 0;
  nPos = 0;
}

FltUp2SRC* FltUp2SRC::destroy(uint32_t flags) {
  Release();
  if (flags & 1) alignAllocator::operator delete(this);
  return this;
}

uint32_t FltUp2SRC::Init(int32_t channels) {
  Release();
  if (channels < 1) return 0;
  nChannels = channels;
  pCoeffs = AllocFloats(kHalfbandMaxTaps / 2, "UBC3");
  pHistory = AllocFloats(size_t(channels) * kHistFloats, "UBC4");
  // Release frees whichever buffer was obtained, so from here on one non-null buffer implies the
  // other.
  if (!pCoeffs || !pHistory) {
    Release();
    return 0;
  }
  nHistLen = kHalfbandHist;
  return SetFilter(kHalfbandUpCoeffs, kHalfbandDefaultTaps);
}

uint32_t FltUp2SRC::SetFilter(const float* coeffs, int32_t taps) {
  return StoreFilter(pCoeffs, &nTaps, coeffs, taps);
}

int32_t FltUp2SRC::ClampFrames(int32_t* nIn, int32_t* nOut) {
  *nOut >>= 1;
  // 10 input frames with room for 5 output frames end as 2 and 4; negative counts end as 0.
  const int32_t n = std::max(0, std::min(*nIn, *nOut));
  *nIn = n;
  *nOut = 2 * n;
  return 2 * n;
}

// With 16 taps, first is the FIR centred between offsets 24 and 25, and second is the sample at
// offset 25 unchanged, half an input step later. That makes the outputs evenly spaced, so the
// delay has to follow the tap count. nPos stays put here because all channels of a frame share it;
// Frames advances it.
template <int32_t TT>
inline void FltUp2SRC::Step(int32_t c, float x, float* first, float* second) const {
  const int32_t taps = TT ? TT : nTaps;
  const float* w = Push(pHistory + size_t(c) * kHistFloats, nPos, x);
  *first = SymmetricSum<TT>(pCoeffs, w, taps);
  *second = w[kHalfbandHist + 1 - taps / 2];
}

// out must not start where in does: output frame 1 would replace input frame 1 before it was read.
// The cascade therefore alternates between two buffers.
template <int32_t TT>
void FltUp2SRC::Frames(float* const* in, float* const* out, size_t n, bool planar) {
  const size_t ch = size_t(nChannels);
  for (size_t t = 0; t < n; ++t) {
    for (size_t c = 0; c < ch; ++c) {
      if (planar)
        Step<TT>(int32_t(c), in[c][t], out[c] + 2 * t, out[c] + 2 * t + 1);
      else
        Step<TT>(int32_t(c), in[0][t * ch + c], out[0] + 2 * t * ch + c, out[0] + (2 * t + 1) * ch + c);
    }
    nPos = (nPos + 1) % kHalfbandHist;
  }
}

void FltUp2SRC::Run(float* const* in, int32_t* nIn, float* const* out, int32_t* nOut, bool planar) {
  // An odd room loses its last frame: 5 frames in with room for 7 are reported as 3 and 6.
  const int32_t n = std::min(*nOut >> 1, *nIn);
  if (n < 1) return ZeroCounts(nIn, nOut);
  if (nTaps == kHalfbandDefaultTaps)
    Frames<kHalfbandDefaultTaps>(in, out, size_t(n), planar);
  else
    Frames<0>(in, out, size_t(n), planar);
  *nIn = n;
  *nOut = 2 * n;
}

void FltUp2SRC::ProcessInterleaved(float* in, int32_t* nIn, float* out, int32_t* nOut) {
  if (!in || !out || !nIn || !nOut || !pHistory || nTaps == 0) return ZeroCounts(nIn, nOut);
  Run(&in, nIn, &out, nOut, false);
}

void FltUp2SRC::ProcessPlanar(float** in, int32_t* nIn, float** out, int32_t* nOut) {
  bool ok = in && out && nIn && nOut && pHistory && nTaps != 0;
  // One null channel refuses the whole call before any history changes, since the channels cannot
  // advance separately.
  for (int32_t c = 0; ok && c < nChannels; ++c) ok = in[c] && out[c];
  if (!ok) return ZeroCounts(nIn, nOut);
  Run(in, nIn, out, nOut, true);
}

// ---- /2 stage ----

void FltDown2SRC::Release() {
  FreeFloats(pCoeffs);
  FreeFloats(pHistoryA);
  FreeFloats(pHistoryB);
  nTaps = 0;
  nPos = 0;
}

FltDown2SRC* FltDown2SRC::destroy(uint32_t flags) {
  Release();
  if (flags & 1) alignAllocator::operator delete(this);
  return this;
}

uint32_t FltDown2SRC::Init(int32_t channels) {
  Release();
  if (channels < 1) return 0;
  nChannels = channels;
  pCoeffs = AllocFloats(kHalfbandMaxTaps / 2, "DBC4");
  pHistoryA = AllocFloats(size_t(channels) * kHistFloats, "DBC5");
  pHistoryB = AllocFloats(size_t(channels) * kHistFloats, "DBC6");
  if (!pCoeffs || !pHistoryA || !pHistoryB) {
    Release();
    return 0;
  }
  nHistLen = kHalfbandHist;
  return SetFilter(kHalfbandDownCoeffs, kHalfbandDefaultTaps);
}

uint32_t FltDown2SRC::SetFilter(const float* coeffs, int32_t taps) {
  return StoreFilter(pCoeffs, &nTaps, coeffs, taps);
}

// First samples of the pairs are filtered, second ones only delayed. With 16 taps the FIR is
// centred at offset 24.5 of A, which is input time 2 * 24.5 = 49; offset 24 of B is time 2 * 24 +
// 1 = 49 as well, so the branches line up.
template <int32_t TT>
inline float FltDown2SRC::Step(int32_t c, float x0, float x1) const {
  const int32_t taps = TT ? TT : nTaps;
  const float* a = Push(pHistoryA + size_t(c) * kHistFloats, nPos, x0);
  const float* b = Push(pHistoryB + size_t(c) * kHistFloats, nPos, x1);
  return SymmetricSum<TT>(pCoeffs, a, taps) + 0.5f * b[kHalfbandHist - taps / 2];
}

// Output t is written after input frames 2t and 2t + 1 of that channel are read, so in and out may
// be the same buffer.
template <int32_t TT>
void FltDown2SRC::Frames(float* const* in, float* const* out, size_t n, bool planar) {
  const size_t ch = size_t(nChannels);
  for (size_t t = 0; t < n; ++t) {
    for (size_t c = 0; c < ch; ++c) {
      if (planar)
        out[c][t] = Step<TT>(int32_t(c), in[c][2 * t], in[c][2 * t + 1]);
      else
        out[0][t * ch + c] = Step<TT>(int32_t(c), in[0][2 * t * ch + c], in[0][(2 * t + 1) * ch + c]);
    }
    nPos = (nPos + 1) % kHalfbandHist;
  }
}

void FltDown2SRC::Run(float* const* in, int32_t* nIn, float* const* out, int32_t* nOut, bool planar) {
  // Twice the room can pass the int32_t range, hence 64 bits. 7 frames in with room for 5 are
  // reported as 6 and 3; the odd frame is not consumed.
  const int64_t n = std::min(2 * int64_t(*nOut), int64_t(*nIn & ~1)) / 2;
  if (n < 1) return ZeroCounts(nIn, nOut);
  if (nTaps == kHalfbandDefaultTaps)
    Frames<kHalfbandDefaultTaps>(in, out, size_t(n), planar);
  else
    Frames<0>(in, out, size_t(n), planar);
  *nIn = int32_t(2 * n);
  *nOut = int32_t(n);
}

void FltDown2SRC::ProcessInterleaved(float* in, int32_t* nIn, float* out, int32_t* nOut) {
  // Init keeps all three buffers or none, so testing one is enough.
  if (!in || !out || !nIn || !nOut || !pHistoryA || nTaps == 0) return ZeroCounts(nIn, nOut);
  Run(&in, nIn, &out, nOut, false);
}

void FltDown2SRC::ProcessPlanar(float** in, int32_t* nIn, float** out, int32_t* nOut) {
  bool ok = in && out && nIn && nOut && pHistoryA && nTaps != 0;
  for (int32_t c = 0; ok && c < nChannels; ++c) ok = in[c] && out[c];
  if (!ok) return ZeroCounts(nIn, nOut);
  Run(in, nIn, out, nOut, true);
}

// ---- x2^k cascade ----

void FltUpPow2RatioSRC::Release() {
  for (FltUp2SRC*& s : pStages) {
    if (s) s->destroy(1);
    s = nullptr;
  }
  FreeFloats(pBufA);
  FreeFloats(pBufB);
  ClearPointers(pBufAChan);
  ClearPointers(pBufBChan);
  // These point into pBufA or pBufB, so they are cleared and not freed.
  ClearPointers(pPendingChan);
  pPending = nullptr;
  nStages = 0;
  nInPhase = nOutPhase = 0;
}

FltSRCAPI* FltUpPow2RatioSRC::destroy(uint32_t flags) {
  Release();
  return FltSRC::destroy(flags);
}

uint32_t FltUpPow2RatioSRC::Init(uint32_t inRate, uint32_t outRate, int32_t channels) {
  const int32_t k = Pow2Stages(inRate, outRate);
  if (k == 0 || !FltSRC::Init(inRate, outRate, channels)) return 0;
  Release();
  for (int32_t s = 0; s < k; ++s) {
    pStages[s] = NewStage<FltUp2SRC>("UBC0");
    if (!pStages[s] || !pStages[s]->Init(channels)) {
      Release();
      return 0;
    }
  }
  // Sized for a chunk at its widest: at L = 8 the last stage turns 256 frames into 512, which is
  // 64 << 3.
  const size_t per = size_t(64) << k;  // L * 64 frames
  pBufA = AllocFloats(size_t(channels) * per, "UBC1");
  pBufB = AllocFloats(size_t(channels) * per, "UBC2");
  if (!pBufA || !pBufB) {
    Release();
    return 0;
  }
  for (int32_t c = 0; c < channels; ++c) {
    pBufAChan[c] = pBufA + c * per;
    pBufBChan[c] = pBufB + c * per;
  }
  nStages = k;
  return 1;
}

template <class View>
void FltUpPow2RatioSRC::Run(View in, uint32_t* nIn, View out, uint32_t* nOut, View& pend,
                            const View& bufA, const View& bufB) {
  AdjustFrames(nIn, nOut);
  const int64_t L = nUpFactor, inFrames = *nIn;
  int64_t room = *nOut;
  // Fewer than L frames are left over at a time, so phase 0 can mean none. Three pending frames at
  // L = 4 are stored as phase 1 and read back as 4 - 1.
  int64_t pending = nOutPhase != 0 ? L - nOutPhase : 0;
  // Output grows faster than input is used up, so shared input first moves to the end of the
  // output. With L = 2, four frames in and room for eight, it sits in frames 4 to 7. This has to
  // precede the copy of pending frames, which would overwrite the input's start.
  if (inFrames > 0) in = MoveIfShared(in, out, room - inFrames, inFrames);

  // Frames computed by an earlier call go out first.
  const int64_t d = std::min(pending, room);
  // These frames lie in a scratch buffer that the next chunk overwrites, so they leave first. If
  // they do not all fit, room drops to 0, the loop below does not run, and the rest stay intact.
  if (d > 0) {
    CopyFrames(pend, out, d);
    pend = pend.At(d);
    out = out.At(d);
    pending -= d;
    room -= d;
  }

  const int64_t want = std::min(room, inFrames * L);
  int64_t produced = 0, consumed = 0;
  // Rounds up to whole input frames: want = 10 at L = 4 runs 3 frames, makes 12 and leaves 2
  // pending.
  for (int64_t frames = (want + L - 1) / L; frames > 0;) {
    const int32_t chunk = int32_t(std::min<int64_t>(frames, kChunk));
    View cur = in.At(consumed);
    int32_t n = chunk;
    for (int32_t s = 0; s < nStages; ++s) {
      // Stage 0 writes A, stage 1 writes B and stage 2 writes A again, so a stage never reads the
      // buffer it writes.
      const View& next = (s % 2 == 0) ? bufA : bufB;
      int32_t ni = n, no = 2 * n;
      RunStage(pStages[s], cur, &ni, next, &no);
      cur = next;
      n *= 2;
    }
    // While more than 64 input frames remain, owed exceeds 64 * L, so the else branch is reached
    // by the final chunk alone.
    const int64_t owed = want - produced;
    if (n < owed) {
      CopyFrames(cur, out.At(produced), n);
      produced += n;
    } else {
      // The last chunk: keep what is not owed yet for a later call.
      CopyFrames(cur, out.At(produced), owed);
      produced += owed;
      // Points into the scratch buffer instead of copying; nothing writes there before the next
      // call delivers these frames.
      pend = cur.At(owed);
      pending = n - owed;
    }
    consumed += chunk;
    frames -= chunk;
  }
  *nIn = uint32_t(consumed);
  *nOut = uint32_t(produced + d);
  nInPhase = pending > 0 ? int32_t(L) : 0;
  nOutPhase = pending > 0 ? int32_t(L - pending) : 0;
}

void FltUpPow2RatioSRC::ProcessInterleaved(float* in, uint32_t* nIn, float* out, uint32_t* nOut) {
  if (!InterleavedArgsOk(in, nIn, out, nOut)) return;
  if (nStages == 0) return (void)(*nIn = *nOut = 0);
  IlvView pend = MakeView(pPending, nChannels);
  Run(MakeView(in, nChannels), nIn, MakeView(out, nChannels), nOut, pend,
      MakeView(pBufA, nChannels), MakeView(pBufB, nChannels));
  StoreView(pend, &pPending, pPendingChan);
}

void FltUpPow2RatioSRC::ProcessPlanar(float** in, uint32_t* nIn, float** out, uint32_t* nOut) {
  if (!PlanarArgsOk(in, nIn, out, nOut)) return;
  if (nStages == 0) return (void)(*nIn = *nOut = 0);
  PlnView pend = MakeView(pPendingChan, nChannels);
  Run(MakeView(in, nChannels), nIn, MakeView(out, nChannels), nOut, pend,
      MakeView(pBufAChan, nChannels), MakeView(pBufBChan, nChannels));
  StoreView(pend, &pPending, pPendingChan);
}

// ---- /2^k cascade ----

void FltDownPow2RatioSRC::Release() {
  for (FltDown2SRC*& s : pStages) {
    if (s) s->destroy(1);
    s = nullptr;
  }
  FreeFloats(pBufA);
  FreeFloats(pBufB);
  FreeFloats(pCarry);
  ClearPointers(pBufAChan);
  ClearPointers(pBufBChan);
  ClearPointers(pCarryChan);
  nStages = 0;
  nInPhase = nOutPhase = 0;
}

FltSRCAPI* FltDownPow2RatioSRC::destroy(uint32_t flags) {
  Release();
  return FltSRC::destroy(flags);
}

uint32_t FltDownPow2RatioSRC::Init(uint32_t inRate, uint32_t outRate, int32_t channels) {
  const int32_t k = Pow2Stages(outRate, inRate);
  if (k == 0 || !FltSRC::Init(inRate, outRate, channels)) return 0;
  Release();
  for (int32_t s = 0; s < k; ++s) {
    pStages[s] = NewStage<FltDown2SRC>("DBC0");
    if (!pStages[s] || !pStages[s]->Init(channels)) {
      Release();
      return 0;
    }
  }
  // A chunk is widest at the input, so 64 frames suffice, and 8 is the largest M, a full carry.
  constexpr size_t per = 64, carryPer = 8;
  pBufA = AllocFloats(size_t(channels) * per, "DBC1");
  pBufB = AllocFloats(size_t(channels) * per, "DBC2");
  pCarry = AllocFloats(size_t(channels) * carryPer, "DBC3");
  if (!pBufA || !pBufB || !pCarry) {
    Release();
    return 0;
  }
  for (int32_t c = 0; c < channels; ++c) {
    pBufAChan[c] = pBufA + c * per;
    pBufBChan[c] = pBufB + c * per;
    pCarryChan[c] = pCarry + c * carryPer;
  }
  nStages = k;
  return 1;
}

// `frames` (a multiple of M, at most 64) through every stage; the last stage
// writes to out.
template <class View>
void FltDownPow2RatioSRC::RunStages(View in, int32_t frames, View out, const View& bufA,
                                    const View& bufB) {
  View cur = in;
  // The last stage writes straight to out, so a single stage needs no scratch buffer. At M = 8, 24
  // frames shrink to 12, 6 and 3; a count that is no multiple of M would turn odd on the way and
  // lose a frame.
  for (int32_t s = 0; s < nStages; ++s) {
    const View& next = (s == nStages - 1) ? out : (s % 2 == 0) ? bufA : bufB;
    int32_t ni = frames, no = frames / 2;
    RunStage(pStages[s], cur, &ni, next, &no);
    cur = next;
    frames /= 2;
  }
}

template <class View>
void FltDownPow2RatioSRC::Run(View in, uint32_t* nIn, View out, uint32_t* nOut, const View& carry,
                              const View& first, const View& bufA, const View& bufB) {
  // Example with M = 4, one frame carried, 10 in and room for 3: three frames fill the carry for
  // the first output, four more make the second, and the last three become the new carry. The call
  // reports 10 and 2 and leaves nInPhase at 3.
  const int64_t M = nDownFactor, avail = *nIn, room = *nOut;
  int64_t carried = nInPhase, produced = 0, used = 0;
  if (avail == 0 && carried < M) {
    *nOut = 0;  // a partial carry stays for a call that brings input
    return;
  }
  // A full carry (completed by a call without output room) goes out in the
  // next call with room, with or without input, as GetOutputFrames promises.

  if (carried > 0) {
    const int64_t fill = std::min(M - carried, avail);
    if (fill > 0) CopyFrames(in, carry.At(carried), fill);
    used = fill;
    carried += fill;
    // Input moved into the carry counts as consumed although nothing comes out. Without room a
    // full carry stays unfiltered, so the stage histories do not advance yet.
    if (carried < M || room == 0) {
      nInPhase = int32_t(carried);
      *nIn = uint32_t(fill);
      *nOut = 0;
      return;
    }
    // Its frame goes out last: with in = out, out[0] may still hold input.
    RunStages(carry, int32_t(M), first, bufA, bufB);
    // The carry holds the oldest frames, so it passes the stages before the rest to keep their
    // histories in time order; only its copy to out is put off.
    produced = 1;
  }
  for (int64_t take = std::min(room - produced, (avail - used) / M) * M; take > 0;) {
    const int32_t chunk = int32_t(std::min<int64_t>(take, kChunk));
    RunStages(in.At(used), chunk, out.At(produced), bufA, bufB);
    used += chunk;
    produced += chunk / M;
    take -= chunk;
  }
  // More than M - 1 frames can remain when room runs out. With M = 4, no carry, 20 in and room for
  // 2, 8 are filtered, 3 carried and 11 reported as used.
  const int64_t leftover = std::min(avail - used, M - 1);
  // This copy must precede the next one: with shared memory, writing the first output frame could
  // replace input that still belongs in the carry.
  if (leftover > 0) CopyFrames(in.At(used), carry, leftover);
  if (produced > 0 && carried == M) CopyFrames(first, out, 1);
  nInPhase = int32_t(leftover);
  *nIn = uint32_t(used + leftover);
  *nOut = uint32_t(produced);
}

void FltDownPow2RatioSRC::ProcessInterleaved(float* in, uint32_t* nIn, float* out, uint32_t* nOut) {
  if (!InterleavedArgsOk(in, nIn, out, nOut)) return;
  if (nStages == 0) return (void)(*nIn = *nOut = 0);
  float first[kFltSRCMaxChannels];
  Run(MakeView(in, nChannels), nIn, MakeView(out, nChannels), nOut, MakeView(pCarry, nChannels),
      MakeView(first, nChannels), MakeView(pBufA, nChannels), MakeView(pBufB, nChannels));
}

void FltDownPow2RatioSRC::ProcessPlanar(float** in, uint32_t* nIn, float** out, uint32_t* nOut) {
  if (!PlanarArgsOk(in, nIn, out, nOut)) return;
  if (nStages == 0) return (void)(*nIn = *nOut = 0);
  float first[kFltSRCMaxChannels];
  float* firstChan[kFltSRCMaxChannels];
  // One frame is one float per channel, so the channel pointers are a single float apart.
  for (int32_t c = 0; c < nChannels; ++c) firstChan[c] = first + c;
  Run(MakeView(in, nChannels), nIn, MakeView(out, nChannels), nOut, MakeView(pCarryChan, nChannels),
      MakeView(firstChan, nChannels), MakeView(pBufAChan, nChannels), MakeView(pBufBChan, nChannels));
}
