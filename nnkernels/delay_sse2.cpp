// Delay line: a ring of the latest frames; each ready call writes the frames
// the mask selects, oldest first. One implementation serves every level.
#include <climits>

#include "nnkernels/nn_batchnorm_delay.h"
#include "nnkernels/nn_prim_use.h"

namespace nn_sse2 {
namespace {

int32_t RingLength(uint32_t mask) {
  int32_t h = -1;
  for (uint32_t m = mask; m; m >>= 1) ++h;
  return h + 1;
}
int32_t PopCount(uint32_t mask) {
  int32_t k = 0;
  for (uint32_t m = mask; m; m &= m - 1) ++k;
  return k;
}
float* Ring(NNDelayState* s) {
  return reinterpret_cast<float*>(reinterpret_cast<unsigned char*>(s) + sizeof(NNDelayState));
}

}  // namespace

int32_t xa_nn_delay_getsize(int32_t frame_len, int32_t out_len, uint32_t mask) {
  (void)out_len;
  const int64_t bytes = 12 + 4 * static_cast<int64_t>(frame_len) * RingLength(mask);
  // A size beyond the i32 result would wrap to a block too small for the ring.
  if (bytes > INT32_MAX) return kNNBadDim;
  return static_cast<int32_t>(bytes);
}

int32_t xa_nn_delay_init(int32_t frame_len, int32_t out_len, uint32_t mask, NNDelayState* state) {
  (void)frame_len;
  (void)out_len;
  if (!state) return kNNBadPtrOrState;
  state->count = RingLength(mask);
  state->write_index = 0;
  state->filled = 0;  // makes the ring's old contents irrelevant
  return kNNOk;
}

int32_t xa_nn_delay_f32(float* out, const float* in, NNDelayState* state, int32_t frame_len,
                        int32_t out_len, uint32_t mask, int32_t* ready) {
  if (!out || !in || !state || !ready) return kNNBadPtrOrState;
  if (frame_len < 1 || out_len < 1) return kNNBadPtrOrState;
  const int32_t count = state->count;
  if (count < 1 || state->write_index < 0 || state->write_index >= count) return kNNBadPtrOrState;
  if (state->filled < 0 || state->filled > count) return kNNBadPtrOrState;
  if (count != RingLength(mask)) return kNNBadPtrOrState;
  if (static_cast<int64_t>(out_len) != static_cast<int64_t>(PopCount(mask)) * frame_len)
    return kNNBadPtrOrState;

  float* ring = Ring(state);
  const int64_t fl = frame_len;
  PRIM(Copy_32)(in, ring + state->write_index * fl, frame_len);
  const int32_t next = state->write_index + 1 == count ? 0 : state->write_index + 1;
  if (state->filled + 1 < count) {
    state->filled += 1;
    *ready = 0;
    state->write_index = next;
    return kNNOk;
  }
  state->filled = count;
  float* dst = out;
  for (int b = 31; b >= 0; --b) {
    if (!((mask >> b) & 1u)) continue;
    int32_t slot = state->write_index - b;
    if (slot < 0) slot += count;
    PRIM(Copy_32)(ring + slot * fl, dst, frame_len);
    dst += fl;
  }
  *ready = 1;
  state->write_index = next;
  return kNNOk;
}

}  // namespace nn_sse2
