#include "platform/platform.h"

#include <cpuid.h>

namespace plat {

CpuidRegs Cpuid(uint32_t leaf, uint32_t subleaf) {
  CpuidRegs r{0, 0, 0, 0};
  __cpuid_count(leaf, subleaf, r.eax, r.ebx, r.ecx, r.edx);
  return r;
}

bool OsXsaveEnabled() {
  if (Cpuid(0, 0).eax < 1) return false;
  return (Cpuid(1, 0).ecx >> 27) & 1u;
}

uint64_t ReadXcr0() {
  if (!OsXsaveEnabled()) return 0;
  uint32_t lo = 0, hi = 0;
  // xgetbv with ECX = 0; written as bytes so that no file needs -mxsave.
  __asm__ volatile(".byte 0x0f, 0x01, 0xd0" : "=a"(lo), "=d"(hi) : "c"(0));
  return (static_cast<uint64_t>(hi) << 32) | lo;
}

}  // namespace plat
