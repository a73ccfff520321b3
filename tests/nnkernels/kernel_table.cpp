#include "nnkernels/nn_table.h"

#include <gtest/gtest.h>

#include <cstring>

#include "foundation/cpu_features.h"
#include "platform/platform.h"
#include "test_util.h"

#ifndef _WIN32
#include <unistd.h>
#else
#include <windows.h>
#endif

namespace {

constexpr uint32_t B(int bit) { return 1u << bit; }
constexpr uint32_t kSse41 = B(kCpuSSE2) | B(kCpuSSE41);
constexpr uint32_t kAvx2Fma = kSse41 | B(kCpuAVX) | B(kCpuAVX2) | B(kCpuFMA);
constexpr uint32_t kAll = kAvx2Fma | B(kCpuAVX512F);

TEST(KernelLevel, ChoiceFollowsFeaturesAndEnabledRegisterState) {
  const struct {
    uint32_t word;
    bool osxsave;
    uint64_t xcr0;
    int level;
  } cases[] = {
      {0, false, 0, 0},
      {B(kCpuSSE2), true, 0xE7, 0},
      {kSse41, true, 0xE7, 1},
      {kAvx2Fma, true, 0x07, 2},
      {kAll, true, 0xE7, 3},
      {kAll, true, 0x07, 2},        // no opmask / ZMM state: AVX2 level
      {kAll, true, 0x67, 2},        // opmask state missing
      {kAll, false, 0xE7, 1},       // OS does not save the state
      {kAvx2Fma, true, 0x03, 1},    // YMM state disabled
      {kSse41 | B(kCpuAVX512F), true, 0xE7, 1},              // AVX-512F without AVX2/FMA
      {B(kCpuSSE2) | B(kCpuAVX512F), true, 0xE7, 0},
      {kSse41 | B(kCpuAVX2), true, 0xE7, 1},                 // AVX2 without FMA
      {B(kCpuSSE2) | B(kCpuAVX2), true, 0xE7, 0},
      {kAll & ~B(kCpuFMA), true, 0xE7, 1},
      // States no real processor sets: upper AVX-512 state without the SSE
      // or AVX state below it, or AVX state without SSE state.
      {kAll, true, 0xE0, 1},
      {kAll, true, 0xE1, 1},
      {kAll, true, 0xE3, 1},        // SSE but no AVX state
      {kAll, true, 0xE5, 1},        // AVX but no SSE state
      {kAll, true, 0xE6, 3},        // x87 state is not needed
      {kAll, true, 0x65, 1},
      {kAvx2Fma, true, 0x04, 1},
      {kAvx2Fma, true, 0x02, 1},
      {kAvx2Fma, true, 0xE4, 1},
      {kAll, true, 0xFFFFFFFF00000000ull | 0xE1, 1},  // bits above 31 count for nothing
      {kAll, true, 0xFFFFFFFF00000000ull | 0x07, 2},
      {kAll, false, 0xFF, 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(NNChooseLevel(c.word, c.osxsave, c.xcr0), c.level)
        << std::hex << c.word << " xcr0 " << c.xcr0;
}

TEST(KernelLevel, ThisMachineGetsTheLevelItCanRun) {
  EXPECT_EQ(NNKernelLevelInstalled(),
            NNChooseLevel(CpuFeatureBits, plat::OsXsaveEnabled(), plat::ReadXcr0()));
  if (hasCpuFeature(kCpuAVX512F) && hasCpuFeature(kCpuAVX2) && hasCpuFeature(kCpuFMA) &&
      (plat::ReadXcr0() & 0xE6) == 0xE6) {
    EXPECT_EQ(NNKernelLevelInstalled(), kNNLevelAVX512);
  }
}

TEST(KernelTable, InstalledSlotsAreTheChosenLevelsAndInitRunsOnce) {
  NNFn expect[kNNSlotCount] = {};
  NNKernelFillInto(expect, NNKernelLevelInstalled());
  NNFn before[kNNSlotCount];
  std::memcpy(before, NNKernelTable, sizeof before);
  EXPECT_EQ(NNKernelInit(), 1);
  EXPECT_EQ(std::memcmp(before, NNKernelTable, sizeof before), 0);
  for (int i = 0; i < kNNSlotCount; ++i) EXPECT_EQ(NNKernelTable[i], expect[i]) << "slot " << i;
  // Every level fills every slot.
  for (int level = 0; level < 4; ++level) {
    NNFn t[kNNSlotCount] = {};
    NNKernelFillInto(t, level);
    for (int i = 0; i < kNNSlotCount; ++i) EXPECT_NE(t[i], nullptr) << "slot " << i << " level " << level;
  }
}

TEST(KernelTable, PoolingPrecisionArgument) {
  EXPECT_EQ(NNBytesPerElement(-1), 4);
  EXPECT_EQ(NNBytesPerElement(8), 1);
  EXPECT_EQ(NNBytesPerElement(16), 2);
  EXPECT_EQ(NNBytesPerElement(64), 8);
}

std::wstring SpeedUpDir(const wchar_t* variant) {
  const wchar_t sep = plat::PathSeparator();
  return tst::ExeDirectory() + L"speedup" + sep + variant + sep;
}
std::wstring SpeedUpPath(const wchar_t* variant) {
  return SpeedUpDir(variant) + plat::DynamicLibraryFileName(L"KwoNNSpeedUp");
}

bool ChangeDir(const std::wstring& dir) {
#ifdef _WIN32
  return SetCurrentDirectoryW(dir.c_str()) != 0;
#else
  std::string n;
  return plat::WideToNarrowPath(dir.c_str(), &n) && chdir(n.c_str()) == 0;
#endif
}

std::wstring CurrentDir() {
#ifdef _WIN32
  wchar_t b[32768];
  const DWORD n = GetCurrentDirectoryW(32768, b);
  std::wstring d = n > 0 && n < 32768 ? std::wstring(b, n) : std::wstring();
#else
  char* b = getcwd(nullptr, 0);
  std::wstring d = b ? plat::NarrowToWide(b) : std::wstring();
  free(b);
#endif
  if (!d.empty() && d.back() != plat::PathSeparator()) d += plat::PathSeparator();
  return d;
}

// Also run with an argv[0] that names a missing file below the current
// directory (tests/CMakeLists.txt): the start-up probe must not read the
// library's place from that name.
TEST(SpeedUpProbe, StartUpLoadsNothingBelowTheCurrentDirectory) {
  const std::wstring standIn = CurrentDir() + L"speedup" + plat::PathSeparator() + L"cwd" +
                               plat::PathSeparator() + plat::DynamicLibraryFileName(L"KwoNNSpeedUp");
  ASSERT_TRUE(plat::IsAbsolutePath(standIn));
  EXPECT_FALSE(plat::IsLibraryLoaded(standIn));
}

TEST(SpeedUpProbe, AnOwnPathWithoutAnAbsoluteFormMeansNoProbe) {
  ASSERT_TRUE(ChangeDir(tst::ExeDirectory()));
  const wchar_t sep = plat::PathSeparator();
  const std::wstring rel = std::wstring(L"speedup") + sep + L"cwd" + sep;
  const std::wstring lib = plat::DynamicLibraryFileName(L"KwoNNSpeedUp");
  const struct {
    std::wstring moduleFile, dir;  // dir: what ModuleDirectoryOf must give
  } cases[] = {
      {SpeedUpPath(L"cwd"), SpeedUpDir(L"cwd")},  // absolute
      {L"", L""},
      {L"test_nnkernels_kernel_table", L""},  // a bare name, even one in the current directory
      {rel + lib, L""},                       // relative, even when it resolves
      {rel + L"no_such_module", L""},
      {L"." + std::wstring(1, sep) + rel + L"no_such_module", L""},
#ifndef _WIN32
      {L"/no_such_dir/module.so", L""},  // realpath fails
#endif
  };
  for (const auto& c : cases) {
    const std::wstring dir = plat::ModuleDirectoryOf(c.moduleFile);
    EXPECT_EQ(dir, c.dir) << "module file " << std::string(c.moduleFile.begin(), c.moduleFile.end());
    if (c.dir.empty()) {
      EXPECT_EQ(NNProbeSpeedUpLibrary(dir), kNNSpeedUpAbsent);
    }
  }
  // The relative directories such a name would have given load nothing either.
  for (const std::wstring& dir : {rel, L"." + std::wstring(1, sep) + rel})
    EXPECT_EQ(NNProbeSpeedUpLibrary(dir), kNNSpeedUpAbsent);
  EXPECT_EQ(plat::LoadLibraryAt(rel + lib), nullptr);
  EXPECT_FALSE(plat::IsLibraryLoaded(SpeedUpPath(L"cwd")));
}

TEST(SpeedUpProbe, LoadsOnlyFromTheGivenDirectoryAndKeepsOnlyACompleteLibrary) {
  NNFn before[kNNSlotCount];
  std::memcpy(before, NNKernelTable, sizeof before);

  // A library in the current directory is never picked up.
  ASSERT_TRUE(ChangeDir(SpeedUpDir(L"cwd")));
  EXPECT_EQ(NNProbeSpeedUpLibrary(tst::ExeDirectory()), kNNSpeedUpAbsent);
  EXPECT_EQ(NNProbeSpeedUpLibrary(L""), kNNSpeedUpAbsent);
  EXPECT_FALSE(plat::IsLibraryLoaded(SpeedUpPath(L"cwd")));
  ASSERT_TRUE(ChangeDir(tst::ExeDirectory()));

  EXPECT_EQ(NNProbeSpeedUpLibrary(SpeedUpDir(L"incomplete")), kNNSpeedUpReleased);
  EXPECT_FALSE(plat::IsLibraryLoaded(SpeedUpPath(L"incomplete")));

  EXPECT_EQ(NNProbeSpeedUpLibrary(SpeedUpDir(L"complete")), kNNSpeedUpKept);
  EXPECT_TRUE(plat::IsLibraryLoaded(SpeedUpPath(L"complete")));

  // Nothing the probe finds changes the kernel table.
  EXPECT_EQ(std::memcmp(before, NNKernelTable, sizeof before), 0);
}

}  // namespace
