// Every primitive family, by the header that declares it. A family header
// defines PRIM_FAMILY_<NAME>(X) as X(slot, plain function, SSE2 function) for
// each of its slots.
#pragma once
#include "foundation/prim_table.h"


#if __has_include("foundation/prim_datamove.h")
#include "foundation/prim_datamove.h"
#endif
#ifndef PRIM_FAMILY_DATAMOVE
#define PRIM_FAMILY_DATAMOVE(X)
#endif

#if __has_include("foundation/prim_elementwise.h")
#include "foundation/prim_elementwise.h"
#endif
#ifndef PRIM_FAMILY_ELEMENTWISE
#define PRIM_FAMILY_ELEMENTWISE(X)
#endif

#if __has_include("foundation/prim_products.h")
#include "foundation/prim_products.h"
#endif
#ifndef PRIM_FAMILY_PRODUCTS
#define PRIM_FAMILY_PRODUCTS(X)
#endif

#if __has_include("foundation/prim_onepole.h")
#include "foundation/prim_onepole.h"
#endif
#ifndef PRIM_FAMILY_ONEPOLE
#define PRIM_FAMILY_ONEPOLE(X)
#endif

#if __has_include("foundation/prim_convert.h")
#include "foundation/prim_convert.h"
#endif
#ifndef PRIM_FAMILY_CONVERT
#define PRIM_FAMILY_CONVERT(X)
#endif

#if __has_include("foundation/prim_stats.h")
#include "foundation/prim_stats.h"
#endif
#ifndef PRIM_FAMILY_STATS
#define PRIM_FAMILY_STATS(X)
#endif

#if __has_include("foundation/prim_threshold.h")
#include "foundation/prim_threshold.h"
#endif
#ifndef PRIM_FAMILY_THRESHOLD
#define PRIM_FAMILY_THRESHOLD(X)
#endif

#if __has_include("foundation/prim_fft.h")
#include "foundation/prim_fft.h"
#endif
#ifndef PRIM_FAMILY_FFT
#define PRIM_FAMILY_FFT(X)
#endif

#if __has_include("foundation/prim_dft.h")
#include "foundation/prim_dft.h"
#endif
#ifndef PRIM_FAMILY_DFT
#define PRIM_FAMILY_DFT(X)
#endif

#if __has_include("foundation/prim_transcendental.h")
#include "foundation/prim_transcendental.h"
#endif
#ifndef PRIM_FAMILY_TRANSCENDENTAL
#define PRIM_FAMILY_TRANSCENDENTAL(X)
#endif

// Slots 0..173, written by the fill functions.
#define PRIM_FILL_FAMILIES(X)                                                          \
  PRIM_FAMILY_DATAMOVE(X) PRIM_FAMILY_ELEMENTWISE(X) PRIM_FAMILY_PRODUCTS(X)           \
  PRIM_FAMILY_ONEPOLE(X) PRIM_FAMILY_CONVERT(X) PRIM_FAMILY_STATS(X)                  \
  PRIM_FAMILY_THRESHOLD(X) PRIM_FAMILY_FFT(X) PRIM_FAMILY_DFT(X)
// Slots 174..198, written by the selection step.
#define PRIM_SELECT_FAMILIES(X) PRIM_FAMILY_TRANSCENDENTAL(X)
