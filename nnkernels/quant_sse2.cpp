// Level 0 quantisation (the reference: scalar, halves away from zero) and the
// checks and scale arithmetic every level shares.
#include <cmath>
#include <cstring>

#include "foundation/prim_families.h"
#include "nnkernels/nn_quant.h"

#if !__has_include("foundation/prim_stats.h")
PRIM_TYPE(Min_f32, (const float* src, int len, float* pMin));
PRIM_TYPE(Max_f32, (const float* src, int len, float* pMax));
#endif

namespace nn_sse2 {

namespace {

// Both tables are indexed directly by QuantCode, so their order must follow the enum's values, and
// a further code type needs an entry in each.
constexpr float kCodeLowest[3] = {-128.f, 0.f, -32768.f};
constexpr float kCodeHighest[3] = {127.f, 255.f, 32767.f};

// Largest code of a symmetric type.
float SymmetricQ(QuantCode t) { return t == kQuantS16 ? 32767.f : 127.f; }

// Scale stored for an all-zero symmetric input.
float ZeroScale(const QuantLevel& lv, QuantCode t) {
  // The reference level stores 1/32768 or 1/128 here, while the other levels store 1/32767 or
  // 1/127, so the scale of an all-zero input depends on the level.
  if (lv.reference) return t == kQuantS16 ? 0x1p-15f : 0x1p-7f;
  return 1.0f / SymmetricQ(t);
}

size_t CodeBytes(QuantCode t) { return t == kQuantS16 ? 2 : 1; }

// NaN-propagating forms, so a NaN range reaches the conversion as NaN and
// gives code 0 at every level alike.
float LargerMagnitude(float lo, float hi) {
  const float a = std::fabs(lo), b = std::fabs(hi);
  // A NaN in a is caught by a != a; a NaN in b makes a >= b false, which selects b.
  return (a >= b || a != a) ? a : b;
}

// The larger magnitude maps to the largest code and zero stays at code 0. For lo = -2, hi = 1 and
// 8-bit codes, the scale is 2/127 and real -2 becomes -127.
int32_t SymmetricCore(const QuantLevel& lv, QuantCode t, NNQuantTensor* out, const float* in,
                      float lo, float hi, int32_t len) {
  out->range_lo = lo;
  out->range_hi = hi;
  const float m = LargerMagnitude(lo, hi);
  // Both limits are 0 here, so clamping would turn each finite input into 0 anyway. Returning
  // early also avoids a division by zero in the multiplier.
  if (m == 0.f) {
    std::memset(out->data, 0, CodeBytes(t) * static_cast<size_t>(len));
    out->scale = ZeroScale(lv, t);
    return kNNOk;
  }
  const float q = SymmetricQ(t);
  const float scale = m / q;
  out->scale = scale;
  // The reference inverts the already rounded scale, while the other levels divide once. The two
  // can differ in the last bit and so move a value across a rounding boundary.
  const float mult = lv.reference ? 1.0f / scale : q / m;
  lv.symmetric(out->data, t, in, len, lo, hi, mult);
  return kNNOk;
}

void MinMaxReference(const float* in, int32_t len, float* lo, float* hi) {
  PRIM(Min_f32)(in, len, lo);
  PRIM(Max_f32)(in, len, hi);
}

// Clamp to [lo, hi]; a NaN x stays NaN.
float Clamp(float x, float lo, float hi) {
  if (x < lo) return lo;
  if (x > hi) return hi;
  return x;
}

// The shared checks: the length first, then the pointers.
int32_t Refusal(int32_t len, bool pointersGiven) {
  if (len < 1) return kNNBadDim;
  return pointersGiven ? kNNOk : kNNBadPtrOrState;
}

// The casts only narrow, so the code must already be saturated to the range of t.
void StoreCode(void* q, QuantCode t, int32_t i, int32_t code) {
  switch (t) {
    case kQuantS8: static_cast<int8_t*>(q)[i] = static_cast<int8_t>(code); break;
    case kQuantU8: static_cast<uint8_t*>(q)[i] = static_cast<uint8_t>(code); break;
    default: static_cast<int16_t*>(q)[i] = static_cast<int16_t>(code); break;
  }
}

}  // namespace

float QuantCodeLowest(QuantCode t) { return kCodeLowest[t]; }
float QuantCodeHighest(QuantCode t) { return kCodeHighest[t]; }

int32_t RoundAwaySaturated(float y, float lowest, float highest) {
  // NaN must go first: it fails both range tests and would reach the integer cast, which is
  // undefined for it. The range tests likewise keep infinities and huge values away from the cast.
  // Halves move outward, so 2.5 gives 3 and -2.5 gives -3.
  if (y != y) return 0;
  if (y <= lowest) return static_cast<int32_t>(lowest);
  if (y >= highest) return static_cast<int32_t>(highest);
  return static_cast<int32_t>(std::round(y));
}

void SymmetricCodesAway(void* q, QuantCode t, const float* in, int32_t len, float lo, float hi,
                        float mult) {
  const float a = kCodeLowest[t], b = kCodeHighest[t];
  for (int32_t i = 0; i < len; ++i)
    StoreCode(q, t, i, RoundAwaySaturated(Clamp(in[i], lo, hi) * mult, a, b));
}

void AsymmetricCodesAway(void* q, QuantCode t, const float* in, int32_t len, float inv,
                         float zp) {
  const float a = kCodeLowest[t], b = kCodeHighest[t];
  for (int32_t i = 0; i < len; ++i) StoreCode(q, t, i, RoundAwaySaturated(in[i] * inv + zp, a, b));
}

void DequantizeScalar(float* out, const void* q, QuantCode t, int32_t len, int32_t zp,
                      float scale) {
  // Unsigned arithmetic makes a difference outside the int32 range wrap instead of being
  // undefined.
  const uint32_t z = static_cast<uint32_t>(zp);
  for (int32_t i = 0; i < len; ++i) {
    uint32_t v;
    switch (t) {
      case kQuantS8: v = static_cast<uint32_t>(static_cast<int32_t>(static_cast<const int8_t*>(q)[i])); break;
      case kQuantU8: v = static_cast<const uint8_t*>(q)[i]; break;
      default: v = static_cast<uint32_t>(static_cast<int32_t>(static_cast<const int16_t*>(q)[i])); break;
    }
    // Wrapping difference; the conversion back to int32 is modular.
    out[i] = static_cast<float>(static_cast<int32_t>(v - z)) * scale;
  }
}

int32_t QuantizeRange(const QuantLevel& lv, QuantCode t, NNQuantTensor* out, const float* in,
                      float lo, float hi, int32_t len) {
  // The && chain stops at a null record, so out->data is read only when out exists.
  if (const int32_t st = Refusal(len, out && in && out->data)) return st;
  // A NaN limit passes this test. It makes the multiplier NaN in SymmetricCore, and every code
  // then comes out as 0.
  if (lo > hi) return kNNRange;
  return SymmetricCore(lv, t, out, in, lo, hi, len);
}

int32_t QuantizeOwnRange(const QuantLevel& lv, QuantCode t, NNQuantTensor* out, const float* in,
                         int32_t len) {
  if (const int32_t st = Refusal(len, out && in && out->data)) return st;
  float lo, hi;
  lv.extremes(in, len, &lo, &hi);
  return SymmetricCore(lv, t, out, in, lo, hi, len);
}

int32_t QuantizeAsym(const QuantLevel& lv, QuantCode t, NNQuantTensorAsym* out, const float* in,
                     int32_t len) {
  if (const int32_t st = Refusal(len, out && in && out->data)) return st;
  float lo, hi;
  lv.extremes(in, len, &lo, &hi);
  // The range always holds 0, so that real 0 has a code and a range that
  // does not reach 0 keeps its width.
  if (lo > 0.f) lo = 0.f;
  if (hi < 0.f) hi = 0.f;
  // After the widening, lo <= 0 <= hi, so equal limits mean both are 0. The memset counts one byte
  // per element, so t must be an 8-bit type.
  if (lo == hi) {
    std::memset(out->data, 0, static_cast<size_t>(len));
    out->zero_point = 0;
    out->scale = 1.0f / 255.f;
    return kNNOk;
  }
  const float lowest = kCodeLowest[t], highest = kCodeHighest[t];
  // The 256 codes have 255 steps between them.
  const float scale = (hi - lo) / 255.f;
  const float a = lo / scale, b = hi / scale;
  // z1 places lo on the lowest code and z2 places hi on the highest. They agree except for
  // rounding, and the smaller is used. For unsigned codes with lo = -1 and hi = 4, the scale is
  // 1/51, a = -51 and b = 204, so both give 51 and real 0 gets code 51.
  const float z1 = lowest - a, z2 = highest - b;
  const float z = z1 < z2 ? z1 : z2;
  const int32_t zp = RoundAwaySaturated(z, lowest, highest);
  out->zero_point = zp;
  out->scale = scale;
  // The rounded zero point is passed on, not z, so the codes use the same offset that
  // DequantizeAsym later subtracts.
  lv.asymmetric(out->data, t, in, len, 1.0f / scale, static_cast<float>(zp));
  return kNNOk;
}

int32_t DequantizeSym(const QuantLevel& lv, QuantCode t, float* out, const NNQuantTensor* in,
                      int32_t len) {
  if (const int32_t st = Refusal(len, out && in && in->data)) return st;
  // A zero point of 0 lets symmetric data share the asymmetric decoding loop.
  lv.dequantize(out, in->data, t, len, 0, in->scale);
  return kNNOk;
}

int32_t DequantizeAsym(const QuantLevel& lv, QuantCode t, float* out,
                       const NNQuantTensorAsym* in, int32_t len) {
  if (const int32_t st = Refusal(len, out && in && in->data)) return st;
  lv.dequantize(out, in->data, t, len, in->zero_point, in->scale);
  return kNNOk;
}

namespace {
const QuantLevel kQuant = {&MinMaxReference, &SymmetricCodesAway, &AsymmetricCodesAway,
                           &DequantizeScalar, true};
}  // namespace

NN_QUANT_ENTRIES

}  // namespace nn_sse2
