// The process-wide table of primitive operations. Everything outside the
// foundation calls a primitive through its slot: PRIM(Copy_32)(src, dst, n).
#pragma once
#include <cstdint>

using PrimStatus = int32_t;

enum : PrimStatus {
  kPrimOk = 0,
  kPrimWarnZeroInvThreshold = 4,
  kPrimRefused = -2,
  kPrimOverlap = -5,
  kPrimBadLength = -6,
  kPrimNullPtr = -8,
  kPrimNoMemory = -9,
  kPrimDivByZero = -10,
  kPrimFftOrder = -15,
  kPrimFftFlag = -16,
  kPrimBoundsOrder = -18,
  kPrimNegativeLevel = -19,
  kPrimBadIndex = -30,
  kPrimBadCount = -31,
};

// Slot numbers, written once in prim_slots.inc.
enum PrimSlot : int {
#define PRIM_SLOT(n, name) PS_##name = n,
#include "foundation/prim_slots.inc"
#undef PRIM_SLOT
  kPrimSlotCount
};
static_assert(kPrimSlotCount == 199, "the primitive table has 199 slots");

// Slots hold type-erased pointers; PRIM() restores the slot's own type.
// Every slot is filled by its family at start-up; nothing is null afterwards.
using PrimFn = void (*)();
extern PrimFn PrimTable[kPrimSlotCount];

// A family header declares each operation's type and its two implementations:
//   PRIM_DECLARE(Copy_32, (const void* src, void* dst, int len))
// gives the type Copy_32_t and the functions Copy_32_CPP and Copy_32_SSE2.
#define PRIM_TYPE(Name, Params) using Name##_t = PrimStatus Params
#define PRIM_DECLARE(Name, Params) \
  PRIM_TYPE(Name, Params);         \
  Name##_t Name##_CPP;             \
  Name##_t Name##_SSE2

#define PRIM(Name) (reinterpret_cast<Name##_t*>(PrimTable[PS_##Name]))

// Installs one implementation set into all slots (once per process).
void PrimTableSelect();
// Store the plain / SSE2 functions of slots 0..173 into PrimTable.
void PrimTableFillCPP();
void PrimTableFillSSE2();
// The same into any table; the transcendental slots 174..198 too when asked.
void PrimTableFillInto(PrimFn* table, int level, bool transcendental);

// Mean of a float vector through the Sum_f32 slot.
PrimStatus meanOf(const float* src, int len, float* pMean, int hint);
