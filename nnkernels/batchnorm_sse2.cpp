// Level 0 batch normalisation: the exact scale and the primitive steps.
#include "nnkernels/nn_batchnorm_delay.h"
#include "nnkernels/nn_prim_use.h"

namespace nn_sse2 {

int32_t BatchNormChecks(float* out, const float* in, const float* mean, const float* scale,
                        const float* beta, int32_t n, int32_t channels, int32_t format) {
  if (!out || !in || !mean || !scale || !beta) return kNNBadPtrOrState;
  if (n < 1 || channels < 1) return kNNBadDim;
  if (format < 0 || format > 3) return kNNBadPtrOrState;
  return kNNOk;
}

int32_t xa_nn_batch_normalize_prepare_f32(float* scale, const float* variance, const float* gamma,
                                          int32_t len, float epsilon) {
  if (!scale || !variance || !gamma) return kNNBadPtrOrState;
  if (len < 1) return kNNBadDim;
  PRIM(AddC_f32)(variance, epsilon, scale, len);
  PRIM(Sqrt_f32_I)(scale, len);
  PRIM(Div_f32)(scale, gamma, scale, len);  // gamma / root
  return kNNOk;
}

int32_t xa_nn_batch_normalize_f32(float* out, const float* in, const float* mean,
                                  const float* scale, const float* beta, int32_t n,
                                  int32_t channels, int32_t format) {
  const int32_t st = BatchNormChecks(out, in, mean, scale, beta, n, channels, format);
  if (st != kNNOk) return st;
  if (format == 0 || format == 2) {
    for (int32_t c = 0; c < channels; ++c) {
      const int64_t o = static_cast<int64_t>(c) * n;
      const float offset = beta[c] - mean[c] * scale[c];
      PRIM(MulC_f32)(in + o, scale[c], out + o, n);
      PRIM(AddC_f32_I)(offset, out + o, n);
    }
  } else {
    for (int32_t i = 0; i < n; ++i) {
      const int64_t o = static_cast<int64_t>(i) * channels;
      PRIM(Sub_f32)(mean, in + o, out + o, channels);  // in - mean
      PRIM(Mul_f32_I)(scale, out + o, channels);
      PRIM(Add_f32_I)(beta, out + o, channels);
    }
  }
  return kNNOk;
}

}  // namespace nn_sse2
