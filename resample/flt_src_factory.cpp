// CreateFltSRC: reduce the rate ratio, pick the family by the first matching
// row, make the plain or SSE2 class, Init it.
#include <cstdint>

#include "foundation/cpu_features.h"
#include "resample/flt_src.h"
#include "resample/halfband.h"
#include "resample/halfband_sse2.h"
#include "resample/interp.h"
#include "resample/polyphase.h"
#include "resample/polyphase_sse2.h"
#include "resample/src_sse2.h"

namespace {

using MakeFn = FltSRCAPI* (*)();

template <class T>
FltSRCAPI* Make() {
  return NewFltSRC<T>();
}

template <class T>
FltSRCAPI* MakeSSE2() {
  return NewSrcSSE2Object<T>(MakeAllocTag("TER0"));
}

// How each family is made: the plain class, and the SSE2 class for an even
// channel count on a processor with SSE2. A null SSE2 entry means the plain
// class serves every channel count.
struct FamilyMakers {
  MakeFn plain;
  MakeFn sse2;
};

const FamilyMakers kMakers[] = {
    /* kCopy */ {&Make<FltCopySRC>, nullptr},
    /* kUpPow2 */ {&Make<FltUpPow2RatioSRC>, &MakeSSE2<FltUpPow2RatioSRCSSE2>},
    /* kUp3 */ {&Make<FltUp3SRC>, &MakeSSE2<FltUp3SRCSSE2>},
    /* kDownPow2 */ {&Make<FltDownPow2RatioSRC>, &MakeSSE2<FltDownPow2RatioSRCSSE2>},
    /* kUp3Down2 */ {&Make<FltUp3Down2SRC>, &MakeSSE2<FltUp3Down2SRCSSE2>},
    /* kUp2Down3 */ {&Make<FltUp2Down3SRC>, &MakeSSE2<FltUp2Down3SRCSSE2>},
    /* kDown3 */ {&Make<FltDown3SRC>, &MakeSSE2<FltDown3SRCSSE2>},
    /* kUpMDownNGen */ {&Make<FltUpMDownNSRCGen>, &MakeSSE2<FltUpMDownNSRCGenSSE2>},
    /* kInterpolate */ {&Make<InterpolateSRC>, nullptr},
    /* kInterpolateFilter */ {&Make<InterpolateFilterSRC>, nullptr},
};
static_assert(sizeof(kMakers) / sizeof(kMakers[0]) ==
                  static_cast<size_t>(FltSRCKind::kInterpolateFilter) + 1,
              "one entry per family");

bool IsPow2Factor(int32_t v) { return v == 2 || v == 4 || v == 8; }

}  // namespace

FltSRCKind FltSRCKindFor(int32_t M, int32_t L) {
  if (M == 1 && L == 1) return FltSRCKind::kCopy;
  if (M == 1 && IsPow2Factor(L)) return FltSRCKind::kUpPow2;
  if (M == 1 && L == 3) return FltSRCKind::kUp3;
  if (IsPow2Factor(M) && L == 1) return FltSRCKind::kDownPow2;
  if (M == 2 && L == 3) return FltSRCKind::kUp3Down2;
  if (M == 3 && L == 2) return FltSRCKind::kUp2Down3;
  if (M == 3 && L == 1) return FltSRCKind::kDown3;
  if (M <= 12 && L <= 12) return FltSRCKind::kUpMDownNGen;
  // Ratios strictly between 0.9 and 10/9; 64-bit products cannot wrap.
  const int64_t m = M, l = L;
  if (9 * m < 10 * l && 9 * l < 10 * m) return FltSRCKind::kInterpolate;
  return FltSRCKind::kInterpolateFilter;
}

FltSRCAPI* CreateFltSRC(uint32_t inRate, uint32_t outRate, uint32_t channels) {
  DspGlobalInit();
  if (channels < 1 || channels > uint32_t(kFltSRCMaxChannels)) return nullptr;
  if (!FltSRCRatesUsable(inRate, outRate)) return nullptr;
  uint32_t m = 0, l = 0;
  reduceRatio(int32_t(inRate), int32_t(outRate), &m, &l);
  const FamilyMakers& row = kMakers[static_cast<int>(FltSRCKindFor(int32_t(m), int32_t(l)))];
  const bool sse = hasCpuFeature(kCpuSSE2) && (channels & 1) == 0;
  const MakeFn make = (sse && row.sse2) ? row.sse2 : row.plain;
  FltSRCAPI* src = make();
  if (!src) return nullptr;
  if (src->Init(inRate, outRate, int32_t(channels)) != 1) {
    src->destroy(1);
    return nullptr;
  }
  return src;
}
