/*
 * Checks how cpuid register bits are packed into one feature word, how that word is queried, and
 * what start-up leaves in the primitive table. The packing tests pass made-up register values, so
 * they give the same result on any machine. The other tests read the process-wide state that
 * start-up produced and compare it with /proc/cpuinfo or with freshly filled tables. They rely on
 * start-up having run before the first test.
 */
#include "foundation/cpu_features.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "foundation/prim_table.h"

namespace {

struct OneBit {
  int bit;      // bit of the feature word
  int reg;      // 0 EDX1, 1 ECX1, 2 EBX7, 3 ECX7
  int regBit;
};
// Written out from the processor manuals' bit positions, independently of the
// packing code.
const OneBit kOneBit[26] = {
    {0, 0, 23},  {1, 0, 25},  {2, 0, 26},  {3, 1, 0},   {4, 1, 9},   {5, 1, 19},  {6, 1, 20},
    {7, 1, 25},  {8, 1, 28},  {9, 1, 12},  {10, 1, 30}, {11, 2, 5},  {12, 2, 3},  {13, 2, 8},
    {14, 2, 19}, {15, 2, 29}, {16, 3, 0},  {17, 2, 16}, {18, 2, 28}, {19, 2, 26}, {20, 2, 27},
    {21, 2, 31}, {22, 2, 30}, {23, 2, 17}, {24, 2, 21}, {25, 3, 1},
};

TEST(CpuFeatures, EachFeatureBitComesFromItsRegisterBitWhenTheLeafIsReported) {
  for (uint32_t highest : {0u, 1u, 6u, 7u, 13u}) {
    for (const OneBit& c : kOneBit) {
      uint32_t regs[4] = {0, 0, 0, 0};
      regs[c.reg] = 1u << c.regBit;
      // Only one register bit is set, so a wrong mapping gives another bit or zero. For {11, 2, 5}
      // EBX7 is 0x20, and the word must be 0x800 for highest leaf 7 or 13 and 0 for 0, 1 and 6.
      const uint32_t w = packCpuFeatureBits(highest, regs[0], regs[1], regs[2], regs[3]);
      const bool reported = c.reg < 2 ? highest >= 1 : highest >= 7;
      EXPECT_EQ(w, reported ? (1u << c.bit) : 0u) << "bit " << c.bit << " highest leaf " << highest;
    }
  }
}

TEST(CpuFeatures, UnusedRegisterBitsAndHighBitsStayClear) {
  const uint32_t w = packCpuFeatureBits(7, ~0u, ~0u, ~0u, ~0u);
  // The 26 features fill bits 0 to 25, so the full word is exactly 0x03FFFFFF and bits 26 to 31
  // stay zero.
  EXPECT_EQ(w, (1u << 26) - 1);
  // Leaf 1 only: leaf-7 bits (11..25) clear whatever leaf 7 would say.
  EXPECT_EQ(packCpuFeatureBits(6, ~0u, ~0u, ~0u, ~0u) & 0x03FFF800u, 0u);
}

TEST(CpuFeatures, OutOfRangeIndicesReadZero) {
  // Shifting by 32 or by a negative count is undefined in C++, and an x86 shift would wrap 32
  // round to bit 0. 26 and 31 are valid shifts but name no feature.
  for (int i : {26, 31, 32, -1, -100}) EXPECT_EQ(hasCpuFeature(i), 0u) << i;
}

TEST(CpuFeatures, DetectLeavesTheWordAloneAfterTheFirstCall) {
  uint32_t word = 0x12345678;
  detectCpuFeatures(&word);  // start-up already ran: nothing is written
  EXPECT_EQ(word, 0x12345678u);
}

#ifdef __linux__
std::set<std::string> CpuinfoFlags() {
  std::ifstream f("/proc/cpuinfo");
  std::string line;
  while (std::getline(f, line)) {
    // Finding the prefix at position 0 means the line starts with it. The first such line is
    // enough, so only one processor's flags are read.
    if (line.rfind("flags", 0) == 0) {
      std::istringstream is(line.substr(line.find(':') + 1));
      std::set<std::string> s;
      std::string w;
      while (is >> w) s.insert(w);
      return s;
    }
  }
  return {};
}

TEST(CpuFeatures, AgreesWithTheKernelsView) {
  const auto flags = CpuinfoFlags();
  ASSERT_FALSE(flags.empty());
  const std::pair<const char*, int> spot[] = {
      {"sse2", kCpuSSE2}, {"sse4_1", kCpuSSE41}, {"fma", kCpuFMA}, {"avx2", kCpuAVX2}, {"avx512f", kCpuAVX512F}};
  for (const auto& s : spot) EXPECT_EQ(hasCpuFeature(s.second), flags.count(s.first) ? 1u : 0u) << s.first;
}
#endif

TEST(Startup, SecondCallChangesNothing) {
  PrimFn before[kPrimSlotCount];
  std::memcpy(before, PrimTable, sizeof before);
  const uint32_t word = CpuFeatureBits;
  DspGlobalInit();
  PrimTableSelect();
  EXPECT_EQ(CpuFeatureBits, word);
  EXPECT_EQ(std::memcmp(before, PrimTable, sizeof before), 0);
}

TEST(Startup, EverySlotComesFromTheInstalledSet) {
  ASSERT_EQ(PrimTableLevel(), 2);  // every x86-64 processor has SSE2
  PrimFn sse2[kPrimSlotCount] = {}, plain[kPrimSlotCount] = {};
  PrimTableFillInto(sse2, 2, true);
  PrimTableFillInto(plain, 1, true);
  for (int i = 0; i < kPrimSlotCount; ++i) {
    EXPECT_EQ(PrimTable[i], sse2[i]) << "slot " << i;
    // no slot is left empty in either set
    EXPECT_NE(sse2[i], nullptr) << "slot " << i;
    EXPECT_NE(plain[i], nullptr) << "slot " << i;
  }
}

}  // namespace
