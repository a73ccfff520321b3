#include "engine/eng_vad.h"

#include <cmath>
#include <new>

#include "foundation/cpu_features.h"
#include "foundation/prim_datamove.h"
#include "foundation/prim_elementwise.h"
#include "foundation/prim_stats.h"
#include "foundation/prim_table.h"

namespace KWO_Tevrin_NS {
namespace {
constexpr uint32_t kFailed = 0xC0000001u;
// The logarithm floor of the library's logarithm primitive: an all-zero
// frame must not make the threshold minus infinity.
constexpr float kLogFloor = -87.0f;
template <class T>
void FreeBlock(T*& p) {
  AlignedFree64(p);
  p = nullptr;
}
}  // namespace

EngVAD::~EngVAD() { FreeAll(); }

EngVADAPI* EngVAD::destroy(uint32_t flags) {
  this->~EngVAD();
  if (flags & 1) alignAllocator::operator delete(this);
  return this;
}

void EngVAD::FreeAll() {
  FreeBlock(frameBuffer_);
  FreeBlock(work_);
  FreeBlock(history_);
  FreeBlock(decisions_);
}

uint32_t EngVAD::Init(int32_t sampleRate, int32_t frameLength, uint32_t hopLength) {
  DspGlobalInit();
  if (sampleRate != 16000) return kFailed;
  // the hop is copied to frameLength - hopLength: it must lie in the buffer
  if (hopLength < 1 || frameLength < 1 || static_cast<uint32_t>(frameLength) < hopLength) return kFailed;
  hopLength_ = hopLength;
  frameLength_ = static_cast<uint32_t>(frameLength);
  FreeAll();
  frameBuffer_ = static_cast<float*>(AlignedAlloc64(size_t(frameLength_) * 4));
  work_ = static_cast<float*>(AlignedAlloc64(size_t(frameLength_) * 4));
  history_ = static_cast<float*>(AlignedAlloc64(kHistory * 4));
  decisions_ = static_cast<int32_t*>(AlignedAlloc64(kDecisions * 4));
  if (!frameBuffer_ || !work_ || !history_ || !decisions_) {
    FreeAll();
    return kFailed;
  }
  Reset();
  return 0;
}

void EngVAD::Reset() {
  PRIM(Zero_32)(frameBuffer_, frameLength_);
  PRIM(Zero_32)(work_, frameLength_);
  PRIM(Zero_32)(history_, kHistory);
  PRIM(Zero_32)(decisions_, kDecisions);
  frameCounter_ = 0;
}

float EngVAD::Threshold() {
  float m = 0.0f;
  meanOf(history_, kHistory, &m, 2);
  return 0.5f * m + 5.5f;
}

// Speech when any of the five log energies around centre is above t.
int32_t EngVAD::Decide(int centre, float t) const {
  int n = 0;
  for (int i = centre - 2; i <= centre + 2; ++i) n += history_[i] > t;
  return static_cast<float>(n) >= 5.0f * 0.12f ? 1 : 0;
}

void EngVAD::Process(float* hop, int32_t** decisions, uint32_t* count) {
  if (decisions) *decisions = decisions_;
  if (count) *count = 0;
  if (!hop) return;
  const uint32_t F = frameLength_, H = hopLength_;
  PRIM(MulC_f32_I)(32768.0f, hop, H);
  PRIM(Copy_32)(hop, frameBuffer_ + (F - H), H);
  PRIM(Copy_32)(frameBuffer_, work_, F);
  float mean = 0.0f;
  meanOf(work_, F, &mean, 2);
  PRIM(SubC_f32_I)(mean, work_, F);
  float energy = 0.0f;
  PRIM(DotProd_f32)(work_, work_, F, &energy);
  const float logE = std::log(energy);
  history_[kHistory - 1] = logE > kLogFloor ? logE : kLogFloor;  // NaN too

  uint32_t n = 0;
  if (frameCounter_ == kHistory - 1) {
    const float t = Threshold();
    for (int d = 3; d < kDecisions; ++d) decisions_[d] = Decide(d, t);
    n = kDecisions;
  } else if (frameCounter_ > kHistory - 1) {
    decisions_[0] = Decide(150, Threshold());
    n = 1;
  }
  if (count) *count = n;
  PRIM(Copy_32)(history_ + 1, history_, kHistory - 1);
  if (F > H) PRIM(Copy_32)(frameBuffer_ + H, frameBuffer_, F - H);
  if (frameCounter_ < INT32_MAX) ++frameCounter_;
}

EngVADAPI* CreateEngVAD(uint32_t sampleRate, uint32_t frameLength, uint32_t hopLength) {
  void* mem = EngVAD::operator new(sizeof(EngVAD), 0, MakeAllocTag("EVAD"), 64);
  if (!mem) return nullptr;
  EngVAD* v = ::new (mem) EngVAD();
  if (sampleRate > INT32_MAX || frameLength > INT32_MAX ||
      v->Init(static_cast<int32_t>(sampleRate), static_cast<int32_t>(frameLength), hopLength) != 0) {
    v->destroy(1);
    return nullptr;
  }
  return v;
}

}  // namespace KWO_Tevrin_NS
