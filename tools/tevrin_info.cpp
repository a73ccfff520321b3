// Shows what the library's start-up chooses on this machine.
#include <cstdio>

#include "engine/tevrin_api.h"
#include "foundation/cpu_features.h"
#include "foundation/prim_table.h"
#include "nnkernels/nn_table.h"

int main() {
  // Must run before the tables are read, because the report is about what this call sets up.
  TevrinProcessAttach();
  static const char* const kLevels[] = {"SSE2", "SSE4.1", "AVX2+FMA", "AVX-512F"};
  int prims = 0, kernels = 0;
  // Each comparison adds 1 for a non-null entry, giving the number of filled slots.
  for (int i = 0; i < kPrimSlotCount; ++i) prims += PrimTable[i] != nullptr;
  for (int i = 0; i < kNNSlotCount; ++i) kernels += NNKernelTable[i] != nullptr;
  const int level = NNKernelLevelInstalled();
  std::printf("feature word: 0x%08X\n", CpuFeatureBits);
  std::printf("primitive set: %s (%d of %d slots filled)\n", PrimTableLevel() == 2 ? "SSE2" : "plain",
              prims, static_cast<int>(kPrimSlotCount));
  // The range test guards the array: a level outside 0 to 3 prints "?" and never indexes kLevels.
  std::printf("kernel level: %d %s (%d of %d slots filled)\n", level,
              level >= 0 && level <= 3 ? kLevels[level] : "?", kernels, static_cast<int>(kNNSlotCount));
  return 0;
}
