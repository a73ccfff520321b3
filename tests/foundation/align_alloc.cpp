/*
 * Checks the aligned allocator through addresses and bytes as well as return values. StoredRaw
 * reads the pointer kept just below a block, so a test can measure the gap between the heap block
 * and the aligned address, and AllZero confirms that memory was cleared. Later tests cover refused
 * sizes, class-level new and delete, and float row tables whose rows sit at a fixed stride inside
 * one block.
 */
#include "foundation/align_alloc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// The 8 bytes just below the aligned address hold the heap block's own address; for a block at
// 0x1040 they start at 0x1038.
void* StoredRaw(void* user) {
  void* raw;
  std::memcpy(&raw, static_cast<char*>(user) - 8, 8);
  return raw;
}

bool AllZero(const void* p, size_t n) {
  const unsigned char* b = static_cast<const unsigned char*>(p);
  for (size_t i = 0; i < n; ++i)
    if (b[i]) return false;
  return true;
}

// The non-zero initialiser tells a constructed object from memory that was merely zeroed.
struct Probe : alignAllocator {
  int value = 7;
  double pad[5];
};

TEST(AlignedAlloc, BlocksAreAlignedZeroedAndKnowTheirHeapBlock) {
  for (long long align : {8LL, 16LL, 64LL, 256LL, 4096LL}) {
    for (size_t size : {0u, 1u, 3u, 63u, 64u, 65u, 1000u, 4097u}) {
      unsigned char* p = static_cast<unsigned char*>(AlignedAllocRaw(size, align));
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % align, 0u);
      const uintptr_t raw = reinterpret_cast<uintptr_t>(StoredRaw(p));
      const uintptr_t off = reinterpret_cast<uintptr_t>(p) - raw;
      // the first aligned address strictly above the heap block
      EXPECT_GE(off, 8u);
      EXPECT_LE(off, static_cast<uintptr_t>(align));
      // A heap address already on a boundary moves up a full step: with align 64, raw % 64 == 0
      // gives 64 and raw % 64 == 16 gives 48.
      EXPECT_EQ(off, align - raw % align);
      EXPECT_TRUE(AllZero(p, size));
      // The last 8 bytes of the gap hold the stored pointer, so they are left out.
      EXPECT_TRUE(AllZero(reinterpret_cast<void*>(raw), off - 8));  // lead-in
      AlignedFree64(p);
    }
  }
}

TEST(AlignedAlloc, SixtyFourByteFunctionsAndTagsAgree) {
  void* a = AlignedAlloc64(0);
  void* b = AlignedAlloc64Tagged(17, 0, MakeAllocTag("TEVD"));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 64, 0u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 64, 0u);
  // The first character lands in the highest byte: 'T' is 0x54 and 'D' is 0x44.
  EXPECT_EQ(MakeAllocTag("TEVD"), 0x54455644);
  // either release serves either block
  alignAllocator::operator delete(a);
  AlignedFree64(b);
}

TEST(AlignedAlloc, RefusedAndOverflowingRequestsGiveNull) {
  EXPECT_EQ(AlignedAllocRaw(SIZE_MAX, 64), nullptr);
  // Adding 64 to this size wraps to exactly 0.
  EXPECT_EQ(AlignedAllocRaw(SIZE_MAX - 63, 64), nullptr);
  EXPECT_EQ(AlignedAlloc64(SIZE_MAX - 10), nullptr);
  EXPECT_EQ(callocZeroed(SIZE_MAX / 2, 4), nullptr);
  EXPECT_EQ(AlignedAllocRaw(16, 4), nullptr);   // alignment below 8
  EXPECT_EQ(AlignedAllocRaw(16, 48), nullptr);  // not a power of two
  EXPECT_EQ(AlignedAllocRaw(16, -64), nullptr);
  EXPECT_EQ(alignAllocator::operator new(SIZE_MAX - 8, 0, 0, 64), nullptr);
  // releases of null do nothing
  AlignedFree64(nullptr);
  freeIfSet(nullptr);
  alignAllocator::operator delete(nullptr);
}

TEST(AlignedAlloc, ObjectsGetAlignedZeroedMemoryAndRunTheirConstructor) {
  Probe* p = new (0, MakeAllocTag("TEST"), 64) Probe;
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u);
  EXPECT_EQ(p->value, 7);
  delete p;
}

TEST(FloatRows, StridesAlignmentAndZeroContent) {
  // Strides are columns rounded up to 16 floats, or 64 bytes, so 17 becomes 32 and 100 becomes
  // 112.
  const struct { size_t cols, stride; } cases[] = {{1, 16}, {16, 16}, {17, 32}, {100, 112}};
  for (const auto& c : cases) {
    float** rows = nullptr;
    ASSERT_TRUE(AllocAlignedFloatRows(&rows, 5, c.cols, MakeAllocTag("MFCC")));
    ASSERT_NE(rows, nullptr);
    for (size_t i = 0; i < 5; ++i) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(rows[i]) % 64, 0u);
      EXPECT_EQ(rows[i], rows[0] + i * c.stride) << "cols " << c.cols;
      EXPECT_TRUE(AllZero(rows[i], c.cols * sizeof(float)));
    }
    rows[4][c.cols - 1] = 1.0f;  // the last float is usable
    FreeAlignedFloatRows(&rows, 5);
    EXPECT_EQ(rows, nullptr);
  }
}

TEST(FloatRows, RotatedRowsStillReleaseTheBlock) {
  float** rows = nullptr;
  ASSERT_TRUE(AllocAlignedFloatRows(&rows, 4, 10, 0));
  float* first = rows[0];
  // Afterwards the block's start sits in rows[3], so a release that trusted rows[0] would free the
  // wrong address.
  for (int i = 0; i < 3; ++i) rows[i] = rows[i + 1];
  rows[3] = first;
  FreeAlignedFloatRows(&rows, 4);  // ASan reports a leak or a bad free otherwise
  EXPECT_EQ(rows, nullptr);
  FreeAlignedFloatRows(&rows, 4);  // already released: nothing happens
}

TEST(FloatRows, RefusesZeroRowsAndOverflowingShapes) {
  // The junk value proves that a refusal writes null.
  float** rows = reinterpret_cast<float**>(0x1);
  EXPECT_FALSE(AllocAlignedFloatRows(&rows, 0, 16, 0));
  EXPECT_EQ(rows, nullptr);
  EXPECT_FALSE(AllocAlignedFloatRows(&rows, SIZE_MAX / 8, 1 << 20, 0));
  EXPECT_EQ(rows, nullptr);
  EXPECT_FALSE(AllocAlignedFloatRows(&rows, 2, SIZE_MAX / 2, 0));
  EXPECT_EQ(rows, nullptr);
  EXPECT_FALSE(AllocAlignedFloatRows(nullptr, 2, 2, 0));
}

}  // namespace
