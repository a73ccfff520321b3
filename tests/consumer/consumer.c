/* Links TevrinDll the ordinary way (import library or shared object) and
   calls a few exports whose answers need no model directory. */
#include <stdio.h>

#include "TevrinDll.h"

int main(void) {
  int bad = 0;
  if (TRD_GetScore(NULL, 5) != -9999.0f) bad |= 1;
  if (TRD_GetDetectCount(NULL) != 0) bad |= 2;
  if (TRE_GetTrainIdByIndex(NULL, 0) != -1) bad |= 4;
  if (TRD_Init(44100, 1, 160) != NULL) bad |= 8; /* not a multiple of 16000 */
  if (TRE_Init(16000, 2, 160) != NULL) bad |= 16; /* mono only */
  printf(bad ? "consumer: unexpected answers (%d)\n" : "consumer: ok\n", bad);
  return bad ? 1 : 0;
}
