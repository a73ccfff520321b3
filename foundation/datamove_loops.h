// Scalar loops shared by the plain and SSE2 data-movement sets (both compile
// for the x86-64 baseline). The SSE2 kernels finish their last frames here.
#pragma once
#include <cstddef>
#include <cstdint>

#include "foundation/prim_table.h"

namespace dm {

template <class T>
void interleaveFrames(const void* const* srcPtrs, int nCh, int from, int len, void* dst) {
  T* d = static_cast<T*>(dst);
  const size_t stride = static_cast<size_t>(nCh);
  for (int c = 0; c < nCh; ++c) {
    const T* s = static_cast<const T*>(srcPtrs[c]);
    T* o = d + c;
    int i = from;
    for (; i + 4 <= len; i += 4) {
      o[stride * i] = s[i];
      o[stride * (i + 1)] = s[i + 1];
      o[stride * (i + 2)] = s[i + 2];
      o[stride * (i + 3)] = s[i + 3];
    }
    for (; i < len; ++i) o[stride * i] = s[i];
  }
}

template <class T>
void deinterleaveFrames(const void* src, int nCh, int from, int len, void* const* dstPtrs) {
  const T* s = static_cast<const T*>(src);
  const size_t stride = static_cast<size_t>(nCh);
  for (int c = 0; c < nCh; ++c) {
    T* d = static_cast<T*>(dstPtrs[c]);
    const T* in = s + c;
    int i = from;
    for (; i + 4 <= len; i += 4) {
      d[i] = in[stride * i];
      d[i + 1] = in[stride * (i + 1)];
      d[i + 2] = in[stride * (i + 2)];
      d[i + 3] = in[stride * (i + 3)];
    }
    for (; i < len; ++i) d[i] = in[stride * i];
  }
}

// Walks upward, so it may run in place (output i reads at or after i).
template <class T>
void extractFrames(const void* src, void* dst, int from, int len, int nCh, int ch) {
  const T* s = static_cast<const T*>(src) + ch;
  T* d = static_cast<T*>(dst);
  const size_t stride = static_cast<size_t>(nCh);
  for (int i = from; i < len; ++i) d[i] = s[stride * i];
}

template <class T>
void insertFrames(const void* src, void* dst, int from, int len, int nCh, int ch) {
  const T* s = static_cast<const T*>(src);
  T* d = static_cast<T*>(dst) + ch;
  const size_t stride = static_cast<size_t>(nCh);
  for (int i = from; i < len; ++i) d[stride * i] = s[i];
}

// -8 for a null pointer, then -5 when the ranges overlap without being equal.
PrimStatus swapStatus(const void* a, const void* b, int len, size_t width);
// -8 for a null pointer, then -5 when state is src or dst.
PrimStatus delayStatus(const void* src, const void* state, const void* dst);
// -8, -6, -31, -30 in that order, then -2 for an insertion into its own source.
PrimStatus channelStatus(const void* src, const void* dst, int len, int nCh, int ch, bool insert);
// -8 for the buffer, the pointer array or any channel pointer, then -6.
PrimStatus layoutStatus(const void* buf, const void* const* ptrs, int nCh, int len);

}  // namespace dm
