#include "resample/src_sse2.h"

namespace {
int64_t gFailAt = 0;  // allocations still to go before the failing one
int64_t gCount = 0;
}  // namespace

void SetSrcSSE2AllocFailure(int64_t n) {
  gFailAt = n;
  gCount = 0;
}

int64_t SrcSSE2AllocCount() { return gCount; }

bool SrcSSE2AllocAllowed() {
  ++gCount;
  return gFailAt == 0 || gCount != gFailAt;
}

float* SrcSSE2Floats(size_t n, int tag) {
  if (!SrcSSE2AllocAllowed() || n > SIZE_MAX / sizeof(float)) return nullptr;
  return static_cast<float*>(AlignedAlloc64Tagged(n * sizeof(float), 0, tag));
}

void SrcSSE2Free(float*& p) {
  AlignedFree64(p);
  p = nullptr;
}
