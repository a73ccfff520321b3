/* Written in C on purpose: a host without C++ sees the handle as an object
   whose first word points at a table of functions, each taking the object
   first in the platform's 64-bit calling convention. */
#include "slot_call.h"

#include <string.h>

typedef void (*GetEmbeddingFn)(void* self, float** vector, uint32_t* dim);

void TevrinSlotGetEmbedding(TevrinHandle h, float** vector, uint32_t* dim) {
  void* const* table = *(void* const* const*)h;
  GetEmbeddingFn fn;
  memcpy(&fn, &table[10], sizeof fn); /* the entries are code addresses */
  fn(h, vector, dim);
}
