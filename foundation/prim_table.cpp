/*
 * Fills the primitive table with either the plain or the SSE2 functions, chosen once from what the
 * CPU supports. The family lists are expanded with a store macro that picks one column, so those
 * lists alone decide what each slot receives. PrimTableSelect must finish before the first PRIM
 * call, because the table starts out all null and meanOf itself goes through it.
 */
#include "foundation/prim_table.h"

#include "foundation/cpu_features.h"
#include "foundation/prim_families.h"

PrimFn PrimTable[kPrimSlotCount] = {};

namespace {
int g_selectionFlag = 0;
int g_level = 0;

// Storing through the slot's own type makes the compiler check every entry.
#define PRIM_STORE_CPP(slot, cppFn, sse2Fn) \
  t[PS_##slot] = reinterpret_cast<PrimFn>(static_cast<slot##_t*>(&cppFn));
#define PRIM_STORE_SSE2(slot, cppFn, sse2Fn) \
  t[PS_##slot] = reinterpret_cast<PrimFn>(static_cast<slot##_t*>(&sse2Fn));

void FillCPP(PrimFn* t) { PRIM_FILL_FAMILIES(PRIM_STORE_CPP) (void)t; }
void FillSSE2(PrimFn* t) { PRIM_FILL_FAMILIES(PRIM_STORE_SSE2) (void)t; }
void SelectCPP(PrimFn* t) { PRIM_SELECT_FAMILIES(PRIM_STORE_CPP) (void)t; }
void SelectSSE2(PrimFn* t) { PRIM_SELECT_FAMILIES(PRIM_STORE_SSE2) (void)t; }
}  // namespace

// Only level 2 picks the SSE2 set; every other value gives the plain one. Without transcendental,
// slots 174..198 of the table keep what they held.
void PrimTableFillInto(PrimFn* table, int level, bool transcendental) {
  if (level == 2) {
    FillSSE2(table);
    if (transcendental) SelectSSE2(table);
  } else {
    FillCPP(table);
    if (transcendental) SelectCPP(table);
  }
}

void PrimTableFillCPP() { FillCPP(PrimTable); }
void PrimTableFillSSE2() { FillSSE2(PrimTable); }

void PrimTableSelect() {
  if (g_selectionFlag != 0) return;
  g_selectionFlag = 1;
  const int level = hasCpuFeature(kCpuSSE2) ? 2 : 1;
  if (level == 1) {
    PrimTableFillCPP();
    SelectCPP(PrimTable);
  } else {
    PrimTableFillSSE2();
    SelectSSE2(PrimTable);
  }
  g_level = level;
}

// 0 until PrimTableSelect has run, then 1 for the plain set or 2 for SSE2. The separate fill
// functions do not change it.
int PrimTableLevel() { return g_level; }

PrimStatus meanOf(const float* src, int len, float* pMean, int hint) {
  const PrimStatus st = PRIM(Sum_f32)(src, len, pMean, hint);
  // Divides only after a successful sum, for example 10 over 4 elements gives 2.5; on another
  // status the caller gets that status and no division.
  if (st == kPrimOk) *pMean /= static_cast<float>(len);
  return st;
}
