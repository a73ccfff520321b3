// Polyphase converters for rational ratios L/M with both reduced terms at
// most 12: the input is thought of as upsampled by L, low-pass filtered with a
// prototype of T * L taps and downsampled by M, computing only the products
// that touch real input. Fixed tables serve x3, 3/2, /3 and 2/3; any other
// ratio gets a Kaiser-windowed sinc designed at Init.
#pragma once
#include <cstdint>

#include "resample/flt_src.h"

// Most phases (L) and input frames per period (M) of a polyphase converter.
constexpr int32_t kPolyphaseMaxFactor = 12;

// The stored tables. x3 and 3/2: phase 0 (phase 1 is it reversed, phase 2 a
// pure delay). /3: c[0] .. c[48] of the 96 taps, c[96 - j] = c[j]. 2/3: phase
// 0 c[0] .. c[15] (c[30 - j] = c[j]) and its last tap c[31]; phase 1 c[0] ..
// c[15] (c[31 - j] = c[j]).
extern const float kUp3Phase0[32];
extern const float kDown3Half[49];
extern const float kUp2Down3Phase0Half[16];
extern const float kUp2Down3Phase0Last;
extern const float kUp2Down3Phase1Half[16];

// Taps per phase and phases stored for a reduced ratio M / L.
struct PolyphaseLayout {
  int32_t taps, phases;
};

class FltUpMDownNSRC : public FltSRC {
 public:
  FltSRCAPI* destroy(uint32_t flags) override;
  void ProcessPlanar(float** in, uint32_t* nIn, float** out, uint32_t* nOut) override;
  void ProcessInterleaved(float* in, uint32_t* nIn, float* out, uint32_t* nOut) override;
  // One output sample of the given phase from window[0 .. T - 1], window[T - 1]
  // the newest input of the channel.
  virtual void ComputePhaseOutput(const float* window, int32_t phase, float* out) = 0;  // 11

 protected:
  ~FltUpMDownNSRC() = default;
  void Release();
  // The common part of every subclass's Init: the base Init, the ratio test
  // (a layout of 0 taps refuses the ratio), fresh zeroed buffers (history and
  // a coefficient block, phase p at p * taps) and a stream at its start.
  bool Prepare(uint32_t inRate, uint32_t outRate, int32_t channels,
               PolyphaseLayout (*layoutFor)(int32_t M, int32_t L), const char (&histTag)[5],
               const char (&coeffTag)[5]);
  template <class Frames>
  void Run(Frames in, uint32_t* nIn, Frames out, uint32_t* nOut);

  int32_t nPos = 0;
  int32_t nTaps = 0;
  int32_t nHistLen = 0;
  float* pPhaseCoeffs[kPolyphaseMaxFactor] = {};  // [0] owns the block
  float* pHistory = nullptr;                      // nChannels * 2H floats
};

// x3 (L = 3, M = 1) and 3/2 (L = 3, M = 2): one table pair and one output
// rule.
class FltUp3SRC : public FltUpMDownNSRC {
 public:
  uint32_t Init(uint32_t inRate, uint32_t outRate, int32_t channels) override;
  void ComputePhaseOutput(const float* window, int32_t phase, float* out) override;
};

class FltUp3Down2SRC : public FltUpMDownNSRC {
 public:
  uint32_t Init(uint32_t inRate, uint32_t outRate, int32_t channels) override;
  void ComputePhaseOutput(const float* window, int32_t phase, float* out) override;
};

// /3 (L = 1, M = 3), 96 taps.
class FltDown3SRC : public FltUpMDownNSRC {
 public:
  uint32_t Init(uint32_t inRate, uint32_t outRate, int32_t channels) override;
  void ComputePhaseOutput(const float* window, int32_t phase, float* out) override;
};

// 2/3 (L = 2, M = 3).
class FltUp2Down3SRC : public FltUpMDownNSRC {
 public:
  uint32_t Init(uint32_t inRate, uint32_t outRate, int32_t channels) override;
  void ComputePhaseOutput(const float* window, int32_t phase, float* out) override;
};

// Any L/M with both terms in 1 .. 12: T = floor(32 * max(M, L) / L) taps per
// phase of a Kaiser-windowed sinc with its cutoff at the lower Nyquist rate.
class FltUpMDownNSRCGen : public FltUpMDownNSRC {
 public:
  uint32_t Init(uint32_t inRate, uint32_t outRate, int32_t channels) override;
  void ComputePhaseOutput(const float* window, int32_t phase, float* out) override;
};

// The large-argument form e^x / sqrt(2 pi x) of the Bessel function I0 (1 for
// x <= 1), with which the designed coefficients are computed.
float kaiserI0Approx(float x);
// sin(pi x) / (pi x), 1 at 0, and 0 where its magnitude is below 1e-7.
float sincPi(float x);
