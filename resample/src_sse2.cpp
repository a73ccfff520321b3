#include "resample/src_sse2.h"

#include <atomic>

namespace {
// Atomic: converters may be made on several threads at once.
std::atomic<int64_t> gFailAt{0};  // the allocation that fails, 0 for none
std::atomic<int64_t> gCount{0};
}  // namespace

void SetSrcSSE2AllocFailure(int64_t n) {
  gCount.store(0, std::memory_order_relaxed);
  gFailAt.store(n, std::memory_order_relaxed);
}

int64_t SrcSSE2AllocCount() { return gCount.load(std::memory_order_relaxed); }

bool SrcSSE2AllocAllowed() {
  const int64_t n = gCount.fetch_add(1, std::memory_order_relaxed) + 1;
  const int64_t failAt = gFailAt.load(std::memory_order_relaxed);
  return failAt == 0 || n != failAt;
}

float* SrcSSE2Floats(size_t n, int tag) {
  if (!SrcSSE2AllocAllowed() || n > SIZE_MAX / sizeof(float)) return nullptr;
  return static_cast<float*>(AlignedAlloc64Tagged(n * sizeof(float), 0, tag));
}

void SrcSSE2Free(float*& p) {
  AlignedFree64(p);
  p = nullptr;
}
