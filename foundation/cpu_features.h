// Processor feature word and the foundation's one-time start-up.
#pragma once
#include <cstdint>

// Bits of CpuFeatureBits.
enum CpuFeatureBit : int {
  kCpuMMX = 0, kCpuSSE = 1, kCpuSSE2 = 2, kCpuSSE3 = 3, kCpuSSSE3 = 4, kCpuSSE41 = 5,
  kCpuSSE42 = 6, kCpuAES = 7, kCpuAVX = 8, kCpuFMA = 9, kCpuRDRAND = 10, kCpuAVX2 = 11,
  kCpuBMI1 = 12, kCpuBMI2 = 13, kCpuADX = 14, kCpuSHA = 15, kCpuPREFETCHWT1 = 16,
  kCpuAVX512F = 17, kCpuAVX512CD = 18, kCpuAVX512PF = 19, kCpuAVX512ER = 20,
  kCpuAVX512VL = 21, kCpuAVX512BW = 22, kCpuAVX512DQ = 23, kCpuAVX512IFMA = 24,
  kCpuAVX512VBMI = 25,
};

// The process-wide feature word (bits 26..31 always 0).
extern uint32_t CpuFeatureBits;

// Packs the 26 feature bits from the CPUID answers; leaves the processor does
// not report (highest leaf below 1 or 7) count as zero. Pure.
uint32_t packCpuFeatureBits(uint32_t highestLeaf, uint32_t edx1, uint32_t ecx1,
                            uint32_t ebx7, uint32_t ecx7);

// Fills *word the first time it is called in the process; later calls return
// at once and leave the word unchanged.
void detectCpuFeatures(uint32_t* word);
// Bit `index` of the process-wide word (0 for indices outside 0..25).
uint32_t hasCpuFeature(int index);

// One-time start-up of the foundation: feature word, primitive table, shared
// FFT twiddles, logistic table. Later calls do nothing.
void DspGlobalInit();

// Which set PrimTableSelect installed: 1 plain, 2 SSE2, 0 none yet.
int PrimTableLevel();
