#include "platform/platform.h"
#include "platform/poll.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace plat {
namespace {

#ifdef _WIN32
intptr_t OpenLockFile(const wchar_t* path) {
  HANDLE h = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  return h == INVALID_HANDLE_VALUE ? -1 : reinterpret_cast<intptr_t>(h);
}
// Again while another holder has it.
Try TryLock(intptr_t handle) {
  OVERLAPPED at{};
  if (LockFileEx(reinterpret_cast<HANDLE>(handle), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY,
                 0, 1, 0, &at))
    return Try::Done;
  return GetLastError() == ERROR_LOCK_VIOLATION ? Try::Again : Try::Failed;
}
void UnlockAndClose(intptr_t handle) {
  OVERLAPPED at{};
  UnlockFileEx(reinterpret_cast<HANDLE>(handle), 0, 1, 0, &at);
  CloseHandle(reinterpret_cast<HANDLE>(handle));
}
void CloseLockFile(intptr_t handle) { CloseHandle(reinterpret_cast<HANDLE>(handle)); }
#else
intptr_t OpenLockFile(const wchar_t* path) {
  std::string narrow;
  if (!WideToNarrowPath(path, &narrow)) return -1;
  // Read-only is enough for flock, and works on a lock file another user made.
  const int fd = open(narrow.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
  return fd;
}
Try TryLock(intptr_t fd) {
  for (;;) {
    if (flock(static_cast<int>(fd), LOCK_EX | LOCK_NB) == 0) return Try::Done;
    if (errno == EWOULDBLOCK) return Try::Again;
    if (errno != EINTR) return Try::Failed;
  }
}
// Unlocked explicitly: a forked child may share the open file.
void UnlockAndClose(intptr_t fd) {
  flock(static_cast<int>(fd), LOCK_UN);
  close(static_cast<int>(fd));
}
void CloseLockFile(intptr_t fd) { close(static_cast<int>(fd)); }
#endif

}  // namespace

bool FileLock::Acquire(const wchar_t* lockPath, uint32_t waitMs) {
  Release();
  if (!lockPath || !*lockPath) return false;
  const intptr_t h = OpenLockFile(lockPath);
  if (h == -1) return false;
  if (!PollFor(waitMs, [h] { return TryLock(h); })) {
    CloseLockFile(h);
    return false;
  }
  handle_ = h;
  return true;
}

void FileLock::Release() {
  if (handle_ == -1) return;
  UnlockAndClose(handle_);
  handle_ = -1;
}

}  // namespace plat
