#include "nnkernels/nn_table.h"

#include "foundation/cpu_features.h"
#include "nnkernels/nn_families.h"
#include "platform/platform.h"

NNFn NNKernelTable[kNNSlotCount] = {};

namespace {
int g_onceFlag = 0;
int g_installed = -1;

// Storing through the slot's own type makes the compiler check every entry.
#define NN_STORE(slot, ns) t[NNS_##slot] = reinterpret_cast<NNFn>(static_cast<slot##_t*>(&ns::slot));
void Fill0(NNFn* t) { NN_ALL_FAMILIES(NN_STORE, 0) (void)t; }
void Fill1(NNFn* t) { NN_ALL_FAMILIES(NN_STORE, 1) (void)t; }
void Fill2(NNFn* t) { NN_ALL_FAMILIES(NN_STORE, 2) (void)t; }
void Fill3(NNFn* t) { NN_ALL_FAMILIES(NN_STORE, 3) (void)t; }
#undef NN_STORE

const char* const kSpeedUpEntryPoints[3] = {
    "AVX_xa_nn_conv2d_std_WHD_f32_tbb",
    "SSE_xa_nn_conv2d_std_WHD_f32_tbb",
    "CPP_xa_nn_conv2d_std_WHD_f32_tbb",
};
}  // namespace

void NNKernelFillInto(NNFn* table, int level) {
  switch (level) {
    case kNNLevelSSE41: Fill1(table); break;
    case kNNLevelAVX2: Fill2(table); break;
    case kNNLevelAVX512: Fill3(table); break;
    default: Fill0(table); break;
  }
}

void NNKernelTableSetSSE2() { Fill0(NNKernelTable); }
void NNKernelTableSetSSE41() { Fill1(NNKernelTable); }
void NNKernelTableSetAVX2() { Fill2(NNKernelTable); }
void NNKernelTableSetAVX512() { Fill3(NNKernelTable); }

int NNKernelLevelInstalled() { return g_installed; }

int NNChooseLevel(uint32_t w, bool osxsave, uint64_t xcr0) {
  auto bit = [w](int i) { return ((w >> i) & 1u) != 0; };
  const bool ymmState = osxsave && (xcr0 & 0x06) == 0x06;
  const bool zmmState = osxsave && (xcr0 & 0xE6) == 0xE6;  // opmask, ZMM hi256, hi16 ZMM too
  const bool avx2fma = bit(kCpuAVX2) && bit(kCpuFMA);
  // Level 3 files are compiled with AVX2 and FMA as well.
  if (bit(kCpuAVX512F) && avx2fma && zmmState) return kNNLevelAVX512;
  if (avx2fma && ymmState) return kNNLevelAVX2;
  if (bit(kCpuSSE41)) return kNNLevelSSE41;
  return kNNLevelSSE2;
}

NNSpeedUpProbe NNProbeSpeedUpLibrary(const std::wstring& dir) {
  // without an absolute directory there is no probe: a relative one would
  // name some current directory
  if (!plat::IsAbsolutePath(dir)) return kNNSpeedUpAbsent;
  const std::wstring path = dir + plat::DynamicLibraryFileName(L"KwoNNSpeedUp");
  plat::LibHandle lib = plat::LoadLibraryAt(path);
  if (!lib) return kNNSpeedUpAbsent;
  for (const char* name : kSpeedUpEntryPoints) {
    if (!plat::LibrarySymbol(lib, name)) {
      plat::FreeLibraryHandle(lib);
      return kNNSpeedUpReleased;
    }
  }
  return kNNSpeedUpKept;  // stays loaded until the process ends
}

int32_t NNKernelInit() {
  if (g_onceFlag) return 1;
  g_onceFlag = 1;
  DspGlobalInit();
  // Only beside this library, never from the ordinary search path.
  (void)NNProbeSpeedUpLibrary(plat::OwnModuleDirectory());
  (void)hasCpuFeature(kCpuSSE2);  // the feature word is gathered
  const int level = NNChooseLevel(CpuFeatureBits, plat::OsXsaveEnabled(), plat::ReadXcr0());
  switch (level) {
    case kNNLevelAVX512: NNKernelTableSetAVX512(); break;
    case kNNLevelAVX2: NNKernelTableSetAVX2(); break;
    case kNNLevelSSE41: NNKernelTableSetSSE41(); break;
    default: NNKernelTableSetSSE2(); break;
  }
  g_installed = level;
  return 1;
}
