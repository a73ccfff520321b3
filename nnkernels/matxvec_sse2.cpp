// Level 0 matrix-vector kernels (the reference order) and the checked entries
// every level shares.
#include "nnkernels/nn_matxvec.h"

namespace nn_sse2 {

// Adds strictly in column order, starting from the bias. bias[r] is read before out[r] is written,
// so out and bias may be the same array, which MatXvecDualF32 relies on.
void matXvec_core_f32(float* out, const float* mat, const float* vec, const float* bias,
                      int32_t cols, int32_t rows) {
  for (int32_t r = 0; r < rows; ++r) {
    const float* row = mat + static_cast<int64_t>(r) * cols;
    float s = bias[r];
    for (int32_t c = 0; c < cols; ++c) s += row[c] * vec[c];
    out[r] = s;
  }
}

// Unsigned sums wrap modulo 2^32 without undefined behaviour.
uint32_t DotWrap8x16(uint32_t acc, const int8_t* row, const int16_t* vec, int32_t c0, int32_t cols) {
  // Starting at c0 with a given acc lets a vector kernel hand over its sum and have only the
  // leftover columns added; c0 equal to cols returns acc unchanged.
  for (int32_t c = c0; c < cols; ++c)
    acc += static_cast<uint32_t>(static_cast<int32_t>(row[c]) * static_cast<int32_t>(vec[c]));
  return acc;
}

// Sums each row in integers and applies the product of the two scales once, so rounding starts
// only at the conversion to float.
void matXvec_core_8x16(float* out, const NNQuantTensor* mat, const NNQuantTensor* vec,
                       const float* bias, int32_t cols, int32_t rows) {
  const int8_t* m = static_cast<const int8_t*>(mat->data);
  const int16_t* v = static_cast<const int16_t*>(vec->data);
  const float scale = mat->scale * vec->scale;
  for (int32_t r = 0; r < rows; ++r) {
    const int8_t* row = m + static_cast<int64_t>(r) * cols;
    const uint32_t acc = DotWrap8x16(0, row, v, 0, cols);
    // The wrapped sum is read back as signed: 0xFFFFFFFF becomes -1. Sums beyond 2^24 in size may
    // round in the conversion.
    const float p = static_cast<float>(static_cast<int32_t>(acc)) * scale;
    out[r] = p + bias[r];
  }
}

// The cores check nothing themselves, so pointers and sizes are settled here before the call; an
// error return leaves out untouched.
int32_t MatXvecSingleF32(matXvec_core_f32_fn* core, float* out, const float* mat,
                         const float* vec, const float* bias, int32_t cols, int32_t rows) {
  if (!out || !mat || !vec || !bias) return kNNBadPtrOrState;
  if (cols < 1 || rows < 1) return kNNBadDim;
  core(out, mat, vec, bias, cols, rows);
  return kNNOk;
}

// Applies one matrix and bias to vec_count vectors. The pointers inside out and vec are passed on
// as they are, so each must be valid for rows and cols floats respectively.
int32_t MatXvecBatchF32(matXvec_core_f32_fn* core, float** out, const float* mat, float** vec,
                        const float* bias, int32_t cols, int32_t rows, int32_t vec_count) {
  if (!out || !mat || !vec || !bias) return kNNBadPtrOrState;
  if (cols < 1 || rows < 1 || vec_count < 1) return kNNBadDim;
  for (int32_t i = 0; i < vec_count; ++i) core(out[i], mat, vec[i], bias, cols, rows);
  return kNNOk;
}

// Computes mat1 * vec1 + mat2 * vec2 + bias; the matrices may differ in columns but share rows.
int32_t MatXvecDualF32(matXvec_core_f32_fn* core, float* out, const float* mat1,
                       const float* mat2, const float* vec1, const float* vec2, const float* bias,
                       int32_t cols1, int32_t cols2, int32_t rows) {
  if (!out || !mat1 || !mat2 || !vec1 || !vec2 || !bias) return kNNBadPtrOrState;
  if (cols1 < 1 || cols2 < 1 || rows < 1) return kNNBadDim;
  core(out, mat1, vec1, bias, cols1, rows);
  // The first result serves as the bias of the second pass. For a row with bias 1 and products 5
  // and 7, out holds 6, then 13. This needs a core that reads each bias before storing over it.
  core(out, mat2, vec2, out, cols2, rows);
  return kNNOk;
}

int32_t MatXvecSingle8x16(matXvec_core_8x16_fn* core, float* out, const NNQuantTensor* mat,
                          const NNQuantTensor* vec, const float* bias, int32_t cols,
                          int32_t rows) {
  // The records are tested before their data members, since the chain stops at the first null.
  if (!out || !mat || !vec || !bias || !mat->data || !vec->data) return kNNBadPtrOrState;
  if (cols < 1 || rows < 1) return kNNBadDim;
  core(out, mat, vec, bias, cols, rows);
  return kNNOk;
}

int32_t MatXvecDual8x16(matXvec_core_8x16_fn* core, float* out, const NNQuantTensor* mat1,
                        const NNQuantTensor* mat2, const NNQuantTensor* vec1,
                        const NNQuantTensor* vec2, const float* bias, int32_t cols1,
                        int32_t cols2, int32_t rows) {
  if (!out || !mat1 || !mat2 || !vec1 || !vec2 || !bias) return kNNBadPtrOrState;
  // The records' data arrays are pointers the caller passes too.
  if (!mat1->data || !mat2->data || !vec1->data || !vec2->data) return kNNBadPtrOrState;
  if (cols1 < 1 || cols2 < 1 || rows < 1) return kNNBadDim;
  // Each pass scales its own integer sum to float before they are combined, so the two pairs may
  // have different scales.
  core(out, mat1, vec1, bias, cols1, rows);
  core(out, mat2, vec2, out, cols2, rows);
  return kNNOk;
}

NN_MATXVEC_F32_ENTRIES
NN_MATXVEC_8X16_ENTRIES

}  // namespace nn_sse2
