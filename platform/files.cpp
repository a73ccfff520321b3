#include "platform/platform.h"
#include "platform/poll.h"

#include <atomic>

#ifdef _WIN32
#include <windows.h>
#include <io.h>
#else
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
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

#ifdef _WIN32
namespace {
constexpr uint32_t kReplaceRetryMs = 2000;
}  // namespace
#endif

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
  // While a reader has the target open (a detection or enrollment instance
  // loading it at its start) the replace is refused; such a reader is done
  // within moments, so try again for a while.
  return Observed(FileStep::Replace, PollFor(kReplaceRetryMs, [&] {
                    if (MoveFileExW(src, dst, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return Try::Done;
                    const DWORD e = GetLastError();
                    return e == ERROR_ACCESS_DENIED || e == ERROR_SHARING_VIOLATION ? Try::Again : Try::Failed;
                  }));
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

bool IsMissingFileW(const wchar_t* path) {
  if (!path || !*path) return false;
#ifdef _WIN32
  if (GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES) return false;
  const DWORD e = GetLastError();
  return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND;
#else
  std::string s;
  if (!WideToNarrowPath(path, &s)) return false;
  struct stat st;
  return stat(s.c_str(), &st) != 0 && errno == ENOENT;
#endif
}

bool ListDirectoryW(const std::wstring& dir, std::vector<std::wstring>* names) {
  if (!names) return false;
  names->clear();
#ifdef _WIN32
  std::wstring pattern = dir;
  if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW(pattern.c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;  // empty
  do {
    const std::wstring name = fd.cFileName;
    if (name != L"." && name != L"..") names->push_back(name);
  } while (FindNextFileW(h, &fd));
  const bool ok = GetLastError() == ERROR_NO_MORE_FILES;
  FindClose(h);
  return ok;
#else
  std::string s;
  if (!WideToNarrowPath(dir.empty() ? L"." : dir.c_str(), &s)) return false;
  DIR* d = opendir(s.c_str());
  if (!d) return false;
  errno = 0;
  while (const dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names->push_back(NarrowToWide(name.c_str()));
    errno = 0;
  }
  const bool ok = errno == 0;
  closedir(d);
  return ok;
#endif
}

}  // namespace plat
