// Mixed-radix real DFT, SSE2 set: the same plan, permutations and twiddles as
// the plain set, with each stage run four vectors at a time, one per lane:
// four consecutive data indices (contiguous loads) where the stride allows,
// else four groups of one data index. What the lanes do not cover goes
// through the plain code.
#include <emmintrin.h>

#include <cstddef>
#include <type_traits>

#include "foundation/dft_core.h"

namespace {

struct F4 {
  __m128 v;
  F4() = default;
  F4(__m128 x) : v(x) {}
  F4(float x) : v(_mm_set1_ps(x)) {}
};
inline F4 operator+(F4 a, F4 b) { return _mm_add_ps(a.v, b.v); }
inline F4 operator-(F4 a, F4 b) { return _mm_sub_ps(a.v, b.v); }
inline F4 operator*(F4 a, F4 b) { return _mm_mul_ps(a.v, b.v); }

using dft::C;
using dft::Stage;
using dft::Twiddle;

struct Lanes {
  C<F4> z[dft::kMaxRadix];
  F4 x[dft::kMaxRadix];
  F4 symRe[20], symIm[20], antiRe[20], antiIm[20];
  dft::OddScratch<F4> Scratch(const DFTSpec* sp) {
    return {sp->rootRe, sp->rootIm, symRe, symIm, antiRe, antiIm};
  }
};

// Twiddle rows of four consecutive data indices, lane l of row m at
// re[4 m + l]: the plain rows' double steps, two lanes per register.
void TwiddleRows4(Twiddle& t, const Stage& st, float* re, float* im) {
  alignas(16) double tr[4], ti[4];
  for (int l = 0; l < 4; ++l) {
    tr[l] = t.re;
    ti[l] = t.im;
    dft::Advance(t, st);
  }
  const __m128d tr0 = _mm_load_pd(tr), tr1 = _mm_load_pd(tr + 2);
  const __m128d ti0 = _mm_load_pd(ti), ti1 = _mm_load_pd(ti + 2);
  __m128d cr0 = _mm_set1_pd(1.0), cr1 = cr0, ci0 = _mm_setzero_pd(), ci1 = ci0;
  for (int m = 0; m < st.r; ++m) {
    _mm_store_ps(re + 4 * m, _mm_movelh_ps(_mm_cvtpd_ps(cr0), _mm_cvtpd_ps(cr1)));
    _mm_store_ps(im + 4 * m, _mm_movelh_ps(_mm_cvtpd_ps(ci0), _mm_cvtpd_ps(ci1)));
    const __m128d nr0 = _mm_sub_pd(_mm_mul_pd(cr0, tr0), _mm_mul_pd(ci0, ti0));
    const __m128d nr1 = _mm_sub_pd(_mm_mul_pd(cr1, tr1), _mm_mul_pd(ci1, ti1));
    ci0 = _mm_add_pd(_mm_mul_pd(cr0, ti0), _mm_mul_pd(ci0, tr0));
    ci1 = _mm_add_pd(_mm_mul_pd(cr1, ti1), _mm_mul_pd(ci1, tr1));
    cr0 = nr0;
    cr1 = nr1;
  }
}

// All groups of four consecutive data indices d .. d+3 with their rows; a
// fixed radix R lets the kernel be inlined, R = 0 takes st.r.
template <int R>
void Indices4Body(DFTSpec* sp, float* re, float* im, const Stage& st, int d, const float* twr,
                  const float* twi) {
  const ptrdiff_t s = st.s;
  const int r = R ? R : st.r;
  Lanes w;
  const dft::OddScratch<F4> sc = w.Scratch(sp);
  for (int b = 0; b < st.g; ++b) {
    float* pr = re + d + static_cast<ptrdiff_t>(b) * s * r;
    float* pi = im + d + static_cast<ptrdiff_t>(b) * s * r;
    w.z[0] = {_mm_loadu_ps(pr), _mm_loadu_ps(pi)};
    for (int m = 1; m < r; ++m) {
      const C<F4> x{_mm_loadu_ps(pr + m * s), _mm_loadu_ps(pi + m * s)};
      w.z[m] = dft::Mul(x, C<F4>{_mm_load_ps(twr + 4 * m), _mm_load_ps(twi + 4 * m)});
    }
    dft::Kernel(r, w.z, sc);
    for (int m = 0; m < r; ++m) {
      _mm_storeu_ps(pr + m * s, w.z[m].r.v);
      _mm_storeu_ps(pi + m * s, w.z[m].i.v);
    }
  }
}

// Calls f with the radix as a compile-time constant for the fixed-radix
// kernels (so they are inlined into the loops), 0 for the odd-radix one.
template <class F>
void WithRadix(int r, F f) {
  switch (r) {
    case 2: f(std::integral_constant<int, 2>()); break;
    case 3: f(std::integral_constant<int, 3>()); break;
    case 4: f(std::integral_constant<int, 4>()); break;
    case 5: f(std::integral_constant<int, 5>()); break;
    case 8: f(std::integral_constant<int, 8>()); break;
    case 10: f(std::integral_constant<int, 10>()); break;
    default: f(std::integral_constant<int, 0>()); break;
  }
}

// Four consecutive data indices d .. d+3; t is the twiddle of d and moves on
// by four.
void Indices4(DFTSpec* sp, float* re, float* im, const Stage& st, int d, Twiddle& t) {
  alignas(16) float twr[4 * dft::kMaxRadix], twi[4 * dft::kMaxRadix];
  TwiddleRows4(t, st, twr, twi);
  WithRadix(st.r, [&](auto R) { Indices4Body<decltype(R)::value>(sp, re, im, st, d, twr, twi); });
}

inline F4 Gather(const float* p, ptrdiff_t step) {
  return _mm_setr_ps(p[0], p[step], p[2 * step], p[3 * step]);
}
inline void Scatter(F4 v, float* p, ptrdiff_t step) {
  alignas(16) float t[4];
  _mm_store_ps(t, v.v);
  p[0] = t[0];
  p[step] = t[1];
  p[2 * step] = t[2];
  p[3 * step] = t[3];
}

// Data index d, four groups at a time, twiddled by the spec's row when d > 0.
template <int R>
void Groups4Body(DFTSpec* sp, float* re, float* im, const Stage& st, int d, bool realInput) {
  const ptrdiff_t s = st.s;
  const int r = R ? R : st.r;
  const ptrdiff_t lane = s * r;
  Lanes w;
  const dft::OddScratch<F4> sc = w.Scratch(sp);
  C<F4> tw[dft::kMaxRadix];
  if (d > 0) {
    for (int m = 1; m < r; ++m) tw[m] = {sp->twRe[m], sp->twIm[m]};
  }
  int b = 0;
  for (; b + 4 <= st.g; b += 4) {
    float* pr = re + d + b * lane;
    float* pi = im + d + b * lane;
    if (realInput) {
      for (int m = 0; m < r; ++m) w.x[m] = Gather(pr + m * s, lane);
      dft::KernelReal(r, w.x, w.z, sc);
    } else {
      for (int m = 0; m < r; ++m) w.z[m] = {Gather(pr + m * s, lane), Gather(pi + m * s, lane)};
      if (d > 0) {
        for (int m = 1; m < r; ++m) w.z[m] = dft::Mul(w.z[m], tw[m]);
      }
      dft::Kernel(r, w.z, sc);
    }
    for (int m = 0; m < r; ++m) {
      Scatter(w.z[m].r, pr + m * s, lane);
      Scatter(w.z[m].i, pi + m * s, lane);
    }
  }
  for (; b < st.g; ++b) dft::GroupCPP(sp, re, im, st, d, b, realInput);
}

void Groups4(DFTSpec* sp, float* re, float* im, const Stage& st, int d, bool realInput) {
  WithRadix(st.r, [&](auto R) { Groups4Body<decltype(R)::value>(sp, re, im, st, d, realInput); });
}

// Data index 0 takes the real-input kernels only where its vectors are not
// lanes of a four-index block. Inside a block (a stride of 4 or more, so not
// the first stage) its imaginary inputs are the exact zeros of the previous
// stage's bin 0, and the complex kernels with twiddle 1 give the same values.
void StageSSE2(DFTSpec* sp, float* re, float* im, int i, bool forward) {
  const Stage st = dft::BeginStage(sp, i);
  Twiddle t{1.0, 0.0};
  int d = 0;
  if (st.s < 4) {
    Groups4(sp, re, im, st, 0, forward);
    t = dft::FirstTwiddle(st);
    d = 1;
  }
  for (; d + 4 <= st.s; d += 4) Indices4(sp, re, im, st, d, t);
  for (; d < st.s; ++d) {
    dft::TwiddleRow(t, st.r, sp->twRe, sp->twIm, 1);
    dft::Advance(t, st);
    Groups4(sp, re, im, st, d, false);
  }
}

struct Sse2Set : dft::Sse2Moves {
  static void Stage(DFTSpec* sp, float* re, float* im, int i, bool forward) {
    StageSSE2(sp, re, im, i, forward);
  }
};

}  // namespace


PrimStatus DFTFwd_RToCCS_f32_SSE2(const float* src, float* dst, DFTSpec* spec) {
  return dft::Forward<Sse2Set>(src, dst, spec);
}

PrimStatus DFTInv_CCSToR_f32_SSE2(const float* src, float* dst, DFTSpec* spec) {
  return dft::Inverse<Sse2Set>(src, dst, spec);
}
