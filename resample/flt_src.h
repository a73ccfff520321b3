// Float sample-rate converters: the interface every converter implements, the
// common base with its rate, channel and phase bookkeeping, the 1:1 converter
// and the factory. Counts are in frames (one sample per channel).
#pragma once
#include <cstdint>
#include <new>

#include "foundation/align_alloc.h"

class FltSRCAPI : public alignAllocator {
 public:
  // Releases the buffers; with bit 0 of flags also the object's memory.
  virtual FltSRCAPI* destroy(uint32_t flags) = 0;                                // 0
  virtual uint32_t Init(uint32_t inRate, uint32_t outRate, int32_t channels) = 0;  // 1
  virtual void AdjustFrames(uint32_t* nIn, uint32_t* nOut) = 0;                  // 2
  virtual void ProcessPlanar(float** in, uint32_t* nIn, float** out, uint32_t* nOut) = 0;  // 3
  virtual void ProcessInterleaved(float* in, uint32_t* nIn, float* out, uint32_t* nOut) = 0;  // 4
  virtual uint32_t GetInputFramesNeeded(uint32_t nOut) = 0;                      // 5
  virtual uint32_t GetMaxInputFrames(uint32_t nOut) = 0;                         // 6
  virtual uint32_t GetMinOutputFrames(uint32_t nIn) = 0;                         // 7
  virtual uint32_t GetOutputFrames(uint32_t nIn) = 0;                            // 8
  virtual uint32_t GetInputPhase() = 0;                                          // 9
  virtual uint32_t GetOutputPhase() = 0;                                         // 10

 protected:
  ~FltSRCAPI() = default;  // objects end through destroy()
};

// Most channels a converter takes.
constexpr int32_t kFltSRCMaxChannels = 8;

class FltSRC : public FltSRCAPI {
 public:
  FltSRCAPI* destroy(uint32_t flags) override;
  uint32_t Init(uint32_t inRate, uint32_t outRate, int32_t channels) override;
  void AdjustFrames(uint32_t* nIn, uint32_t* nOut) override;
  uint32_t GetInputFramesNeeded(uint32_t nOut) override;
  uint32_t GetMaxInputFrames(uint32_t nOut) override;
  uint32_t GetMinOutputFrames(uint32_t nIn) override;
  uint32_t GetOutputFrames(uint32_t nIn) override;
  uint32_t GetInputPhase() override;
  uint32_t GetOutputPhase() override;

 protected:
  ~FltSRC() = default;

  // The pointer checks of the process operations: with a missing buffer,
  // pointer array or channel pointer both counts become 0 (through the count
  // pointers that exist) and the call must return without writing.
  bool InterleavedArgsOk(const float* in, uint32_t* nIn, const float* out, uint32_t* nOut) const;
  bool PlanarArgsOk(float* const* in, uint32_t* nIn, float* const* out, uint32_t* nOut) const;

  uint32_t nInRate = 0;
  uint32_t nOutRate = 0;
  int32_t nChannels = 0;
  int32_t nDownFactor = 0;  // M: input frames per period
  int32_t nUpFactor = 0;    // L: output frames per period
  int32_t nPeriod = 0;      // L * M ticks
  int32_t nInPhase = 0;
  int32_t nOutPhase = 0;
};

class FltCopySRC : public FltSRC {
 public:
  void ProcessPlanar(float** in, uint32_t* nIn, float** out, uint32_t* nOut) override;
  void ProcessInterleaved(float* in, uint32_t* nIn, float* out, uint32_t* nOut) override;
};

// Greatest common divisor of |a| and |b| by Euclid; writes a / g and b / g.
// With both 0 there is nothing to divide by: writes 0 and 0.
void reduceRatio(int32_t a, int32_t b, uint32_t* outA, uint32_t* outB);

// A rate pair a converter can be built for: both rates in 1 .. 2^31 - 1 and a
// period L * M of the reduced ratio that fits a signed 32-bit value.
bool FltSRCRatesUsable(uint32_t inRate, uint32_t outRate);

// Copy_32 of n frames for channels first .. first + nCh - 1.
void CopyPlanarChannels(float** src, float** dst, int32_t nCh, uint32_t n, int32_t first);

// The converter families, in the order the factory tries them.
enum class FltSRCKind {
  kCopy,          // FltCopySRC
  kUpPow2,        // FltUpPow2RatioSRC
  kUp3,           // FltUp3SRC
  kDownPow2,      // FltDownPow2RatioSRC
  kUp3Down2,      // FltUp3Down2SRC
  kUp2Down3,      // FltUp2Down3SRC
  kDown3,         // FltDown3SRC
  kUpMDownNGen,   // FltUpMDownNSRCGen
  kInterpolate,   // InterpolateSRC
  kInterpolateFilter,  // InterpolateFilterSRC
};

// The family for a reduced ratio: M input frames to L output frames.
FltSRCKind FltSRCKindFor(int32_t M, int32_t L);

// Makes, initialises and returns a converter, or null when none can be made
// (rates of 0 or above 2^31 - 1, a period beyond 32 bits, channels outside
// 1 .. 8, a family not available, a failed Init).
FltSRCAPI* CreateFltSRC(uint32_t inRate, uint32_t outRate, uint32_t channels);

// Allocates (alignment 64, tag "TER0") and constructs a converter; null when
// the allocation fails. The caller runs Init.
template <class T>
T* NewFltSRC() {
  void* mem = T::operator new(sizeof(T), 0, MakeAllocTag("TER0"), 64);
  return mem ? ::new (mem) T() : nullptr;
}
