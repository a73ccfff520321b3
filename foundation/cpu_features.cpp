#include "foundation/cpu_features.h"

#include "foundation/prim_fft.h"
#include "foundation/prim_table.h"
#include "foundation/prim_transcendental.h"
#include "platform/platform.h"

uint32_t CpuFeatureBits = 0;

namespace {
// Plain once-flags: the first call comes from process attach, before any host
// thread can reach the library, and later calls only read.
int g_featureFlag = 1;
int g_startupFlag = 1;

struct BitSource { uint8_t leaf; uint8_t reg; uint8_t bit; };  // reg: 0 EDX1 1 ECX1 2 EBX7 3 ECX7
constexpr BitSource kBits[26] = {
    {1, 0, 23}, {1, 0, 25}, {1, 0, 26}, {1, 1, 0},  {1, 1, 9},  {1, 1, 19}, {1, 1, 20},
    {1, 1, 25}, {1, 1, 28}, {1, 1, 12}, {1, 1, 30}, {7, 2, 5},  {7, 2, 3},  {7, 2, 8},
    {7, 2, 19}, {7, 2, 29}, {7, 3, 0},  {7, 2, 16}, {7, 2, 28}, {7, 2, 26}, {7, 2, 27},
    {7, 2, 31}, {7, 2, 30}, {7, 2, 17}, {7, 2, 21}, {7, 3, 1},
};
}  // namespace

uint32_t packCpuFeatureBits(uint32_t highestLeaf, uint32_t edx1, uint32_t ecx1, uint32_t ebx7,
                            uint32_t ecx7) {
  if (highestLeaf < 1) edx1 = ecx1 = 0;
  if (highestLeaf < 7) ebx7 = ecx7 = 0;
  const uint32_t regs[4] = {edx1, ecx1, ebx7, ecx7};
  uint32_t word = 0;
  for (int i = 0; i < 26; ++i) word |= ((regs[kBits[i].reg] >> kBits[i].bit) & 1u) << i;
  return word;
}

void detectCpuFeatures(uint32_t* word) {
  if (g_featureFlag == 0) return;
  g_featureFlag = 0;
  const uint32_t highest = plat::Cpuid(0, 0).eax;
  plat::CpuidRegs l1{0, 0, 0, 0}, l7{0, 0, 0, 0};
  if (highest >= 1) l1 = plat::Cpuid(1, 0);
  if (highest >= 7) l7 = plat::Cpuid(7, 0);
  const uint32_t packed = packCpuFeatureBits(highest, l1.edx, l1.ecx, l7.ebx, l7.ecx);
  if (word) *word = packed;
}

uint32_t hasCpuFeature(int index) {
  detectCpuFeatures(&CpuFeatureBits);
  if (index < 0 || index > 25) return 0;
  return (CpuFeatureBits >> index) & 1u;
}

void DspGlobalInit() {
  if (g_startupFlag != 1) return;
  (void)hasCpuFeature(kCpuSSE2);
  PrimTableSelect();
  // The shared tables: FFT twiddles (the plain real-FFT initialiser builds
  // them before it checks its arguments), then the logistic table.
  (void)FFTInit_R_f32_CPP(nullptr, 0, 0, 0);  // builds the twiddles, returns -8
  initMathTables();
  g_startupFlag = 0;
}
