// SSE2 halfband stages and the x2^k and /2^k cascades built from them. The
// stages keep a frame's channels side by side so that one vector holds
// several channels (or, at two channels, two frames); they compute the plain
// stages' sums in the plain stages' order. Interleaved kernels exist for 2,
// 4, 6 and 8 channels, planar processing for 2 and 4; the wrapper stages run
// planar 6 and 8 channels as a 4-channel and a 2- or 4-channel stage.
#pragma once
#include <emmintrin.h>

#include <cstdint>

#include "resample/halfband.h"

// Channel counts with an interleaved kernel.
bool HalfbandSSE2Channels(int32_t channels);

class FltUp2SRCSSE2;
class FltDown2SRCSSE2;

// The stages a wrapper holds: one for all channels and, above 4 channels,
// one for channels 0 to 3 and one for the rest.
template <class Stage>
struct HalfbandStageSet {
  Stage* all = nullptr;
  Stage* low = nullptr;
  Stage* high = nullptr;
  uint32_t Make(int32_t channels, const int32_t (&tags)[3]);
  void Release();
  uint32_t SetFilter(const float* coeffs, int32_t taps);
};

class FltUp2SRCSSE2 : public FltUp2SRC {
 public:
  FltUp2SRC* destroy(uint32_t flags) override;
  uint32_t Init(int32_t channels) override;
  uint32_t SetFilter(const float* coeffs, int32_t taps) override;
  void ProcessPlanar(float** in, int32_t* nIn, float** out, int32_t* nOut) override;
  void ProcessInterleaved(float* in, int32_t* nIn, float* out, int32_t* nOut) override;

 protected:
  ~FltUp2SRCSSE2() = default;
  void ReleaseAll();
  // n >= 1 frames, interleaved, in and out distinct.
  void Kernel(const float* in, int32_t n, float* out);

  const __m128* pVecCoeffs = nullptr;  // 16 vectors after the 16 scalars of pCoeffs
  float* pWorkIn = nullptr;            // 240 frames
  float* pWorkOut = nullptr;           // 480 frames
};

class FltDown2SRCSSE2 : public FltDown2SRC {
 public:
  FltDown2SRC* destroy(uint32_t flags) override;
  uint32_t Init(int32_t channels) override;
  uint32_t SetFilter(const float* coeffs, int32_t taps) override;
  void ProcessPlanar(float** in, int32_t* nIn, float** out, int32_t* nOut) override;
  void ProcessInterleaved(float* in, int32_t* nIn, float* out, int32_t* nOut) override;

 protected:
  ~FltDown2SRCSSE2() = default;
  void ReleaseAll();
  void Kernel(const float* in, int32_t n, float* out);  // n >= 1 output frames

  const __m128* pVecCoeffs = nullptr;
  float* pWorkIn = nullptr;   // 480 frames
  float* pWorkOut = nullptr;  // 240 frames
};

// An all-channel stage for interleaved data and, above 4 channels, a
// 4-channel and a (channels - 4)-channel stage for planar data.
class WrapFltUp2SRCSSE2 : public FltUp2SRC {
 public:
  FltUp2SRC* destroy(uint32_t flags) override;
  uint32_t Init(int32_t channels) override;
  uint32_t SetFilter(const float* coeffs, int32_t taps) override;
  void ProcessPlanar(float** in, int32_t* nIn, float** out, int32_t* nOut) override;
  void ProcessInterleaved(float* in, int32_t* nIn, float* out, int32_t* nOut) override;

 protected:
  ~WrapFltUp2SRCSSE2() = default;
  HalfbandStageSet<FltUp2SRCSSE2> stages;
};

class WrapFltDown2SRCSSE2 : public FltDown2SRC {
 public:
  FltDown2SRC* destroy(uint32_t flags) override;
  uint32_t Init(int32_t channels) override;
  uint32_t SetFilter(const float* coeffs, int32_t taps) override;
  void ProcessPlanar(float** in, int32_t* nIn, float** out, int32_t* nOut) override;
  void ProcessInterleaved(float* in, int32_t* nIn, float* out, int32_t* nOut) override;

 protected:
  ~WrapFltDown2SRCSSE2() = default;
  HalfbandStageSet<FltDown2SRCSSE2> stages;
};

// The plain cascades with wrapper stages; Init takes 2, 4, 6 or 8 channels.
class FltUpPow2RatioSRCSSE2 : public FltUpPow2RatioSRC {
 public:
  uint32_t Init(uint32_t inRate, uint32_t outRate, int32_t channels) override;
};

class FltDownPow2RatioSRCSSE2 : public FltDownPow2RatioSRC {
 public:
  uint32_t Init(uint32_t inRate, uint32_t outRate, int32_t channels) override;
};
