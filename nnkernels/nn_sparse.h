// Block-sparse int8 matrices: per block of 4 rows x 8 columns one mask word
// (row r of the group owns bits 8r+7 .. 8r, bit 8r+7 for the block's first
// column) and only the nonzero bytes, block after block, row by row within a
// block. One scalar implementation serves every level.
#pragma once
#include <cstdint>

#include "nnkernels/nn_table.h"

struct NNSparseMatrix8 {
  int8_t* values;   // the nonzero entries, in block order
  uint32_t* masks;  // ceil(rows/4) * ceil(cols/8) words, row group by row group
  float scale;
};

NN_KERNEL_TYPE(xa_nn_count_nonzero_8, (uint32_t * count, const int8_t* data, int32_t len));
NN_KERNEL_TYPE(xa_nn_sparse_matXvec_dual_8x16_f32,
               (float* out, const NNSparseMatrix8* mat1, const NNSparseMatrix8* mat2,
                const NNQuantTensor* vec1, const NNQuantTensor* vec2, const float* bias,
                int32_t cols1, int32_t cols2, int32_t rows));
NN_KERNEL_TYPE(xa_nn_sparse_matXvec_8x16_f32,
               (float* out, const NNSparseMatrix8* mat, const NNQuantTensor* vec,
                const float* bias, int32_t cols, int32_t rows));
NN_KERNEL_TYPE(xa_nn_sparse_conv2d_valid_8x16_f32,
               (float* out, const NNQuantTensor* in, const NNSparseMatrix8* kernel,
                const float* bias, int32_t in_w, int32_t in_h, int32_t in_c, int32_t k_w,
                int32_t k_h, int32_t out_c, int32_t stride_h, int32_t stride_w,
                NNQuantTensor* scratch));
NN_KERNEL_TYPE(xa_nn_sparse_conv2d_valid_8x16_f32_fullwidth,
               (float* out, const NNQuantTensor* in, const NNSparseMatrix8* kernel,
                const float* bias, int32_t in_w, int32_t in_h, int32_t in_c, int32_t k_w,
                int32_t k_h, int32_t out_c, int32_t stride_h, int32_t stride_w,
                NNQuantTensor* scratch));
NN_KERNEL_TYPE(xa_nn_sparse_pack_8,
               (NNSparseMatrix8 * out, const NNQuantTensor* in, int32_t cols, int32_t rows));
NN_KERNEL_TYPE(xa_nn_sparse_unpack_8,
               (NNQuantTensor * out, const NNSparseMatrix8* in, int32_t cols, int32_t rows));

NN_DECLARE_AT(nn_sse2, xa_nn_count_nonzero_8)
NN_DECLARE_AT(nn_sse2, xa_nn_sparse_matXvec_dual_8x16_f32)
NN_DECLARE_AT(nn_sse2, xa_nn_sparse_matXvec_8x16_f32)
NN_DECLARE_AT(nn_sse2, xa_nn_sparse_conv2d_valid_8x16_f32)
NN_DECLARE_AT(nn_sse2, xa_nn_sparse_conv2d_valid_8x16_f32_fullwidth)
NN_DECLARE_AT(nn_sse2, xa_nn_sparse_pack_8)
NN_DECLARE_AT(nn_sse2, xa_nn_sparse_unpack_8)

namespace nn_sse2 {
// Unchecked: valid pointers, cols and rows >= 1, no mask bits beyond the
// matrix. out[r] = float(sum) * (mat.scale * vec.scale) + bias[r], the integer
// sum wrapping modulo 2^32; out may be bias.
void sparse_matXvec_core_8x16(float* out, const NNSparseMatrix8* mat, const NNQuantTensor* vec,
                              const float* bias, int32_t cols, int32_t rows);
}  // namespace nn_sse2

#define NN_FAMILY_SPARSE(X, L)                                                         \
  X(xa_nn_count_nonzero_8, nn_sse2) X(xa_nn_sparse_matXvec_dual_8x16_f32, nn_sse2)     \
  X(xa_nn_sparse_matXvec_8x16_f32, nn_sse2) X(xa_nn_sparse_conv2d_valid_8x16_f32, nn_sse2) \
  X(xa_nn_sparse_conv2d_valid_8x16_f32_fullwidth, nn_sse2) X(xa_nn_sparse_pack_8, nn_sse2) \
  X(xa_nn_sparse_unpack_8, nn_sse2)
