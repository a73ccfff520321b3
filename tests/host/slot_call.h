/* Operations a host reaches only through an instance's virtual table. */
#ifndef TEVRIN_SLOT_CALL_H
#define TEVRIN_SLOT_CALL_H

#include <stdint.h>

#include "TevrinDll.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Slot 10 of a detection handle: the last scored embedding and its length. */
void TevrinSlotGetEmbedding(TevrinHandle h, float** vector, uint32_t* dim);

#ifdef __cplusplus
}
#endif

#endif
