// Level 2 quantisation (also level 3's): eight elements at a time, every
// element converted with round-to-nearest-even, the asymmetric affine step
// with one fused multiply-add.
#include <immintrin.h>

#include <cstring>

#include "nnkernels/nn_quant.h"

namespace nn_avx2 {

namespace {

using nn_sse2::QuantCode;

void Extremes(const float* in, int32_t len, float* lo, float* hi) {
  __m256 mn = _mm256_set1_ps(in[0]), mx = mn;
  int32_t i = 0;
  for (; i + 8 <= len; i += 8) {
    const __m256 x = _mm256_loadu_ps(in + i);
    mn = _mm256_min_ps(mn, x);
    mx = _mm256_max_ps(mx, x);
  }
  __m128 n = _mm_min_ps(_mm256_castps256_ps128(mn), _mm256_extractf128_ps(mn, 1));
  __m128 x = _mm_max_ps(_mm256_castps256_ps128(mx), _mm256_extractf128_ps(mx, 1));
  n = _mm_min_ps(n, _mm_shuffle_ps(n, n, _MM_SHUFFLE(1, 0, 3, 2)));
  n = _mm_min_ss(n, _mm_shuffle_ps(n, n, _MM_SHUFFLE(2, 3, 0, 1)));
  x = _mm_max_ps(x, _mm_shuffle_ps(x, x, _MM_SHUFFLE(1, 0, 3, 2)));
  x = _mm_max_ss(x, _mm_shuffle_ps(x, x, _MM_SHUFFLE(2, 3, 0, 1)));
  float a = _mm_cvtss_f32(n), b = _mm_cvtss_f32(x);
  for (; i < len; ++i) {
    if (in[i] < a) a = in[i];
    if (in[i] > b) b = in[i];
  }
  *lo = a;
  *hi = b;
}

// Lanes below n set (n in 0..8), for masked loads of a partial step.
__m256i LaneMask(int32_t n) {
  return _mm256_cmpgt_epi32(_mm256_set1_epi32(n), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}

// NaN lanes to 0, then saturation to the code range and conversion to even.
__m256i ToCodes(__m256 y, __m256 lowest, __m256 highest) {
  y = _mm256_and_ps(y, _mm256_cmp_ps(y, y, _CMP_ORD_Q));
  y = _mm256_min_ps(_mm256_max_ps(y, lowest), highest);
  return _mm256_cvtps_epi32(y);
}

// Stores the first n (1..8) codes.
void StoreCodes(void* q, QuantCode t, int32_t i, __m256i c, int32_t n) {
  const __m128i w = _mm_packs_epi32(_mm256_castsi256_si128(c), _mm256_extracti128_si256(c, 1));
  if (t == nn_sse2::kQuantS16) {
    std::memcpy(static_cast<int16_t*>(q) + i, &w, 2 * static_cast<size_t>(n));
    return;
  }
  const __m128i b = t == nn_sse2::kQuantU8 ? _mm_packus_epi16(w, w) : _mm_packs_epi16(w, w);
  std::memcpy(static_cast<int8_t*>(q) + i, &b, static_cast<size_t>(n));
}

// The code loop shared by both forms: y = f(x) for a whole step or the last
// partial one (masked load, so nothing past the input is read).
template <class F>
void Codes(void* q, QuantCode t, const float* in, int32_t len, F f) {
  const __m256 a = _mm256_set1_ps(nn_sse2::QuantCodeLowest(t));
  const __m256 b = _mm256_set1_ps(nn_sse2::QuantCodeHighest(t));
  int32_t i = 0;
  for (; i + 8 <= len; i += 8) StoreCodes(q, t, i, ToCodes(f(_mm256_loadu_ps(in + i)), a, b), 8);
  if (i < len) {
    const __m256 x = _mm256_maskload_ps(in + i, LaneMask(len - i));
    StoreCodes(q, t, i, ToCodes(f(x), a, b), len - i);
  }
}

void Symmetric(void* q, QuantCode t, const float* in, int32_t len, float lo, float hi,
               float mult) {
  const __m256 vlo = _mm256_set1_ps(lo), vhi = _mm256_set1_ps(hi), vm = _mm256_set1_ps(mult);
  // max(lo, x) then min(hi, .) keep a NaN x (the second operand wins).
  Codes(q, t, in, len, [&](__m256 x) {
    return _mm256_mul_ps(_mm256_min_ps(vhi, _mm256_max_ps(vlo, x)), vm);
  });
}

void Asymmetric(void* q, QuantCode t, const float* in, int32_t len, float inv, float zp) {
  const __m256 vi = _mm256_set1_ps(inv), vz = _mm256_set1_ps(zp);
  Codes(q, t, in, len, [&](__m256 x) { return _mm256_fmadd_ps(x, vi, vz); });
}

__m256i Load8Codes(const void* q, QuantCode t, int32_t i) {
  if (t == nn_sse2::kQuantS16)
    return _mm256_cvtepi16_epi32(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(static_cast<const int16_t*>(q) + i)));
  const __m128i b =
      _mm_loadl_epi64(reinterpret_cast<const __m128i*>(static_cast<const int8_t*>(q) + i));
  return t == nn_sse2::kQuantU8 ? _mm256_cvtepu8_epi32(b) : _mm256_cvtepi8_epi32(b);
}

// Every level gives the same results, so the last elements take the scalar loop.
void Dequantize(float* out, const void* q, QuantCode t, int32_t len, int32_t zp, float scale) {
  const __m256i vz = _mm256_set1_epi32(zp);
  const __m256 vs = _mm256_set1_ps(scale);
  int32_t i = 0;
  for (; i + 8 <= len; i += 8) {
    const __m256i d = _mm256_sub_epi32(Load8Codes(q, t, i), vz);
    _mm256_storeu_ps(out + i, _mm256_mul_ps(_mm256_cvtepi32_ps(d), vs));
  }
  const size_t w = t == nn_sse2::kQuantS16 ? 2 : 1;
  nn_sse2::DequantizeScalar(out + i, static_cast<const char*>(q) + w * i, t, len - i, zp, scale);
}

const nn_sse2::QuantLevel kQuant = {&Extremes, &Symmetric, &Asymmetric, &Dequantize, false};

}  // namespace

NN_QUANT_ENTRIES

}  // namespace nn_avx2
