// Level 1 quantisation: four elements at a time, converted with the
// processor's round-to-nearest-even; the last len mod 4 elements round halves
// away from zero (the level-0 loops).
#include <smmintrin.h>

#include <cstring>

#include "nnkernels/nn_quant.h"

namespace nn_sse41 {

namespace {

using nn_sse2::QuantCode;

// Seeding from in[0] requires len >= 1, which QuantizeOwnRange and QuantizeAsym check before
// calling through the level table.
void Extremes(const float* in, int32_t len, float* lo, float* hi) {
  __m128 mn = _mm_set1_ps(in[0]), mx = mn;
  int32_t i = 0;
  for (; i + 4 <= len; i += 4) {
    const __m128 x = _mm_loadu_ps(in + i);
    mn = _mm_min_ps(mn, x);
    mx = _mm_max_ps(mx, x);
  }
  // The first shuffle swaps the halves and the second swaps neighbours, leaving the result in lane
  // 0: [4,1,3,2] against [3,2,4,1] gives [3,1,3,1], then lane 0 against lane 1 gives 1.
  mn = _mm_min_ps(mn, _mm_shuffle_ps(mn, mn, _MM_SHUFFLE(1, 0, 3, 2)));
  mn = _mm_min_ss(mn, _mm_shuffle_ps(mn, mn, _MM_SHUFFLE(2, 3, 0, 1)));
  mx = _mm_max_ps(mx, _mm_shuffle_ps(mx, mx, _MM_SHUFFLE(1, 0, 3, 2)));
  mx = _mm_max_ss(mx, _mm_shuffle_ps(mx, mx, _MM_SHUFFLE(2, 3, 0, 1)));
  float a = _mm_cvtss_f32(mn), b = _mm_cvtss_f32(mx);
  for (; i < len; ++i) {
    if (in[i] < a) a = in[i];
    if (in[i] > b) b = in[i];
  }
  *lo = a;
  *hi = b;
}

// NaN lanes to 0, then saturation to the code range and conversion to even.
__m128i ToCodes(__m128 y, __m128 lowest, __m128 highest) {
  // The mask has to come before the clamp, because max would replace a NaN with lowest and yield
  // the lowest code instead of 0.
  y = _mm_and_ps(y, _mm_cmpord_ps(y, y));
  // Conversion turns any float too large for int32 into INT32_MIN, so without this clamp a huge
  // positive value would end at the lowest code.
  y = _mm_min_ps(_mm_max_ps(y, lowest), highest);
  return _mm_cvtps_epi32(y);
}

void Store4(void* q, QuantCode t, int32_t i, __m128i c) {
  if (t == nn_sse2::kQuantS16) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(static_cast<int16_t*>(q) + i), _mm_packs_epi32(c, c));
    return;
  }
  const __m128i w = _mm_packs_epi32(c, c);
  // The final pack must match the signedness: code 255 survives the unsigned pack, but the signed
  // one would cut it to 127.
  const __m128i b = t == nn_sse2::kQuantU8 ? _mm_packus_epi16(w, w) : _mm_packs_epi16(w, w);
  const int32_t bytes = _mm_cvtsi128_si32(b);
  // Exactly four bytes are written, so codes beyond this group are untouched.
  std::memcpy(static_cast<int8_t*>(q) + i, &bytes, 4);
}

void Symmetric(void* q, QuantCode t, const float* in, int32_t len, float lo, float hi,
               float mult) {
  const __m128 vlo = _mm_set1_ps(lo), vhi = _mm_set1_ps(hi), vm = _mm_set1_ps(mult);
  const __m128 a = _mm_set1_ps(nn_sse2::QuantCodeLowest(t));
  const __m128 b = _mm_set1_ps(nn_sse2::QuantCodeHighest(t));
  int32_t i = 0;
  for (; i + 4 <= len; i += 4) {
    // max(lo, x) then min(hi, .) keep a NaN x (the second operand wins).
    const __m128 x = _mm_min_ps(vhi, _mm_max_ps(vlo, _mm_loadu_ps(in + i)));
    Store4(q, t, i, ToCodes(_mm_mul_ps(x, vm), a, b));
  }
  // The tail pointer is a byte pointer, so the element index is scaled by the code width. With len
  // = 10 the tail starts at element 8, which is byte 16 for 16-bit codes.
  const size_t w = t == nn_sse2::kQuantS16 ? 2 : 1;
  nn_sse2::SymmetricCodesAway(static_cast<char*>(q) + w * i, t, in + i, len - i, lo, hi, mult);
}

void Asymmetric(void* q, QuantCode t, const float* in, int32_t len, float inv, float zp) {
  const __m128 vi = _mm_set1_ps(inv), vz = _mm_set1_ps(zp);
  const __m128 a = _mm_set1_ps(nn_sse2::QuantCodeLowest(t));
  const __m128 b = _mm_set1_ps(nn_sse2::QuantCodeHighest(t));
  int32_t i = 0;
  for (; i + 4 <= len; i += 4)
    Store4(q, t, i, ToCodes(_mm_add_ps(_mm_mul_ps(_mm_loadu_ps(in + i), vi), vz), a, b));
  // The offset is i bytes with no width factor, so this function relies on t being an 8-bit type.
  nn_sse2::AsymmetricCodesAway(static_cast<int8_t*>(q) + i, t, in + i, len - i, inv, zp);
}

__m128i Load4Codes(const void* q, QuantCode t, int32_t i) {
  if (t == nn_sse2::kQuantS16)
    return _mm_cvtepi16_epi32(
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(static_cast<const int16_t*>(q) + i)));
  int32_t bytes;
  // Copying four bytes keeps the load inside the group and works at any alignment.
  std::memcpy(&bytes, static_cast<const int8_t*>(q) + i, 4);
  const __m128i b = _mm_cvtsi32_si128(bytes);
  return t == nn_sse2::kQuantU8 ? _mm_cvtepu8_epi32(b) : _mm_cvtepi8_epi32(b);
}

void Dequantize(float* out, const void* q, QuantCode t, int32_t len, int32_t zp, float scale) {
  const __m128i vz = _mm_set1_epi32(zp);
  const __m128 vs = _mm_set1_ps(scale);
  int32_t i = 0;
  for (; i + 4 <= len; i += 4) {
    // The integer subtraction wraps just as the unsigned difference in DequantizeScalar does, so
    // groups and tail agree.
    const __m128i d = _mm_sub_epi32(Load4Codes(q, t, i), vz);
    _mm_storeu_ps(out + i, _mm_mul_ps(_mm_cvtepi32_ps(d), vs));
  }
  const size_t w = t == nn_sse2::kQuantS16 ? 2 : 1;
  nn_sse2::DequantizeScalar(out + i, static_cast<const char*>(q) + w * i, t, len - i, zp, scale);
}

// The false flag makes SymmetricCore use the directly divided multiplier and the 1/127 or 1/32767
// zero scale.
const nn_sse2::QuantLevel kQuant = {&Extremes, &Symmetric, &Asymmetric, &Dequantize, false};

}  // namespace

NN_QUANT_ENTRIES

}  // namespace nn_sse41
