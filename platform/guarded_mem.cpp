/*
 * Places a block so that its end touches a no-access page. Whole pages for the data are mapped
 * together with one page more, that last page is closed, and the returned pointer lies `bytes`
 * before it. Freeing finds the mapping again from the size alone, so it must get the same `bytes`
 * as the allocation.
 */
#include "platform/platform.h"

#include <cstdint>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace plat {
namespace {

size_t PageSize() {
#if defined(_WIN32)
  SYSTEM_INFO si;
  GetSystemInfo(&si);
  return si.dwPageSize;
#else
  return static_cast<size_t>(sysconf(_SC_PAGESIZE));
#endif
}

// Pages holding `bytes`, at least one.
size_t DataSpan(size_t bytes, size_t page) { return (bytes + page - 1) / page * page + (bytes ? 0 : page); }

}  // namespace

void* AllocBeforeGuardPage(size_t bytes) {
  const size_t page = PageSize(), span = DataSpan(bytes, page);
#if defined(_WIN32)
  unsigned char* base =
      static_cast<unsigned char*>(VirtualAlloc(nullptr, span + page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  if (!base) return nullptr;
  DWORD old = 0;
  if (!VirtualProtect(base + span, page, PAGE_NOACCESS, &old)) {
    VirtualFree(base, 0, MEM_RELEASE);
    return nullptr;
  }
#else
  void* m = mmap(nullptr, span + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m == MAP_FAILED) return nullptr;
  unsigned char* base = static_cast<unsigned char*>(m);
  if (mprotect(base + span, page, PROT_NONE) != 0) {
    munmap(base, span + page);
    return nullptr;
  }
#endif
  // With 4096-byte pages, 100 bytes get a span of 4096 and start at offset 3996, so the pointer is
  // only as aligned as `bytes` makes it.
  return base + span - bytes;
}

void FreeBeforeGuardPage(void* p, size_t bytes) {
  if (!p) return;
  const size_t page = PageSize(), span = DataSpan(bytes, page);
  unsigned char* base = static_cast<unsigned char*>(p) + bytes - span;
#if defined(_WIN32)
  VirtualFree(base, 0, MEM_RELEASE);
#else
  munmap(base, span + page);
#endif
}

}  // namespace plat
