#include "foundation/align_alloc.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {
std::atomic<uint64_t> g_blocks{0}, g_bytes{0};
}  // namespace

HeapTally LibraryHeapTally() {
  return {g_blocks.load(std::memory_order_relaxed), g_bytes.load(std::memory_order_relaxed)};
}

void* callocZeroed(size_t count, size_t size) {
  if (size != 0 && count > SIZE_MAX / size) return nullptr;
  g_blocks.fetch_add(1, std::memory_order_relaxed);
  g_bytes.fetch_add(uint64_t(count) * size, std::memory_order_relaxed);
  void* p = std::calloc(count ? count : 1, size ? size : 1);
  if (p) std::memset(p, 0, count * size);
  return p;
}

void freeIfSet(void* p) {
  if (p) std::free(p);
}

void* AlignedAllocRaw(size_t size, long long alignment) {
  if (alignment < 8 || (alignment & (alignment - 1)) != 0) return nullptr;
  const size_t align = static_cast<size_t>(alignment);
  if (size > SIZE_MAX - align) return nullptr;
  unsigned char* raw = static_cast<unsigned char*>(callocZeroed(size + align, 1));
  if (!raw) return nullptr;
  const uintptr_t addr = reinterpret_cast<uintptr_t>(raw);
  // Never 0: an aligned heap block moves on one full step to make room.
  unsigned char* user = raw + (align - (addr % align));
  std::memcpy(user - sizeof(void*), &raw, sizeof(void*));
  return user;
}

static void FreeThroughStoredPointer(void* p) {
  if (!p) return;
  void* raw;
  std::memcpy(&raw, static_cast<unsigned char*>(p) - sizeof(void*), sizeof(void*));
  freeIfSet(raw);
}

void* AlignedAlloc64(size_t size) { return AlignedAllocRaw(size, 64); }
void* AlignedAlloc64Tagged(size_t size, int, int) { return AlignedAllocRaw(size, 64); }
void AlignedFree64(void* p) { FreeThroughStoredPointer(p); }

void* alignAllocator::operator new(size_t size, int, int, int alignment) noexcept {
  return AlignedAllocRaw(size, static_cast<long long>(alignment));
}
void alignAllocator::operator delete(void* p, int, int, int) noexcept { FreeThroughStoredPointer(p); }
void alignAllocator::operator delete(void* p) noexcept { FreeThroughStoredPointer(p); }

bool AllocAlignedFloatRows(float*** pRows, size_t nRows, size_t nCols, int) {
  if (!pRows) return false;
  *pRows = nullptr;
  if (nRows == 0) return false;  // a table without rows has no meaning
  if (nCols > (SIZE_MAX - 63) / 4) return false;
  const size_t stride = (nCols * 4 + 63) / 64 * 16;  // floats, a multiple of 16
  if (stride != 0 && nRows > (SIZE_MAX - 64) / 4 / stride) return false;
  float** rows = static_cast<float**>(callocZeroed(nRows, sizeof(float*)));
  if (!rows) return false;
  float* row0 = static_cast<float*>(AlignedAllocRaw(nRows * stride * 4, 64));
  if (!row0) {
    freeIfSet(rows);
    return false;
  }
  rows[0] = row0;
  for (size_t i = 1; i < nRows; ++i) rows[i] = rows[i - 1] + stride;
  *pRows = rows;
  return true;
}

void FreeAlignedFloatRows(float*** pRows, size_t nRows) {
  if (!pRows || !*pRows) return;
  float** rows = *pRows;
  // The lowest row pointer finds the block even after the owner rotated them.
  uintptr_t lowest = 0;
  for (size_t i = 0; i < nRows; ++i) {
    const uintptr_t a = reinterpret_cast<uintptr_t>(rows[i]);
    if (i == 0 || a < lowest) lowest = a;
  }
  if (lowest) FreeThroughStoredPointer(reinterpret_cast<void*>(lowest));
  freeIfSet(rows);
  *pRows = nullptr;
}
