// Voice-activity detector: log energy of 10 ms frames against a threshold
// taken from the last 300 frames; decisions lag the input by 149 frames.
#pragma once
#include <cstdint>

#include "foundation/align_alloc.h"

namespace KWO_Tevrin_NS {

class EngVADAPI : public alignAllocator {
 public:
  virtual EngVADAPI* destroy(uint32_t flags) = 0;
  virtual uint32_t Init(int32_t sampleRate, int32_t frameLength, uint32_t hopLength) = 0;
  // Scales the hop by 32768 in place; *count of the decisions from the
  // start of *decisions are new (0, 151 or 1).
  virtual void Process(float* hop, int32_t** decisions, uint32_t* count) = 0;
  virtual float GetLevel() = 0;
  virtual void Reset() = 0;

 protected:
  ~EngVADAPI() = default;
};

class EngVAD final : public EngVADAPI {
 public:
  EngVAD() = default;
  EngVADAPI* destroy(uint32_t flags) override;
  uint32_t Init(int32_t sampleRate, int32_t frameLength, uint32_t hopLength) override;
  void Process(float* hop, int32_t** decisions, uint32_t* count) override;
  float GetLevel() override { return level_; }
  void Reset() override;

  static constexpr int kHistory = 300;
  static constexpr int kDecisions = 151;

 private:
  ~EngVAD();
  void FreeAll();
  float Threshold();
  int32_t Decide(int centre, float t) const;

  uint32_t hopLength_ = 0, frameLength_ = 0;
  float* frameBuffer_ = nullptr;
  float* work_ = nullptr;
  int32_t frameCounter_ = 0;
  float* history_ = nullptr;
  int32_t* decisions_ = nullptr;
  float level_ = 0;
};

EngVADAPI* CreateEngVAD(uint32_t sampleRate, uint32_t frameLength, uint32_t hopLength);

}  // namespace KWO_Tevrin_NS
