// Shared pieces of the SSE2 converters: their allocations (with a test hook
// that makes one of them fail) and the four-lane loads and stores of two or
// four floats at float-aligned addresses.
#pragma once
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <new>

#include "foundation/align_alloc.h"

// Test hook: the n-th allocation of an SSE2 converter, its stages or buffers
// from now on fails (n = 0: none fails). The count of allocations attempted
// since the last call is returned by SrcSSE2AllocCount.
void SetSrcSSE2AllocFailure(int64_t n);
int64_t SrcSSE2AllocCount();
// False for the allocation the hook picked.
bool SrcSSE2AllocAllowed();

// Zeroed, 64-byte aligned floats; null on failure.
float* SrcSSE2Floats(size_t n, int tag);
void SrcSSE2Free(float*& p);

// A converter or stage object (alignment 64); null on failure.
template <class T>
T* NewSrcSSE2Object(int tag) {
  if (!SrcSSE2AllocAllowed()) return nullptr;
  void* mem = T::operator new(sizeof(T), 0, tag, 64);
  return mem ? ::new (mem) T() : nullptr;
}

// Four floats (W = 4) or two into lanes 0 and 1 with zeros above (W = 2);
// the two-float forms touch exactly 8 bytes.
template <int W>
inline __m128 LoadLanes(const float* p) {
  if (W == 4) return _mm_loadu_ps(p);
  return _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(p)));
}
template <int W>
inline void StoreLanes(float* p, __m128 v) {
  if (W == 4)
    _mm_storeu_ps(p, v);
  else
    _mm_store_sd(reinterpret_cast<double*>(p), _mm_castps_pd(v));
}
