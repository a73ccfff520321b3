// The primitive slots the converters call, by their table types.
#pragma once
#include "foundation/prim_datamove.h"
#include "foundation/prim_elementwise.h"
#include "foundation/prim_stats.h"

#include <cstddef>

// Float copies of any size: the slots take a signed 32-bit length, so larger
// runs go in pieces. CopyFloats assumes the ranges are identical or disjoint;
// MoveFloats allows any overlap.
void CopyFloats(const float* src, float* dst, size_t n);
void MoveFloats(const float* src, float* dst, size_t n);
