// Filling, zeroing, copying, moving, reversing, swapping, one-block delay and
// planar/interleaved channel layouts (slots 0..33). These move bits without
// interpreting them, so they are named by element width.
#pragma once
#include <cstdint>

#include "foundation/prim_table.h"

// These declarations stand in the same order as the 34 entries of PRIM_FAMILY_DATAMOVE, which fits
// slots 0 to 33: Set_16 comes first and InsertChannel_64 last. A primitive added or moved here has
// to be added or moved in that list too.
PRIM_DECLARE(Set_16, (int16_t val, void* dst, int len));
// Set_s32 and Set_f32 differ in how the value is passed, not in the width stored: 1 through
// Set_s32 stores the bit pattern 1, while 1.0f through Set_f32 stores 0x3F800000.
PRIM_DECLARE(Set_s32, (int32_t val, void* dst, int len));
PRIM_DECLARE(Set_f32, (float val, void* dst, int len));
PRIM_DECLARE(Set_64, (int64_t val, void* dst, int len));

// One form per width is enough, because all-zero bits read as 0 in an integer and as +0.0 in a
// float or double.
PRIM_DECLARE(Zero_8, (void* dst, int len));
PRIM_DECLARE(Zero_16, (void* dst, int len));
PRIM_DECLARE(Zero_32, (void* dst, int len));
PRIM_DECLARE(Zero_64, (void* dst, int len));

// The plain copies handle any overlap; the SSE2 copies run forward, which is
// right for identical ranges and for a destination below the source.
PRIM_DECLARE(Copy_8, (const void* src, void* dst, int len));
// With a destination above an overlapping source, a forward copy can overwrite source elements it
// has yet to read. Such a call works with the plain set and can fail with SSE2, so it belongs to
// Move.
PRIM_DECLARE(Copy_16, (const void* src, void* dst, int len));
PRIM_DECLARE(Copy_32, (const void* src, void* dst, int len));
PRIM_DECLARE(Copy_64, (const void* src, void* dst, int len));

// Any overlap. The plain set installs the plain copies here.
PRIM_TYPE(Move_8, (const void* src, void* dst, int len));
PRIM_TYPE(Move_16, (const void* src, void* dst, int len));
PRIM_TYPE(Move_32, (const void* src, void* dst, int len));
PRIM_TYPE(Move_64, (const void* src, void* dst, int len));
// PRIM_TYPE supplies just the function type, so the SSE2 functions are declared by hand.
// Copy_8_CPP to Copy_64_CPP fill the plain column of the Move entries, so Move and Copy of one
// width must keep the same signature.
Move_8_t Move_8_SSE2;
Move_16_t Move_16_SSE2;
Move_32_t Move_32_SSE2;
Move_64_t Move_64_SSE2;

// 1 2 3 4 becomes 4 3 2 1. In place, storing the 4 first would destroy the 1 that the last
// position still needs, so both ends of a pair must be read before either is stored.
PRIM_DECLARE(Flip_f32_I, (float* buf, int len));
PRIM_DECLARE(Flip_f32, (const float* src, float* dst, int len));

// Neither pointer is const, since both buffers are read and written.
PRIM_DECLARE(Swap_8, (void* a, void* b, int len));
PRIM_DECLARE(Swap_32, (void* a, void* b, int len));

// dst receives the previous block (held in state); state then holds src.
PRIM_DECLARE(DelayCopy_8, (const void* src, void* state, void* dst, int len));
// The old state has to reach dst before src replaces it. Starting from a zeroed state, blocks A,
// B, C come out as zeros, A, B. The caller must fill state before the first call, as it becomes
// the first output.
PRIM_DECLARE(DelayCopy_32, (const void* src, void* state, void* dst, int len));

// Channels a0 a1 and b0 b1 become a0 b0 a1 b1. Both the pointer array and the samples behind it
// are read-only here.
PRIM_DECLARE(Interleave_16, (const void* const* srcPtrs, int nCh, int len, void* dst));
PRIM_DECLARE(Interleave_32, (const void* const* srcPtrs, int nCh, int len, void* dst));
PRIM_DECLARE(Interleave_64, (const void* const* srcPtrs, int nCh, int len, void* dst));
// The inverse layout change: the pointer array stays const, but the buffers it points to are
// written.
PRIM_DECLARE(Deinterleave_16, (const void* src, int nCh, int len, void* const* dstPtrs));
PRIM_DECLARE(Deinterleave_32, (const void* src, int nCh, int len, void* const* dstPtrs));
PRIM_DECLARE(Deinterleave_64, (const void* src, int nCh, int len, void* const* dstPtrs));

// Steps through interleaved data nCh elements at a time. The order here is len, then nCh, the
// opposite of Interleave and Deinterleave; all are int, so a mix-up compiles silently.
PRIM_DECLARE(ExtractChannel_16, (const void* src, void* dst, int len, int nCh, int ch));
PRIM_DECLARE(ExtractChannel_32, (const void* src, void* dst, int len, int nCh, int ch));
PRIM_DECLARE(ExtractChannel_64, (const void* src, void* dst, int len, int nCh, int ch));
// The buffer roles are reversed against ExtractChannel: src is the single packed channel and dst
// the interleaved data, so the nCh stride applies to dst.
PRIM_DECLARE(InsertChannel_16, (const void* src, void* dst, int len, int nCh, int ch));
PRIM_DECLARE(InsertChannel_32, (const void* src, void* dst, int len, int nCh, int ch));
PRIM_DECLARE(InsertChannel_64, (const void* src, void* dst, int len, int nCh, int ch));

// clang-format off
#define PRIM_FAMILY_DATAMOVE(X)                                                      \
  X(Set_16, Set_16_CPP, Set_16_SSE2) X(Set_s32, Set_s32_CPP, Set_s32_SSE2)           \
  X(Set_f32, Set_f32_CPP, Set_f32_SSE2) X(Set_64, Set_64_CPP, Set_64_SSE2)           \
  X(Zero_8, Zero_8_CPP, Zero_8_SSE2) X(Zero_16, Zero_16_CPP, Zero_16_SSE2)           \
  X(Zero_32, Zero_32_CPP, Zero_32_SSE2) X(Zero_64, Zero_64_CPP, Zero_64_SSE2)        \
  X(Copy_8, Copy_8_CPP, Copy_8_SSE2) X(Copy_16, Copy_16_CPP, Copy_16_SSE2)           \
  X(Copy_32, Copy_32_CPP, Copy_32_SSE2) X(Copy_64, Copy_64_CPP, Copy_64_SSE2)        \
  X(Move_8, Copy_8_CPP, Move_8_SSE2) X(Move_16, Copy_16_CPP, Move_16_SSE2)           \
  X(Move_32, Copy_32_CPP, Move_32_SSE2) X(Move_64, Copy_64_CPP, Move_64_SSE2)        \
  X(Flip_f32_I, Flip_f32_I_CPP, Flip_f32_I_SSE2) X(Flip_f32, Flip_f32_CPP, Flip_f32_SSE2) \
  X(Swap_8, Swap_8_CPP, Swap_8_SSE2) X(Swap_32, Swap_32_CPP, Swap_32_SSE2)           \
  X(DelayCopy_8, DelayCopy_8_CPP, DelayCopy_8_SSE2)                                  \
  X(DelayCopy_32, DelayCopy_32_CPP, DelayCopy_32_SSE2)                               \
  X(Interleave_16, Interleave_16_CPP, Interleave_16_SSE2)                            \
  X(Interleave_32, Interleave_32_CPP, Interleave_32_SSE2)                            \
  X(Interleave_64, Interleave_64_CPP, Interleave_64_SSE2)                            \
  X(Deinterleave_16, Deinterleave_16_CPP, Deinterleave_16_SSE2)                      \
  X(Deinterleave_32, Deinterleave_32_CPP, Deinterleave_32_SSE2)                      \
  X(Deinterleave_64, Deinterleave_64_CPP, Deinterleave_64_SSE2)                      \
  X(ExtractChannel_16, ExtractChannel_16_CPP, ExtractChannel_16_SSE2)                \
  X(ExtractChannel_32, ExtractChannel_32_CPP, ExtractChannel_32_SSE2)                \
  X(ExtractChannel_64, ExtractChannel_64_CPP, ExtractChannel_64_SSE2)                \
  X(InsertChannel_16, InsertChannel_16_CPP, InsertChannel_16_SSE2)                   \
  X(InsertChannel_32, InsertChannel_32_CPP, InsertChannel_32_SSE2)                   \
  X(InsertChannel_64, InsertChannel_64_CPP, InsertChannel_64_SSE2)
// clang-format on
