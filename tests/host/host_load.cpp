// A host program: loads the library the way a host does, finds every export by
// name (and, on Windows, by ordinal), calls the null-handle forms, unloads it.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "TevrinDll.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace {
// Byte-wise sorted: the ordinal order of the exports.
const char* const kExports[26] = {
    "TRD_Destroy", "TRD_GetDetect", "TRD_GetDetectCount", "TRD_GetParam", "TRD_GetScore",
    "TRD_Init", "TRD_Init2", "TRD_Process", "TRD_Process2", "TRD_SetParam", "TRD_StartRecog",
    "TRD_Stop", "TRE_Destroy", "TRE_GetOutputTrainDataSize", "TRE_GetParam",
    "TRE_GetTrainDataReady", "TRE_GetTrainIdByIndex", "TRE_GetTrainIdCount", "TRE_Init",
    "TRE_Init2", "TRE_Process", "TRE_Process2", "TRE_SaveTrainDataToMemory", "TRE_SetParam",
    "TRE_StartTrain", "TRE_Stop"};

// Adds up the failed checks of both CheckLibrary runs; main turns a non-zero count into exit code
// 1.
int failures = 0;
// Records a failure and returns, so one run reports each failed check instead of stopping at the
// first.
void Check(bool ok, const char* what) {
  if (!ok) {
    std::printf("FAILED: %s\n", what);
    ++failures;
  }
}

#ifdef _WIN32
using Lib = HMODULE;
Lib Open(const wchar_t* name) { return LoadLibraryW(name); }
void* Sym(Lib l, const char* n) { return reinterpret_cast<void*>(GetProcAddress(l, n)); }
// MAKEINTRESOURCEA puts the ordinal in the low word of the name pointer, which is how
// GetProcAddress tells an ordinal from a string.
void* SymOrdinal(Lib l, int ord) {
  return reinterpret_cast<void*>(GetProcAddress(l, MAKEINTRESOURCEA(ord)));
}
void Close(Lib l) { FreeLibrary(l); }
// GetModuleHandleW does not raise the reference count, so asking does not keep the library loaded.
bool StillLoaded(const wchar_t* name) { return GetModuleHandleW(name) != nullptr; }
#define LIBNAME(base) L"" base L".dll"
#else
using Lib = void*;
std::string ExeDir() {
  char buf[4096];
  // readlink writes no terminating zero, so one byte of buf is held back for it.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "./";
  buf[n] = 0;
  std::string s(buf);
  // Keeps the last slash, so "/opt/t/host" becomes "/opt/t/" and a file name can be appended
  // directly.
  return s.substr(0, s.rfind('/') + 1);
}
// Narrows one wide character to one char, so names must stay plain ASCII.
std::string Path(const wchar_t* name) {
  std::string s;
  for (const wchar_t* p = name; *p; ++p) s.push_back(static_cast<char>(*p));
  return ExeDir() + s;
}
// RTLD_NOW resolves undefined functions during the load, so an unresolved one shows up here and
// not at a later call.
Lib Open(const wchar_t* name) { return dlopen(Path(name).c_str(), RTLD_NOW | RTLD_LOCAL); }
void* Sym(Lib l, const char* n) { return dlsym(l, n); }
void Close(Lib l) { dlclose(l); }
bool StillLoaded(const wchar_t* name) {
  // RTLD_NOLOAD yields a handle only if the library is already resident. That handle counts as a
  // reference, so it has to be closed again.
  void* h = dlopen(Path(name).c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (h) dlclose(h);
  return h != nullptr;
}
#define LIBNAME(base) L"lib" base L".so"
#endif

// The cast is unchecked: F must match the export's real signature. A missing symbol stays null, so
// callers test the result before calling.
template <class F>
F Get(Lib l, const char* name) {
  return reinterpret_cast<F>(Sym(l, name));
}

void CheckLibrary(const wchar_t* file, bool testBuild) {
  Lib lib = Open(file);
  Check(lib != nullptr, "library loads");
  if (!lib) return;
  for (int i = 0; i < 26; ++i) {
    void* byName = Sym(lib, kExports[i]);
    Check(byName != nullptr, kExports[i]);
#ifdef _WIN32
    // Ordinals start at 1 and the array at 0: TRD_Destroy is 1, TRE_Stop is 26.
    Check(SymOrdinal(lib, i + 1) == byName, "ordinal follows the sorted names");
#endif
  }
  if (testBuild) {
    auto attach = Get<int32_t (*)()>(lib, "TevrinTest_AttachCount");
    Check(attach && attach() == 1, "process attach ran exactly once");
    auto prim = Get<int32_t (*)()>(lib, "TevrinTest_PrimLevel");
    Check(prim && prim() == 2, "the SSE2 primitive set is installed");
    auto level = Get<int32_t (*)()>(lib, "TevrinTest_KernelLevel");
    Check(level && level() >= 0 && level() <= 3, "a kernel level is installed");
    if (level) std::printf("kernel level %d\n", level());
  } else {
    Check(Sym(lib, "TevrinTest_AttachCount") == nullptr, "no test export in the shipped build");
  }

  auto getScore = Get<float (*)(TevrinHandle, int32_t)>(lib, "TRD_GetScore");
  auto getParam = Get<int32_t (*)(TevrinHandle, TrdParam*)>(lib, "TRD_GetParam");
  auto detectCount = Get<int32_t (*)(TevrinHandle)>(lib, "TRD_GetDetectCount");
  auto idByIndex = Get<int32_t (*)(TevrinHandle, int32_t)>(lib, "TRE_GetTrainIdByIndex");
  auto outSize = Get<uint32_t (*)(TevrinHandle)>(lib, "TRE_GetOutputTrainDataSize");
  auto destroy = Get<void (*)(TevrinHandle)>(lib, "TRD_Destroy");
  auto process = Get<void (*)(TevrinHandle, const float*, int32_t)>(lib, "TRD_Process");
  auto init = Get<TevrinHandle (*)(uint32_t, uint32_t, uint32_t)>(lib, "TRD_Init");
  // One missing export skips the whole block; the name loop above has already recorded that
  // failure.
  if (getScore && getParam && detectCount && idByIndex && outSize && destroy && process && init) {
    TrdParam p;
    Check(getScore(nullptr, 5) == -9999.0f, "TRD_GetScore(null) = -9999");
    Check(getParam(nullptr, &p) == 0, "TRD_GetParam(null) = 0");
    Check(detectCount(nullptr) == 0, "TRD_GetDetectCount(null) = 0");
    Check(idByIndex(nullptr, 0) == -1, "TRE_GetTrainIdByIndex(null) = -1");
    Check(outSize(nullptr) == 0, "TRE_GetOutputTrainDataSize(null) = 0");
    float x[4] = {0, 0, 0, 0};
    // These two return nothing to compare; the check is that the calls come back at all.
    process(nullptr, x, 4);
    destroy(nullptr);
    // 44100 = 2 x 16000 + 12100, so the rate leaves a remainder.
    Check(init(44100, 1, 160) == nullptr, "TRD_Init with a rate not a multiple of 16000 fails");
  }
  Close(lib);
  // Must follow Close, whose call also makes the function pointers fetched above invalid.
  Check(!StillLoaded(file), "library unloaded");
}
}  // namespace

int main() {
  CheckLibrary(LIBNAME("TevrinDll"), false);
  CheckLibrary(LIBNAME("TevrinDllTest"), true);
  // The whole program counts as one test: three failed checks still print "0 passed, 1 failed".
  std::printf("%d passed, %d failed\n", failures ? 0 : 1, failures ? 1 : 0);
  return failures ? 1 : 0;
}
