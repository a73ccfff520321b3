/*
 * Does the rate arithmetic shared by the sample-rate converters, and the plain copying of the 1:1
 * one. Init reduces the rates to M input frames per L output frames; on the common time scale an
 * input frame lasts L ticks and an output frame M ticks. The counting methods compare both streams
 * in these ticks, shifted by nInPhase and nOutPhase, which the code here reads but does not
 * change. The process methods check their pointers first, then write back the frames they handled.
 */
#include "resample/flt_src.h"

#include <algorithm>
#include <climits>

#include "resample/src_prims.h"

namespace {

// Frame counts evaluated in 64 bits come back clamped to what a u32 holds.
uint32_t ClampFrameCount(int64_t v) {
  if (v <= 0) return 0;
  if (v >= static_cast<int64_t>(UINT32_MAX)) return UINT32_MAX;
  return static_cast<uint32_t>(v);
}

// Pieces of at most 2^30 floats keep the slots' byte counts below 2^31.
constexpr size_t kPiece = size_t(1) << 30;

}  // namespace

void CopyFloats(const float* src, float* dst, size_t n) {
  while (n > 0) {
    const size_t k = std::min(n, kPiece);
    PRIM(Copy_32)(src, dst, static_cast<int>(k));
    src += k;
    dst += k;
    n -= k;
  }
}

void MoveFloats(const float* src, float* dst, size_t n) {
  if (n == 0 || src == dst) return;
  if (dst < src || dst >= src + n) {
    while (n > 0) {
      const size_t k = std::min(n, kPiece);
      PRIM(Move_32)(src, dst, static_cast<int>(k));
      src += k;
      dst += k;
      n -= k;
    }
    return;
  }
  // The destination starts inside the source: move the top pieces first so
  // no piece overwrites source data still to be moved.
  while (n > 0) {
    const size_t k = std::min(n, kPiece);
    // Lowering n first turns it into the offset of the top piece.
    n -= k;
    PRIM(Move_32)(src + n, dst + n, static_cast<int>(k));
  }
}

void reduceRatio(int32_t a, int32_t b, uint32_t* outA, uint32_t* outB) {
  // Magnitudes in 64 bits: |INT32_MIN| does not fit 32.
  int64_t x = a < 0 ? -static_cast<int64_t>(a) : a;
  int64_t y = b < 0 ? -static_cast<int64_t>(b) : b;
  if (x < y) std::swap(x, y);
  // For 44100 and 48000 the remainders run 3900, 1200, 300, 0, so x ends as 300 and the results
  // are 147 and 160.
  while (y != 0) {
    const int64_t r = x % y;
    x = y;
    y = r;
  }
  if (x == 0) {
    *outA = 0;
    *outB = 0;
    return;
  }
  *outA = static_cast<uint32_t>(static_cast<int32_t>(a / x));
  *outB = static_cast<uint32_t>(static_cast<int32_t>(b / x));
}

bool FltSRCRatesUsable(uint32_t inRate, uint32_t outRate) {
  if (inRate == 0 || outRate == 0 || inRate > INT32_MAX || outRate > INT32_MAX) return false;
  uint32_t m = 0, l = 0;
  reduceRatio(static_cast<int32_t>(inRate), static_cast<int32_t>(outRate), &m, &l);
  // Init stores this product in the signed nPeriod. 44100 to 48000 gives 147 * 160 = 23520, but
  // 48000 to 48001 has no common factor and its 2304048000 is refused.
  return static_cast<uint64_t>(m) * l <= static_cast<uint64_t>(INT32_MAX);
}

void CopyPlanarChannels(float** src, float** dst, int32_t nCh, uint32_t n, int32_t first) {
  for (int32_t c = first; c < first + nCh; ++c) CopyFloats(src[c], dst[c], n);
}

FltSRCAPI* FltSRC::destroy(uint32_t flags) {
  if (flags & 1) alignAllocator::operator delete(this);
  return this;
}

// The checks come before the first assignment, so a refused call leaves the earlier rates and
// factors in place.
uint32_t FltSRC::Init(uint32_t inRate, uint32_t outRate, int32_t channels) {
  if (channels > kFltSRCMaxChannels || channels < 1) return 0;
  if (!FltSRCRatesUsable(inRate, outRate)) return 0;
  nInRate = inRate;
  nOutRate = outRate;
  nChannels = channels;
  uint32_t m = 0, l = 0;
  reduceRatio(static_cast<int32_t>(inRate), static_cast<int32_t>(outRate), &m, &l);
  nDownFactor = static_cast<int32_t>(m);
  nUpFactor = static_cast<int32_t>(l);
  nPeriod = nDownFactor * nUpFactor;
  return 1;
}

bool FltSRC::InterleavedArgsOk(const float* in, uint32_t* nIn, const float* out,
                               uint32_t* nOut) const {
  if (in && out && nIn && nOut && nChannels > 0) return true;
  if (nIn) *nIn = 0;
  if (nOut) *nOut = 0;
  return false;
}

bool FltSRC::PlanarArgsOk(float* const* in, uint32_t* nIn, float* const* out,
                          uint32_t* nOut) const {
  bool ok = in && out && nIn && nOut && nChannels > 0;
  // Testing `ok` first keeps the arrays from being indexed when one of them is null.
  for (int32_t c = 0; ok && c < nChannels; ++c) ok = in[c] && out[c];
  if (ok) return true;
  if (nIn) *nIn = 0;
  if (nOut) *nOut = 0;
  return false;
}

// The frame arithmetic runs in 64 bits with truncating division, so that no
// count wraps; a converter without a ratio (Init not run) answers 0.
void FltSRC::AdjustFrames(uint32_t* nIn, uint32_t* nOut) {
  if (!nIn || !nOut || nDownFactor <= 0 || nUpFactor <= 0) return;
  const int64_t M = nDownFactor, L = nUpFactor, span = std::max(L, M) - 1;
  const int64_t a = int64_t(*nIn) * L + nInPhase;   // input ticks available
  const int64_t b = int64_t(*nOut) * M + nOutPhase;  // output ticks asked for
  // At most one count is lowered. With M = 3, L = 2 and phases 0, 10 in and 10 out give a = 20 and
  // b = 30, so 6 out; 20 in and 4 out give 40 and 12, so 7 in. A surplus of up to `span` ticks
  // changes nothing.
  if (a <= b)
    *nOut = ClampFrameCount((a - nOutPhase) / M);
  else if (a > b + span)
    *nIn = ClampFrameCount((b + span - nInPhase) / L);
}

uint32_t FltSRC::GetInputFramesNeeded(uint32_t n) {
  if (nDownFactor <= 0 || nUpFactor <= 0) return 0;
  const int64_t M = nDownFactor, L = nUpFactor;
  // Adding L - 1 rounds up to whole input frames: with M = 3, L = 2 and phases 0, 5 output frames
  // need 16 / 2 = 8.
  return ClampFrameCount((M * n - nInPhase - 1 + nOutPhase + L) / L);
}

uint32_t FltSRC::GetMaxInputFrames(uint32_t n) {
  if (nDownFactor <= 0 || nUpFactor <= 0) return 0;
  const int64_t M = nDownFactor, L = nUpFactor;
  // The same limit to which AdjustFrames trims the input: for M = 3, L = 2 and 4 output frames it
  // is 14 / 2 = 7, where GetInputFramesNeeded says 6.
  return ClampFrameCount((std::max(M, L) + M * n - nInPhase + nOutPhase - 1) / L);
}

uint32_t FltSRC::GetMinOutputFrames(uint32_t n) {
  if (nDownFactor <= 0 || nUpFactor <= 0) return 0;
  const int64_t M = nDownFactor, L = nUpFactor;
  // Differs from GetOutputFrames only when L > M: for M = 2, L = 3 and phases 0, 2 input frames
  // give 5 / 2 = 2 here and 3 there. n is widened before the subtraction because 0 - 1 would wrap
  // in 32 bits.
  return ClampFrameCount((std::min(M, L) + (int64_t(n) - 1) * L - nOutPhase + nInPhase) / M);
}

uint32_t FltSRC::GetOutputFrames(uint32_t n) {
  if (nDownFactor <= 0 || nUpFactor <= 0) return 0;
  const int64_t M = nDownFactor, L = nUpFactor;
  return ClampFrameCount((L * n - nOutPhase + nInPhase) / M);
}

uint32_t FltSRC::GetInputPhase() { return static_cast<uint32_t>(nInPhase); }
uint32_t FltSRC::GetOutputPhase() { return static_cast<uint32_t>(nOutPhase); }

void FltCopySRC::ProcessInterleaved(float* in, uint32_t* nIn, float* out, uint32_t* nOut) {
  if (!InterleavedArgsOk(in, nIn, out, nOut)) return;
  const uint32_t n = std::min(*nIn, *nOut);
  *nIn = *nOut = n;
  // An in-place call has nothing to copy but still reports its counts. The size_t cast widens the
  // product of channels and frames.
  if (in != out) CopyFloats(in, out, size_t(nChannels) * n);
}

void FltCopySRC::ProcessPlanar(float** in, uint32_t* nIn, float** out, uint32_t* nOut) {
  if (!PlanarArgsOk(in, nIn, out, nOut)) return;
  const uint32_t n = std::min(*nIn, *nOut);
  *nIn = *nOut = n;
  if (in != out) CopyPlanarChannels(in, out, nChannels, n, 0);
}
