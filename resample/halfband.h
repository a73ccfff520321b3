// Halfband stages (rate x2 and /2 with a short symmetric FIR whose other
// polyphase branch is a pure delay) and the converters that cascade one to
// three of them for the ratios 2, 4, 8 and their inverses.
#pragma once
#include <cstddef>
#include <cstdint>

#include "foundation/align_alloc.h"
#include "resample/flt_src.h"

// History of a stage: 2 * kHalfbandHist floats per channel, each sample written
// at nPos and nPos + 32 so that the 33 floats from nPos on hold the last 32
// samples in time order, newest at offset 32.
constexpr int32_t kHalfbandHist = 32;
constexpr int32_t kHalfbandMaxTaps = 32;
constexpr int32_t kHalfbandDefaultTaps = 16;

// The stored halves (c[0] outermost) of the two 16-tap filters.
extern const float kHalfbandUpCoeffs[8];
extern const float kHalfbandDownCoeffs[8];

class FltUp2SRC : public alignAllocator {
 public:
  virtual FltUp2SRC* destroy(uint32_t flags);                                   // 0
  virtual uint32_t Init(int32_t channels);                                      // 1
  virtual uint32_t SetFilter(const float* coeffs, int32_t taps);                // 2
  // Cuts the counts to whole input frames for the output room; returns 2n.
  virtual int32_t ClampFrames(int32_t* nIn, int32_t* nOut);                     // 3
  virtual void ProcessPlanar(float** in, int32_t* nIn, float** out, int32_t* nOut);  // 4
  virtual void ProcessInterleaved(float* in, int32_t* nIn, float* out, int32_t* nOut);  // 5

 protected:
  ~FltUp2SRC() = default;
  void Release();
  // Pushes one sample of channel c and returns its two output samples; TT is
  // the tap count when fixed at compile time, else 0.
  template <int32_t TT>
  void Step(int32_t c, float x, float* first, float* second) const;
  template <int32_t TT>
  void Frames(float* const* in, float* const* out, size_t n, bool planar);
  // The counted frames, interleaved (one pointer each) or planar.
  void Run(float* const* in, int32_t* nIn, float* const* out, int32_t* nOut, bool planar);

  float* pCoeffs = nullptr;   // 16 floats: nTaps / 2 coefficients, then zeros
  float* pHistory = nullptr;  // nChannels * 64 floats
  int32_t nTaps = 0;
  int32_t nChannels = 0;
  int32_t nPos = 0;
  int32_t nHistLen = 0;
};

class FltDown2SRC : public alignAllocator {
 public:
  virtual FltDown2SRC* destroy(uint32_t flags);                                 // 0
  virtual uint32_t Init(int32_t channels);                                      // 1
  virtual uint32_t SetFilter(const float* coeffs, int32_t taps);                // 2
  virtual void ProcessPlanar(float** in, int32_t* nIn, float** out, int32_t* nOut);  // 3
  virtual void ProcessInterleaved(float* in, int32_t* nIn, float* out, int32_t* nOut);  // 4

 protected:
  ~FltDown2SRC() = default;
  void Release();
  // Pushes the input pair (x0, x1) of channel c and returns its output.
  template <int32_t TT>
  float Step(int32_t c, float x0, float x1) const;
  template <int32_t TT>
  void Frames(float* const* in, float* const* out, size_t n, bool planar);
  void Run(float* const* in, int32_t* nIn, float* const* out, int32_t* nOut, bool planar);

  float* pCoeffs = nullptr;
  float* pHistoryA = nullptr;  // first samples of the pairs
  float* pHistoryB = nullptr;  // second samples
  int32_t nTaps = 0;
  int32_t nChannels = 0;
  int32_t nPos = 0;
  int32_t nHistLen = 0;
};

// x2, x4, x8. nInPhase / nOutPhase describe the frames computed but not yet
// delivered: with `pending` of them, L and L - pending (both 0 without).
class FltUpPow2RatioSRC : public FltSRC {
 public:
  FltSRCAPI* destroy(uint32_t flags) override;
  uint32_t Init(uint32_t inRate, uint32_t outRate, int32_t channels) override;
  void ProcessPlanar(float** in, uint32_t* nIn, float** out, uint32_t* nOut) override;
  void ProcessInterleaved(float* in, uint32_t* nIn, float* out, uint32_t* nOut) override;

 protected:
  ~FltUpPow2RatioSRC() = default;
  void Release();
  template <class View>
  void Run(View in, uint32_t* nIn, View out, uint32_t* nOut, View& pending, const View& bufA,
           const View& bufB);

  FltUp2SRC* pStages[3] = {};
  float* pBufA = nullptr;
  float* pBufB = nullptr;
  float* pBufAChan[kFltSRCMaxChannels] = {};
  float* pBufBChan[kFltSRCMaxChannels] = {};
  int32_t nStages = 0;
  float* pPending = nullptr;
  float* pPendingChan[kFltSRCMaxChannels] = {};
};

// /2, /4, /8. nInPhase counts the input frames carried over (below M, or M
// while a full carry waits for output room); nOutPhase stays 0.
class FltDownPow2RatioSRC : public FltSRC {
 public:
  FltSRCAPI* destroy(uint32_t flags) override;
  uint32_t Init(uint32_t inRate, uint32_t outRate, int32_t channels) override;
  void ProcessPlanar(float** in, uint32_t* nIn, float** out, uint32_t* nOut) override;
  void ProcessInterleaved(float* in, uint32_t* nIn, float* out, uint32_t* nOut) override;

 protected:
  ~FltDownPow2RatioSRC() = default;
  void Release();
  template <class View>
  void Run(View in, uint32_t* nIn, View out, uint32_t* nOut, const View& carry, const View& first,
           const View& bufA, const View& bufB);
  template <class View>
  void RunStages(View in, int32_t frames, View out, const View& bufA, const View& bufB);

  FltDown2SRC* pStages[3] = {};
  float* pBufA = nullptr;
  float* pBufB = nullptr;
  float* pBufAChan[kFltSRCMaxChannels] = {};
  float* pBufBChan[kFltSRCMaxChannels] = {};
  int32_t nStages = 0;
  float* pCarry = nullptr;  // nChannels * 8 floats
  float* pCarryChan[kFltSRCMaxChannels] = {};
};
