// Every primitive family, by the header that declares it. A family header
// defines PRIM_FAMILY_<NAME>(X) as X(slot, plain function, SSE2 function) for
// each of its slots.
#pragma once
#include "foundation/prim_table.h"

#include "foundation/prim_convert.h"
#include "foundation/prim_datamove.h"
#include "foundation/prim_dft.h"
#include "foundation/prim_elementwise.h"
#include "foundation/prim_fft.h"
#include "foundation/prim_onepole.h"
#include "foundation/prim_products.h"
#include "foundation/prim_stats.h"
#include "foundation/prim_threshold.h"
#include "foundation/prim_transcendental.h"

// Slots 0..173, written by the fill functions.
#define PRIM_FILL_FAMILIES(X)                                                          \
  PRIM_FAMILY_DATAMOVE(X) PRIM_FAMILY_ELEMENTWISE(X) PRIM_FAMILY_PRODUCTS(X)           \
  PRIM_FAMILY_ONEPOLE(X) PRIM_FAMILY_CONVERT(X) PRIM_FAMILY_STATS(X)                  \
  PRIM_FAMILY_THRESHOLD(X) PRIM_FAMILY_FFT(X) PRIM_FAMILY_DFT(X)
// Slots 174..198, written by the selection step.
#define PRIM_SELECT_FAMILIES(X) PRIM_FAMILY_TRANSCENDENTAL(X)
