// A local primitive table filled with one implementation set, so a test can
// run the plain (level 1) and the SSE2 (level 2) functions side by side.
#pragma once
#include "foundation/prim_families.h"

namespace tst {
struct PrimSet {
  PrimFn t[kPrimSlotCount] = {};
  explicit PrimSet(int level) { PrimTableFillInto(t, level, false); }
  template <class F>
  F* get(int slot) const { return reinterpret_cast<F*>(t[slot]); }
};

// Both sets at once, filled once per test program.
struct PrimSets {
  PrimSet cppSet{1}, sse2Set{2};
  const PrimFn* cpp = cppSet.t;
  const PrimFn* sse2 = sse2Set.t;
};
inline const PrimSets& primSets() {
  static const PrimSets s;
  return s;
}
template <class F>
F* primFn(const PrimFn* table, int slot) {
  return reinterpret_cast<F*>(table[slot]);
}
}  // namespace tst

// The function of one slot from a set: FN(set, Clamp_f32)(...).
#define FN(set, Name) (set).get<Name##_t>(PS_##Name)
