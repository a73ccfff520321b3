// Quantisation of float vectors to symmetric int8/int16 and asymmetric
// int8/uint8 records, and back. Levels 0, 1 and 2 have their own code; level 3
// runs level 2's. The checks and the scale arithmetic are shared; each level
// supplies its extremes search and its code loops.
#pragma once
#include <cstdint>

#include "nnkernels/nn_table.h"

NN_KERNEL_TYPE(xa_nn_quantize_range_f32_8,
               (NNQuantTensor* out, const float* in, float lo, float hi, int32_t len));
NN_KERNEL_TYPE(xa_nn_quantize_range_f32_16,
               (NNQuantTensor* out, const float* in, float lo, float hi, int32_t len));
NN_KERNEL_TYPE(xa_nn_quantize_f32_8, (NNQuantTensor* out, const float* in, int32_t len));
NN_KERNEL_TYPE(xa_nn_quantize_f32_16, (NNQuantTensor* out, const float* in, int32_t len));
NN_KERNEL_TYPE(xa_nn_quantize_asym_f32_8, (NNQuantTensorAsym* out, const float* in, int32_t len));
NN_KERNEL_TYPE(xa_nn_quantize_asym_f32_8u, (NNQuantTensorAsym* out, const float* in, int32_t len));
NN_KERNEL_TYPE(xa_nn_dequantize_8_f32, (float* out, const NNQuantTensor* in, int32_t len));
NN_KERNEL_TYPE(xa_nn_dequantize_16_f32, (float* out, const NNQuantTensor* in, int32_t len));
NN_KERNEL_TYPE(xa_nn_dequantize_asym_8_f32,
               (float* out, const NNQuantTensorAsym* in, int32_t len));
NN_KERNEL_TYPE(xa_nn_dequantize_asym_8u_f32,
               (float* out, const NNQuantTensorAsym* in, int32_t len));

#define NN_QUANT_DECLARE_LEVEL(ns)                \
  NN_DECLARE_AT(ns, xa_nn_quantize_range_f32_8)   \
  NN_DECLARE_AT(ns, xa_nn_quantize_range_f32_16)  \
  NN_DECLARE_AT(ns, xa_nn_quantize_f32_8)         \
  NN_DECLARE_AT(ns, xa_nn_quantize_f32_16)        \
  NN_DECLARE_AT(ns, xa_nn_quantize_asym_f32_8)    \
  NN_DECLARE_AT(ns, xa_nn_quantize_asym_f32_8u)   \
  NN_DECLARE_AT(ns, xa_nn_dequantize_8_f32)       \
  NN_DECLARE_AT(ns, xa_nn_dequantize_16_f32)      \
  NN_DECLARE_AT(ns, xa_nn_dequantize_asym_8_f32)  \
  NN_DECLARE_AT(ns, xa_nn_dequantize_asym_8u_f32)
NN_QUANT_DECLARE_LEVEL(nn_sse2)
NN_QUANT_DECLARE_LEVEL(nn_sse41)
NN_QUANT_DECLARE_LEVEL(nn_avx2)
#undef NN_QUANT_DECLARE_LEVEL

namespace nn_sse2 {

// Code types, each with its range [lowest, highest].
enum QuantCode : int32_t { kQuantS8 = 0, kQuantU8 = 1, kQuantS16 = 2 };
float QuantCodeLowest(QuantCode t);
float QuantCodeHighest(QuantCode t);

// What one level contributes. Every conversion to a code saturates to the
// code type (infinities to its ends) and turns NaN into code 0.
struct QuantLevel {
  // Smallest and largest element of in[0..len), len >= 1.
  void (*extremes)(const float* in, int32_t len, float* lo, float* hi);
  // q[i] = round(min(max(in[i], lo), hi) * mult).
  void (*symmetric)(void* q, QuantCode t, const float* in, int32_t len, float lo, float hi,
                    float mult);
  // q[i] = round(in[i] * inv + zp).
  void (*asymmetric)(void* q, QuantCode t, const float* in, int32_t len, float inv, float zp);
  // out[i] = float(q[i] - zp) * scale, the difference wrapping in 32 bits.
  void (*dequantize)(float* out, const void* q, QuantCode t, int32_t len, int32_t zp,
                     float scale);
  // Level 0 multiplies by 1/scale and has power-of-two all-zero scales;
  // the other levels multiply by Q/m and use 1/Q.
  bool reference;
};

// Nearest integer, halves away from zero, saturated to [lowest, highest];
// NaN gives 0.
int32_t RoundAwaySaturated(float y, float lowest, float highest);
// The level-0 code loops, which level 1 uses for its last len mod 4 elements.
void SymmetricCodesAway(void* q, QuantCode t, const float* in, int32_t len, float lo, float hi,
                        float mult);
void AsymmetricCodesAway(void* q, QuantCode t, const float* in, int32_t len, float inv,
                         float zp);
void DequantizeScalar(float* out, const void* q, QuantCode t, int32_t len, int32_t zp,
                      float scale);

int32_t QuantizeRange(const QuantLevel& lv, QuantCode t, NNQuantTensor* out, const float* in,
                      float lo, float hi, int32_t len);
int32_t QuantizeOwnRange(const QuantLevel& lv, QuantCode t, NNQuantTensor* out, const float* in,
                         int32_t len);
int32_t QuantizeAsym(const QuantLevel& lv, QuantCode t, NNQuantTensorAsym* out, const float* in,
                     int32_t len);
int32_t DequantizeSym(const QuantLevel& lv, QuantCode t, float* out, const NNQuantTensor* in,
                      int32_t len);
int32_t DequantizeAsym(const QuantLevel& lv, QuantCode t, float* out,
                       const NNQuantTensorAsym* in, int32_t len);

}  // namespace nn_sse2

// The ten entries of one level around its QuantLevel `kQuant`, which the level
// file defines in its namespace before this macro.
#define NN_QUANT_ENTRIES                                                                       \
  int32_t xa_nn_quantize_range_f32_8(NNQuantTensor* out, const float* in, float lo, float hi,  \
                                     int32_t len) {                                            \
    return nn_sse2::QuantizeRange(kQuant, nn_sse2::kQuantS8, out, in, lo, hi, len);            \
  }                                                                                            \
  int32_t xa_nn_quantize_range_f32_16(NNQuantTensor* out, const float* in, float lo, float hi, \
                                      int32_t len) {                                           \
    return nn_sse2::QuantizeRange(kQuant, nn_sse2::kQuantS16, out, in, lo, hi, len);           \
  }                                                                                            \
  int32_t xa_nn_quantize_f32_8(NNQuantTensor* out, const float* in, int32_t len) {             \
    return nn_sse2::QuantizeOwnRange(kQuant, nn_sse2::kQuantS8, out, in, len);                 \
  }                                                                                            \
  int32_t xa_nn_quantize_f32_16(NNQuantTensor* out, const float* in, int32_t len) {            \
    return nn_sse2::QuantizeOwnRange(kQuant, nn_sse2::kQuantS16, out, in, len);                \
  }                                                                                            \
  int32_t xa_nn_quantize_asym_f32_8(NNQuantTensorAsym* out, const float* in, int32_t len) {    \
    return nn_sse2::QuantizeAsym(kQuant, nn_sse2::kQuantS8, out, in, len);                     \
  }                                                                                            \
  int32_t xa_nn_quantize_asym_f32_8u(NNQuantTensorAsym* out, const float* in, int32_t len) {   \
    return nn_sse2::QuantizeAsym(kQuant, nn_sse2::kQuantU8, out, in, len);                     \
  }                                                                                            \
  int32_t xa_nn_dequantize_8_f32(float* out, const NNQuantTensor* in, int32_t len) {           \
    return nn_sse2::DequantizeSym(kQuant, nn_sse2::kQuantS8, out, in, len);                    \
  }                                                                                            \
  int32_t xa_nn_dequantize_16_f32(float* out, const NNQuantTensor* in, int32_t len) {          \
    return nn_sse2::DequantizeSym(kQuant, nn_sse2::kQuantS16, out, in, len);                   \
  }                                                                                            \
  int32_t xa_nn_dequantize_asym_8_f32(float* out, const NNQuantTensorAsym* in, int32_t len) {  \
    return nn_sse2::DequantizeAsym(kQuant, nn_sse2::kQuantS8, out, in, len);                   \
  }                                                                                            \
  int32_t xa_nn_dequantize_asym_8u_f32(float* out, const NNQuantTensorAsym* in, int32_t len) { \
    return nn_sse2::DequantizeAsym(kQuant, nn_sse2::kQuantU8, out, in, len);                   \
  }

#define NN_QUANT_AT(L) NN_PICK(L, nn_sse2, nn_sse41, nn_avx2, nn_avx2)
#define NN_FAMILY_QUANT(X, L)                                                          \
  X(xa_nn_quantize_range_f32_8, NN_QUANT_AT(L))                                        \
  X(xa_nn_quantize_range_f32_16, NN_QUANT_AT(L))                                       \
  X(xa_nn_quantize_f32_8, NN_QUANT_AT(L)) X(xa_nn_quantize_f32_16, NN_QUANT_AT(L))     \
  X(xa_nn_quantize_asym_f32_8, NN_QUANT_AT(L))                                         \
  X(xa_nn_quantize_asym_f32_8u, NN_QUANT_AT(L))                                        \
  X(xa_nn_dequantize_8_f32, NN_QUANT_AT(L)) X(xa_nn_dequantize_16_f32, NN_QUANT_AT(L)) \
  X(xa_nn_dequantize_asym_8_f32, NN_QUANT_AT(L))                                       \
  X(xa_nn_dequantize_asym_8u_f32, NN_QUANT_AT(L))
