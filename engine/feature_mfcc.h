// MFCC front end: 16 kHz audio, one hop per call, 30 coefficients per hop,
// handed out in batches of nFrames with the batch mean removed.
#pragma once
#include <cstdint>

#include "foundation/align_alloc.h"

struct FFTSpec;

namespace KWO_Tevrin_NS {

constexpr uint32_t kFrontEndFailed = 0xC0000001u;

class FeatureMFCCAPI : public alignAllocator {
 public:
  virtual FeatureMFCCAPI* destroy(uint32_t flags) = 0;  // bit 0: release the memory
  virtual uint32_t Init(uint32_t nFrames, uint32_t sampleRate, uint32_t windowLength,
                        uint32_t hopLength) = 0;
  // Scales the hop by 32768 in place. Returns 1 and the batch when this hop
  // completes the window, else 0 with a null batch; *dim is always 30.
  virtual int32_t Process(float* hop, float** batch, uint32_t* frameCount, uint32_t* dim) = 0;
  virtual void Reset() = 0;
  // Keeps the newest `keep` frames of the last batch as the start of the next.
  virtual void KeepFrames(uint32_t keep) = 0;

 protected:
  ~FeatureMFCCAPI() = default;
};

class FeatureMFCC final : public FeatureMFCCAPI {
 public:
  FeatureMFCC() = default;
  FeatureMFCCAPI* destroy(uint32_t flags) override;
  uint32_t Init(uint32_t nFrames, uint32_t sampleRate, uint32_t windowLength,
                uint32_t hopLength) override;
  int32_t Process(float* hop, float** batch, uint32_t* frameCount, uint32_t* dim) override;
  void Reset() override;
  void KeepFrames(uint32_t keep) override;

  static constexpr uint32_t kDim = 30;
  // The stored tables, for tests.
  static const float* WindowTable();  // 400
  static const float* LifterTable();  // 30
  // Mel-bank construction, for tests: 32 edge frequencies, melLow, melHigh.
  static void MelEdges(float edges[32], float* melLow, float* melHigh);
  const float* const* MelBankRows() const { return melBank_; }
  // Power spectrum (257 bins) of the last processed hop, for tests.
  const float* LastPowerSpectrum() const { return scratch_ + 514; }

 private:
  ~FeatureMFCC();
  void FreeAll();
  void BuildMelBank();

  uint32_t nFrames_ = 0, windowLength_ = 0, hopLength_ = 0, fftSize_ = 0, nBins_ = 0;
  float* windowBuffer_ = nullptr;
  float* work_ = nullptr;
  float* emphasised_ = nullptr;
  float* fftInput_ = nullptr;
  FFTSpec* fftSpec_ = nullptr;
  uint32_t hopCount_ = 0;
  float preEmphMemory_ = 0;
  float* ring_ = nullptr;
  float** ringRows_ = nullptr;
  uint32_t ringIndex_ = 0;
  float* mean_ = nullptr;
  float* batch_ = nullptr;
  uint32_t sampleRate_ = 0, nMel_ = 0, nCeps_ = 0;
  float widthFactor_ = 0;
  uint32_t lowHz_ = 0, highHz_ = 0;
  float** melBank_ = nullptr;
  float** dct_ = nullptr;
  float* cepstrum_ = nullptr;
  float* scratch_ = nullptr;
};

FeatureMFCCAPI* CreateFeatureMFCC(uint32_t nFrames, uint32_t sampleRate, uint32_t windowLength,
                                  uint32_t hopLength);

}  // namespace KWO_Tevrin_NS
