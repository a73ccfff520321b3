#include "resample/interp.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/align_alloc.h"
#include "foundation/prim_families.h"
#include "resample/polyphase_frames.h"

namespace {

constexpr int32_t kChunk = 16;     // frames the low-pass runs at a time
constexpr int32_t kFiltTaps = 16;  // h[15] is 0: 15 taps used
constexpr int32_t kFiltHist = 32;  // history frames

float* AllocFloats(size_t n, const char (&tag)[5]) {
  return static_cast<float*>(AlignedAlloc64Tagged(n * sizeof(float), 0, MakeAllocTag(tag)));
}

void FreeFloats(float*& p) {
  AlignedFree64(p);
  p = nullptr;
}

}  // namespace

// ---- cubic interpolation ----

template <class Frames>
void InterpolateSRC::Run(Frames in, uint32_t* nIn, Frames out, uint32_t* nOut) {
  AdjustFrames(nIn, nOut);
  const int64_t M = nDownFactor, L = nUpFactor;
  const int32_t ch = nChannels;
  const uint32_t nI = *nIn, nO = *nOut;
  // Going up, the output would overtake the input it shares memory with.
  if (M < L) in = in.MovedInto(out, size_t(nO - nI), nI);
  // Phases in 64 bits: with a period near 2^31 a step past it must not wrap.
  int64_t pIn = nInPhase, pOut = nOutPhase;
  uint32_t taken = 0, given = 0;
  float a0[kFltSRCMaxChannels], a1[kFltSRCMaxChannels], a2[kFltSRCMaxChannels],
      a3[kFltSRCMaxChannels];
  while (taken < nI || given < nO) {
    const uint32_t take = uint32_t(std::min<int64_t>((L - pIn + pOut + M - 1) / L, nI - taken));
    // The rows become the last four of (rows, frames taken).
    const uint32_t keep = take >= 4 ? 0 : 4 - take;
    for (int32_t c = 0; c < ch; ++c) {
      for (uint32_t r = 0; r < keep; ++r) fLastFrames[r][c] = fLastFrames[r + take][c];
      for (uint32_t r = keep; r < 4; ++r) fLastFrames[r][c] = in.At(taken + take - 4 + r, c);
    }
    taken += take;
    pIn += L * take;
    // The Lagrange cubic through the rows, between row 1 (f = 0) and row 2 (f = 1).
    for (int32_t c = 0; c < ch; ++c) {
      const float x0 = fLastFrames[0][c], x1 = fLastFrames[1][c], x2 = fLastFrames[2][c],
                  x3 = fLastFrames[3][c];
      a0[c] = x1;
      a1[c] = x2 - x1 * 0.5f - x0 / 3.f - x3 / 6.f;
      a2[c] = (x0 + x2) * 0.5f - x1;
      a3[c] = (x2 - x0) * 0.5f - a1[c];
    }
    const uint32_t give = uint32_t(std::min<int64_t>((pIn - pOut) / M, nO - given));
    for (uint32_t g = 0; g < give; ++g, ++given) {
      pOut += M;
      // A float quotient: an integer one would be 0 for every f below 1.
      const float f = float(pOut - pIn + L) / float(L);
      for (int32_t c = 0; c < ch; ++c) out.At(given, c) = ((a3[c] * f + a2[c]) * f + a1[c]) * f + a0[c];
    }
    if (pOut >= nPeriod) {
      pIn -= nPeriod;
      pOut -= nPeriod;
    }
    if (take == 0 && give == 0) break;  // not reached with the counts AdjustFrames leaves
  }
  nInPhase = int32_t(pIn);
  nOutPhase = int32_t(pOut);
}

void InterpolateSRC::ProcessInterleaved(float* in, uint32_t* nIn, float* out, uint32_t* nOut) {
  if (!InterleavedArgsOk(in, nIn, out, nOut)) return;
  Run(IlvFrames{in, nChannels}, nIn, IlvFrames{out, nChannels}, nOut);
}

void InterpolateSRC::ProcessPlanar(float** in, uint32_t* nIn, float** out, uint32_t* nOut) {
  if (!PlanarArgsOk(in, nIn, out, nOut)) return;
  Run(PlnFrames(in, nChannels), nIn, PlnFrames(out, nChannels), nOut);
}

// ---- low-pass plus interpolation ----

void InterpolateFilterSRC::Release() {
  FreeFloats(pCoeffsRep);
  FreeFloats(pFiltHist);
  FreeFloats(pWork);
  FreeFloats(pProducts);
  for (int32_t c = 0; c < kFltSRCMaxChannels; ++c) pFiltHistChan[c] = pWorkChan[c] = nullptr;
}

FltSRCAPI* InterpolateFilterSRC::destroy(uint32_t flags) {
  Release();
  return FltSRC::destroy(flags);
}

uint32_t InterpolateFilterSRC::Init(uint32_t inRate, uint32_t outRate, int32_t channels) {
  if (FltSRC::Init(inRate, outRate, channels) != 1) return 0;
  Release();
  const size_t nCh = size_t(channels);
  pCoeffsRep = AllocFloats(kFiltTaps * nCh, "IFS0");
  pFiltHist = AllocFloats(kFiltHist * nCh, "IFS1");  // zeroed: a silent start
  pWork = AllocFloats(kChunk * nCh, "IFS2");
  pProducts = AllocFloats(kFiltTaps * nCh, "IFS3");
  if (!pCoeffsRep || !pFiltHist || !pWork || !pProducts) {
    Release();
    return 0;
  }
  for (int32_t c = 0; c < channels; ++c) {
    pFiltHistChan[c] = pFiltHist + kFiltHist * c;
    pWorkChan[c] = pWork + kChunk * c;
  }
  // A Hamming-windowed ideal low-pass with its cutoff at r times the Nyquist
  // rate of the signal it runs on.
  const int32_t M = nDownFactor, L = nUpFactor, mx = std::max(M, L);
  const float r = M > L ? float(L) / float(M) : float(M) / float(L);
  const float pi = 3.1415927f, twoPi = 6.2831855f;
  for (float& h : fProto) h = 0.f;
  fProto[7] = r;
  for (int32_t k = 1; k <= 7; ++k) {
    if (k % mx == 0) continue;
    const float fk = float(k);
    fProto[7 + k] = fProto[7 - k] =
        std::sin(fk * r * pi) / pi / fk * (std::cos(fk * twoPi / 15.f) * 0.46f + 0.54f);
  }
  // Unit gain: for strong decimation the 15 taps alone sum to far below 1
  // (about 0.57 at 13:1, 0.17 at 48:1).
  float sum = 0.f;
  for (int32_t j = 0; j < kFiltTaps - 1; ++j) sum += fProto[j];
  for (int32_t j = 0; j < kFiltTaps - 1; ++j) fProto[j] /= sum;
  for (int32_t j = 0; j < kFiltTaps; ++j)
    for (int32_t c = 0; c < channels; ++c) pCoeffsRep[size_t(j) * nCh + size_t(c)] = fProto[j];
  return 1;
}

// Output i = sum of h[j] * history frame i + j: 16 products per channel,
// folded by halves (upper 8, 4, 2 frames onto the lower, then frame 1 onto
// frame 0). These are the element-wise product and sums of the primitive
// set, step for step, so they give its bits; written out here, they save
// five table calls per frame.
void InterpolateFilterSRC::FilterInterleaved(const float* src, float* dst, int32_t n) {
  const size_t ch = size_t(nChannels), taps = kFiltTaps * ch;
  float* hist = pFiltHist;
  float* p = pProducts;
  std::memcpy(hist + kChunk * ch, src, size_t(n) * ch * sizeof(float));
  for (int32_t i = 0; i < n; ++i) {
    const float* w = hist + size_t(i) * ch;
    for (size_t k = 0; k < taps; ++k) p[k] = pCoeffsRep[k] * w[k];
    for (size_t half = 8 * ch; half >= 2 * ch; half /= 2)
      for (size_t k = 0; k < half; ++k) p[k] = p[k] + p[half + k];
    for (size_t c = 0; c < ch; ++c) dst[size_t(i) * ch + c] = p[ch + c] + p[c];
  }
  // The last 16 frames to the front; the runs overlap when n < 16.
  std::memmove(hist, hist + size_t(n) * ch, kChunk * ch * sizeof(float));
}

void InterpolateFilterSRC::FilterPlanar(float** src, float** dst, int32_t n) {
  for (int32_t c = 0; c < nChannels; ++c) {
    float* h = pFiltHistChan[c];
    std::memcpy(h + kChunk, src[c], size_t(n) * sizeof(float));
    for (int32_t i = 0; i < n; ++i) PRIM(DotProd_f32)(fProto, h + i, kFiltTaps, dst[c] + i);
    std::memmove(h, h + n, kChunk * sizeof(float));
  }
}

// Without buffers (Init not run or failed) both counts become 0.
void InterpolateFilterSRC::ProcessInterleaved(float* in, uint32_t* nIn, float* out, uint32_t* nOut) {
  if (!InterleavedArgsOk(pProducts ? in : nullptr, nIn, out, nOut)) return;
  const size_t ch = size_t(nChannels);
  if (nDownFactor <= nUpFactor) {
    InterpolateSRC::ProcessInterleaved(in, nIn, out, nOut);
    for (uint32_t done = 0; done < *nOut;) {
      const int32_t n = int32_t(std::min<uint32_t>(kChunk, *nOut - done));
      FilterInterleaved(out + done * ch, out + done * ch, n);
      done += uint32_t(n);
    }
    return;
  }
  AdjustFrames(nIn, nOut);
  uint32_t inLeft = *nIn, outLeft = *nOut;
  while (inLeft > 0) {
    uint32_t chunk = std::min<uint32_t>(inLeft, kChunk);
    uint32_t outCount = std::min(GetOutputFrames(chunk), outLeft);
    FilterInterleaved(in, pWork, int32_t(chunk));
    InterpolateSRC::ProcessInterleaved(pWork, &chunk, out, &outCount);
    in += chunk * ch;
    out += outCount * ch;
    inLeft -= chunk;
    outLeft -= outCount;
  }
}

void InterpolateFilterSRC::ProcessPlanar(float** in, uint32_t* nIn, float** out, uint32_t* nOut) {
  if (!PlanarArgsOk(pProducts ? in : nullptr, nIn, out, nOut)) return;
  if (nDownFactor <= nUpFactor) {
    InterpolateSRC::ProcessPlanar(in, nIn, out, nOut);
    PlnFrames o(out, nChannels);
    for (uint32_t done = 0; done < *nOut;) {
      const int32_t n = int32_t(std::min<uint32_t>(kChunk, *nOut - done));
      PlnFrames at = o.Skip(done);
      FilterPlanar(at.c, at.c, n);
      done += uint32_t(n);
    }
    return;
  }
  AdjustFrames(nIn, nOut);
  uint32_t inLeft = *nIn, outLeft = *nOut;
  PlnFrames i(in, nChannels), o(out, nChannels);
  while (inLeft > 0) {
    uint32_t chunk = std::min<uint32_t>(inLeft, kChunk);
    uint32_t outCount = std::min(GetOutputFrames(chunk), outLeft);
    FilterPlanar(i.c, pWorkChan, int32_t(chunk));
    InterpolateSRC::ProcessPlanar(pWorkChan, &chunk, o.c, &outCount);
    i = i.Skip(chunk);
    o = o.Skip(outCount);
    inLeft -= chunk;
    outLeft -= outCount;
  }
}
