#include <emmintrin.h>

#include <cstring>

#include "foundation/prim_fft.h"

namespace {
// L-shaped stage, four values of k per step; the quarter length is at least 2.
void lStageSSE2(float* re, float* im, int m, bool inverse) {
  const int q = 1 << (m - 2);
  if (q < 4) {
    fftdetail::kPlainStage(re, im, m, inverse);
    return;
  }
  const float* c1 = fftCosTable[m - 3];
  const float* s1 = fftSinTable[m - 3];
  const float* c3 = fftCos3Table[m - 3];
  const float* s3 = fftSin3Table[m - 3];
  const __m128 sg = _mm_set1_ps(inverse ? -0.0f : 0.0f);  // conjugates the twiddles
  for (int k = 0; k < q; k += 4) {
    const __m128 ar = _mm_loadu_ps(re + k), ai = _mm_loadu_ps(im + k);
    const __m128 br = _mm_loadu_ps(re + k + q), bi = _mm_loadu_ps(im + k + q);
    const __m128 cr = _mm_loadu_ps(re + k + 2 * q), ci = _mm_loadu_ps(im + k + 2 * q);
    const __m128 dr = _mm_loadu_ps(re + k + 3 * q), di = _mm_loadu_ps(im + k + 3 * q);
    _mm_storeu_ps(re + k, _mm_add_ps(ar, cr));
    _mm_storeu_ps(im + k, _mm_add_ps(ai, ci));
    _mm_storeu_ps(re + k + q, _mm_add_ps(br, dr));
    _mm_storeu_ps(im + k + q, _mm_add_ps(bi, di));
    const __m128 ur = _mm_sub_ps(ar, cr), ui = _mm_sub_ps(ai, ci);
    const __m128 vr = _mm_sub_ps(br, dr), vi = _mm_sub_ps(bi, di);
    __m128 pr, pi, tr, ti;
    if (!inverse) {
      pr = _mm_add_ps(ur, vi); pi = _mm_sub_ps(ui, vr);
      tr = _mm_sub_ps(ur, vi); ti = _mm_add_ps(ui, vr);
    } else {
      pr = _mm_sub_ps(ur, vi); pi = _mm_add_ps(ui, vr);
      tr = _mm_add_ps(ur, vi); ti = _mm_sub_ps(ui, vr);
    }
    const __m128 w1r = _mm_loadu_ps(c1 + k), w1i = _mm_xor_ps(sg, _mm_loadu_ps(s1 + k));
    const __m128 w3r = _mm_loadu_ps(c3 + k), w3i = _mm_xor_ps(sg, _mm_loadu_ps(s3 + k));
    _mm_storeu_ps(re + k + 2 * q, _mm_sub_ps(_mm_mul_ps(pr, w1r), _mm_mul_ps(pi, w1i)));
    _mm_storeu_ps(im + k + 2 * q, _mm_add_ps(_mm_mul_ps(pr, w1i), _mm_mul_ps(pi, w1r)));
    _mm_storeu_ps(re + k + 3 * q, _mm_sub_ps(_mm_mul_ps(tr, w3r), _mm_mul_ps(ti, w3i)));
    _mm_storeu_ps(im + k + 3 * q, _mm_add_ps(_mm_mul_ps(tr, w3i), _mm_mul_ps(ti, w3r)));
  }
}

// Bit reversal in 4x4 blocks: row h of block `mid` is the four floats at
// h * N/4 + 4 mid. Reversing the two highest and the two lowest index bits is a
// transpose with both indices reversed; the middle bits pick the partner block.
inline void loadBlock(const float* x, int quarter, __m128 r[4]) {
  for (int h = 0; h < 4; ++h) r[h] = _mm_loadu_ps(x + h * quarter);
}
inline void reverseBlock(__m128 r[4]) {
  _MM_TRANSPOSE4_PS(r[0], r[1], r[2], r[3]);
  const __m128 c1 = r[1];
  r[1] = r[2];
  r[2] = c1;
  for (int h = 0; h < 4; ++h) r[h] = _mm_shuffle_ps(r[h], r[h], _MM_SHUFFLE(3, 1, 2, 0));
}
inline void storeBlock(float* x, int quarter, const __m128 r[4]) {
  for (int h = 0; h < 4; ++h) _mm_storeu_ps(x + h * quarter, r[h]);
}

void permuteSSE2(float* x, int m) {
  if (m < 4) {
    fftdetail::bitReversePermute(x, m);
    return;
  }
  const int quarter = 1 << (m - 2), mids = 1 << (m - 4);
  for (int mid = 0; mid < mids; ++mid) {
    const int rmid = static_cast<int>(fftdetail::bitReverseIndex(static_cast<uint32_t>(mid), m - 4));
    if (rmid < mid) continue;
    __m128 a[4];
    loadBlock(x + 4 * mid, quarter, a);
    reverseBlock(a);
    if (rmid == mid) {
      storeBlock(x + 4 * mid, quarter, a);
      continue;
    }
    __m128 b[4];
    loadBlock(x + 4 * rmid, quarter, b);
    reverseBlock(b);
    storeBlock(x + 4 * rmid, quarter, a);
    storeBlock(x + 4 * mid, quarter, b);
  }
}

inline __m128 signs(bool a, bool b, bool c, bool d) {
  return _mm_setr_ps(a ? -0.0f : 0.0f, b ? -0.0f : 0.0f, c ? -0.0f : 0.0f, d ? -0.0f : 0.0f);
}
inline __m128 flip(__m128 x, __m128 s) { return _mm_xor_ps(x, s); }  // x with lanes negated

// Four-point DFT of one block of four, output in bit-reversed order.
inline void kernel4(__m128& r, __m128& i, bool inverse) {
  const __m128 half = signs(false, false, true, true);
  const __m128 sr = _mm_add_ps(_mm_movelh_ps(r, r), flip(_mm_movehl_ps(r, r), half));  // s t u v
  const __m128 si = _mm_add_ps(_mm_movelh_ps(i, i), flip(_mm_movehl_ps(i, i), half));
  const __m128 a = _mm_shuffle_ps(sr, sr, _MM_SHUFFLE(2, 2, 0, 0));
  const __m128 b = _mm_shuffle_ps(sr, si, _MM_SHUFFLE(3, 3, 1, 1));
  const __m128 c = _mm_shuffle_ps(si, si, _MM_SHUFFLE(2, 2, 0, 0));
  const __m128 d = _mm_shuffle_ps(si, sr, _MM_SHUFFLE(3, 3, 1, 1));
  const __m128 alt = signs(false, true, false, true), mix = signs(false, true, true, false);
  r = _mm_add_ps(a, flip(b, inverse ? mix : alt));
  i = _mm_add_ps(c, flip(d, inverse ? alt : mix));
}

void kernel4SSE2(float* re, float* im, bool inverse) {
  __m128 r = _mm_loadu_ps(re), i = _mm_loadu_ps(im);
  kernel4(r, i, inverse);
  _mm_storeu_ps(re, r);
  _mm_storeu_ps(im, i);
}

// Eight-point DFT: the L-shaped stage with the eighth roots of unity, then the
// four-point kernel on the first half and two butterflies on the second.
void kernel8SSE2(float* re, float* im, bool inverse) {
  const __m128 r0 = _mm_loadu_ps(re), r1 = _mm_loadu_ps(re + 4);
  const __m128 i0 = _mm_loadu_ps(im), i1 = _mm_loadu_ps(im + 4);
  __m128 sr = _mm_add_ps(r0, r1), si = _mm_add_ps(i0, i1);
  const __m128 ur = _mm_sub_ps(r0, r1), ui = _mm_sub_ps(i0, i1);  // (u0 u1 v0 v1)
  const __m128 sg = inverse ? signs(true, true, false, false) : signs(false, false, true, true);
  const __m128 pr = _mm_add_ps(_mm_movelh_ps(ur, ur), flip(_mm_movehl_ps(ui, ui), sg));
  const __m128 pi = _mm_sub_ps(_mm_movelh_ps(ui, ui), flip(_mm_movehl_ps(ur, ur), sg));
  const float h = fftCosTable[0][1];
  const __m128 wr = _mm_setr_ps(1.0f, h, 1.0f, -h);
  const __m128 wi = inverse ? _mm_setr_ps(-0.0f, h, -0.0f, h) : _mm_setr_ps(0.0f, -h, 0.0f, -h);
  const __m128 qr = _mm_sub_ps(_mm_mul_ps(pr, wr), _mm_mul_ps(pi, wi));
  const __m128 qi = _mm_add_ps(_mm_mul_ps(pr, wi), _mm_mul_ps(pi, wr));
  const __m128 alt = signs(false, true, false, true);
  const __m128 br = _mm_add_ps(_mm_shuffle_ps(qr, qr, _MM_SHUFFLE(2, 2, 0, 0)),
                               flip(_mm_shuffle_ps(qr, qr, _MM_SHUFFLE(3, 3, 1, 1)), alt));
  const __m128 bi = _mm_add_ps(_mm_shuffle_ps(qi, qi, _MM_SHUFFLE(2, 2, 0, 0)),
                               flip(_mm_shuffle_ps(qi, qi, _MM_SHUFFLE(3, 3, 1, 1)), alt));
  kernel4(sr, si, inverse);
  _mm_storeu_ps(re, sr);
  _mm_storeu_ps(im, si);
  _mm_storeu_ps(re + 4, br);
  _mm_storeu_ps(im + 4, bi);
}

inline void butterfly2(float* re, float* im) {
  const float r0 = re[0], i0 = im[0];
  re[0] = r0 + re[1]; im[0] = i0 + im[1];
  re[1] = r0 - re[1]; im[1] = i0 - im[1];
}

void fftSplitRadixSSE2(float* re, float* im, int m, bool inverse) {
  for (;;) {
    if (m <= 0) return;
    if (m == 1) return butterfly2(re, im);
    if (m == 2) return kernel4SSE2(re, im, inverse);
    if (m == 3) return kernel8SSE2(re, im, inverse);
    lStageSSE2(re, im, m, inverse);
    fftSplitRadixSSE2(re, im, m - 1, inverse);
    const int q = 1 << (m - 2);
    fftSplitRadixSSE2(re + 2 * q, im + 2 * q, m - 2, inverse);
    re += 3 * q;
    im += 3 * q;
    m -= 2;
  }
}

void coreSSE2(float* re, float* im, int m, bool inverse) { fftSplitRadixSSE2(re, im, m, inverse); }

void scaleSSE2(float c, float* x, int n) {
  const __m128 v = _mm_set1_ps(c);
  int i = 0;
  for (; i + 4 <= n; i += 4) _mm_storeu_ps(x + i, _mm_mul_ps(v, _mm_loadu_ps(x + i)));
  for (; i < n; ++i) x[i] *= c;
}

void copyBytes(const float* src, float* dst, int n) { std::memcpy(dst, src, sizeof(float) * n); }

void deinterleaveSSE2(const float* src, float* dst, int nPairs) {
  int i = 0;
  for (; i + 4 <= nPairs; i += 4) {
    const __m128 a = _mm_loadu_ps(src + 2 * i), b = _mm_loadu_ps(src + 2 * i + 4);
    _mm_storeu_ps(dst + i, _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
    _mm_storeu_ps(dst + nPairs + i, _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
  }
  for (; i < nPairs; ++i) {
    dst[i] = src[2 * i];
    dst[nPairs + i] = src[2 * i + 1];
  }
}

const fftdetail::Ops kSSE2Ops = {coreSSE2, permuteSSE2, scaleSSE2, copyBytes,
                                 deinterleaveSSE2};
}  // namespace

FFT_DEFINE_TRANSFORMS(SSE2, kSSE2Ops)
