// Real discrete Fourier transform for lengths 1 to 4096 whose prime factors
// are all at most 37: a mixed-radix decimation in time (digit reversal, then
// one stage per factor). Forward: N real samples to X[0] .. X[N/2] (floor),
// interleaved (re, im), N + 2 floats for even N and N + 1 for odd N, with
// X[k] = fwdScale * sum x[n] e^(-2 pi i nk/N). Inverse: that half spectrum,
// extended by X[N - k] = conj(X[k]), to N real samples scaled by invScale;
// the imaginary parts of X[0] and (even N) X[N/2] are ignored.
// Flags: 1 forward 1/N, 2 inverse 1/N, 4 both 1/sqrt(N), 8 no scaling.
// A spec holds its transform's work memory: one transform at a time.
#pragma once
#include <cstdint>

#include "foundation/prim_table.h"

struct DFTSpec {
  int32_t len;
  int32_t factorCount;
  float fwdScale;
  float invScale;
  float* workBlock;  // the one allocation behind every pointer below
  float* specRe;     // four planes of P floats, P = smallest multiple of 4 above len
  float* specIm;
  float* workRe;
  float* workIm;
  int32_t stride[20];  // from 1: product of the radices of the earlier stages
  int32_t factor[20];  // from 1: radix of each stage
  int32_t rest[20];    // rest[0] = len, rest[i] = rest[i - 1] / factor[i]
  float* twRe;         // 40 floats each: twiddles of the current data index,
  float* twIm;
  float* rootRe;  // roots of unity of the current odd radix,
  float* rootIm;
  float* bufRe;  // and the vector being transformed
  float* bufIm;
  float* symRe;  // 20 floats each: z[j] + conj(z[n - j]) and z[j] - conj(z[n - j])
  float* symIm;
  float* antiRe;
  float* antiIm;
};

// Init and free are the same in both sets.
PRIM_TYPE(DFTInit_R_f32, (DFTSpec * *ppSpec, int len, uint32_t flag));
PRIM_TYPE(DFTFree_R_f32, (DFTSpec * spec));
DFTInit_R_f32_t DFTInit_R_f32_CPP;
DFTFree_R_f32_t DFTFree_R_f32_CPP;
PRIM_DECLARE(DFTFwd_RToCCS_f32, (const float* src, float* dst, DFTSpec* spec));
PRIM_DECLARE(DFTInv_CCSToR_f32, (const float* src, float* dst, DFTSpec* spec));

#define PRIM_FAMILY_DFT(X)                                                  \
  X(DFTInit_R_f32, DFTInit_R_f32_CPP, DFTInit_R_f32_CPP)                    \
  X(DFTFree_R_f32, DFTFree_R_f32_CPP, DFTFree_R_f32_CPP)                    \
  X(DFTFwd_RToCCS_f32, DFTFwd_RToCCS_f32_CPP, DFTFwd_RToCCS_f32_SSE2)       \
  X(DFTInv_CCSToR_f32, DFTInv_CCSToR_f32_CPP, DFTInv_CCSToR_f32_SSE2)
