#include <atomic>
#include <cerrno>

#include "platform/platform.h"

#ifdef _WIN32
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace plat {
namespace {

std::atomic<FileFaultHook> g_faultHook{nullptr};
std::atomic<uint32_t> g_tempCounter{0};
std::atomic<uint32_t> g_saveLockWaitMs{5000};

bool Injected(FileStep step) {
  FileFaultHook h = g_faultHook.load(std::memory_order_relaxed);
  return h && h(step);
}

uint32_t ProcessId() {
#ifdef _WIN32
  return static_cast<uint32_t>(GetCurrentProcessId());
#else
  return static_cast<uint32_t>(getpid());
#endif
}

// Opens `path` only if it does not exist yet; sets *exists when that was the
// reason for failing.
FILE* OpenExclusive(const std::wstring& path, bool text, bool* exists) {
  *exists = false;
#ifdef _WIN32
  int fd = _wopen(path.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | (text ? _O_TEXT : _O_BINARY),
                  _S_IREAD | _S_IWRITE);
  if (fd < 0) {
    *exists = errno == EEXIST;
    return nullptr;
  }
  FILE* f = _fdopen(fd, text ? "w" : "wb");
  if (!f) _close(fd);
  return f;
#else
  (void)text;
  std::string narrow;
  if (!WideToNarrowPath(path.c_str(), &narrow)) return nullptr;
  int fd = open(narrow.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
  if (fd < 0) {
    *exists = errno == EEXIST;
    return nullptr;
  }
  FILE* f = fdopen(fd, "w");
  if (!f) close(fd);
  return f;
#endif
}

bool IsLowerHex(wchar_t c) { return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f'); }

// Whether `name` is one CreateUniqueSiblingFileW makes for a target named
// `target`: the target's name, '.', hex digits, '-', hex digits, ".tmp".
bool IsSiblingOf(const std::wstring& name, const std::wstring& target) {
  const std::wstring tail = L".tmp";
  if (name.size() < target.size() + 1 + 1 + 1 + 1 + tail.size()) return false;
  if (name.compare(0, target.size(), target) != 0 || name[target.size()] != L'.') return false;
  if (name.compare(name.size() - tail.size(), tail.size(), tail) != 0) return false;
  const size_t begin = target.size() + 1, end = name.size() - tail.size();
  const size_t dash = name.find(L'-', begin);
  if (dash == std::wstring::npos || dash == begin || dash + 1 >= end) return false;
  for (size_t i = begin; i < end; ++i)
    if (i != dash && !IsLowerHex(name[i])) return false;
  return true;
}

size_t NameStart(const std::wstring& path) {
#ifdef _WIN32
  const size_t sep = path.find_last_of(L"\\/");
#else
  const size_t sep = path.find_last_of(L'/');
#endif
  return sep == std::wstring::npos ? 0 : sep + 1;
}

void RemoveLeftoverSiblings(const std::wstring& targetPath) {
  const size_t at = NameStart(targetPath);
  const std::wstring dir = targetPath.substr(0, at), name = targetPath.substr(at);
  std::vector<std::wstring> entries;
  if (name.empty() || !ListDirectoryW(dir, &entries)) return;
  for (const std::wstring& e : entries)
    if (IsSiblingOf(e, name)) RemoveFileW((dir + e).c_str());
}

}  // namespace

void SetSaveLockWaitMs(uint32_t ms) { g_saveLockWaitMs.store(ms); }
uint32_t SaveLockWaitMs() { return g_saveLockWaitMs.load(); }

bool LockTargetForSave(const wchar_t* targetPath, FileLock* lock) {
  if (!targetPath || !*targetPath || !lock) return false;
  const std::wstring target = targetPath;
  if (!lock->Acquire((target + L".lock").c_str(), SaveLockWaitMs())) return false;
  RemoveLeftoverSiblings(target);
  return true;
}

void SetFileFaultHook(FileFaultHook hook) { g_faultHook.store(hook); }

FILE* CreateUniqueSiblingFileW(const wchar_t* targetPath, bool text, std::wstring* tempPath) {
  if (!targetPath || !*targetPath || !tempPath) return nullptr;
  const uint32_t pid = ProcessId();
  for (int attempt = 0; attempt < 64; ++attempt) {
    const uint32_t n = g_tempCounter.fetch_add(1, std::memory_order_relaxed);
    const uint32_t salt = static_cast<uint32_t>(MonotonicMicros());
    std::wstring candidate = std::wstring(targetPath) + WFormat(L".%x-%x%x.tmp", pid, n, salt & 0xFFFFu);
    bool exists = false;
    FILE* f = OpenExclusive(candidate, text, &exists);
    if (f) {
      *tempPath = std::move(candidate);
      return f;
    }
    if (!exists) return nullptr;  // a real error: another name will not help
  }
  return nullptr;
}

bool AtomicFileWriter::Begin(const wchar_t* targetPath, bool text) {
  Abandon();
  failed_ = false;
  if (!targetPath || Injected(FileStep::Create)) {
    failed_ = true;
    return false;
  }
  f_ = CreateUniqueSiblingFileW(targetPath, text, &temp_);
  if (!f_) {
    failed_ = true;
    return false;
  }
  target_ = targetPath;
  return true;
}

bool AtomicFileWriter::Write(const void* data, size_t size) {
  if (failed_ || !f_) return false;
  if (size == 0) return true;
  if (Injected(FileStep::Write)) {
    std::fwrite(data, 1, size / 2, f_);  // a write that stops part-way
    failed_ = true;
  } else if (std::fwrite(data, 1, size, f_) != size) {
    failed_ = true;
  }
  if (failed_) Abandon();
  return !failed_;
}

bool AtomicFileWriter::Commit() {
  if (failed_ || !f_) return false;
  bool ok = !Injected(FileStep::Flush) && FlushFileToDisk(f_);
  const bool closed = std::fclose(f_) == 0;
  f_ = nullptr;
  ok = ok && closed && !Injected(FileStep::Close);
  ok = ok && !Injected(FileStep::Replace) && ReplaceFileAtomicW(temp_.c_str(), target_.c_str());
  if (!ok) {
    failed_ = true;
    RemoveFileW(temp_.c_str());
  }
  temp_.clear();
  target_.clear();
  return ok;
}

void AtomicFileWriter::Abandon() {
  if (f_) {
    std::fclose(f_);
    f_ = nullptr;
  }
  if (!temp_.empty()) RemoveFileW(temp_.c_str());
  temp_.clear();
  target_.clear();
}

}  // namespace plat
