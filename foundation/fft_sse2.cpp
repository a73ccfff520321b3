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
  const __m128 sg = _mm_set1_ps(inverse ? -1.0f : 1.0f);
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
    const __m128 w1r = _mm_loadu_ps(c1 + k), w1i = _mm_mul_ps(sg, _mm_loadu_ps(s1 + k));
    const __m128 w3r = _mm_loadu_ps(c3 + k), w3i = _mm_mul_ps(sg, _mm_loadu_ps(s3 + k));
    _mm_storeu_ps(re + k + 2 * q, _mm_sub_ps(_mm_mul_ps(pr, w1r), _mm_mul_ps(pi, w1i)));
    _mm_storeu_ps(im + k + 2 * q, _mm_add_ps(_mm_mul_ps(pr, w1i), _mm_mul_ps(pi, w1r)));
    _mm_storeu_ps(re + k + 3 * q, _mm_sub_ps(_mm_mul_ps(tr, w3r), _mm_mul_ps(ti, w3i)));
    _mm_storeu_ps(im + k + 3 * q, _mm_add_ps(_mm_mul_ps(tr, w3i), _mm_mul_ps(ti, w3r)));
  }
}

void coreSSE2(float* re, float* im, int m, bool inverse) {
  fftdetail::splitRadixWith(lStageSSE2, re, im, m, inverse);
}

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

const fftdetail::Ops kSSE2Ops = {coreSSE2, fftdetail::bitReversePermute, scaleSSE2, copyBytes,
                                 deinterleaveSSE2};
}  // namespace

FFT_DEFINE_TRANSFORMS(SSE2, kSSE2Ops)
