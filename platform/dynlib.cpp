#include "platform/platform.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <cstdlib>
#endif

#include <vector>

namespace plat {

#ifdef _WIN32

LibHandle LoadLibraryAt(const std::wstring& fullPath) {
  if (fullPath.empty()) return nullptr;
  // The library's own dependencies come from its directory and System32 only.
  return reinterpret_cast<LibHandle>(LoadLibraryExW(
      fullPath.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32));
}

void* LibrarySymbol(LibHandle lib, const char* name) {
  if (!lib || !name) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(lib), name));
}

void FreeLibraryHandle(LibHandle lib) {
  if (lib) FreeLibrary(reinterpret_cast<HMODULE>(lib));
}

bool IsLibraryLoaded(const std::wstring& fullPath) {
  return !fullPath.empty() && GetModuleHandleW(fullPath.c_str()) != nullptr;
}

std::wstring OwnModuleDirectory() {
  HMODULE self = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                              GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(&OwnModuleDirectory), &self))
    return std::wstring();
  std::vector<wchar_t> buf(MAX_PATH);
  for (;;) {
    DWORD n = GetModuleFileNameW(self, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return std::wstring();
    if (n < buf.size()) {
      std::wstring path(buf.data(), n);
      size_t cut = path.find_last_of(L"\\/");
      return cut == std::wstring::npos ? std::wstring() : path.substr(0, cut + 1);
    }
    if (buf.size() >= 32768) return std::wstring();
    buf.resize(buf.size() * 2);
  }
}

std::wstring DynamicLibraryFileName(const wchar_t* base) {
  return std::wstring(base ? base : L"") + L".dll";
}

#else

LibHandle LoadLibraryAt(const std::wstring& fullPath) {
  std::string p;
  // A path without a separator would make dlopen search; refuse it.
  if (fullPath.find(L'/') == std::wstring::npos || !WideToNarrowPath(fullPath.c_str(), &p))
    return nullptr;
  return dlopen(p.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* LibrarySymbol(LibHandle lib, const char* name) {
  if (!lib || !name) return nullptr;
  return dlsym(lib, name);
}

void FreeLibraryHandle(LibHandle lib) {
  if (lib) dlclose(lib);
}

bool IsLibraryLoaded(const std::wstring& fullPath) {
  std::string p;
  if (fullPath.find(L'/') == std::wstring::npos || !WideToNarrowPath(fullPath.c_str(), &p))
    return false;
  void* h = dlopen(p.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!h) return false;
  dlclose(h);  // drops only the reference RTLD_NOLOAD took
  return true;
}

std::wstring OwnModuleDirectory() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&OwnModuleDirectory), &info) || !info.dli_fname)
    return std::wstring();
  char* real = realpath(info.dli_fname, nullptr);
  std::wstring path = NarrowToWide(real ? real : info.dli_fname);
  free(real);
  size_t cut = path.find_last_of(L'/');
  return cut == std::wstring::npos ? std::wstring() : path.substr(0, cut + 1);
}

std::wstring DynamicLibraryFileName(const wchar_t* base) {
  return L"lib" + std::wstring(base ? base : L"") + L".so";
}

#endif

}  // namespace plat
