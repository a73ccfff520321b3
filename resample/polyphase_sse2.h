// SSE2 polyphase converters: the plain classes' filters, tick bookkeeping and
// counts over a frame-interleaved history, with the phase tables laid out in
// four-lane vectors for the channel count (one channel: consecutive taps side
// by side; two: each tap twice, two taps per vector; four and more: each tap
// in all lanes). They take 1, 2, 4, 6 or 8 channels.
#pragma once
#include <cstdint>

#include "resample/polyphase.h"

bool PolyphaseSSE2Channels(int32_t channels);

// β of a Kaiser window for a stop-band attenuation of A dB, by Kaiser's rule
// in single precision; false for a negative A.
bool KaiserBeta(float attenuationDb, float* beta);

class FltUpMDownNSRCSSE2 : public FltUpMDownNSRC {
 public:
  FltSRCAPI* destroy(uint32_t flags) override;
  void ProcessPlanar(float** in, uint32_t* nIn, float** out, uint32_t* nOut) override;
  void ProcessInterleaved(float* in, uint32_t* nIn, float* out, uint32_t* nOut) override;
  // Here window points at the first of T frames of nChannels floats and out
  // receives one whole output frame.

 protected:
  ~FltUpMDownNSRCSSE2() = default;
  void ReleaseAll();
  // Base Init, ratio test, buffers, a stream at its start; false on failure.
  // tags: history, the two planar work buffers, the vector coefficients.
  bool PrepareSSE2(uint32_t inRate, uint32_t outRate, int32_t channels,
                   PolyphaseLayout (*layoutFor)(int32_t M, int32_t L), const int32_t (&tags)[4]);
  // Lays out phase p's T taps (scalars) into its vector table.
  void StorePhase(int32_t p, const float* taps);
  // The dot product of phase p's table with the window, one output frame.
  void Dot(const float* window, int32_t phase, float* out) const {
    pDot(window, pPhaseCoeffs[phase], nTaps, out);
  }
  // x3 and 3/2 share their tables and output rule.
  uint32_t InitUp3(uint32_t inRate, uint32_t outRate, int32_t channels,
                   PolyphaseLayout (*layoutFor)(int32_t M, int32_t L), const int32_t (&tags)[4]);
  void Up3Output(const float* window, int32_t phase, float* out) const;
  template <class Src, class Dst>
  void Run(Src& in, uint32_t* nIn, Dst& out, uint32_t* nOut);

  using DotFn = void (*)(const float* w, const float* c, int32_t T, float* out);
  DotFn pDot = nullptr;
  float* pWork1 = nullptr;  // planar input, 2H frames
  float* pWork2 = nullptr;  // planar output, 2H frames
};

class FltUp3SRCSSE2 : public FltUpMDownNSRCSSE2 {
 public:
  uint32_t Init(uint32_t inRate, uint32_t outRate, int32_t channels) override;
  void ComputePhaseOutput(const float* window, int32_t phase, float* out) override;
};

class FltUp3Down2SRCSSE2 : public FltUpMDownNSRCSSE2 {
 public:
  uint32_t Init(uint32_t inRate, uint32_t outRate, int32_t channels) override;
  void ComputePhaseOutput(const float* window, int32_t phase, float* out) override;
};

class FltDown3SRCSSE2 : public FltUpMDownNSRCSSE2 {
 public:
  uint32_t Init(uint32_t inRate, uint32_t outRate, int32_t channels) override;
  void ComputePhaseOutput(const float* window, int32_t phase, float* out) override;
};

class FltUp2Down3SRCSSE2 : public FltUpMDownNSRCSSE2 {
 public:
  uint32_t Init(uint32_t inRate, uint32_t outRate, int32_t channels) override;
  void ComputePhaseOutput(const float* window, int32_t phase, float* out) override;
};

// β from Kaiser's rule for 120 dB; M and L in 1 .. 12.
class FltUpMDownNSRCGenSSE2 : public FltUpMDownNSRCSSE2 {
 public:
  uint32_t Init(uint32_t inRate, uint32_t outRate, int32_t channels) override;
  void ComputePhaseOutput(const float* window, int32_t phase, float* out) override;
};
