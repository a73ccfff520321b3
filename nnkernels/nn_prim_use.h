// Primitive operations the kernels call through the primitive table, by the
// family headers that declare their types.
#pragma once
#include "foundation/prim_datamove.h"
#include "foundation/prim_elementwise.h"
#include "foundation/prim_products.h"
#include "foundation/prim_stats.h"
#include "foundation/prim_threshold.h"
#include "foundation/prim_transcendental.h"
