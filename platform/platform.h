// The one place where the library meets the operating system and the
// processor. Windows builds call Win32; Linux builds do the natural equivalent.
#pragma once
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace plat {

// ---- processor -------------------------------------------------------------
struct CpuidRegs { uint32_t eax, ebx, ecx, edx; };
CpuidRegs Cpuid(uint32_t leaf, uint32_t subleaf);
// Whether the operating system saves the extended register state (CPUID.1:ECX
// bit 27, OSXSAVE) and, if so, XCR0; 0 when OSXSAVE is clear.
bool OsXsaveEnabled();
uint64_t ReadXcr0();

// ---- debugger output channel ----------------------------------------------
// Windows: OutputDebugStringW (and the sink, when one is set).
// Linux: the sink only; without one the text is discarded.
using DebugSink = void (*)(void* ctx, const wchar_t* text);
void SetDebugSink(DebugSink sink, void* ctx);
// True when somebody can see the text; callers may skip formatting otherwise.
bool DebugOutputEnabled();
void DebugOutputW(const wchar_t* text);
// Formats like swprintf (use %ls for wide strings) and sends the result.
void DebugPrintfW(const wchar_t* fmt, ...);

// ---- wide strings ------------------------------------------------------------
std::wstring WFormatV(const wchar_t* fmt, va_list ap);
std::wstring WFormat(const wchar_t* fmt, ...);

// ---- paths and files -------------------------------------------------------
wchar_t PathSeparator();            // L'\\' on Windows, L'/' on Linux
// Wide path to the narrow form the C library opens (UTF-8 on Linux).
// Returns false for characters that have no narrow form.
bool WideToNarrowPath(const wchar_t* wide, std::string* narrow);
std::wstring NarrowToWide(const char* narrow);
// fopen of a wide path (_wfopen on Windows).
FILE* OpenFileW(const wchar_t* path, const char* mode);
// fopen of a UTF-8 path (converted to UTF-16 for _wfopen on Windows).
FILE* OpenFileUtf8(const char* path, const char* mode);
// Makes written data durable (fflush + fsync / FlushFileBuffers); true on success.
bool FlushFileToDisk(FILE* f);
// Replaces dst by src in one step (rename / MoveFileExW with replace);
// after a crash dst is either the old or the new file, never a mixture.
// Windows refuses it while dst is open elsewhere, so there it keeps trying for
// up to two seconds.
bool ReplaceFileAtomicW(const wchar_t* src, const wchar_t* dst);
bool RemoveFileW(const wchar_t* path);
// True only when nothing exists at the path; false for a file that exists but
// cannot be read, and when the system cannot tell.
bool IsMissingFileW(const wchar_t* path);
// Names of the entries of a directory ("" is the current one), without "."
// and ".." (readdir / FindFirstFileW); false when it cannot be listed.
bool ListDirectoryW(const std::wstring& dir, std::vector<std::wstring>* names);

// An exclusive lock on a lock file, which is created when missing and never
// removed (removing it would let a later locker lock a different file). Linux
// takes flock, Windows LockFileEx: both lock per open file, so two holders in
// one process exclude each other as two processes do. The system drops the
// lock of a process that dies.
class FileLock {
 public:
  FileLock() = default;
  ~FileLock() { Release(); }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Tries, then polls for at most `waitMs`; false when the lock stayed taken
  // or the lock file cannot be opened.
  bool Acquire(const wchar_t* lockPath, uint32_t waitMs);
  void Release();
  bool Held() const { return handle_ != -1; }

 private:
  intptr_t handle_ = -1;  // file descriptor or HANDLE
};

// Creates and opens for writing a new file whose name is unique in the
// directory of `targetPath` (the target name plus a process- and call-unique
// suffix), so that concurrent writers never share it; `text` selects text
// mode where the platform has one. Null on failure.
FILE* CreateUniqueSiblingFileW(const wchar_t* targetPath, bool text, std::wstring* tempPath);

// Steps of an atomic file save, for tests that make one of them fail.
enum class FileStep { Create, Write, Flush, Close, Replace };
// Returns true to make that step fail as if the system had refused it.
using FileFaultHook = bool (*)(FileStep step);
void SetFileFaultHook(FileFaultHook hook);
// Told of every FlushFileToDisk and ReplaceFileAtomicW as it finishes, with
// its result, so tests can see that a save flushes before it replaces.
using FileStepObserver = void (*)(FileStep step, bool ok);
void SetFileStepObserver(FileStepObserver observer);

// Writes a file so that it is either replaced whole or left as it was: the
// data goes to a unique sibling file, which is flushed to disk, closed and
// renamed over the target in one step. Any failed step deletes the sibling.
class AtomicFileWriter {
 public:
  AtomicFileWriter() = default;
  ~AtomicFileWriter() { Abandon(); }
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

  bool Begin(const wchar_t* targetPath, bool text);
  // Failures are sticky: after one, every later call fails too.
  bool Write(const void* data, size_t size);
  bool Commit();
  // Drops the sibling file; the target stays untouched.
  void Abandon();

 private:
  FILE* f_ = nullptr;
  std::wstring temp_, target_;
  bool failed_ = false;
};

// Takes `lock` on "<target>.lock", the lock every save of the target holds
// (waiting at most SaveLockWaitMs()), and then removes the sibling files that
// saves killed before their rename left behind: only names of exactly the
// form CreateUniqueSiblingFileW makes for this target. While the lock is held
// no other save of the target can be writing one. False when the lock cannot
// be had.
bool LockTargetForSave(const wchar_t* targetPath, FileLock* lock);
// The bound on waiting for a save lock (5000 ms); tests shorten it.
void SetSaveLockWaitMs(uint32_t ms);
uint32_t SaveLockWaitMs();

// ---- time --------------------------------------------------------------------
uint64_t MonotonicMicros();
void SleepMillis(uint32_t ms);

// ---- guarded memory ----------------------------------------------------------
// `bytes` of zeroed read-write memory that end exactly where an inaccessible
// page begins, so a read or write past the end faults; null on failure.
void* AllocBeforeGuardPage(size_t bytes);
void FreeBeforeGuardPage(void* p, size_t bytes);

// ---- dynamic libraries -------------------------------------------------------
using LibHandle = void*;
// Loads exactly the file at this full path (no search of PATH, the current
// directory or the system defaults for the library itself); a path that is
// not absolute loads nothing.
LibHandle LoadLibraryAt(const std::wstring& fullPath);
void* LibrarySymbol(LibHandle lib, const char* name);
void FreeLibraryHandle(LibHandle lib);
// Whether the library at this full path is loaded in the process right now;
// loads nothing.
bool IsLibraryLoaded(const std::wstring& fullPath);
// Directory (with a trailing separator) of the module that contains this code,
// as an absolute path; an empty string when it cannot be found or resolved to
// an absolute path.
std::wstring OwnModuleDirectory();
// The same for a module file name as the loader reports it: the directory of
// an absolute name (on Linux resolved with realpath), or an empty string for
// a relative name or one that does not resolve.
std::wstring ModuleDirectoryOf(const std::wstring& moduleFile);
// "/..." on Linux; "X:\", "X:/" or "\\..." on Windows.
bool IsAbsolutePath(const std::wstring& path);
#ifdef _WIN32
// GetModuleFileNameW of a module (null: the program), starting with a buffer
// of `firstChars` characters and growing it while the name does not fit;
// empty when the call fails or the name needs more than 32767 characters.
std::wstring ModuleFileName(void* module, size_t firstChars);
#endif
// File name of a dynamic library with this base name on this platform
// ("Name" -> "Name.dll" / "libName.so").
std::wstring DynamicLibraryFileName(const wchar_t* base);

}  // namespace plat
