// Converters for ratios whose reduced terms exceed 12: 4-point cubic
// interpolation between input frames placed by the polyphase tick
// bookkeeping, alone (ratios within about 10 % of 1) or with a 15-tap
// low-pass run on the input (rate down) or on the output (rate up).
#pragma once
#include <cstdint>

#include "resample/flt_src.h"

class InterpolateSRC : public FltSRC {
 public:
  void ProcessPlanar(float** in, uint32_t* nIn, float** out, uint32_t* nOut) override;
  void ProcessInterleaved(float* in, uint32_t* nIn, float* out, uint32_t* nOut) override;

 protected:
  ~InterpolateSRC() = default;
  template <class Frames>
  void Run(Frames in, uint32_t* nIn, Frames out, uint32_t* nOut);

  // The last four input frames, row 0 the oldest; channel c in column c.
  float fLastFrames[4][kFltSRCMaxChannels] = {};
};

class InterpolateFilterSRC : public InterpolateSRC {
 public:
  FltSRCAPI* destroy(uint32_t flags) override;
  uint32_t Init(uint32_t inRate, uint32_t outRate, int32_t channels) override;
  void ProcessPlanar(float** in, uint32_t* nIn, float** out, uint32_t* nOut) override;
  void ProcessInterleaved(float* in, uint32_t* nIn, float* out, uint32_t* nOut) override;

  // The low-pass over n <= 16 frames; src may equal dst.
  void FilterInterleaved(const float* src, float* dst, int32_t n);
  void FilterPlanar(float** src, float** dst, int32_t n);

 protected:
  ~InterpolateFilterSRC() = default;
  void Release();

  // h[0] .. h[15], h[15] always 0. On a 16-byte boundary, so that the planar
  // dot products sum in one order wherever the history window starts (else
  // the output would depend on how the stream is cut into calls).
  alignas(16) float fProto[16] = {};
  float* pCoeffsRep = nullptr;  // h[j] once per channel, j major
  float* pFiltHist = nullptr;   // 32 frames
  float* pFiltHistChan[kFltSRCMaxChannels] = {};
  float* pWork = nullptr;  // one chunk of filtered input, 16 frames
  float* pWorkChan[kFltSRCMaxChannels] = {};
  float* pProducts = nullptr;  // 16 * nChannels products of one frame
};
