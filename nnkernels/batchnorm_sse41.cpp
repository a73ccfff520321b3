// Level 1 batch normalisation: approximate reciprocal square root (no
// refinement) for the scale, four lanes per step.
#include <smmintrin.h>

#include "nnkernels/nn_batchnorm_delay.h"

namespace nn_sse41 {

int32_t xa_nn_batch_normalize_prepare_f32(float* scale, const float* variance, const float* gamma,
                                          int32_t len, float epsilon) {
  if (!scale || !variance || !gamma) return kNNBadPtrOrState;
  if (len < 1) return kNNBadDim;
  const __m128 e = _mm_set1_ps(epsilon);
  int32_t i = 0;
  for (; i + 4 <= len; i += 4) {
    const __m128 r = _mm_rsqrt_ps(_mm_add_ps(_mm_loadu_ps(variance + i), e));
    _mm_storeu_ps(scale + i, _mm_mul_ps(_mm_loadu_ps(gamma + i), r));
  }
  for (; i < len; ++i) {
    const __m128 r = _mm_rsqrt_ss(_mm_add_ss(_mm_load_ss(variance + i), e));
    _mm_store_ss(scale + i, _mm_mul_ss(_mm_load_ss(gamma + i), r));
  }
  return kNNOk;
}

int32_t xa_nn_batch_normalize_f32(float* out, const float* in, const float* mean,
                                  const float* scale, const float* beta, int32_t n,
                                  int32_t channels, int32_t format) {
  const int32_t st = nn_sse2::BatchNormChecks(out, in, mean, scale, beta, n, channels, format);
  if (st != kNNOk) return st;
  if (format == 0 || format == 2) {
    for (int32_t c = 0; c < channels; ++c) {
      const int64_t o = static_cast<int64_t>(c) * n;
      const float sc = scale[c], offset = beta[c] - mean[c] * scale[c];
      const __m128 vs = _mm_set1_ps(sc), vo = _mm_set1_ps(offset);
      int32_t i = 0;
      for (; i + 4 <= n; i += 4)
        _mm_storeu_ps(out + o + i, _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(in + o + i), vs), vo));
      for (; i < n; ++i) out[o + i] = in[o + i] * sc + offset;
    }
  } else {
    for (int32_t p = 0; p < n; ++p) {
      const int64_t o = static_cast<int64_t>(p) * channels;
      int32_t c = 0;
      for (; c + 4 <= channels; c += 4) {
        const __m128 d = _mm_sub_ps(_mm_loadu_ps(in + o + c), _mm_loadu_ps(mean + c));
        _mm_storeu_ps(out + o + c, _mm_add_ps(_mm_mul_ps(d, _mm_loadu_ps(scale + c)), _mm_loadu_ps(beta + c)));
      }
      for (; c < channels; ++c) out[o + c] = (in[o + c] - mean[c]) * scale[c] + beta[c];
    }
  }
  return kNNOk;
}

}  // namespace nn_sse41
