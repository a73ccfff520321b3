// The process-wide table of neural-network kernels, one slot per kernel, and
// the processor levels that fill it. Callers reach a kernel only through its
// slot: NNK(xa_nn_vec_relu_f32_f32)(out, in, threshold, n).
#pragma once
#include <cstdint>
#include <string>

enum : int32_t {
  kNNOk = 0,
  kNNRange = -5,
  kNNBadDim = -6,
  kNNBadPtrOrState = -8,
  kNNBadLayout = -12,
};

// Layout codes (the convolutions define their own).
enum : int32_t {
  kNNPoolColumnsOuter = 1,   // index (x*h + y)*ch + c
  kNNPoolChannelsFirst = 2,  // index (c*h + y)*w + x
};

// Precision argument of the pooling size queries: -1 = float elements.
constexpr int32_t kNNPrecisionFloat = -1;
inline int32_t NNBytesPerElement(int32_t precision) {
  return precision == kNNPrecisionFloat ? 4 : (precision >> 3);
}

// Symmetric quantised tensor: real = q * scale.
struct NNQuantTensor {
  void* data;  // int8 or int16, as the kernel's name says
  float scale;
  float range_lo;
  float range_hi;
};
// Asymmetric quantised tensor: real = (q - zero_point) * scale.
struct NNQuantTensorAsym {
  void* data;  // int8 or uint8, as the kernel's name says
  int32_t zero_point;
  float scale;
};

enum NNKernelSlot : int {
#define NN_SLOT(n, name) NNS_##name = n,
#include "nnkernels/nn_slots.inc"
#undef NN_SLOT
  kNNSlotCount
};
static_assert(kNNSlotCount == 70, "the kernel table has 70 slots");

using NNFn = void (*)();
// Every slot is filled by its family at start-up; nothing is null afterwards.
extern NNFn NNKernelTable[kNNSlotCount];

// A family header declares each kernel's type once:
//   NN_KERNEL_TYPE(xa_nn_vec_relu_f32_f32, (float* y, const float* x, float t, int32_t n));
// and the implementations of each level in namespaces nn_sse2, nn_sse41,
// nn_avx2, nn_avx512 with that type.
#define NN_KERNEL_TYPE(name, Params) using name##_t = int32_t Params
#define NN_DECLARE_AT(ns, name) \
  namespace ns {                \
  name##_t name;                \
  }
// NN_PICK(L, a, b, c, d): the argument for level L (a literal 0..3).
#define NN_PICK(L, a, b, c, d) NN_PICK_##L(a, b, c, d)
#define NN_PICK_0(a, b, c, d) a
#define NN_PICK_1(a, b, c, d) b
#define NN_PICK_2(a, b, c, d) c
#define NN_PICK_3(a, b, c, d) d
#define NNK(name) (reinterpret_cast<name##_t*>(NNKernelTable[NNS_##name]))

// Processor levels.
enum NNKernelLevel : int { kNNLevelSSE2 = 0, kNNLevelSSE41 = 1, kNNLevelAVX2 = 2, kNNLevelAVX512 = 3 };

int32_t NNKernelInit();
void NNKernelTableSetSSE2();
void NNKernelTableSetSSE41();
void NNKernelTableSetAVX2();
void NNKernelTableSetAVX512();
// Fill any table with one level's kernels.
void NNKernelFillInto(NNFn* table, int level);
// The level installed by NNKernelInit (-1 before).
int NNKernelLevelInstalled();

// Level choice from the feature word (bits of CpuFeatureBits) and the register
// state the operating system has enabled. Pure.
int NNChooseLevel(uint32_t featureWord, bool osxsave, uint64_t xcr0);

// Probe for the optional speed-up library in `dir` (ending in a separator):
// load it from there only, look up its three entry points, keep it when all
// three exist, release it otherwise. Calls nothing in it. A `dir` that is not
// absolute (or empty) means no probe.
enum NNSpeedUpProbe : int { kNNSpeedUpAbsent = 0, kNNSpeedUpKept = 1, kNNSpeedUpReleased = 2 };
NNSpeedUpProbe NNProbeSpeedUpLibrary(const std::wstring& dir);
