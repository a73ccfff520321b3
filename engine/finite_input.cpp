#include "engine/finite_input.h"

#include <cstring>

#include "foundation/align_alloc.h"

namespace KWO_Tevrin_NS {
namespace {
constexpr uint32_t kMaxPiece = 1u << 16;
}

void CopyZeroingNonFinite(const float* in, float* out, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t bits;
    std::memcpy(&bits, in + i, 4);
    // all exponent bits set: an infinity or a NaN (tested on the bits, so no
    // compiler option about floating point can change it)
    if ((bits & 0x7F800000u) == 0x7F800000u) bits = 0;
    std::memcpy(out + i, &bits, 4);
  }
}

bool FiniteInput::Open(uint32_t frameSamples) {
  Close();
  nCapacity = frameSamples == 0 ? 160 : frameSamples < kMaxPiece ? frameSamples : kMaxPiece;
  pBuffer = static_cast<float*>(AlignedAlloc64(size_t(nCapacity) * 4));
  if (!pBuffer) nCapacity = 0;
  return pBuffer != nullptr;
}

void FiniteInput::Close() {
  AlignedFree64(pBuffer);
  pBuffer = nullptr;
  nCapacity = 0;
}

}  // namespace KWO_Tevrin_NS
