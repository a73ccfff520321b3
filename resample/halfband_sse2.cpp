/*
 * Runs the halfband filters on SSE2 vectors for 2, 4, 6 or 8 channels and fits them into the base
 * cascades. A kernel works on interleaved frames: it puts new frames behind 32 frames of history,
 * filters, and moves the newest 32 to the front, so it needs no ring position. Planar data is
 * interleaved into work buffers block by block, filtered and spread out again, for two or four
 * channels per stage. Wrapper stages lift that limit by splitting 6 and 8 channels over two
 * stages, and the cascades' Init methods install these wrappers, which are then reached through
 * virtual calls.
 */
#include "resample/halfband_sse2.h"

#include <algorithm>
#include <cstring>

#include "resample/src_prims.h"
#include "resample/src_sse2.h"

// These counts split into groups of four and two lanes, 6 as 4 + 2 and 8 as 4 + 4. The Init
// methods refuse other counts, for which Dispatch has no kernel.
bool HalfbandSSE2Channels(int32_t channels) {
  return channels == 2 || channels == 4 || channels == 6 || channels == 8;
}

namespace {

constexpr int32_t kH = kHalfbandHist;  // 32 frames of history in front
constexpr int32_t kScalarCoeffs = kHalfbandMaxTaps / 2;
constexpr int32_t kLowRateBlock = 240;  // planar block, frames on the lower-rate side

// Frame histories: 32 frames of the past in front, room for 32 new ones.
size_t HistFloats(int32_t ch) { return size_t((ch + 2) & ~3) * 64; }

// Six and eight planar channels have to come through a wrapper, which splits them into stages of
// these sizes.
bool PlanarKernelChannels(int32_t ch) { return ch == 2 || ch == 4; }

inline void ZeroCounts(int32_t* nIn, int32_t* nOut) {
  if (nIn) *nIn = 0;
  if (nOut) *nOut = 0;
}

bool PlanarPointersOk(float* const* in, const int32_t* nIn, float* const* out, const int32_t* nOut,
                      int32_t ch) {
  bool ok = in && out && nIn && nOut;
  for (int32_t c = 0; ok && c < ch; ++c) ok = in[c] && out[c];
  return ok;
}

// c[k] of the stored half broadcast to the four lanes of vector k.
void BroadcastCoeffs(const float* scalars, float* vectors) {
  // Spreads all 16 entries, including the zeros behind a short filter, so no coefficient of an
  // earlier, longer filter remains in the vectors.
  for (int32_t k = 0; k < kScalarCoeffs; ++k)
    for (int32_t l = 0; l < 4; ++l) vectors[4 * k + l] = scalars[k];
}

// Sum of c[k] * (w[32 - k] + w[33 - T + k]) over k below T / 2, in the plain
// stage's two running sums. w1 is window position 1 of the lane group (the
// oldest one a filter of at most 32 taps reads); frames are CH floats apart.
template <int CH, int W, int TT>
inline __m128 SymSum(const __m128* cv, const float* w1, int32_t T) {
  const int32_t taps = TT ? TT : T;
  // j counts from 1, so at(1) is w1 itself. With 16 taps, k = 0 adds frames 32 and 17, and the
  // last pair is 25 and 24.
  const auto at = [w1](int32_t j) { return LoadLanes<W>(w1 + size_t(j - 1) * CH); };
  __m128 s0 = _mm_setzero_ps(), s1 = _mm_setzero_ps();
  for (int32_t k = 0; k < taps / 2; k += 2) {
    s0 = _mm_add_ps(s0, _mm_mul_ps(cv[k], _mm_add_ps(at(kH - k), at(kH + 1 - taps + k))));
    s1 = _mm_add_ps(s1, _mm_mul_ps(cv[k + 1], _mm_add_ps(at(kH - 1 - k), at(kH + 2 - taps + k))));
  }
  return _mm_add_ps(s0, s1);
}

// The two output frames of one input frame, for the lanes OFF .. OFF + W - 1.
template <int CH, int OFF, int W, int TT>
inline void UpGroup(const __m128* cv, const float* w1, int32_t T, float* o) {
  const int32_t taps = TT ? TT : T;
  StoreLanes<W>(o + OFF, SymSum<CH, W, TT>(cv, w1 + OFF, T));
  // With 16 taps this is 24 frames past position 1, so position 25, the sample the plain stage
  // also returns as its second output.
  StoreLanes<W>(o + CH + OFF, LoadLanes<W>(w1 + OFF + size_t(kH - taps / 2) * CH));
}

template <int CH, int TT>
inline void UpFrame(const __m128* cv, const float* w1, int32_t T, float* o) {
  // CH is fixed at compile time, so each kernel keeps one path; six channels take a full group and
  // then a half one at offset 4.
  if (CH == 2) {
    UpGroup<CH, 0, 2, TT>(cv, w1, T, o);
  } else {
    UpGroup<CH, 0, 4, TT>(cv, w1, T, o);
    if (CH == 6) UpGroup<CH, 4, 2, TT>(cv, w1, T, o);
    if (CH == 8) UpGroup<CH, 4, 4, TT>(cv, w1, T, o);
  }
}

// Two stereo frames side by side: lanes 0, 1 the first, 2, 3 the second.
template <int TT>
inline void UpStereoPair(const __m128* cv, const float* w1, int32_t T, float* o) {
  const int32_t taps = TT ? TT : T;
  const __m128 f = SymSum<2, 4, TT>(cv, w1, T);
  const __m128 d = LoadLanes<4>(w1 + size_t(kH - taps / 2) * 2);
  // f holds the filtered and d the delayed samples, each with the first frame in the low half. The
  // output order is filtered 0, delayed 0, filtered 1, delayed 1, so the low halves form the first
  // vector and the high halves the second.
  _mm_storeu_ps(o, _mm_movelh_ps(f, d));
  _mm_storeu_ps(o + 4, _mm_movehl_ps(d, f));
}

// The stream S is the 32 history frames followed by the input. The window of
// input frame t is S[t + 1 .. t + 32]: inside the history buffer (where the
// first 32 new frames are appended) up to t = 30, inside the input from
// t = 31 on. Afterwards the front holds the stream's last 32 frames.
template <int CH, int TT>
void UpKernel(float* hist, const __m128* cv, int32_t T, const float* in, int32_t n, float* out) {
  const size_t frame = CH * sizeof(float);
  // At most 32 new frames fit behind the history, and no more are needed: the window of t = 30
  // ends at stream frame 62, and a stereo pair starting there also reads frame 63, the last one in
  // the buffer.
  std::memcpy(hist + kH * CH, in, size_t(std::min(n, kH)) * frame);
  const auto window = [&](int32_t t) {
    // t = 30 starts at history frame 31; t = 31 starts at input frame 0, as its window is exactly
    // the first 32 input frames.
    return t <= kH - 2 ? hist + size_t(t + 1) * CH : in + size_t(t - (kH - 1)) * CH;
  };
  int32_t t = 0;
  // The bound keeps the pair's second window within the input; an odd last frame falls to the loop
  // below.
  if (CH == 2)
    for (; t + 1 < n; t += 2) UpStereoPair<TT>(cv, window(t), T, out + size_t(t) * 4);
  for (; t < n; ++t) UpFrame<CH, TT>(cv, window(t), T, out + size_t(2 * t) * CH);
  // With 32 or more new frames nothing of the old history is left. A shorter run keeps a part: n =
  // 10 moves frames 10 to 41 to the front, 22 old and 10 new. Those ranges overlap, hence memmove.
  if (n >= kH)
    std::memcpy(hist, in + size_t(n - kH) * CH, kH * frame);
  else
    std::memmove(hist, hist + size_t(n) * CH, kH * frame);
}

template <int CH, int OFF, int W, int TT>
inline void DownGroup(const __m128* cv, const float* a1, const float* bd, int32_t T, float* o) {
  const __m128 half = _mm_set1_ps(0.5f);
  // The down coefficients supply about half of the gain at DC and the delayed frame the other
  // half, as in the plain stage.
  const __m128 s = SymSum<CH, W, TT>(cv, a1 + OFF, T);
  StoreLanes<W>(o + OFF, _mm_add_ps(s, _mm_mul_ps(half, LoadLanes<W>(bd + OFF))));
}

template <int CH, int TT>
inline void DownFrame(const __m128* cv, const float* a1, const float* bd, int32_t T, float* o) {
  if (CH == 2) {
    DownGroup<CH, 0, 2, TT>(cv, a1, bd, T, o);
  } else {
    DownGroup<CH, 0, 4, TT>(cv, a1, bd, T, o);
    if (CH == 6) DownGroup<CH, 4, 2, TT>(cv, a1, bd, T, o);
    if (CH == 8) DownGroup<CH, 4, 4, TT>(cv, a1, bd, T, o);
  }
}

// Blocks of up to 32 input pairs: the first frames go behind the 32 history
// frames of A, the second ones behind those of B; output i reads A's window
// S_A[i + 1 .. i + 32] and B's delayed frame S_B[i + 32 - T / 2]. Each block
// reads all its input before writing, so in = out works.
template <int CH, int TT>
void DownKernel(float* histA, float* histB, const __m128* cv, int32_t T, const float* in, int32_t n,
                float* out) {
  const int32_t taps = TT ? TT : T;
  const size_t frame = CH * sizeof(float);
  // The histories have room for 32 new pairs. Output written so far ends at frame base + nb, while
  // input has been read up to 2 * (base + nb), so the next block is still intact when out equals
  // in.
  for (int32_t base = 0; base < n; base += kH) {
    const int32_t nb = std::min(kH, n - base);
    const float* src = in + size_t(2 * base) * CH;
    for (int32_t i = 0; i < nb; ++i) {
      // Sorting the pairs first makes the frames of each branch contiguous, so SymSum can walk A
      // just as it walks the up stage's history.
      std::memcpy(histA + size_t(kH + i) * CH, src + size_t(2 * i) * CH, frame);
      std::memcpy(histB + size_t(kH + i) * CH, src + size_t(2 * i + 1) * CH, frame);
    }
    float* o = out + size_t(base) * CH;
    // With 16 taps, output i takes B's frame 24 + i, the same delay as offset 24 in the plain
    // stage's window.
    const float* bd = histB + size_t(kH - taps / 2) * CH;
    int32_t i = 0;
    // Neighbouring stereo outputs are adjacent in memory, so four lanes store outputs i and i + 1
    // directly, without the reordering the up kernel needs.
    if (CH == 2)
      for (; i + 1 < nb; i += 2)
        DownGroup<CH, 0, 4, TT>(cv, histA + size_t(i + 1) * CH, bd + size_t(i) * CH, T,
                                o + size_t(i) * CH);
    for (; i < nb; ++i)
      DownFrame<CH, TT>(cv, histA + size_t(i + 1) * CH, bd + size_t(i) * CH, T, o + size_t(i) * CH);
    // Both histories slide by the same count, which keeps the filtered and the delayed branch
    // aligned for the next block or call.
    std::memmove(histA, histA + size_t(nb) * CH, kH * frame);
    std::memmove(histB, histB + size_t(nb) * CH, kH * frame);
  }
}

// The kernel for the channel count, with the default 16 taps unrolled.
template <template <int, int> class K, class... A>
void Dispatch(int32_t ch, int32_t T, A... args) {
  // T is given once for this choice and again within args; a kernel with TT = 0 takes its tap
  // count from the latter.
  const bool d = T == kHalfbandDefaultTaps;
  switch (ch) {
    case 2: return d ? K<2, 16>::Run(args...) : K<2, 0>::Run(args...);
    case 4: return d ? K<4, 16>::Run(args...) : K<4, 0>::Run(args...);
    case 6: return d ? K<6, 16>::Run(args...) : K<6, 0>::Run(args...);
    case 8: return d ? K<8, 16>::Run(args...) : K<8, 0>::Run(args...);
    default: return;
  }
}

// A function template cannot be passed as a template argument, so this struct and DownK carry the
// kernels into Dispatch.
template <int CH, int TT>
struct UpK {
  static void Run(float* h, const __m128* cv, int32_t T, const float* in, int32_t n, float* out) {
    UpKernel<CH, TT>(h, cv, T, in, n, out);
  }
};

template <int CH, int TT>
struct DownK {
  static void Run(float* a, float* b, const __m128* cv, int32_t T, const float* in, int32_t n,
                  float* out) {
    DownKernel<CH, TT>(a, b, cv, T, in, n, out);
  }
};

// Planar data through the interleaved kernel in blocks: `inPer` input and
// `outPer` output frames per lower-rate frame, `frames` lower-rate frames.
template <class Fn>
void PlanarBlocks(float* const* in, float* const* out, int32_t ch, int32_t frames, int32_t inPer,
                  int32_t outPer, float* workIn, float* workOut, Fn kernel) {
  const void* ip[kFltSRCMaxChannels];
  void* op[kFltSRCMaxChannels];
  for (int32_t done = 0; done < frames;) {
    // 600 lower-rate frames run as 240, 240 and 120. blk counts input for the up stage and output
    // for the down stage, which is what each kernel expects as n. The history carries over from
    // block to block, so the split does not change the result.
    const int32_t blk = std::min(kLowRateBlock, frames - done);
    for (int32_t c = 0; c < ch; ++c) {
      ip[c] = in[c] + size_t(done) * inPer;
      op[c] = out[c] + size_t(done) * outPer;
    }
    PRIM(Interleave_32)(ip, ch, blk * inPer, workIn);
    kernel(workIn, blk, workOut);
    PRIM(Deinterleave_32)(workOut, ch, blk * outPer, op);
    done += blk;
  }
}

// Allocations of a stage in order; false when one fails.
bool AllocAll(std::initializer_list<std::pair<float**, std::pair<size_t, int32_t>>> list) {
  // Stops at the first failure; the callers then release the whole set, including the buffers
  // obtained before it.
  for (const auto& e : list)
    if (!(*e.first = SrcSSE2Floats(e.second.first, e.second.second))) return false;
  return true;
}

// k in 1..3 with low * 2^k = high, else 0.
int32_t Pow2Steps(uint32_t low, uint32_t high) {
  for (int32_t k = 1; k <= 3; ++k)
    if ((uint64_t(low) << k) == high) return k;
  return 0;
}

// Wrapper stages for a cascade; false (stages released by the caller) on a
// failure.
template <class Wrapper, class Base>
bool MakeWrappers(Base* (&stages)[3], int32_t k, int32_t channels, int32_t tag) {
  for (int32_t s = 0; s < k; ++s) {
    Wrapper* w = NewSrcSSE2Object<Wrapper>(tag);
    // Stored before Init is tried, so that the caller's Release also finds a stage whose Init
    // failed.
    stages[s] = w;
    if (!w || !w->Init(channels)) return false;
  }
  return true;
}

void PointChannels(float* buf, size_t per, int32_t ch, float* (&chan)[kFltSRCMaxChannels]) {
  // The channels lie one after another in the same memory that interleaved calls use as one block,
  // so one buffer serves both layouts.
  for (int32_t c = 0; c < ch; ++c) chan[c] = buf + size_t(c) * per;
}

}  // namespace

// ---- x2 stage ----

void FltUp2SRCSSE2::ReleaseAll() {
  SrcSSE2Free(pWorkIn);
  SrcSSE2Free(pWorkOut);
  // The vectors are part of the pCoeffs block, which Release frees, so this pointer is only
  // dropped.
  pVecCoeffs = nullptr;
  Release();
}

FltUp2SRC* FltUp2SRCSSE2::destroy(uint32_t flags) {
  // The base destroy knows nothing of the work buffers and would leave them behind, hence this
  // override.
  ReleaseAll();
  if (flags & 1) alignAllocator::operator delete(this);
  return this;
}

uint32_t FltUp2SRCSSE2::Init(int32_t channels) {
  ReleaseAll();
  if (!HalfbandSSE2Channels(channels)) return 0;
  nChannels = channels;
  const size_t ch = size_t(channels);
  // pCoeffs gets 16 scalars followed by 16 vectors of four floats, 80 in all.
  if (!AllocAll({{&pCoeffs, {kScalarCoeffs * 5, MakeAllocTag("UBS3")}},
                 {&pHistory, {HistFloats(channels), MakeAllocTag("UBS4")}},
                 {&pWorkIn, {kLowRateBlock * ch, MakeAllocTag("UBS5")}},
                 {&pWorkOut, {2 * kLowRateBlock * ch, MakeAllocTag("UBS6")}}})) {
    ReleaseAll();
    return 0;
  }
  // Skipping 16 floats moves 64 bytes, which preserves the 16-byte alignment that __m128 access
  // needs.
  pVecCoeffs = reinterpret_cast<const __m128*>(pCoeffs + kScalarCoeffs);
  nHistLen = kH;
  return SetFilter(kHalfbandUpCoeffs, kHalfbandDefaultTaps);
}

uint32_t FltUp2SRCSSE2::SetFilter(const float* coeffs, int32_t taps) {
  // The base validates and stores the scalars before the vectors are rebuilt from them, so both
  // hold the same filter. A refusal leaves both unchanged, and without buffers it returns before
  // pCoeffs is used.
  if (!FltUp2SRC::SetFilter(coeffs, taps)) return 0;
  BroadcastCoeffs(pCoeffs, pCoeffs + kScalarCoeffs);
  return 1;
}

void FltUp2SRCSSE2::Kernel(const float* in, int32_t n, float* out) {
  Dispatch<UpK>(nChannels, nTaps, pHistory, pVecCoeffs, nTaps, in, n, out);
}

void FltUp2SRCSSE2::ProcessInterleaved(float* in, int32_t* nIn, float* out, int32_t* nOut) {
  if (!in || !out || !nIn || !nOut || !pHistory || nTaps == 0) return ZeroCounts(nIn, nOut);
  const int32_t n = std::min(*nOut >> 1, *nIn);
  if (n < 1) return ZeroCounts(nIn, nOut);
  Kernel(in, n, out);
  *nIn = n;
  *nOut = 2 * n;
}

void FltUp2SRCSSE2::ProcessPlanar(float** in, int32_t* nIn, float** out, int32_t* nOut) {
  // Six and eight channels end here with zero counts; the wrapper sends them to two smaller stages
  // instead.
  if (!PlanarPointersOk(in, nIn, out, nOut, nChannels) || !pHistory || nTaps == 0 ||
      !PlanarKernelChannels(nChannels))
    return ZeroCounts(nIn, nOut);
  const int32_t n = std::min(*nOut >> 1, *nIn);
  if (n < 1) return ZeroCounts(nIn, nOut);
  // One input frame gives two output frames, matching work buffers of 240 frames in and 480 out.
  PlanarBlocks(in, out, nChannels, n, 1, 2, pWorkIn, pWorkOut,
               [this](const float* i, int32_t k, float* o) { Kernel(i, k, o); });
  *nIn = n;
  *nOut = 2 * n;
}

// ---- /2 stage ----

void FltDown2SRCSSE2::ReleaseAll() {
  SrcSSE2Free(pWorkIn);
  SrcSSE2Free(pWorkOut);
  pVecCoeffs = nullptr;
  Release();
}

FltDown2SRC* FltDown2SRCSSE2::destroy(uint32_t flags) {
  ReleaseAll();
  if (flags & 1) alignAllocator::operator delete(this);
  return this;
}

uint32_t FltDown2SRCSSE2::Init(int32_t channels) {
  ReleaseAll();
  if (!HalfbandSSE2Channels(channels)) return 0;
  nChannels = channels;
  const size_t ch = size_t(channels);
  // The work buffers swap sizes against the up stage, with 480 frames in for 240 out.
  if (!AllocAll({{&pCoeffs, {kScalarCoeffs * 5, MakeAllocTag("DBS4")}},
                 {&pHistoryA, {HistFloats(channels), MakeAllocTag("DBS5")}},
                 {&pHistoryB, {HistFloats(channels), MakeAllocTag("DBS6")}},
                 {&pWorkIn, {2 * kLowRateBlock * ch, MakeAllocTag("DBS7")}},
                 {&pWorkOut, {kLowRateBlock * ch, MakeAllocTag("DBS8")}}})) {
    ReleaseAll();
    return 0;
  }
  pVecCoeffs = reinterpret_cast<const __m128*>(pCoeffs + kScalarCoeffs);
  nHistLen = kH;
  return SetFilter(kHalfbandDownCoeffs, kHalfbandDefaultTaps);
}

uint32_t FltDown2SRCSSE2::SetFilter(const float* coeffs, int32_t taps) {
  if (!FltDown2SRC::SetFilter(coeffs, taps)) return 0;
  BroadcastCoeffs(pCoeffs, pCoeffs + kScalarCoeffs);
  return 1;
}

void FltDown2SRCSSE2::Kernel(const float* in, int32_t n, float* out) {
  Dispatch<DownK>(nChannels, nTaps, pHistoryA, pHistoryB, pVecCoeffs, nTaps, in, n, out);
}

// Output frames for the counts: *nIn rounded down to even, at most 2 * *nOut.
static int32_t DownFrames(const int32_t* nIn, const int32_t* nOut) {
  // 9 frames with room for 3 give min(6, 8) / 2 = 3. The doubled room is formed in 64 bits, as it
  // may not fit int32_t.
  return int32_t(std::min(2 * int64_t(*nOut), int64_t(*nIn & ~1)) / 2);
}

void FltDown2SRCSSE2::ProcessInterleaved(float* in, int32_t* nIn, float* out, int32_t* nOut) {
  if (!in || !out || !nIn || !nOut || !pHistoryA || nTaps == 0) return ZeroCounts(nIn, nOut);
  const int32_t n = DownFrames(nIn, nOut);
  if (n < 1) return ZeroCounts(nIn, nOut);
  Kernel(in, n, out);
  *nIn = 2 * n;
  *nOut = n;
}

void FltDown2SRCSSE2::ProcessPlanar(float** in, int32_t* nIn, float** out, int32_t* nOut) {
  if (!PlanarPointersOk(in, nIn, out, nOut, nChannels) || !pHistoryA || nTaps == 0 ||
      !PlanarKernelChannels(nChannels))
    return ZeroCounts(nIn, nOut);
  const int32_t n = DownFrames(nIn, nOut);
  if (n < 1) return ZeroCounts(nIn, nOut);
  PlanarBlocks(in, out, nChannels, n, 2, 1, pWorkIn, pWorkOut,
               [this](const float* i, int32_t k, float* o) { Kernel(i, k, o); });
  *nIn = 2 * n;
  *nOut = n;
}

// ---- wrapper stages ----

template <class Stage>
uint32_t HalfbandStageSet<Stage>::Make(int32_t channels, const int32_t (&tags)[3]) {
  Release();
  // all takes interleaved data, and for planar data low takes channels 0 to 3 and high the rest.
  // Their histories are separate, so above four channels a stream has to stay in the layout it
  // began with.
  Stage** slot[3] = {&all, &low, &high};
  // Eight channels get stages of 8, 4 and 4, and six get 6, 4 and 2. Two or four get just the
  // first, which then serves both layouts, so the last two counts go unused.
  const int32_t counts[3] = {channels, 4, channels - 4};
  for (int32_t s = 0; s < (channels > 4 ? 3 : 1); ++s) {
    *slot[s] = NewSrcSSE2Object<Stage>(tags[s]);
    if (!*slot[s] || !(*slot[s])->Init(counts[s])) {
      Release();
      return 0;
    }
  }
  return 1;
}

template <class Stage>
void HalfbandStageSet<Stage>::Release() {
  for (Stage** s : {&all, &low, &high}) {
    if (*s) (*s)->destroy(1);
    *s = nullptr;
  }
}

template <class Stage>
uint32_t HalfbandStageSet<Stage>::SetFilter(const float* coeffs, int32_t taps) {
  if (!all) return 0;
  uint32_t ok = all->SetFilter(coeffs, taps);
  // Plain & calls high even if low refuses, so both halves see the same request. low is never
  // present without high, because Make releases the set on a failure.
  if (low) ok &= low->SetFilter(coeffs, taps) & high->SetFilter(coeffs, taps);
  return ok;
}

// The member templates are defined here and not with the struct, so these lines generate their
// code for both stage types.
template struct HalfbandStageSet<FltUp2SRCSSE2>;
template struct HalfbandStageSet<FltDown2SRCSSE2>;

FltUp2SRC* WrapFltUp2SRCSSE2::destroy(uint32_t flags) {
  // The wrapper's Init allocates nothing but the inner stages, so there are no base buffers to
  // free.
  stages.Release();
  if (flags & 1) alignAllocator::operator delete(this);
  return this;
}

uint32_t WrapFltUp2SRCSSE2::Init(int32_t channels) {
  stages.Release();
  if (!HalfbandSSE2Channels(channels)) return 0;
  nChannels = channels;
  nHistLen = kH;
  // Mirrors the default filter that each inner stage loads in its own Init; the filtering itself
  // uses the inner stages' counts.
  nTaps = kHalfbandDefaultTaps;
  return stages.Make(channels, {MakeAllocTag("UBS7"), MakeAllocTag("UBS8"), MakeAllocTag("UBS9")});
}

uint32_t WrapFltUp2SRCSSE2::SetFilter(const float* coeffs, int32_t taps) {
  if (!stages.SetFilter(coeffs, taps)) return 0;
  nTaps = taps;
  return 1;
}

void WrapFltUp2SRCSSE2::ProcessInterleaved(float* in, int32_t* nIn, float* out, int32_t* nOut) {
  if (!stages.all) return ZeroCounts(nIn, nOut);
  stages.all->ProcessInterleaved(in, nIn, out, nOut);
}

void WrapFltUp2SRCSSE2::ProcessPlanar(float** in, int32_t* nIn, float** out, int32_t* nOut) {
  if (!stages.all) return ZeroCounts(nIn, nOut);
  if (!stages.low) return stages.all->ProcessPlanar(in, nIn, out, nOut);
  // All channels are checked before either half runs. Otherwise a null channel 5 would let low
  // advance its history while high refused, and the two would no longer match in time.
  if (!PlanarPointersOk(in, nIn, out, nOut, nChannels)) return ZeroCounts(nIn, nOut);
  // low writes back the real counts, say 3 and 6, and high derives the same n from them, as min(6
  // >> 1, 3) is 3.
  stages.low->ProcessPlanar(in, nIn, out, nOut);
  stages.high->ProcessPlanar(in + 4, nIn, out + 4, nOut);
}

FltDown2SRC* WrapFltDown2SRCSSE2::destroy(uint32_t flags) {
  stages.Release();
  if (flags & 1) alignAllocator::operator delete(this);
  return this;
}

uint32_t WrapFltDown2SRCSSE2::Init(int32_t channels) {
  stages.Release();
  if (!HalfbandSSE2Channels(channels)) return 0;
  nChannels = channels;
  nHistLen = kH;
  nTaps = kHalfbandDefaultTaps;
  return stages.Make(channels, {MakeAllocTag("DBS9"), MakeAllocTag("DBSa"), MakeAllocTag("DBSb")});
}

uint32_t WrapFltDown2SRCSSE2::SetFilter(const float* coeffs, int32_t taps) {
  if (!stages.SetFilter(coeffs, taps)) return 0;
  nTaps = taps;
  return 1;
}

// Halves *nIn and takes as many pairs as there is output room for.
static void ClampPairs(int32_t* nIn, int32_t* nOut) {
  // 7 frames with room for 5 give 3 pairs, so the counts become 6 and 3. A negative result passes
  // through, and the stage turns it into 0.
  const int32_t n = std::min(*nIn >> 1, *nOut);
  *nOut = n;
  *nIn = 2 * n;
}

void WrapFltDown2SRCSSE2::ProcessInterleaved(float* in, int32_t* nIn, float* out, int32_t* nOut) {
  // The counts are tested here because ClampPairs dereferences them; the stage tests the data
  // pointers.
  if (!stages.all || !nIn || !nOut) return ZeroCounts(nIn, nOut);
  ClampPairs(nIn, nOut);
  stages.all->ProcessInterleaved(in, nIn, out, nOut);
}

void WrapFltDown2SRCSSE2::ProcessPlanar(float** in, int32_t* nIn, float** out, int32_t* nOut) {
  if (!stages.all) return ZeroCounts(nIn, nOut);
  if (!stages.low) return stages.all->ProcessPlanar(in, nIn, out, nOut);
  if (!PlanarPointersOk(in, nIn, out, nOut, nChannels)) return ZeroCounts(nIn, nOut);
  // From here the counts are exactly 2 to 1, so low and high settle on the same n.
  ClampPairs(nIn, nOut);
  stages.low->ProcessPlanar(in, nIn, out, nOut);
  stages.high->ProcessPlanar(in + 4, nIn, out + 4, nOut);
}

// ---- cascades ----

uint32_t FltUpPow2RatioSRCSSE2::Init(uint32_t inRate, uint32_t outRate, int32_t channels) {
  const int32_t k = Pow2Steps(inRate, outRate);
  // An unsupported channel count is refused before FltSRC::Init and Release, so an earlier setup
  // stays as it was.
  if (k == 0 || !HalfbandSSE2Channels(channels) || !FltSRC::Init(inRate, outRate, channels)) return 0;
  Release();
  // At k = 3 the last stage turns 256 frames into 512, which is 64 << 3. In planar form it runs
  // its input as blocks of 240 and 16.
  const size_t per = size_t(64) << k;  // L * 64 frames per channel
  // A failed stage skips the buffers. Release then destroys the wrappers through the virtual
  // destroy, so their inner stages go with them.
  if (!MakeWrappers<WrapFltUp2SRCSSE2>(pStages, k, channels, MakeAllocTag("UBS0")) ||
      !AllocAll({{&pBufA, {size_t(channels) * per, MakeAllocTag("UBS1")}},
                 {&pBufB, {size_t(channels) * per, MakeAllocTag("UBS2")}}})) {
    Release();
    return 0;
  }
  PointChannels(pBufA, per, channels, pBufAChan);
  PointChannels(pBufB, per, channels, pBufBChan);
  nStages = k;
  return 1;
}

uint32_t FltDownPow2RatioSRCSSE2::Init(uint32_t inRate, uint32_t outRate, int32_t channels) {
  // The lower rate comes first, so 96000 in and 12000 out give 3.
  const int32_t k = Pow2Steps(outRate, inRate);
  if (k == 0 || !HalfbandSSE2Channels(channels) || !FltSRC::Init(inRate, outRate, channels)) return 0;
  Release();
  constexpr size_t per = 64, carryPer = 8;
  if (!MakeWrappers<WrapFltDown2SRCSSE2>(pStages, k, channels, MakeAllocTag("DBS0")) ||
      !AllocAll({{&pBufA, {size_t(channels) * per, MakeAllocTag("DBS1")}},
                 {&pBufB, {size_t(channels) * per, MakeAllocTag("DBS2")}},
                 {&pCarry, {size_t(channels) * carryPer, MakeAllocTag("DBS3")}}})) {
    Release();
    return 0;
  }
  PointChannels(pBufA, per, channels, pBufAChan);
  PointChannels(pBufB, per, channels, pBufBChan);
  PointChannels(pCarry, carryPer, channels, pCarryChan);
  // Set last, so it is nonzero only once every stage and buffer is in place.
  nStages = k;
  return 1;
}
