#include <cmath>
#include <cstring>

#include "foundation/align_alloc.h"
#include "foundation/prim_fft.h"

namespace {
// One block per family: level l starts at 2^(l+1) - 2 and holds 2^(l+1) values.
constexpr int kTwiddleFloats = 2046;
float g_cos[kTwiddleFloats], g_sin[kTwiddleFloats], g_cos3[kTwiddleFloats], g_sin3[kTwiddleFloats];
int g_twiddleFlag = 1;  // plain once-flag: the first build runs during process attach

constexpr int levelStart(int l) { return (2 << l) - 2; }

// Each level halves the angle step of the one below: the midpoint of two unit
// vectors, scaled back onto the circle by 1 / (2 cos(step/2)).
void refinePair(float* a, float* b, float aEnd, float bEnd) {
  for (int l = 1; l < 10; ++l) {
    const float* A = a + levelStart(l - 1);
    const float* B = b + levelStart(l - 1);
    float* A2 = a + levelStart(l);
    float* B2 = b + levelStart(l);
    const int n = 1 << l;
    const float s = 1.0f / std::sqrt(B[1] * B[1] + (A[1] + 1.0f) * (A[1] + 1.0f));
    for (int k = 0; k + 1 < n; ++k) {
      A2[2 * k] = A[k];
      A2[2 * k + 1] = (A[k] + A[k + 1]) * s;
      B2[2 * k] = B[k];
      B2[2 * k + 1] = (B[k] + B[k + 1]) * s;
    }
    A2[2 * n - 2] = A[n - 1];
    A2[2 * n - 1] = (A[n - 1] + aEnd) * s;
    B2[2 * n - 2] = B[n - 1];
    B2[2 * n - 1] = (B[n - 1] + bEnd) * s;
  }
}

void initFftTwiddles() {
  const float h = 0.70710677f;
  g_cos[0] = 1.0f;  g_cos[1] = h;
  g_sin[0] = 0.0f;  g_sin[1] = -h;
  g_cos3[0] = 1.0f; g_cos3[1] = -h;
  g_sin3[0] = 0.0f; g_sin3[1] = -h;
  refinePair(g_cos, g_sin, 0.0f, -1.0f);
  refinePair(g_cos3, g_sin3, 0.0f, 1.0f);
}

void initFftTwiddlesOnce() {
  if (g_twiddleFlag == 0) return;
  initFftTwiddles();
  g_twiddleFlag = 0;
}

PrimStatus initSpec(FFTSpec** ppSpec, uint32_t order, uint32_t flag) {
  initFftTwiddlesOnce();
  if (!ppSpec) return kPrimNullPtr;
  *ppSpec = nullptr;
  if (order > 12) return kPrimFftOrder;
  if (flag != 1 && flag != 2 && flag != 4 && flag != 8) return kPrimFftFlag;
  auto* spec = static_cast<FFTSpec*>(callocZeroed(1, sizeof(FFTSpec)));
  if (!spec) return kPrimNoMemory;
  const float inv = 1.0f / static_cast<float>(1u << order);
  spec->order = order;
  spec->fwdScale = flag == 1 ? inv : 1.0f;
  spec->invScale = flag == 2 ? inv : 1.0f;
  if (flag == 4) spec->fwdScale = spec->invScale = std::sqrt(inv);
  *ppSpec = spec;
  return kPrimOk;
}

// Forward: x[k+2Q] = ((a-c) - i(b-d)) W^k, x[k+3Q] = ((a-c) + i(b-d)) W^3k.
// Inverse: the conjugate twiddles with the roles of +i and -i exchanged.
void lStage(float* re, float* im, int m, bool inverse) {
  const int q = 1 << (m - 2);
  const float* c1 = fftCosTable[m - 3];
  const float* s1 = fftSinTable[m - 3];
  const float* c3 = fftCos3Table[m - 3];
  const float* s3 = fftSin3Table[m - 3];
  const float sg = inverse ? -1.0f : 1.0f;
  for (int k = 0; k < q; ++k) {
    const float ar = re[k], ai = im[k], br = re[k + q], bi = im[k + q];
    const float cr = re[k + 2 * q], ci = im[k + 2 * q], dr = re[k + 3 * q], di = im[k + 3 * q];
    re[k] = ar + cr;
    im[k] = ai + ci;
    re[k + q] = br + dr;
    im[k + q] = bi + di;
    const float ur = ar - cr, ui = ai - ci;  // a - c
    const float vr = br - dr, vi = bi - di;  // b - d
    // forward: u - i v = (ur + vi) + i(ui - vr); u + i v = (ur - vi) + i(ui + vr)
    const float pr = inverse ? ur - vi : ur + vi, pi = inverse ? ui + vr : ui - vr;
    const float tr = inverse ? ur + vi : ur - vi, ti = inverse ? ui - vr : ui + vr;
    const float w1r = c1[k], w1i = sg * s1[k], w3r = c3[k], w3i = sg * s3[k];
    re[k + 2 * q] = pr * w1r - pi * w1i;
    im[k + 2 * q] = pr * w1i + pi * w1r;
    re[k + 3 * q] = tr * w3r - ti * w3i;
    im[k + 3 * q] = tr * w3i + ti * w3r;
  }
}

void four(float* re, float* im, bool inverse) {
  const float ar = re[0], ai = im[0], br = re[1], bi = im[1];
  const float cr = re[2], ci = im[2], dr = re[3], di = im[3];
  const float sr = ar + cr, si = ai + ci, tr = br + dr, ti = bi + di;
  const float ur = ar - cr, ui = ai - ci, vr = br - dr, vi = bi - di;
  re[0] = sr + tr; im[0] = si + ti;
  re[1] = sr - tr; im[1] = si - ti;
  if (!inverse) {
    re[2] = ur + vi; im[2] = ui - vr;
    re[3] = ur - vi; im[3] = ui + vr;
  } else {
    re[2] = ur - vi; im[2] = ui + vr;
    re[3] = ur + vi; im[3] = ui - vr;
  }
}

}  // namespace

void fftdetail::splitRadixWith(StageFn stage, float* re, float* im, int m, bool inverse) {
  for (;;) {
    if (m <= 0) return;
    if (m == 1) {
      const float r0 = re[0], i0 = im[0];
      re[0] = r0 + re[1]; im[0] = i0 + im[1];
      re[1] = r0 - re[1]; im[1] = i0 - im[1];
      return;
    }
    if (m == 2) {
      four(re, im, inverse);
      return;
    }
    stage(re, im, m, inverse);
    splitRadixWith(stage, re, im, m - 1, inverse);
    const int q = 1 << (m - 2);
    splitRadixWith(stage, re + 2 * q, im + 2 * q, m - 2, inverse);
    re += 3 * q;
    im += 3 * q;
    m -= 2;
  }
}

namespace {
void splitRadix(float* re, float* im, int m, bool inverse) {
  fftdetail::splitRadixWith(lStage, re, im, m, inverse);
}

}  // namespace
void fftdetail::bitReversePermute(float* x, int m) {
  if (m < 2) return;
  const uint32_t n = 1u << m;
  for (uint32_t i = 1; i + 1 < n; ++i) {
    const uint32_t j = fftdetail::bitReverseIndex(i, m);
    if (j > i) {
      const float t = x[i];
      x[i] = x[j];
      x[j] = t;
    }
  }
}

namespace {
using fftdetail::bitReversePermute;
void scalePlain(float c, float* x, int n) {
  for (int i = 0; i < n; ++i) x[i] *= c;
}
void copyPlain(const float* src, float* dst, int n) { std::memcpy(dst, src, sizeof(float) * n); }
void deinterleavePlain(const float* src, float* dst, int nPairs) {
  for (int i = 0; i < nPairs; ++i) {
    dst[i] = src[2 * i];
    dst[nPairs + i] = src[2 * i + 1];
  }
}

// Interleaved (even, odd) pairs to an even plane followed by an odd plane, in
// place: two rounds of bit reversal.
void splitEvenOddInPlace(const fftdetail::Ops& ops, float* x, int m1) {
  ops.permute(x, m1);
  if (m1 >= 1) {
    ops.permute(x, m1 - 1);
    ops.permute(x + (1 << (m1 - 1)), m1 - 1);
  }
}

// The four pack outputs of a mirrored pair of bins.
struct PackOut { float pk, qk, pm, qm; };
inline PackOut packPair(float xr, float xi, float yr, float yi, float c, float s) {
  return {(xr + yr) - c * (xi + yi) - s * (xr - yr), (xi - yi) + c * (xr - yr) - s * (xi + yi),
          (xr + yr) + c * (xi + yi) + s * (xr - yr), (yi - xi) + c * (xr - yr) - s * (xi + yi)};
}

// Half spectrum of order >= 1 to the planes (P, Q) = dst[0..H), dst[H..N).
void realIfftPack(const float* src, float* dst, int order) {
  const int n = 1 << order, h = n / 2;
  float* p = dst;
  float* q = dst + h;
  p[0] = src[0] + src[n];
  q[0] = src[0] - src[n];
  if (order < 2) return;
  p[h / 2] = 2.0f * src[h];
  q[h / 2] = -2.0f * src[h + 1];
  const float* ct = order >= 3 ? fftCosTable[order - 3] : nullptr;
  const float* st = order >= 3 ? fftSinTable[order - 3] : nullptr;
  for (int k = 1; k < h / 2; ++k) {
    const PackOut o = packPair(src[2 * k], src[2 * k + 1], src[2 * (h - k)], src[2 * (h - k) + 1],
                               ct[k], -st[k]);
    p[k] = o.pk; q[k] = o.qk; p[h - k] = o.pm; q[h - k] = o.qm;
  }
}

// The same in place: after the split, Re X[k] sits at k, Re X[H] at H, and
// Im X[j] (j = 1..H-1) at 2H - j.
void realIfftPackCore(float* x, int order) {
  const int n = 1 << order, h = n / 2;
  const float r0 = x[0], rh = x[h];
  x[0] = r0 + rh;
  x[h] = r0 - rh;
  if (order < 2) return;
  x[h / 2] = 2.0f * x[h / 2];
  x[h + h / 2] = -2.0f * x[h + h / 2];
  const float* ct = order >= 3 ? fftCosTable[order - 3] : nullptr;
  const float* st = order >= 3 ? fftSinTable[order - 3] : nullptr;
  for (int k = 1; k < h / 2; ++k) {
    const PackOut o = packPair(x[k], x[n - k], x[h - k], x[h + k], ct[k], -st[k]);
    x[k] = o.pk; x[h + k] = o.qk; x[h - k] = o.pm; x[n - k] = o.qm;
  }
}

void realIfftPackInPlace(const fftdetail::Ops& ops, float* x, int order) {
  const int n = 1 << order, h = n / 2;
  splitEvenOddInPlace(ops, x, order);
  x[h] = x[n];
  for (int i = h + 1, j = n - 1; i < j; ++i, --j) {
    const float t = x[i];
    x[i] = x[j];
    x[j] = t;
  }
  realIfftPackCore(x, order);
}

// Z[0..N/2) interleaved to 2 X[0..N/2] in place.
void realFftSplit(float* x, int order) {
  const int n = 1 << order;
  const float zr0 = x[0], zi0 = x[1];
  x[0] = 2.0f * (zr0 + zi0);
  x[1] = 0.0f;
  x[n] = 2.0f * (zr0 - zi0);
  x[n + 1] = 0.0f;
  if (order < 2) return;
  x[n / 2 + 1] = -2.0f * x[n / 2 + 1];
  x[n / 2] = 2.0f * x[n / 2];
  const float* ct = order >= 3 ? fftCosTable[order - 3] : nullptr;
  const float* st = order >= 3 ? fftSinTable[order - 3] : nullptr;
  for (int k = 1; k < n / 4; ++k) {
    const int j = n / 2 - k;
    const float zr = x[2 * k], zi = x[2 * k + 1], yr = x[2 * j], yi = x[2 * j + 1];
    const float c = ct[k], s = -st[k];
    x[2 * k] = (zr + yr) + c * (zi + yi) + s * (yr - zr);
    x[2 * k + 1] = (zi - yi) + c * (yr - zr) - s * (zi + yi);
    x[2 * j] = (zr + yr) - c * (zi + yi) - s * (yr - zr);
    x[2 * j + 1] = (yi - zi) + c * (yr - zr) - s * (zi + yi);
  }
}
}  // namespace

const float* const fftCosTable[10] = {g_cos + 0, g_cos + 2, g_cos + 6, g_cos + 14, g_cos + 30,
                                      g_cos + 62, g_cos + 126, g_cos + 254, g_cos + 510, g_cos + 1022};
const float* const fftSinTable[10] = {g_sin + 0, g_sin + 2, g_sin + 6, g_sin + 14, g_sin + 30,
                                      g_sin + 62, g_sin + 126, g_sin + 254, g_sin + 510, g_sin + 1022};
const float* const fftCos3Table[10] = {g_cos3 + 0, g_cos3 + 2, g_cos3 + 6, g_cos3 + 14, g_cos3 + 30,
                                       g_cos3 + 62, g_cos3 + 126, g_cos3 + 254, g_cos3 + 510,
                                       g_cos3 + 1022};
const float* const fftSin3Table[10] = {g_sin3 + 0, g_sin3 + 2, g_sin3 + 6, g_sin3 + 14, g_sin3 + 30,
                                       g_sin3 + 62, g_sin3 + 126, g_sin3 + 254, g_sin3 + 510,
                                       g_sin3 + 1022};

bool fftTwiddlesReady() { return g_twiddleFlag == 0; }

int32_t fftOrderOf(int32_t n) {
  if (n <= 1) return 0;
  if (n > (1 << 30)) return 31;
  int32_t k = 0;
  for (int64_t p = 1; p < n; p *= 2) ++k;
  return k;
}

namespace fftdetail {
uint32_t bitReverseIndex(uint32_t i, int bits) {
  static const uint8_t kRev2[4] = {0, 2, 1, 3};
  static const uint8_t kRev3[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  static const uint8_t kRev4[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
  uint32_t r = 0;
  const int low = bits & 3;
  if (low == 1) r = i & 1;
  else if (low == 2) r = kRev2[i & 3];
  else if (low == 3) r = kRev3[i & 7];
  i >>= low;
  for (int b = low; b < bits; b += 4) {
    r = (r << 4) | kRev4[i & 15];
    i >>= 4;
  }
  return r;
}

const StageFn kPlainStage = lStage;
const Ops kPlainOps = {splitRadix, bitReversePermute, scalePlain, copyPlain, deinterleavePlain};

PrimStatus complexSplit(const Ops& ops, const float* srcRe, const float* srcIm, float* dstRe,
                        float* dstIm, const FFTSpec* spec, bool inverse) {
  if (!srcRe || !srcIm || !dstRe || !dstIm || !spec) return kPrimNullPtr;
  const int m = static_cast<int>(spec->order), n = 1 << m;
  if (srcRe != dstRe) ops.copy(srcRe, dstRe, n);
  if (srcIm != dstIm) ops.copy(srcIm, dstIm, n);
  ops.core(dstRe, dstIm, m, inverse);
  ops.permute(dstRe, m);
  ops.permute(dstIm, m);
  const float f = inverse ? spec->invScale : spec->fwdScale;
  if (f != 1.0f) {
    ops.scale(f, dstRe, n);
    ops.scale(f, dstIm, n);
  }
  return kPrimOk;
}

PrimStatus complexInterleaved(const Ops& ops, const float* src, float* dst, const FFTSpec* spec,
                              bool inverse) {
  if (!src || !dst || !spec) return kPrimNullPtr;
  const int m = static_cast<int>(spec->order), n = 1 << m;
  if (src != dst) ops.deinterleave(src, dst, n);
  else splitEvenOddInPlace(ops, dst, m + 1);
  ops.core(dst, dst + n, m, inverse);
  ops.permute(dst, m + 1);
  const float f = inverse ? spec->invScale : spec->fwdScale;
  if (f != 1.0f) ops.scale(f, dst, 2 * n);
  return kPrimOk;
}

PrimStatus realForward(const Ops& ops, const float* src, float* dst, const FFTSpec* spec) {
  if (!src || !dst || !spec) return kPrimNullPtr;
  const int m = static_cast<int>(spec->order), n = 1 << m;
  if (m == 0) {
    dst[0] = src[0];
    dst[1] = 0.0f;
    return kPrimOk;
  }
  if (src != dst) ops.deinterleave(src, dst, n / 2);
  else splitEvenOddInPlace(ops, dst, m);
  ops.core(dst, dst + n / 2, m - 1, false);
  ops.permute(dst, m);
  realFftSplit(dst, m);
  ops.scale(spec->fwdScale * 0.5f, dst, n + 2);
  return kPrimOk;
}

PrimStatus realInverse(const Ops& ops, const float* src, float* dst, const FFTSpec* spec) {
  if (!src || !dst || !spec) return kPrimNullPtr;
  const int m = static_cast<int>(spec->order), n = 1 << m;
  if (m == 0) {
    dst[0] = src[0];
    return kPrimOk;
  }
  if (src != dst) realIfftPack(src, dst, m);
  else realIfftPackInPlace(ops, dst, m);
  ops.core(dst, dst + n / 2, m - 1, true);
  ops.permute(dst, m);
  if (spec->invScale != 1.0f) ops.scale(spec->invScale, dst, n);
  return kPrimOk;
}
}  // namespace fftdetail

PrimStatus FFTInit_C_cf32_CPP(FFTSpec** ppSpec, uint32_t order, uint32_t flag) {
  return initSpec(ppSpec, order, flag);
}
PrimStatus FFTInit_C_f32_CPP(FFTSpec** ppSpec, uint32_t order, uint32_t flag) {
  return initSpec(ppSpec, order, flag);
}
PrimStatus FFTInit_R_f32_CPP(FFTSpec** ppSpec, uint32_t order, uint32_t flag, int32_t /*hint*/) {
  return initSpec(ppSpec, order, flag);
}
PrimStatus FFTFree_R_f32_CPP(FFTSpec* spec) {
  if (!spec) return kPrimNullPtr;
  freeIfSet(spec);
  return kPrimOk;
}

FFT_DEFINE_TRANSFORMS(CPP, fftdetail::kPlainOps)
