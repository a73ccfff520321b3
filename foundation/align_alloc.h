// Zeroed heap blocks whose user part starts on an alignment boundary, with the
// heap block's address stored in the 8 bytes just before the user part.
#pragma once
#include <cstddef>
#include <cstdint>

// Four-character allocation tag, first character in the most significant byte.
constexpr int32_t MakeAllocTag(const char (&s)[5]) {
  return static_cast<int32_t>((static_cast<uint32_t>(static_cast<unsigned char>(s[0])) << 24) |
                              (static_cast<uint32_t>(static_cast<unsigned char>(s[1])) << 16) |
                              (static_cast<uint32_t>(static_cast<unsigned char>(s[2])) << 8) |
                              static_cast<uint32_t>(static_cast<unsigned char>(s[3])));
}

void* callocZeroed(size_t count, size_t size);
void freeIfSet(void* p);

// Blocks and bytes the library has asked the C heap for since the process
// started (every block comes through callocZeroed): tests use it to show that
// a path allocates nothing, benchmarks to weigh an instance.
struct HeapTally {
  uint64_t blocks;
  uint64_t bytes;
};
HeapTally LibraryHeapTally();

void* AlignedAlloc64(size_t size);
void* AlignedAlloc64Tagged(size_t size, int reserved, int tag);
void AlignedFree64(void* p);

bool AllocAlignedFloatRows(float*** pRows, size_t nRows, size_t nCols, int tag);
void FreeAlignedFloatRows(float*** pRows, size_t nRows);

// Block with any power-of-two alignment of at least 8; null on failure or on
// a size that would overflow.
void* AlignedAllocRaw(size_t size, long long alignment);

// Allocation for the library's polymorphic classes. The operator new is
// noexcept, so a failed allocation yields null and no constructor runs.
class alignAllocator {
 public:
  static void* operator new(size_t size, int reserved, int tag, int alignment) noexcept;
  // Matching placement delete, used only if a constructor throws.
  static void operator delete(void* p, int reserved, int tag, int alignment) noexcept;
  static void operator delete(void* p) noexcept;
};
