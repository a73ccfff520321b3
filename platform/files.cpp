#include "platform/platform.h"

#include <atomic>

#ifdef _WIN32
#include <windows.h>
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace plat {
namespace {

std::atomic<FileStepObserver> g_observer{nullptr};

bool Observed(FileStep step, bool ok) {
  if (FileStepObserver o = g_observer.load(std::memory_order_relaxed)) o(step, ok);
  return ok;
}

}  // namespace

void SetFileStepObserver(FileStepObserver observer) { g_observer.store(observer); }

FILE* OpenFileW(const wchar_t* path, const char* mode) {
  if (!path || !mode) return nullptr;
#ifdef _WIN32
  std::wstring wmode = NarrowToWide(mode);
  return _wfopen(path, wmode.c_str());
#else
  std::string narrow;
  if (!WideToNarrowPath(path, &narrow)) return nullptr;
  return std::fopen(narrow.c_str(), mode);
#endif
}

FILE* OpenFileUtf8(const char* path, const char* mode) {
  if (!path || !mode) return nullptr;
#ifdef _WIN32
  return OpenFileW(NarrowToWide(path).c_str(), mode);
#else
  return std::fopen(path, mode);
#endif
}

bool FlushFileToDisk(FILE* f) {
  if (!f || std::fflush(f) != 0) return Observed(FileStep::Flush, false);
#ifdef _WIN32
  return Observed(FileStep::Flush, _commit(_fileno(f)) == 0);
#else
  return Observed(FileStep::Flush, fsync(fileno(f)) == 0);
#endif
}

bool ReplaceFileAtomicW(const wchar_t* src, const wchar_t* dst) {
  if (!src || !dst) return Observed(FileStep::Replace, false);
#ifdef _WIN32
  return Observed(FileStep::Replace,
                  MoveFileExW(src, dst, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0);
#else
  std::string s, d;
  if (!WideToNarrowPath(src, &s) || !WideToNarrowPath(dst, &d)) return Observed(FileStep::Replace, false);
  if (std::rename(s.c_str(), d.c_str()) != 0) return Observed(FileStep::Replace, false);
  // Make the new directory entry durable too.
  std::string dir = d.substr(0, d.find_last_of('/') == std::string::npos ? 0 : d.find_last_of('/'));
  int fd = open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
  return Observed(FileStep::Replace, true);
#endif
}

bool RemoveFileW(const wchar_t* path) {
  if (!path) return false;
#ifdef _WIN32
  return DeleteFileW(path) != 0;
#else
  std::string s;
  if (!WideToNarrowPath(path, &s)) return false;
  return std::remove(s.c_str()) == 0;
#endif
}

}  // namespace plat
