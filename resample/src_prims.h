// The primitive slots the converters call, by their table types. The data
// movement family declares these types itself; until its header is part of
// the build the types are declared here, so that PRIM() calls compile and are
// checked against the family's own declarations once it is.
#pragma once
#include "foundation/prim_families.h"

#if !__has_include("foundation/prim_datamove.h")
PRIM_TYPE(Zero_32, (void* dst, int len));
PRIM_TYPE(Copy_32, (const void* src, void* dst, int len));
PRIM_TYPE(Move_32, (const void* src, void* dst, int len));
#endif

#include <cstddef>

// Float copies of any size: the slots take a signed 32-bit length, so larger
// runs go in pieces. CopyFloats assumes the ranges are identical or disjoint;
// MoveFloats allows any overlap.
void CopyFloats(const float* src, float* dst, size_t n);
void MoveFloats(const float* src, float* dst, size_t n);
