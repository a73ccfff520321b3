// Power-of-two FFT, orders 0..12: complex on two planes, complex interleaved,
// and real data to and from a half spectrum (N/2 + 1 interleaved bins).
#pragma once
#include <cstdint>

#include "foundation/prim_table.h"

// Made by the init operations, released by the free operations; transforms
// only read it.
struct FFTSpec {
  uint32_t order;   // log2 of the length, 0..12
  float fwdScale;   // applied to every forward result
  float invScale;   // applied to every inverse result
};

// Init and free have one implementation, installed in both sets; one release
// serves the three free slots.
PRIM_TYPE(FFTInit_C_cf32, (FFTSpec** ppSpec, uint32_t order, uint32_t flag));
PRIM_TYPE(FFTInit_C_f32, (FFTSpec** ppSpec, uint32_t order, uint32_t flag));
PRIM_TYPE(FFTInit_R_f32, (FFTSpec** ppSpec, uint32_t order, uint32_t flag, int32_t hint));
PRIM_TYPE(FFTFree_R_f32, (FFTSpec* spec));
PRIM_TYPE(FFTFree_C_cf32, (FFTSpec* spec));
PRIM_TYPE(FFTFree_C_f32, (FFTSpec* spec));
FFTInit_C_cf32_t FFTInit_C_cf32_CPP;
FFTInit_C_f32_t FFTInit_C_f32_CPP;
FFTInit_R_f32_t FFTInit_R_f32_CPP;  // hint accepted and ignored
FFTFree_R_f32_t FFTFree_R_f32_CPP;
PRIM_DECLARE(FFTFwd_CToC_f32, (const float* srcRe, const float* srcIm, float* dstRe, float* dstIm,
                               const FFTSpec* spec));
PRIM_DECLARE(FFTInv_CToC_f32, (const float* srcRe, const float* srcIm, float* dstRe, float* dstIm,
                               const FFTSpec* spec));
PRIM_DECLARE(FFTFwd_CToC_cf32, (const float* src, float* dst, const FFTSpec* spec));
PRIM_DECLARE(FFTInv_CToC_cf32, (const float* src, float* dst, const FFTSpec* spec));
PRIM_DECLARE(FFTFwd_RToCCS_f32, (const float* src, float* dst, const FFTSpec* spec));
PRIM_DECLARE(FFTInv_CCSToR_f32, (const float* src, float* dst, const FFTSpec* spec));

// Smallest k with 2^k >= n; 0 for n <= 1, 31 above 2^30.
int32_t fftOrderOf(int32_t n);

// Twiddle tables, built once by the first init call. Level l (0..9) serves the
// length L = 2^(l + 3) and holds L/4 values: cos(2 pi k/L), -sin(2 pi k/L) and
// the same for the angle 3 (2 pi k/L).
extern const float* const fftCosTable[10];
extern const float* const fftSinTable[10];
extern const float* const fftCos3Table[10];
extern const float* const fftSin3Table[10];
// True once the tables have been built.
bool fftTwiddlesReady();

// Pieces shared by the two sets.
namespace fftdetail {
uint32_t bitReverseIndex(uint32_t i, int bits);
// One L-shaped stage on 2^m points (m >= 3).
using StageFn = void (*)(float* re, float* im, int m, bool inverse);
// The split-radix recursion with a set's own stage; small sizes written out.
void splitRadixWith(StageFn stage, float* re, float* im, int m, bool inverse);
// The steps a set brings to the common transform drivers.
struct Ops {
  void (*core)(float* re, float* im, int m, bool inverse);  // split radix, output bit-reversed
  void (*permute)(float* x, int m);                         // bit-reversal swap over 2^m floats
  void (*scale)(float c, float* x, int n);                  // x *= c, n floats
  void (*copy)(const float* src, float* dst, int n);
  void (*deinterleave)(const float* src, float* dst, int nPairs);  // evens then odds
};
extern const Ops kPlainOps;
extern const StageFn kPlainStage;
void bitReversePermute(float* x, int m);
PrimStatus complexSplit(const Ops& ops, const float* srcRe, const float* srcIm, float* dstRe,
                        float* dstIm, const FFTSpec* spec, bool inverse);
PrimStatus complexInterleaved(const Ops& ops, const float* src, float* dst, const FFTSpec* spec,
                              bool inverse);
PrimStatus realForward(const Ops& ops, const float* src, float* dst, const FFTSpec* spec);
PrimStatus realInverse(const Ops& ops, const float* src, float* dst, const FFTSpec* spec);
}  // namespace fftdetail

// The six transforms of one set, each a thin call into the shared drivers.
#define FFT_DEFINE_TRANSFORMS(SUF, OPS)                                                          \
  PrimStatus FFTFwd_CToC_f32_##SUF(const float* sr, const float* si, float* dr, float* di,       \
                                   const FFTSpec* spec) {                                        \
    return fftdetail::complexSplit(OPS, sr, si, dr, di, spec, false);                            \
  }                                                                                              \
  PrimStatus FFTInv_CToC_f32_##SUF(const float* sr, const float* si, float* dr, float* di,       \
                                   const FFTSpec* spec) {                                        \
    return fftdetail::complexSplit(OPS, sr, si, dr, di, spec, true);                             \
  }                                                                                              \
  PrimStatus FFTFwd_CToC_cf32_##SUF(const float* src, float* dst, const FFTSpec* spec) {         \
    return fftdetail::complexInterleaved(OPS, src, dst, spec, false);                            \
  }                                                                                              \
  PrimStatus FFTInv_CToC_cf32_##SUF(const float* src, float* dst, const FFTSpec* spec) {         \
    return fftdetail::complexInterleaved(OPS, src, dst, spec, true);                             \
  }                                                                                              \
  PrimStatus FFTFwd_RToCCS_f32_##SUF(const float* src, float* dst, const FFTSpec* spec) {        \
    return fftdetail::realForward(OPS, src, dst, spec);                                          \
  }                                                                                              \
  PrimStatus FFTInv_CCSToR_f32_##SUF(const float* src, float* dst, const FFTSpec* spec) {        \
    return fftdetail::realInverse(OPS, src, dst, spec);                                          \
  }

#define PRIM_FAMILY_FFT(X)                                  \
  X(FFTInit_C_cf32, FFTInit_C_cf32_CPP, FFTInit_C_cf32_CPP) \
  X(FFTFree_C_cf32, FFTFree_R_f32_CPP, FFTFree_R_f32_CPP)   \
  X(FFTFwd_CToC_cf32, FFTFwd_CToC_cf32_CPP, FFTFwd_CToC_cf32_SSE2) \
  X(FFTInv_CToC_cf32, FFTInv_CToC_cf32_CPP, FFTInv_CToC_cf32_SSE2) \
  X(FFTInit_C_f32, FFTInit_C_f32_CPP, FFTInit_C_f32_CPP)    \
  X(FFTFree_C_f32, FFTFree_R_f32_CPP, FFTFree_R_f32_CPP)    \
  X(FFTFwd_CToC_f32, FFTFwd_CToC_f32_CPP, FFTFwd_CToC_f32_SSE2) \
  X(FFTInv_CToC_f32, FFTInv_CToC_f32_CPP, FFTInv_CToC_f32_SSE2) \
  X(FFTInit_R_f32, FFTInit_R_f32_CPP, FFTInit_R_f32_CPP)    \
  X(FFTFree_R_f32, FFTFree_R_f32_CPP, FFTFree_R_f32_CPP)    \
  X(FFTFwd_RToCCS_f32, FFTFwd_RToCCS_f32_CPP, FFTFwd_RToCCS_f32_SSE2) \
  X(FFTInv_CCSToR_f32, FFTInv_CCSToR_f32_CPP, FFTInv_CCSToR_f32_SSE2)
