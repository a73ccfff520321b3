// Batch normalisation (a per-channel scale folded once, then applied per
// frame) and the delay line that splices past frames into one output vector.
#pragma once
#include <cstdint>

#include "nnkernels/nn_table.h"

// Delay-line state, in caller-owned memory of xa_nn_delay_getsize bytes: a
// 12-byte header, then the ring of count frames of frame_len floats.
// Every call on one state must pass the frame_len the state was sized with;
// the kernel has no way to check it.
struct NNDelayState {
  int32_t count;        // ring length: highest set bit of the mask + 1
  int32_t write_index;  // slot of the next frame, 0 <= write_index < count
  int32_t filled;       // frames since the last reset, capped at count
  // f32 ring[count][frame_len] follows.
};
static_assert(sizeof(NNDelayState) == 12, "the ring starts 12 bytes into the state");

NN_KERNEL_TYPE(xa_nn_batch_normalize_prepare_f32,
               (float* scale, const float* variance, const float* gamma, int32_t len,
                float epsilon));
NN_KERNEL_TYPE(xa_nn_batch_normalize_f32,
               (float* out, const float* in, const float* mean, const float* scale,
                const float* beta, int32_t n, int32_t channels, int32_t format));
NN_KERNEL_TYPE(xa_nn_delay_getsize, (int32_t frame_len, int32_t out_len, uint32_t mask));
NN_KERNEL_TYPE(xa_nn_delay_init,
               (int32_t frame_len, int32_t out_len, uint32_t mask, NNDelayState* state));
NN_KERNEL_TYPE(xa_nn_delay_f32, (float* out, const float* in, NNDelayState* state,
                                 int32_t frame_len, int32_t out_len, uint32_t mask,
                                 int32_t* ready));

NN_DECLARE_AT(nn_sse2, xa_nn_batch_normalize_prepare_f32)
NN_DECLARE_AT(nn_sse2, xa_nn_batch_normalize_f32)
NN_DECLARE_AT(nn_sse41, xa_nn_batch_normalize_prepare_f32)
NN_DECLARE_AT(nn_sse41, xa_nn_batch_normalize_f32)
NN_DECLARE_AT(nn_avx2, xa_nn_batch_normalize_prepare_f32)
NN_DECLARE_AT(nn_avx2, xa_nn_batch_normalize_f32)
// The delay line is one implementation for every level.
NN_DECLARE_AT(nn_sse2, xa_nn_delay_getsize)
NN_DECLARE_AT(nn_sse2, xa_nn_delay_init)
NN_DECLARE_AT(nn_sse2, xa_nn_delay_f32)

namespace nn_sse2 {
// Checks of the apply kernel, the same at every level (0 when they pass).
int32_t BatchNormChecks(float* out, const float* in, const float* mean, const float* scale,
                        const float* beta, int32_t n, int32_t channels, int32_t format);
}  // namespace nn_sse2

#define NN_FAMILY_BATCHNORM_DELAY(X, L)                                                   \
  X(xa_nn_batch_normalize_prepare_f32, NN_PICK(L, nn_sse2, nn_sse41, nn_avx2, nn_avx2))   \
  X(xa_nn_batch_normalize_f32, NN_PICK(L, nn_sse2, nn_sse41, nn_avx2, nn_avx2))           \
  X(xa_nn_delay_getsize, nn_sse2)                                                         \
  X(xa_nn_delay_init, nn_sse2)                                                            \
  X(xa_nn_delay_f32, nn_sse2)
