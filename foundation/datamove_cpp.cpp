// Plain data movement.
#include <cstring>

#include "foundation/datamove_loops.h"
#include "foundation/prim_datamove.h"

namespace dm {

PrimStatus swapStatus(const void* a, const void* b, int len, size_t width) {
  if (!a || !b) return kPrimNullPtr;
  // A buffer swapped with itself or an empty run succeeds here, ahead of the overlap test that
  // equal ranges would fail.
  if (a == b || len < 1) return kPrimOk;
  const uintptr_t pa = reinterpret_cast<uintptr_t>(a), pb = reinterpret_cast<uintptr_t>(b);
  const uintptr_t bytes = static_cast<uintptr_t>(len) * width;
  // The ranges are half-open: with 8 bytes each, addresses 100 and 108 only touch and pass, while
  // 100 and 104 overlap.
  if (pa < pb + bytes && pb < pa + bytes) return kPrimOverlap;
  return kPrimOk;
}

PrimStatus delayStatus(const void* src, const void* state, const void* dst) {
  if (!src || !state || !dst) return kPrimNullPtr;
  // Only start addresses are compared, so keeping state clear of a partial overlap is up to the
  // caller. src == dst passes, since delayT can run in place.
  if (state == src || state == dst) return kPrimOverlap;
  return kPrimOk;
}

PrimStatus channelStatus(const void* src, const void* dst, int len, int nCh, int ch, bool insert) {
  if (!src || !dst) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  if (nCh < 1) return kPrimBadCount;
  if (ch < 0 || ch >= nCh) return kPrimBadIndex;
  // Spreading samples over their own source would overwrite values not yet read. The test looks at
  // the start address alone and applies to a single channel as well.
  if (insert && src == dst) return kPrimRefused;
  return kPrimOk;
}

PrimStatus layoutStatus(const void* buf, const void* const* ptrs, int nCh, int len) {
  if (!buf || !ptrs) return kPrimNullPtr;
  // With nCh below 1 the loop reads no pointer, and the test after it returns kPrimBadLength. A
  // null channel pointer outranks a bad len.
  for (int c = 0; c < nCh; ++c)
    if (!ptrs[c]) return kPrimNullPtr;
  if (len < 1 || nCh < 1) return kPrimBadLength;
  return kPrimOk;
}

}  // namespace dm

namespace {

template <class T>
PrimStatus setT(T val, void* dst, int len) {
  if (!dst) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  T* d = static_cast<T*>(dst);
  int i = 0;
  // len 10 takes two passes of four and leaves 2 elements for the loop below.
  for (; i + 4 <= len; i += 4) d[i] = d[i + 1] = d[i + 2] = d[i + 3] = val;
  for (; i < len; ++i) d[i] = val;
  return kPrimOk;
}

PrimStatus zeroBytes(void* dst, int len, size_t width) {
  if (!dst) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  // len is widened before the multiply: 2^28 elements of 8 bytes are 2^31 bytes, more than an int
  // holds.
  std::memset(dst, 0, static_cast<size_t>(len) * width);
  return kPrimOk;
}

// Any overlap: memmove walks backward when dst lies inside the source.
PrimStatus copyAny(const void* src, void* dst, int len, size_t width) {
  if (!src || !dst) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  if (src != dst) std::memmove(dst, src, static_cast<size_t>(len) * width);
  return kPrimOk;
}

template <class T>
PrimStatus swapT(void* a, void* b, int len) {
  const PrimStatus st = dm::swapStatus(a, b, len, sizeof(T));
  // kPrimOk alone does not mean there is work: equal buffers stop here, and a len below 1 falls
  // through to a loop that runs zero times.
  if (st != kPrimOk || a == b) return st;
  T* x = static_cast<T*>(a);
  T* y = static_cast<T*>(b);
  for (int i = 0; i < len; ++i) {
    const T t = x[i];
    x[i] = y[i];
    y[i] = t;
  }
  return kPrimOk;
}

template <class T>
PrimStatus delayT(const void* src, void* state, void* dst, int len) {
  const PrimStatus st = dm::delayStatus(src, state, dst);
  if (st != kPrimOk) return st;
  const T* s = static_cast<const T*>(src);
  T* z = static_cast<T*>(state);
  T* d = static_cast<T*>(dst);
  for (int i = 0; i < len; ++i) {
    const T v = s[i];  // read first: src may be dst
    // The old state must go out before the next line replaces it. With state {1, 2} and src {3,
    // 4}, dst becomes {1, 2} and state {3, 4}.
    d[i] = z[i];
    z[i] = v;
  }
  return kPrimOk;
}

template <class T>
PrimStatus interleaveT(const void* const* srcPtrs, int nCh, int len, void* dst) {
  const PrimStatus st = dm::layoutStatus(dst, srcPtrs, nCh, len);
  if (st != kPrimOk) return st;
  // One channel is a straight copy, which also tolerates overlap. With more channels dst must stay
  // clear of the sources, because output is written channel by channel and would overwrite samples
  // still to be read.
  if (nCh == 1) return copyAny(srcPtrs[0], dst, len, sizeof(T));
  dm::interleaveFrames<T>(srcPtrs, nCh, 0, len, dst);
  return kPrimOk;
}

template <class T>
PrimStatus deinterleaveT(const void* src, int nCh, int len, void* const* dstPtrs) {
  const PrimStatus st = dm::layoutStatus(src, dstPtrs, nCh, len);
  if (st != kPrimOk) return st;
  if (nCh == 1) return copyAny(src, dstPtrs[0], len, sizeof(T));
  dm::deinterleaveFrames<T>(src, nCh, 0, len, dstPtrs);
  return kPrimOk;
}

template <class T>
PrimStatus extractT(const void* src, void* dst, int len, int nCh, int ch) {
  const PrimStatus st = dm::channelStatus(src, dst, len, nCh, ch, false);
  if (st != kPrimOk) return st;
  // A single channel may overlap in any way; with more channels, src == dst still works because
  // extractFrames reads at or ahead of where it writes.
  if (nCh == 1) return copyAny(src, dst, len, sizeof(T));
  dm::extractFrames<T>(src, dst, 0, len, nCh, ch);
  return kPrimOk;
}

template <class T>
PrimStatus insertT(const void* src, void* dst, int len, int nCh, int ch) {
  const PrimStatus st = dm::channelStatus(src, dst, len, nCh, ch, true);
  if (st != kPrimOk) return st;
  // Equal pointers were refused above, so the copy meets only separate or partly overlapping
  // ranges.
  if (nCh == 1) return copyAny(src, dst, len, sizeof(T));
  dm::insertFrames<T>(src, dst, 0, len, nCh, ch);
  return kPrimOk;
}

}  // namespace

PrimStatus Set_16_CPP(int16_t val, void* dst, int len) { return setT<int16_t>(val, dst, len); }
PrimStatus Set_s32_CPP(int32_t val, void* dst, int len) { return setT<int32_t>(val, dst, len); }
PrimStatus Set_f32_CPP(float val, void* dst, int len) {
  uint32_t bits;  // store the pattern, never a float load/store that could quiet a NaN
  std::memcpy(&bits, &val, 4);
  return setT<uint32_t>(bits, dst, len);
}
PrimStatus Set_64_CPP(int64_t val, void* dst, int len) { return setT<int64_t>(val, dst, len); }

// All-zero bytes are also +0.0 in IEEE floats, so one routine per width serves integer and float
// buffers.
PrimStatus Zero_8_CPP(void* dst, int len) { return zeroBytes(dst, len, 1); }
PrimStatus Zero_16_CPP(void* dst, int len) { return zeroBytes(dst, len, 2); }
PrimStatus Zero_32_CPP(void* dst, int len) { return zeroBytes(dst, len, 4); }
PrimStatus Zero_64_CPP(void* dst, int len) { return zeroBytes(dst, len, 8); }

PrimStatus Copy_8_CPP(const void* src, void* dst, int len) { return copyAny(src, dst, len, 1); }
PrimStatus Copy_16_CPP(const void* src, void* dst, int len) { return copyAny(src, dst, len, 2); }
PrimStatus Copy_32_CPP(const void* src, void* dst, int len) { return copyAny(src, dst, len, 4); }
PrimStatus Copy_64_CPP(const void* src, void* dst, int len) { return copyAny(src, dst, len, 8); }

PrimStatus Flip_f32_CPP(const float* src, float* dst, int len) {
  if (!src || !dst) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  // Work on the bit patterns: a float register round trip may quiet a NaN.
  const uint32_t* s = reinterpret_cast<const uint32_t*>(src);
  uint32_t* d = reinterpret_cast<uint32_t*>(dst);
  // Both ends are read before either is written, which lets Flip_f32_I_CPP pass one buffer twice.
  // For len 5 the pairs are (0, 4) and (1, 3).
  for (int i = 0, j = len - 1; i < j; ++i, --j) {
    const uint32_t a = s[i], b = s[j];
    d[i] = b;
    d[j] = a;
  }
  // The loop stops before the middle of an odd length, so that element is copied here: element 2
  // of 5.
  if (len & 1) d[len / 2] = s[len / 2];
  return kPrimOk;
}
PrimStatus Flip_f32_I_CPP(float* buf, int len) { return Flip_f32_CPP(buf, buf, len); }

PrimStatus Swap_8_CPP(void* a, void* b, int len) { return swapT<uint8_t>(a, b, len); }
// Unsigned lanes carry bit patterns, so float data passes through unchanged.
PrimStatus Swap_32_CPP(void* a, void* b, int len) { return swapT<uint32_t>(a, b, len); }

PrimStatus DelayCopy_8_CPP(const void* src, void* state, void* dst, int len) {
  return delayT<uint8_t>(src, state, dst, len);
}
PrimStatus DelayCopy_32_CPP(const void* src, void* state, void* dst, int len) {
  return delayT<uint32_t>(src, state, dst, len);
}

PrimStatus Interleave_16_CPP(const void* const* srcPtrs, int nCh, int len, void* dst) {
  return interleaveT<uint16_t>(srcPtrs, nCh, len, dst);
}
PrimStatus Interleave_32_CPP(const void* const* srcPtrs, int nCh, int len, void* dst) {
  return interleaveT<uint32_t>(srcPtrs, nCh, len, dst);
}
PrimStatus Interleave_64_CPP(const void* const* srcPtrs, int nCh, int len, void* dst) {
  return interleaveT<uint64_t>(srcPtrs, nCh, len, dst);
}
PrimStatus Deinterleave_16_CPP(const void* src, int nCh, int len, void* const* dstPtrs) {
  return deinterleaveT<uint16_t>(src, nCh, len, dstPtrs);
}
PrimStatus Deinterleave_32_CPP(const void* src, int nCh, int len, void* const* dstPtrs) {
  return deinterleaveT<uint32_t>(src, nCh, len, dstPtrs);
}
PrimStatus Deinterleave_64_CPP(const void* src, int nCh, int len, void* const* dstPtrs) {
  return deinterleaveT<uint64_t>(src, nCh, len, dstPtrs);
}

// nCh is the distance between frames and ch counts from zero: with nCh 4 and ch 1, elements 1, 5
// and 9 are gathered into 0, 1 and 2.
PrimStatus ExtractChannel_16_CPP(const void* src, void* dst, int len, int nCh, int ch) {
  return extractT<uint16_t>(src, dst, len, nCh, ch);
}
PrimStatus ExtractChannel_32_CPP(const void* src, void* dst, int len, int nCh, int ch) {
  return extractT<uint32_t>(src, dst, len, nCh, ch);
}
PrimStatus ExtractChannel_64_CPP(const void* src, void* dst, int len, int nCh, int ch) {
  return extractT<uint64_t>(src, dst, len, nCh, ch);
}
// The reverse of the extraction: with nCh 4 and ch 1, elements 1, 5 and 9 of dst are written and
// the other channels keep their samples.
PrimStatus InsertChannel_16_CPP(const void* src, void* dst, int len, int nCh, int ch) {
  return insertT<uint16_t>(src, dst, len, nCh, ch);
}
PrimStatus InsertChannel_32_CPP(const void* src, void* dst, int len, int nCh, int ch) {
  return insertT<uint32_t>(src, dst, len, nCh, ch);
}
PrimStatus InsertChannel_64_CPP(const void* src, void* dst, int len, int nCh, int ch) {
  return insertT<uint64_t>(src, dst, len, nCh, ch);
}
