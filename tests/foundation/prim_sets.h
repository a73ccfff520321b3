// The plain and the SSE2 primitive set, each filled into a table of its own,
// so a test can run both on the same inputs.
#pragma once
#include "foundation/prim_families.h"

namespace tst {

struct PrimSets {
  PrimFn cpp[kPrimSlotCount] = {};
  PrimFn sse2[kPrimSlotCount] = {};
  PrimSets() {
    PrimTableFillInto(cpp, 1, false);
    PrimTableFillInto(sse2, 2, false);
  }
};
inline const PrimSets& primSets() {
  static const PrimSets t;
  return t;
}

template <class F>
F* primFn(const PrimFn* table, int slot) {
  return reinterpret_cast<F*>(table[slot]);
}

}  // namespace tst
