// Kernel tables of all four processor levels, for tests that run every level
// on the same inputs, and the primitive slots a level's kernels call.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

#include "foundation/prim_table.h"
#include "nnkernels/nn_table.h"

namespace tst {

class NNLevels {
 public:
  NNLevels() {
    for (int l = 0; l < 4; ++l) NNKernelFillInto(t_[l], l);
  }
  template <class F>
  F* Get(int level, int slot) const {
    return reinterpret_cast<F*>(t_[level][slot]);
  }

 private:
  NNFn t_[4][kNNSlotCount] = {};
};

// The levels this processor and its operating system can run: 0 up to the
// installed one (each level's instructions include the ones below). The
// tables of higher levels are still filled and compared slot by slot, but
// their code is never called here.
inline int RunnableLevels() {
  static const int n = [] {
    const int k = NNKernelLevelInstalled() + 1;
    if (k < 4) std::fprintf(stderr, "note: kernel levels %d to 3 not run, this processor lacks them\n", k);
    return k;
  }();
  return n;
}

// Swaps the process-wide kernel table for one level's while alive; what is
// built inside (a batch-norm preparation, say) uses that level's kernels.
struct LevelTable {
  NNFn saved[kNNSlotCount];
  explicit LevelTable(int level) {
    std::memcpy(saved, NNKernelTable, sizeof saved);
    NNKernelFillInto(NNKernelTable, level);
  }
  ~LevelTable() { std::memcpy(NNKernelTable, saved, sizeof saved); }
};

// a * b + c rounded once to float, the result of one fused multiply-add, in
// plain double arithmetic: the product is exact in double, and the sum is
// rounded to odd so that the final rounding to float is the only one that
// counts. (Not std::fma: MinGW's fmaf rounds twice.)
inline float FusedMulAdd(float a, float b, float c) {
  const double p = double(a) * b, s = p + c;
  const double pPart = s - c, cPart = s - pPart;
  const double err = (p - pPart) + (c - cPart);  // exactly p + c - s
  uint64_t bits;
  std::memcpy(&bits, &s, sizeof bits);
  if (err == 0 || (bits & 1)) return float(s);
  return float(std::nextafter(s, err > 0 ? INFINITY : -INFINITY));
}

// One set of the four tables for a whole test program.
inline const NNLevels& AllLevels() {
  static NNLevels levels;
  return levels;
}

// The names of the primitive slots in `slots` that are still empty ("" when
// all are filled): a kernel built on them cannot run yet.
inline std::string MissingPrims(std::initializer_list<int> slots) {
  std::string s;
  for (int p : slots)
    if (!PrimTable[p]) s += " " + std::to_string(p);
  return s;
}

}  // namespace tst

#define NN_AT(levels, level, name) ((levels).Get<name##_t>((level), NNS_##name))
