// SSE2 data movement: 16 bytes per instruction, the odd ends through the
// plain functions.
#include <emmintrin.h>

#include <cstring>
#include <type_traits>

#include "foundation/datamove_loops.h"
#include "foundation/prim_datamove.h"

namespace {

// The outer % 16 turns a full 16 into 0 for an aligned address: an offset of 5 gives 11, an offset
// of 0 gives 0.
inline size_t bytesToBoundary(const void* p) {
  return (16 - reinterpret_cast<uintptr_t>(p) % 16) % 16;
}
inline size_t byteCount(int len, size_t width) { return static_cast<size_t>(len) * width; }

// Forward copy that loads every vector before storing it, so identical ranges
// and a destination below the source come out right.
void copyBytes(const uint8_t* s, uint8_t* d, size_t n) {
  // The destination is aligned first because the block stores below are aligned ones. With n = 100
  // and d 5 bytes past a boundary, 11 bytes go singly, then 64 in two blocks, 16 in one vector and
  // 9 singly.
  size_t head = bytesToBoundary(d);
  // Keeps n - head from wrapping below zero when the run ends before the boundary.
  if (head > n) head = n;
  for (size_t i = 0; i < head; ++i) d[i] = s[i];
  s += head;
  d += head;
  n -= head;
  size_t i = 0;
  // True only when s and d had the same offset within 16 bytes; otherwise the loads must be
  // unaligned, although the stores stay aligned.
  if (reinterpret_cast<uintptr_t>(s) % 16 == 0) {
    for (; i + 32 <= n; i += 32) {
      const __m128i a = _mm_load_si128(reinterpret_cast<const __m128i*>(s + i));
      const __m128i b = _mm_load_si128(reinterpret_cast<const __m128i*>(s + i + 16));
      // Both loads come before both stores: with d = s - 8 the stores reach s + i + 23, bytes
      // already held in a and b.
      _mm_store_si128(reinterpret_cast<__m128i*>(d + i), a);
      _mm_store_si128(reinterpret_cast<__m128i*>(d + i + 16), b);
    }
  } else {
    for (; i + 32 <= n; i += 32) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 16));
      _mm_store_si128(reinterpret_cast<__m128i*>(d + i), a);
      _mm_store_si128(reinterpret_cast<__m128i*>(d + i + 16), b);
    }
  }
  if (i + 16 <= n) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    _mm_store_si128(reinterpret_cast<__m128i*>(d + i), a);
    i += 16;
  }
  for (; i < n; ++i) d[i] = s[i];
}

// Copy from the top down, for a destination that starts inside the source.
void moveBackward(const uint8_t* s, uint8_t* d, size_t n) {
  // Aligns the end of the destination, since this copy works downward. n is both the count left
  // and the offset just past the next byte to move.
  while (n > 0 && reinterpret_cast<uintptr_t>(d + n) % 16 != 0) {
    --n;
    d[n] = s[n];
  }
  while (n >= 32) {
    n -= 32;
    // Both halves must be loaded first: with d = s + 8 the stores cover s + n + 8 to s + n + 39
    // and so overwrite source bytes of this same block. Bytes below s + n, still to be moved, stay
    // intact.
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + n + 16));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + n));
    _mm_store_si128(reinterpret_cast<__m128i*>(d + n + 16), a);
    _mm_store_si128(reinterpret_cast<__m128i*>(d + n), b);
  }
  if (n >= 16) {
    n -= 16;
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + n));
    _mm_store_si128(reinterpret_cast<__m128i*>(d + n), a);
  }
  while (n > 0) {
    --n;
    d[n] = s[n];
  }
}

PrimStatus copySse2(const void* src, void* dst, int len, size_t width) {
  if (!src || !dst) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  // Forward copy only. A destination that starts inside the source needs moveSse2, because storing
  // upward would overwrite source bytes before they are loaded.
  if (src != dst)
    copyBytes(static_cast<const uint8_t*>(src), static_cast<uint8_t*>(dst), byteCount(len, width));
  return kPrimOk;
}

PrimStatus moveSse2(const void* src, void* dst, int len, size_t width) {
  if (!src || !dst) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  const uint8_t* s = static_cast<const uint8_t*>(src);
  uint8_t* d = static_cast<uint8_t*>(dst);
  const size_t n = byteCount(len, width);
  const uintptr_t ps = reinterpret_cast<uintptr_t>(s), pd = reinterpret_cast<uintptr_t>(d);
  // The subtraction is unsigned, so it is a distance only when the first test holds. With src 1000
  // and n = 64, dst 1040 goes backward, while 1064 and 990 go forward.
  if (ps < pd && pd - ps < n)
    moveBackward(s, d, n);
  else if (s != d)
    copyBytes(s, d, n);
  return kPrimOk;
}

PrimStatus zeroSse2(void* dst, int len, size_t width) {
  if (!dst) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  uint8_t* d = static_cast<uint8_t*>(dst);
  size_t n = byteCount(len, width);
  size_t head = bytesToBoundary(d);
  // A run too short to reach the boundary is cleared by the first memset alone; n is then 0 and
  // the later steps write nothing.
  if (head > n) head = n;
  std::memset(d, 0, head);
  d += head;
  n -= head;
  const __m128i z = _mm_setzero_si128();
  for (; n >= 32; n -= 32, d += 32) {
    _mm_store_si128(reinterpret_cast<__m128i*>(d), z);
    _mm_store_si128(reinterpret_cast<__m128i*>(d + 16), z);
  }
  // The rest is below 32 bytes and is cleared in shrinking steps: 29 bytes go as 16, 8 and a final
  // 5.
  if (n >= 16) {
    _mm_store_si128(reinterpret_cast<__m128i*>(d), z);
    d += 16;
    n -= 16;
  }
  if (n >= 8) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d), z);
    d += 8;
    n -= 8;
  }
  std::memset(d, 0, n);
  return kPrimOk;
}

// `pattern` holds the value repeated over 16 bytes; `plain` fills the ends.
template <class T, class Plain>
PrimStatus setSse2(T val, __m128i pattern, void* dst, int len, Plain plain) {
  if (!dst) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  T* d = static_cast<T*>(dst);
  // Counted in whole elements. For a dst not aligned to T no such count reaches the boundary: a
  // 32-bit dst at offset 6 is 10 bytes short, gives head 2 and would end at offset 14. The next
  // test sends that case to plain.
  const size_t head = bytesToBoundary(d) / sizeof(T);
  if (reinterpret_cast<uintptr_t>(d) % sizeof(T) != 0 || head >= static_cast<size_t>(len))
    return plain(val, dst, len);
  // plain rejects a length of 0, so each end is filled only when it has elements.
  if (head) plain(val, d, static_cast<int>(head));
  size_t i = head;
  const size_t perVec = 16 / sizeof(T);
  // An int16_t run of 30 starting at offset 10 has head 3, then three vectors of 8, then 3
  // elements for plain.
  for (; i + perVec <= static_cast<size_t>(len); i += perVec)
    _mm_store_si128(reinterpret_cast<__m128i*>(d + i), pattern);
  if (i < static_cast<size_t>(len)) plain(val, d + i, static_cast<int>(len - i));
  return kPrimOk;
}

// 16-byte blocks, then the plain function for the rest.
template <class Plain>
PrimStatus swapSse2(void* a, void* b, int len, size_t width, Plain plain) {
  const PrimStatus st = dm::swapStatus(a, b, len, width);
  // Equal buffers and empty runs leave here with kPrimOk. Past this line the two ranges are
  // disjoint, so no block can disturb another.
  if (st != kPrimOk || a == b || len < 1) return st;
  uint8_t* x = static_cast<uint8_t*>(a);
  uint8_t* y = static_cast<uint8_t*>(b);
  const size_t n = byteCount(len, width);
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i));
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(x + i), v);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(y + i), u);
  }
  // i is a multiple of 16 and width is 1 or 4, so whole elements remain: a 32-bit swap with len 7
  // has 28 bytes, one block and 12 bytes, passed on as 3.
  if (i < n) return plain(x + i, y + i, static_cast<int>((n - i) / width));
  return kPrimOk;
}

template <class Plain>
PrimStatus delaySse2(const void* src, void* state, void* dst, int len, size_t width, Plain plain) {
  const PrimStatus st = dm::delayStatus(src, state, dst);
  if (st != kPrimOk || len < 1) return st;
  const uint8_t* s = static_cast<const uint8_t*>(src);
  uint8_t* z = static_cast<uint8_t*>(state);
  uint8_t* d = static_cast<uint8_t*>(dst);
  const size_t n = byteCount(len, width);
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    // Both inputs are loaded before either store: d may be s, and z is about to be replaced by v.
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(z + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), old);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(z + i), v);
  }
  if (i < n) return plain(s + i, z + i, d + i, static_cast<int>((n - i) / width));
  return kPrimOk;
}

// ---- channel layouts, 32-bit ----

inline __m128 ld(const float* p) { return _mm_loadu_ps(p); }
// Unaligned moves copy bits without arithmetic, so NaN payloads survive and channel buffers need
// no 16-byte alignment.
inline void st(float* p, __m128 v) { _mm_storeu_ps(p, v); }

// Frames [0, return value) done; the caller finishes the rest.
int interleave32(const float* const* c, int nCh, int len, float* d) {
  size_t i = 0;  // 64-bit: offsets like 2 * i may pass 2^31
  const size_t n = static_cast<size_t>(len);
  // Channel counts other than 2, 4, 6 and 8 match no branch, so the result is 0 and the caller's
  // scalar loop handles all frames.
  if (nCh == 2) {
    for (; i + 4 <= n; i += 4) {
      const __m128 a = ld(c[0] + i), b = ld(c[1] + i);
      // unpacklo gives a0 b0 a1 b1 and unpackhi a2 b2 a3 b3, four finished frames.
      st(d + 2 * i, _mm_unpacklo_ps(a, b));
      st(d + 2 * i + 4, _mm_unpackhi_ps(a, b));
    }
  } else if (nCh == 4 || nCh == 8) {
    for (; i + 4 <= n; i += 4) {
      for (int g = 0; g < nCh; g += 4) {
        __m128 r0 = ld(c[g] + i), r1 = ld(c[g + 1] + i), r2 = ld(c[g + 2] + i), r3 = ld(c[g + 3] + i);
        // Before the transpose each register holds four samples of one channel, after it four
        // channels of one frame. With 8 channels, g = 4 fills the second half of the same frames.
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        float* o = d + i * nCh + g;
        st(o, r0);
        st(o + nCh, r1);
        st(o + 2 * nCh, r2);
        st(o + 3 * nCh, r3);
      }
    }
  } else if (nCh == 6) {
    for (; i + 4 <= n; i += 4) {
      __m128 r0 = ld(c[0] + i), r1 = ld(c[1] + i), r2 = ld(c[2] + i), r3 = ld(c[3] + i);
      _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
      const __m128 a = ld(c[4] + i), b = ld(c[5] + i);
      // lo holds channels 4 and 5 of frames 0 and 1, hi those of frames 2 and 3.
      const __m128 lo = _mm_unpacklo_ps(a, b), hi = _mm_unpackhi_ps(a, b);
      float* o = d + i * 6;
      st(o, r0);
      // The two-float stores write exactly places 4 and 5 of a frame. A full vector would run into
      // the next frame and, at o + 22, past the 24 floats of the block.
      _mm_storel_pi(reinterpret_cast<__m64*>(o + 4), lo);
      st(o + 6, r1);
      _mm_storeh_pi(reinterpret_cast<__m64*>(o + 10), lo);
      st(o + 12, r2);
      _mm_storel_pi(reinterpret_cast<__m64*>(o + 16), hi);
      st(o + 18, r3);
      _mm_storeh_pi(reinterpret_cast<__m64*>(o + 22), hi);
    }
  }
  return static_cast<int>(i);
}

inline __m128 ld2(const float* lo, const float* hi) {
  // loadl_pi replaces only the low half, so v needs a defined value first.
  __m128 v = _mm_setzero_ps();
  v = _mm_loadl_pi(v, reinterpret_cast<const __m64*>(lo));
  return _mm_loadh_pi(v, reinterpret_cast<const __m64*>(hi));
}

int deinterleave32(const float* s, int nCh, int len, float* const* c) {
  size_t i = 0;  // 64-bit: offsets like 2 * i may pass 2^31
  const size_t n = static_cast<size_t>(len);
  if (nCh == 2) {
    for (; i + 4 <= n; i += 4) {
      const __m128 a = ld(s + 2 * i), b = ld(s + 2 * i + 4);
      // a is L0 R0 L1 R1 and b is L2 R2 L3 R3. Lanes 0 and 2 of each give L0 L1 L2 L3; lanes 1 and
      // 3 give the other channel.
      st(c[0] + i, _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
      st(c[1] + i, _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
    }
  } else if (nCh == 4 || nCh == 8) {
    for (; i + 4 <= n; i += 4) {
      const float* in = s + i * nCh;
      for (int g = 0; g < nCh; g += 4) {
        __m128 r0 = ld(in + g), r1 = ld(in + nCh + g), r2 = ld(in + 2 * nCh + g),
               r3 = ld(in + 3 * nCh + g);
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        st(c[g] + i, r0);
        st(c[g + 1] + i, r1);
        st(c[g + 2] + i, r2);
        st(c[g + 3] + i, r3);
      }
    }
  } else if (nCh == 6) {
    for (; i + 4 <= n; i += 4) {
      const float* in = s + i * 6;
      // Each load takes channels 0 to 3 of one frame; channels 4 and 5 come through ld2 below, so
      // no read passes in + 23.
      __m128 r0 = ld(in), r1 = ld(in + 6), r2 = ld(in + 12), r3 = ld(in + 18);
      _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
      st(c[0] + i, r0);
      st(c[1] + i, r1);
      st(c[2] + i, r2);
      st(c[3] + i, r3);
      // x is channels 4 and 5 of frame 0, then of frame 1, and y the same for frames 2 and 3,
      // which is the layout the two-channel shuffles expect.
      const __m128 x = ld2(in + 4, in + 10), y = ld2(in + 16, in + 22);
      st(c[4] + i, _mm_shuffle_ps(x, y, _MM_SHUFFLE(2, 0, 2, 0)));
      st(c[5] + i, _mm_shuffle_ps(x, y, _MM_SHUFFLE(3, 1, 3, 1)));
    }
  }
  return static_cast<int>(i);
}

// ---- channel layouts, 16-bit ----

inline __m128i ldi(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline void sti(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }

// 8 x 8 transpose of 16-bit lanes: out[j] lane k = in[k] lane j.
inline void transpose8x8(const __m128i in[8], __m128i out[8]) {
  __m128i t[8], u[8];
  for (int k = 0; k < 4; ++k) {
    // Three rounds double the unit being moved: 16, 32, then 64 bits. This one pairs rows 2k and
    // 2k + 1 lane by lane.
    t[2 * k] = _mm_unpacklo_epi16(in[2 * k], in[2 * k + 1]);
    t[2 * k + 1] = _mm_unpackhi_epi16(in[2 * k], in[2 * k + 1]);
  }
  for (int h = 0; h < 2; ++h) {
    // After this round u[4 * h + j] holds lanes 2j and 2j + 1 of rows 4h to 4h + 3.
    u[4 * h] = _mm_unpacklo_epi32(t[4 * h], t[4 * h + 2]);
    u[4 * h + 1] = _mm_unpackhi_epi32(t[4 * h], t[4 * h + 2]);
    u[4 * h + 2] = _mm_unpacklo_epi32(t[4 * h + 1], t[4 * h + 3]);
    u[4 * h + 3] = _mm_unpackhi_epi32(t[4 * h + 1], t[4 * h + 3]);
  }
  for (int k = 0; k < 4; ++k) {
    // Joining the two groups of four rows completes a column: out[0] is lane 0 of all eight rows,
    // out[1] is lane 1.
    out[2 * k] = _mm_unpacklo_epi64(u[k], u[k + 4]);
    out[2 * k + 1] = _mm_unpackhi_epi64(u[k], u[k + 4]);
  }
}

int interleave16(const int16_t* const* c, int nCh, int len, int16_t* d) {
  size_t i = 0;  // 64-bit: offsets like 2 * i may pass 2^31
  const size_t n = static_cast<size_t>(len);
  if (nCh == 2) {
    for (; i + 8 <= n; i += 8) {
      const __m128i a = ldi(c[0] + i), b = ldi(c[1] + i);
      sti(d + 2 * i, _mm_unpacklo_epi16(a, b));
      sti(d + 2 * i + 8, _mm_unpackhi_epi16(a, b));
    }
  } else if (nCh == 4) {
    for (; i + 8 <= n; i += 8) {
      const __m128i a = ldi(c[0] + i), b = ldi(c[1] + i), e = ldi(c[2] + i), f = ldi(c[3] + i);
      const __m128i abLo = _mm_unpacklo_epi16(a, b), abHi = _mm_unpackhi_epi16(a, b);
      const __m128i efLo = _mm_unpacklo_epi16(e, f), efHi = _mm_unpackhi_epi16(e, f);
      int16_t* o = d + 4 * i;
      // abLo is a0 b0 a1 b1 a2 b2 a3 b3; pairing it with efLo in 32-bit units gives a0 b0 e0 f0 a1
      // b1 e1 f1, frames 0 and 1. The four stores cover frames 0 to 7 in order.
      sti(o, _mm_unpacklo_epi32(abLo, efLo));
      sti(o + 8, _mm_unpackhi_epi32(abLo, efLo));
      sti(o + 16, _mm_unpacklo_epi32(abHi, efHi));
      sti(o + 24, _mm_unpackhi_epi32(abHi, efHi));
    }
  } else if (nCh == 6 || nCh == 8) {
    // 6 channels: two zero channels pad the transpose; each frame's 16-byte
    // store spills into the next frame, which its own store then rewrites,
    // and the last frame is stored in 12 bytes.
    const __m128i zero = _mm_setzero_si128();
    for (; i + 8 <= n; i += 8) {
      __m128i in[8], fr[8];
      // The test guards the read, so c[6] and c[7] are not touched for 6 channels.
      for (int k = 0; k < 8; ++k) in[k] = k < nCh ? ldi(c[k] + i) : zero;
      transpose8x8(in, fr);
      int16_t* o = d + i * nCh;
      // Must run upward: for 6 channels frame 0 writes places 0 to 7 and frame 1 then rewrites 6
      // and 7. Frame 6 ends at place 43, inside the block of 48.
      for (int f = 0; f < 7; ++f) sti(o + f * nCh, fr[f]);
      if (nCh == 8) {
        sti(o + 56, fr[7]);
      } else {
        // Writes places 42 to 45; the 4-byte memcpy below adds 46 and 47 without needing int32_t
        // alignment.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(o + 42), fr[7]);
        const int32_t last = _mm_cvtsi128_si32(_mm_srli_si128(fr[7], 8));
        std::memcpy(o + 46, &last, 4);
      }
    }
  }
  return static_cast<int>(i);
}

// Even and odd 16-bit lanes of two vectors, each as one vector of 8.
inline void split16(__m128i a, __m128i b, __m128i* even, __m128i* odd) {
  *even = _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(a, 16), 16),
                          _mm_srai_epi32(_mm_slli_epi32(b, 16), 16));
  *odd = _mm_packs_epi32(_mm_srai_epi32(a, 16), _mm_srai_epi32(b, 16));
}

int deinterleave16(const int16_t* s, int nCh, int len, int16_t* const* c) {
  size_t i = 0;  // 64-bit: offsets like 2 * i may pass 2^31
  const size_t n = static_cast<size_t>(len);
  if (nCh == 2) {
    for (; i + 8 <= n; i += 8) {
      __m128i e, o;
      // split16 sign-extends each lane to 32 bits before packing, so the values already fit in 16
      // bits and the saturating pack changes nothing.
      split16(ldi(s + 2 * i), ldi(s + 2 * i + 8), &e, &o);
      sti(c[0] + i, e);
      sti(c[1] + i, o);
    }
  } else if (nCh == 4) {
    for (; i + 8 <= n; i += 8) {
      const int16_t* in = s + 4 * i;
      __m128i e0, o0, e1, o1, ch0, ch1, ch2, ch3;
      split16(ldi(in), ldi(in + 8), &e0, &o0);       // channels 0/2 and 1/3 of frames 0..3
      split16(ldi(in + 16), ldi(in + 24), &e1, &o1);  // the same for frames 4..7
      // e0 alternates channels 0 and 2 over frames 0 to 3, and e1 does so over frames 4 to 7, so a
      // second split separates the two channels.
      split16(e0, e1, &ch0, &ch2);
      split16(o0, o1, &ch1, &ch3);
      sti(c[0] + i, ch0);
      sti(c[1] + i, ch1);
      sti(c[2] + i, ch2);
      sti(c[3] + i, ch3);
    }
  } else if (nCh == 6 || nCh == 8) {
    for (; i + 8 <= n; i += 8) {
      const int16_t* in = s + i * nCh;
      __m128i fr[8], ch[8];
      // For 6 channels each load also picks up two samples of the next frame. Frame 6 reads up to
      // in + 43, within the block of 48, but a load at in + 42 for frame 7 would reach in + 49.
      for (int f = 0; f < 7; ++f) fr[f] = ldi(in + f * nCh);
      // the last 6-channel frame is read as the top of the block's last 16 bytes
      fr[7] = nCh == 8 ? ldi(in + 56) : _mm_srli_si128(ldi(in + 40), 4);
      transpose8x8(fr, ch);
      // For 6 channels, rows 6 and 7 hold only samples picked up from neighbouring frames or
      // zeros; stopping at nCh drops them.
      for (int k = 0; k < nCh; ++k) sti(c[k] + i, ch[k]);
    }
  }
  return static_cast<int>(i);
}

// ---- channel layouts, 64-bit: channel pairs ----

int interleave64(const int64_t* const* c, int nCh, int len, int64_t* d) {
  // Channels are handled in pairs, so an odd count is left whole to the scalar loop.
  if (nCh % 2) return 0;
  size_t i = 0;  // 64-bit: offsets like 2 * i may pass 2^31
  const size_t n = static_cast<size_t>(len);
  for (; i + 2 <= n; i += 2) {
    int64_t* o = d + i * nCh;
    for (int g = 0; g < nCh; g += 2) {
      const __m128i a = ldi(c[g] + i), b = ldi(c[g + 1] + i);
      // a holds frames i and i + 1 of channel g, b the same for g + 1. The low halves form the
      // pair in frame i, the high halves the pair one frame later.
      sti(o + g, _mm_unpacklo_epi64(a, b));
      sti(o + nCh + g, _mm_unpackhi_epi64(a, b));
    }
  }
  return static_cast<int>(i);
}

int deinterleave64(const int64_t* s, int nCh, int len, int64_t* const* c) {
  if (nCh % 2) return 0;
  size_t i = 0;  // 64-bit: offsets like 2 * i may pass 2^31
  const size_t n = static_cast<size_t>(len);
  for (; i + 2 <= n; i += 2) {
    const int64_t* in = s + i * nCh;
    for (int g = 0; g < nCh; g += 2) {
      const __m128i x = ldi(in + g), y = ldi(in + nCh + g);
      // x and y are the same channel pair in two successive frames, so the low halves belong to
      // channel g and the high halves to g + 1.
      sti(c[g] + i, _mm_unpacklo_epi64(x, y));
      sti(c[g + 1] + i, _mm_unpackhi_epi64(x, y));
    }
  }
  return static_cast<int>(i);
}

// The scalar frames move float lanes as integers, keeping NaN payloads.
template <class T>
using Lane = std::conditional_t<std::is_same_v<T, float>, uint32_t, T>;

template <class T, class Kernel, class Plain>
PrimStatus interleaveSse2(const void* const* srcPtrs, int nCh, int len, void* dst, Kernel kernel,
                          Plain plainCopy) {
  const PrimStatus status = dm::layoutStatus(dst, srcPtrs, nCh, len);
  if (status != kPrimOk) return status;
  if (nCh == 1) return plainCopy(srcPtrs[0], dst, len);
  const int done = kernel(reinterpret_cast<const T* const*>(srcPtrs), nCh, len, static_cast<T*>(dst));
  // Starts where the kernel stopped: 11 two-channel frames of 16-bit samples give done = 8 and 3
  // scalar frames.
  dm::interleaveFrames<Lane<T>>(srcPtrs, nCh, done, len, dst);
  return kPrimOk;
}

template <class T, class Kernel, class Plain>
PrimStatus deinterleaveSse2(const void* src, int nCh, int len, void* const* dstPtrs, Kernel kernel,
                            Plain plainCopy) {
  const PrimStatus status = dm::layoutStatus(src, dstPtrs, nCh, len);
  if (status != kPrimOk) return status;
  if (nCh == 1) return plainCopy(src, dstPtrs[0], len);
  const int done = kernel(static_cast<const T*>(src), nCh, len, reinterpret_cast<T* const*>(dstPtrs));
  dm::deinterleaveFrames<Lane<T>>(src, nCh, done, len, dstPtrs);
  return kPrimOk;
}

}  // namespace

PrimStatus Set_16_SSE2(int16_t val, void* dst, int len) {
  return setSse2<int16_t>(val, _mm_set1_epi16(val), dst, len, Set_16_CPP);
}
PrimStatus Set_s32_SSE2(int32_t val, void* dst, int len) {
  return setSse2<int32_t>(val, _mm_set1_epi32(val), dst, len, Set_s32_CPP);
}
PrimStatus Set_f32_SSE2(float val, void* dst, int len) {
  int32_t bits;
  // Building the vector from the bit pattern repeats a NaN with its payload intact, matching the
  // plain function at both ends.
  std::memcpy(&bits, &val, 4);
  return setSse2<float>(val, _mm_set1_epi32(bits), dst, len, Set_f32_CPP);
}
PrimStatus Set_64_SSE2(int64_t val, void* dst, int len) {
  return setSse2<int64_t>(val, _mm_set1_epi64x(val), dst, len, Set_64_CPP);
}

PrimStatus Zero_8_SSE2(void* dst, int len) { return zeroSse2(dst, len, 1); }
PrimStatus Zero_16_SSE2(void* dst, int len) { return zeroSse2(dst, len, 2); }
PrimStatus Zero_32_SSE2(void* dst, int len) { return zeroSse2(dst, len, 4); }
PrimStatus Zero_64_SSE2(void* dst, int len) { return zeroSse2(dst, len, 8); }

PrimStatus Copy_8_SSE2(const void* src, void* dst, int len) { return copySse2(src, dst, len, 1); }
PrimStatus Copy_16_SSE2(const void* src, void* dst, int len) { return copySse2(src, dst, len, 2); }
PrimStatus Copy_32_SSE2(const void* src, void* dst, int len) { return copySse2(src, dst, len, 4); }
PrimStatus Copy_64_SSE2(const void* src, void* dst, int len) { return copySse2(src, dst, len, 8); }

// Elements are moved as bytes, so the width affects only the byte count.
PrimStatus Move_8_SSE2(const void* src, void* dst, int len) { return moveSse2(src, dst, len, 1); }
PrimStatus Move_16_SSE2(const void* src, void* dst, int len) { return moveSse2(src, dst, len, 2); }
PrimStatus Move_32_SSE2(const void* src, void* dst, int len) { return moveSse2(src, dst, len, 4); }
PrimStatus Move_64_SSE2(const void* src, void* dst, int len) { return moveSse2(src, dst, len, 8); }

PrimStatus Flip_f32_SSE2(const float* src, float* dst, int len) {
  if (!src || !dst) return kPrimNullPtr;
  if (len < 1) return kPrimBadLength;
  // Integer lanes keep NaN payloads exactly as the plain form does.
  int i = 0;
  // Needs 8 untouched elements, four at each end, so the two vectors never share one. For len 11 a
  // single pass exchanges 0 to 3 with 7 to 10; both are loaded before either store, so dst may be
  // src.
  for (; len - 2 * i >= 8; i += 4) {
    const int j = len - 4 - i;
    const __m128i lo = ldi(src + i), hi = ldi(src + j);
    sti(dst + i, _mm_shuffle_epi32(hi, _MM_SHUFFLE(0, 1, 2, 3)));
    sti(dst + j, _mm_shuffle_epi32(lo, _MM_SHUFFLE(0, 1, 2, 3)));
  }
  const int mid = len - 2 * i;
  // The middle maps onto itself, so one offset serves src and dst: for len 11 it is elements 4 to
  // 6.
  if (mid > 0) return Flip_f32_CPP(src + i, dst + i, mid);
  return kPrimOk;
}
PrimStatus Flip_f32_I_SSE2(float* buf, int len) { return Flip_f32_SSE2(buf, buf, len); }

PrimStatus Swap_8_SSE2(void* a, void* b, int len) { return swapSse2(a, b, len, 1, Swap_8_CPP); }
PrimStatus Swap_32_SSE2(void* a, void* b, int len) { return swapSse2(a, b, len, 4, Swap_32_CPP); }

PrimStatus DelayCopy_8_SSE2(const void* src, void* state, void* dst, int len) {
  return delaySse2(src, state, dst, len, 1, DelayCopy_8_CPP);
}
PrimStatus DelayCopy_32_SSE2(const void* src, void* state, void* dst, int len) {
  return delaySse2(src, state, dst, len, 4, DelayCopy_32_CPP);
}

PrimStatus Interleave_16_SSE2(const void* const* srcPtrs, int nCh, int len, void* dst) {
  return interleaveSse2<int16_t>(srcPtrs, nCh, len, dst, interleave16, Copy_16_SSE2);
}
// float selects the kernel's ps shuffles, while Lane moves the leftover frames as uint32_t.
PrimStatus Interleave_32_SSE2(const void* const* srcPtrs, int nCh, int len, void* dst) {
  return interleaveSse2<float>(srcPtrs, nCh, len, dst, interleave32, Copy_32_SSE2);
}
PrimStatus Interleave_64_SSE2(const void* const* srcPtrs, int nCh, int len, void* dst) {
  return interleaveSse2<int64_t>(srcPtrs, nCh, len, dst, interleave64, Copy_64_SSE2);
}
PrimStatus Deinterleave_16_SSE2(const void* src, int nCh, int len, void* const* dstPtrs) {
  return deinterleaveSse2<int16_t>(src, nCh, len, dstPtrs, deinterleave16, Copy_16_SSE2);
}
PrimStatus Deinterleave_32_SSE2(const void* src, int nCh, int len, void* const* dstPtrs) {
  return deinterleaveSse2<float>(src, nCh, len, dstPtrs, deinterleave32, Copy_32_SSE2);
}
PrimStatus Deinterleave_64_SSE2(const void* src, int nCh, int len, void* const* dstPtrs) {
  return deinterleaveSse2<int64_t>(src, nCh, len, dstPtrs, deinterleave64, Copy_64_SSE2);
}

PrimStatus ExtractChannel_32_SSE2(const void* src, void* dst, int len, int nCh, int ch) {
  // Other channel counts and bad arguments go to the plain function, which repeats the check and
  // returns its status.
  if (nCh != 2 || dm::channelStatus(src, dst, len, nCh, ch, false) != kPrimOk)
    return ExtractChannel_32_CPP(src, dst, len, nCh, ch);
  // gather every second lane; loads come first, so src == dst works
  const float* s = static_cast<const float*>(src);
  float* d = static_cast<float*>(dst);
  size_t i = 0;
  for (const size_t n = static_cast<size_t>(len); i + 4 <= n; i += 4) {
    // Each pass reads floats 2i to 2i + 7 and writes i to i + 3, so running in place overwrites no
    // input of a later pass.
    const __m128 a = ld(s + 2 * i), b = ld(s + 2 * i + 4);
    st(d + i, ch == 0 ? _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0))
                      : _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
  }
  dm::extractFrames<uint32_t>(src, dst, static_cast<int>(i), len, 2, ch);
  return kPrimOk;
}

PrimStatus InsertChannel_32_SSE2(const void* src, void* dst, int len, int nCh, int ch) {
  if (nCh != 2 || dm::channelStatus(src, dst, len, nCh, ch, true) != kPrimOk)
    return InsertChannel_32_CPP(src, dst, len, nCh, ch);
  // scatter into every second lane, merging the other channel back in
  const float* s = static_cast<const float*>(src);
  float* d = static_cast<float*>(dst);
  size_t i = 0;
  for (const size_t n = static_cast<size_t>(len); i + 4 <= n; i += 4) {
    // a and b are read back because the stores rewrite whole frames, including the other channel's
    // samples with their old values. Another thread must not write that channel meanwhile.
    const __m128 v = ld(s + i), a = ld(d + 2 * i), b = ld(d + 2 * i + 4);
    if (ch == 0) {
      const __m128 other = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
      st(d + 2 * i, _mm_unpacklo_ps(v, other));
      st(d + 2 * i + 4, _mm_unpackhi_ps(v, other));
    } else {
      // For channel 1 the kept samples go first in each frame: other0 v0 other1 v1.
      const __m128 other = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
      st(d + 2 * i, _mm_unpacklo_ps(other, v));
      st(d + 2 * i + 4, _mm_unpackhi_ps(other, v));
    }
  }
  dm::insertFrames<uint32_t>(src, dst, static_cast<int>(i), len, 2, ch);
  return kPrimOk;
}

// The 16- and 64-bit channel forms have no vector kernel.
PrimStatus ExtractChannel_16_SSE2(const void* src, void* dst, int len, int nCh, int ch) {
  return ExtractChannel_16_CPP(src, dst, len, nCh, ch);
}
PrimStatus ExtractChannel_64_SSE2(const void* src, void* dst, int len, int nCh, int ch) {
  return ExtractChannel_64_CPP(src, dst, len, nCh, ch);
}
// The argument checks, including the refusal of src == dst, happen in the plain function.
PrimStatus InsertChannel_16_SSE2(const void* src, void* dst, int len, int nCh, int ch) {
  return InsertChannel_16_CPP(src, dst, len, nCh, ch);
}
PrimStatus InsertChannel_64_SSE2(const void* src, void* dst, int len, int nCh, int ch) {
  return InsertChannel_64_CPP(src, dst, len, nCh, ch);
}
