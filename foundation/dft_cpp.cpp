// Mixed-radix real DFT: spec, planning, permutations, twiddles and the plain
// transforms.
#include <cmath>
#include <cstdint>

#include "foundation/align_alloc.h"
#include "foundation/dft_core.h"

namespace dft {
namespace {

constexpr double kTwoPi = 6.283185307179586476925286766559;

// Factor list of n in stage order, or 0 when n cannot be planned.
int Factorize(int n, int32_t* out) {
  if (n > kMaxLen) return 0;
  int f[20];
  int count = 0;
  if (n == 1) {
    f[count++] = 1;
  } else {
    static const int kFixed[] = {10, 8, 5, 4, 3, 2};
    int m = n;
    for (int radix : kFixed) {
      while (m > 1 && m % radix == 0) {
        f[count++] = radix;
        m /= radix;
      }
    }
    // A trailing 2 after an 8 runs faster as 4 x 4.
    if (count > 0 && f[count - 1] == 2) {
      for (int j = count - 2; j >= 0; --j) {
        if (f[j] == 8) {
          f[j] = 4;
          f[count - 1] = 4;
          break;
        }
      }
    }
    if (m > 1) {
      const int bound = static_cast<int>(std::floor(std::sqrt(static_cast<float>(m)))) + 1;
      for (int k = 2; k < bound; ++k) {
        while (m % k == 0) {
          f[count++] = k;
          m /= k;
        }
      }
      if (m > 1) f[count++] = m;
    }
  }
  for (int j = 0; j < count; ++j) {
    if (f[j] > kMaxRadix) return 0;
  }
  for (int j = 0; j < count; ++j) out[j + 1] = f[count - 1 - j];
  return count;
}

void InitRoots(DFTSpec* sp, int r) {
  float* re = sp->rootRe;
  float* im = sp->rootIm;
  const float a = 6.2831855f / static_cast<float>(r);
  re[0] = 1.0f;
  im[0] = 0.0f;
  if (r < 2) return;
  re[1] = std::cos(a);
  im[1] = -std::sin(a);
  for (int j = 2; j < r; ++j) {
    re[j] = re[1] * re[j - 1] - im[1] * im[j - 1];
    im[j] = re[1] * im[j - 1] + im[1] * re[j - 1];
  }
}

// Visits (position, element) in digit-reversed order: runs of factor[1]
// positions whose elements are rest[1] apart, the run starts counted in the
// mixed radix of the other stages.
template <class Move>
void Permute(const DFTSpec* sp, Move move) {
  const int n = sp->len, fc = sp->factorCount, r1 = sp->factor[1];
  const ptrdiff_t step = sp->rest[1];
  int digit[21] = {};
  ptrdiff_t q = 0;
  for (ptrdiff_t p = 0; p < n; p += r1) {
    for (int m = 0; m < r1; ++m) move(p + m, q + m * step);
    for (int j = 2; j <= fc; ++j) {
      q += sp->rest[j];
      if (++digit[j] < sp->factor[j]) break;
      digit[j] = 0;
      q -= sp->rest[j - 1];
    }
  }
}

}  // namespace

Stage BeginStage(DFTSpec* sp, int i) {
  Stage st;
  st.s = sp->stride[i];
  st.r = sp->factor[i];
  st.g = sp->rest[i];
  if (st.r % 2 == 1 && st.r != 3 && st.r != 5) InitRoots(sp, st.r);
  const double w = kTwoPi / (static_cast<double>(st.s) * st.r);
  st.stepRe = std::cos(w);
  st.stepIm = -std::sin(w);
  return st;
}

void TwiddleRow(const Twiddle& t, int r, float* re, float* im, int laneStride) {
  double cr = 1.0, ci = 0.0;
  for (int m = 0; m < r; ++m) {
    re[m * laneStride] = static_cast<float>(cr);
    im[m * laneStride] = static_cast<float>(ci);
    const double nr = cr * t.re - ci * t.im;
    ci = cr * t.im + ci * t.re;
    cr = nr;
  }
}

void PermuteReal(const DFTSpec* sp, const float* src, float* dst) {
  Permute(sp, [&](ptrdiff_t p, ptrdiff_t q) { dst[p] = src[q]; });
}

void PermuteConj(const DFTSpec* sp, const float* srcRe, const float* srcIm, float* dstRe,
                 float* dstIm) {
  Permute(sp, [&](ptrdiff_t p, ptrdiff_t q) {
    dstRe[p] = srcRe[q];
    dstIm[p] = -srcIm[q];
  });
}

void GroupCPP(DFTSpec* sp, float* re, float* im, const Stage& st, int d, int b, bool realInput) {
  const ptrdiff_t s = st.s;
  const int r = st.r;
  float* pr = re + d + static_cast<ptrdiff_t>(b) * s * r;
  float* pi = im + d + static_cast<ptrdiff_t>(b) * s * r;
  const OddScratch<float> sc{sp->rootRe, sp->rootIm, sp->symRe, sp->symIm, sp->antiRe, sp->antiIm};
  C<float> z[kMaxRadix];
  if (realInput) {
    float* x = sp->bufRe;
    for (int m = 0; m < r; ++m) x[m] = pr[m * s];
    KernelReal(r, x, z, sc);
  } else {
    for (int m = 0; m < r; ++m) z[m] = {pr[m * s], pi[m * s]};
    if (d > 0) {
      for (int m = 1; m < r; ++m) z[m] = Mul(z[m], C<float>{sp->twRe[m], sp->twIm[m]});
    }
    Kernel(r, z, sc);
  }
  for (int m = 0; m < r; ++m) {
    pr[m * s] = z[m].r;
    pi[m * s] = z[m].i;
  }
}


namespace {

void StageCPP(DFTSpec* sp, float* re, float* im, int i, bool forward) {
  const Stage st = BeginStage(sp, i);
  Twiddle t = FirstTwiddle(st);
  for (int d = 0; d < st.s; ++d) {
    if (d > 0) {
      TwiddleRow(t, st.r, sp->twRe, sp->twIm, 1);
      Advance(t, st);
    }
    for (int b = 0; b < st.g; ++b) GroupCPP(sp, re, im, st, d, b, forward && d == 0);
  }
}

struct PlainSet : PlainMoves {
  static void Stage(DFTSpec* sp, float* re, float* im, int i, bool forward) {
    StageCPP(sp, re, im, i, forward);
  }
};

}  // namespace
}  // namespace dft

PrimStatus DFTInit_R_f32_CPP(DFTSpec** ppSpec, int len, uint32_t flag) {
  if (!ppSpec) return kPrimNullPtr;
  *ppSpec = nullptr;
  if (len < 1) return kPrimBadLength;
  if (flag != 1 && flag != 2 && flag != 4 && flag != 8) return kPrimFftFlag;
  DFTSpec* sp = static_cast<DFTSpec*>(callocZeroed(1, sizeof(DFTSpec)));
  if (!sp) return kPrimNoMemory;
  sp->len = len;
  sp->factorCount = dft::Factorize(len, sp->factor);
  if (sp->factorCount == 0) {
    freeIfSet(sp);
    return kPrimRefused;
  }
  sp->stride[1] = 1;
  sp->rest[0] = len;
  sp->rest[1] = len / sp->factor[1];
  for (int i = 2; i <= sp->factorCount; ++i) {
    sp->stride[i] = sp->stride[i - 1] * sp->factor[i - 1];
    sp->rest[i] = sp->rest[i - 1] / sp->factor[i];
  }
  const float inv = 1.0f / static_cast<float>(len);
  sp->fwdScale = flag == 1 ? inv : flag == 4 ? std::sqrt(inv) : 1.0f;
  sp->invScale = flag == 2 ? inv : flag == 4 ? std::sqrt(inv) : 1.0f;

  const size_t plane = static_cast<size_t>((len + 4) & ~3);
  sp->workBlock = static_cast<float*>(callocZeroed(4 * plane + 324, sizeof(float)));
  if (!sp->workBlock) {
    freeIfSet(sp);
    return kPrimNoMemory;
  }
  // Planes from the first 16-byte boundary; the block has 4 floats to spare.
  const uintptr_t base = reinterpret_cast<uintptr_t>(sp->workBlock);
  float* p = sp->workBlock + ((16 - base % 16) % 16) / sizeof(float);
  float** const planes[] = {&sp->specRe, &sp->specIm, &sp->workRe, &sp->workIm};
  for (float** q : planes) {
    *q = p;
    p += plane;
  }
  float** const areas40[] = {&sp->twRe, &sp->twIm, &sp->rootRe, &sp->rootIm, &sp->bufRe, &sp->bufIm};
  for (float** q : areas40) {
    *q = p;
    p += 40;
  }
  float** const areas20[] = {&sp->symRe, &sp->symIm, &sp->antiRe, &sp->antiIm};
  for (float** q : areas20) {
    *q = p;
    p += 20;
  }
  *ppSpec = sp;
  return kPrimOk;
}

PrimStatus DFTFree_R_f32_CPP(DFTSpec* spec) {
  if (!spec) return kPrimNullPtr;
  freeIfSet(spec->workBlock);
  freeIfSet(spec);
  return kPrimOk;
}

PrimStatus DFTFwd_RToCCS_f32_CPP(const float* src, float* dst, DFTSpec* spec) {
  return dft::Forward<dft::PlainSet>(src, dst, spec);
}

PrimStatus DFTInv_CCSToR_f32_CPP(const float* src, float* dst, DFTSpec* spec) {
  return dft::Inverse<dft::PlainSet>(src, dst, spec);
}
