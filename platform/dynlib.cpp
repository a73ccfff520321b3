#include "platform/platform.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <link.h>
#include <cstdlib>
#endif

#include <vector>

namespace plat {

#ifdef _WIN32

LibHandle LoadLibraryAt(const std::wstring& fullPath) {
  if (!IsAbsolutePath(fullPath)) return nullptr;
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

bool IsAbsolutePath(const std::wstring& path) {
  auto sep = [](wchar_t c) { return c == L'\\' || c == L'/'; };
  if (path.size() >= 2 && sep(path[0]) && sep(path[1])) return true;  // UNC, \\?\ and \\.\ forms
  const wchar_t d = path.empty() ? 0 : path[0];
  return path.size() >= 3 && ((d >= L'A' && d <= L'Z') || (d >= L'a' && d <= L'z')) && path[1] == L':' &&
         sep(path[2]);
}

std::wstring ModuleDirectoryOf(const std::wstring& moduleFile) {
  if (!IsAbsolutePath(moduleFile)) return std::wstring();
  const size_t cut = moduleFile.find_last_of(L"\\/");
  return moduleFile.substr(0, cut + 1);
}

std::wstring OwnModuleDirectory() {
  HMODULE self = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                              GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(&OwnModuleDirectory), &self))
    return std::wstring();
  return ModuleDirectoryOf(ModuleFileName(self, MAX_PATH));
}

std::wstring ModuleFileName(void* module, size_t firstChars) {
  std::vector<wchar_t> buf(firstChars < 1 ? 1 : firstChars > 32768 ? 32768 : firstChars);
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    const DWORD n = GetModuleFileNameW(static_cast<HMODULE>(module), buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return std::wstring();
    // A name that fills the buffer is cut short (older systems report no error then).
    if (n < buf.size() && GetLastError() != ERROR_INSUFFICIENT_BUFFER) return std::wstring(buf.data(), n);
    if (buf.size() >= 32768) return std::wstring();
    buf.resize(buf.size() * 2 > 32768 ? 32768 : buf.size() * 2);
  }
}

std::wstring DynamicLibraryFileName(const wchar_t* base) {
  return std::wstring(base ? base : L"") + L".dll";
}

#else

LibHandle LoadLibraryAt(const std::wstring& fullPath) {
  std::string p;
  // A bare name would make dlopen search, a relative one depends on the
  // current directory; refuse both.
  if (!IsAbsolutePath(fullPath) || !WideToNarrowPath(fullPath.c_str(), &p)) return nullptr;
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
  if (!IsAbsolutePath(fullPath) || !WideToNarrowPath(fullPath.c_str(), &p)) return false;
  void* h = dlopen(p.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!h) return false;
  dlclose(h);  // drops only the reference RTLD_NOLOAD took
  return true;
}

bool IsAbsolutePath(const std::wstring& path) { return !path.empty() && path[0] == L'/'; }

namespace {
// Only an absolute name that resolves counts: a relative one (what the loader
// reports for a relative dlopen, or argv[0] for the main program) would be
// read against whatever the current directory is now.
std::wstring DirectoryOfResolved(const char* moduleFile) {
  if (!moduleFile || moduleFile[0] != '/') return std::wstring();
  char* real = realpath(moduleFile, nullptr);
  if (!real) return std::wstring();
  const std::wstring path = NarrowToWide(real);
  free(real);
  if (!IsAbsolutePath(path)) return std::wstring();
  return path.substr(0, path.find_last_of(L'/') + 1);
}
}  // namespace

std::wstring ModuleDirectoryOf(const std::wstring& moduleFile) {
  std::string p;
  if (!WideToNarrowPath(moduleFile.c_str(), &p)) return std::wstring();
  return DirectoryOfResolved(p.c_str());
}

std::wstring OwnModuleDirectory() {
  Dl_info info{};
  link_map* map = nullptr;
  if (!dladdr1(reinterpret_cast<void*>(&OwnModuleDirectory), &info, reinterpret_cast<void**>(&map),
               RTLD_DL_LINKMAP))
    return std::wstring();
  // In the main program the loader reports argv[0], which the starter chose;
  // the kernel keeps the real file.
  if (map && map->l_name && map->l_name[0] == '\0') return DirectoryOfResolved("/proc/self/exe");
  return DirectoryOfResolved(info.dli_fname);
}

std::wstring DynamicLibraryFileName(const wchar_t* base) {
  return L"lib" + std::wstring(base ? base : L"") + L".so";
}

#endif

}  // namespace plat
