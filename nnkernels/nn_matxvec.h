// Matrix times vector plus bias (fully connected layers): float and
// int8 x int16 forms, single, batch and dual. All five kernels are checked
// entries around two unchecked cores that the gather convolutions call too.
#pragma once
#include <cstdint>

#include "nnkernels/nn_table.h"

// Gives each fully connected kernel a function type, per-level declarations, a row in the slot
// table and a body that macros generate. A call through NNK lands in the entry of the installed
// level's namespace, which passes the address of its own core to a checking function shared by all
// levels in nn_sse2. That function returns the status, while the core returns nothing and does the
// arithmetic. Float entries exist at four levels and integer entries at three, so the two groups
// have separate macros.
NN_KERNEL_TYPE(xa_nn_matXvec_dual_f32xf32_f32,
               (float* out, const float* mat1, const float* mat2, const float* vec1,
                const float* vec2, const float* bias, int32_t cols1, int32_t cols2, int32_t rows));
// cols1 and cols2 may differ, but rows is common to both matrices. Each matrix and vector carries
// its own scale.
NN_KERNEL_TYPE(xa_nn_matXvec_dual_8x16_f32,
               (float* out, const NNQuantTensor* mat1, const NNQuantTensor* mat2,
                const NNQuantTensor* vec1, const NNQuantTensor* vec2, const float* bias,
                int32_t cols1, int32_t cols2, int32_t rows));
// out and vec are tables of vec_count pointers, so the vectors need not be contiguous. One matrix
// and one bias serve them all.
NN_KERNEL_TYPE(xa_nn_matXvec_batch_f32xf32_f32,
               (float** out, const float* mat, float** vec, const float* bias, int32_t cols,
                int32_t rows, int32_t vec_count));
// cols comes before rows and both are int32_t, so a swapped call still compiles. With cols 3 and
// rows 2, out[1] is bias[1] + mat[3]*vec[0] + mat[4]*vec[1] + mat[5]*vec[2].
NN_KERNEL_TYPE(xa_nn_matXvec_f32xf32_f32, (float* out, const float* mat, const float* vec,
                                           const float* bias, int32_t cols, int32_t rows));
NN_KERNEL_TYPE(xa_nn_matXvec_8x16_f32, (float* out, const NNQuantTensor* mat,
                                        const NNQuantTensor* vec, const float* bias,
                                        int32_t cols, int32_t rows));

// Unchecked cores: callers guarantee valid pointers and cols, rows >= 1.
// out may be bias. out[r] = bias[r] + sum_c mat[r*cols + c] * vec[c].
using matXvec_core_f32_fn = void(float* out, const float* mat, const float* vec,
                                 const float* bias, int32_t cols, int32_t rows);
// Integer sum wraps modulo 2^32; out[r] = float(acc) * (mat.scale * vec.scale) + bias[r].
using matXvec_core_8x16_fn = void(float* out, const NNQuantTensor* mat, const NNQuantTensor* vec,
                                  const float* bias, int32_t cols, int32_t rows);

// These lines declare functions through function type aliases, not variables. A definition must
// still spell out its parameter list.
#define NN_MATXVEC_DECLARE_LEVEL(ns)                                  \
  NN_DECLARE_AT(ns, xa_nn_matXvec_dual_f32xf32_f32)                   \
  NN_DECLARE_AT(ns, xa_nn_matXvec_batch_f32xf32_f32)                  \
  NN_DECLARE_AT(ns, xa_nn_matXvec_f32xf32_f32)                        \
  namespace ns {                                                      \
  matXvec_core_f32_fn matXvec_core_f32;                               \
  }
// Each namespace named here must define all four functions, because filling the table takes the
// entries' addresses and the entries take the core's.
NN_MATXVEC_DECLARE_LEVEL(nn_sse2)
NN_MATXVEC_DECLARE_LEVEL(nn_sse41)
NN_MATXVEC_DECLARE_LEVEL(nn_avx2)
NN_MATXVEC_DECLARE_LEVEL(nn_avx512)
#undef NN_MATXVEC_DECLARE_LEVEL

// The int8 x int16 forms: levels 0, 1 and 2; level 3 runs level 2's.
#define NN_MATXVEC_DECLARE_8X16(ns)                 \
  NN_DECLARE_AT(ns, xa_nn_matXvec_dual_8x16_f32)    \
  NN_DECLARE_AT(ns, xa_nn_matXvec_8x16_f32)         \
  namespace ns {                                    \
  matXvec_core_8x16_fn matXvec_core_8x16;           \
  }
NN_MATXVEC_DECLARE_8X16(nn_sse2)
NN_MATXVEC_DECLARE_8X16(nn_sse41)
NN_MATXVEC_DECLARE_8X16(nn_avx2)
#undef NN_MATXVEC_DECLARE_8X16

// The checks and the core calls, the same at every level; each level passes
// its own cores.
namespace nn_sse2 {
// Wrapping integer dot product of columns c0..cols-1 added to acc.
uint32_t DotWrap8x16(uint32_t acc, const int8_t* row, const int16_t* vec, int32_t c0, int32_t cols);
// Every level calls this one copy, so it may use no instructions beyond the SSE2 baseline. The
// core checks nothing, so its preconditions must hold before the call.
int32_t MatXvecSingleF32(matXvec_core_f32_fn* core, float* out, const float* mat,
                         const float* vec, const float* bias, int32_t cols, int32_t rows);
// The core takes one vector at a time, so every out and vec pointer in the tables has to meet its
// preconditions, not just the tables themselves.
int32_t MatXvecBatchF32(matXvec_core_f32_fn* core, float** out, const float* mat, float** vec,
                        const float* bias, int32_t cols, int32_t rows, int32_t vec_count);
// Because the core lets out be bias, a second product can be added onto the first without a
// buffer: bias 1, products 2 and 3 give 3, then 6.
int32_t MatXvecDualF32(matXvec_core_f32_fn* core, float* out, const float* mat1,
                       const float* mat2, const float* vec1, const float* vec2, const float* bias,
                       int32_t cols1, int32_t cols2, int32_t rows);
// One product can reach 128 * 32768 = 2^22, so 512 such columns already exceed the int32 range.
// Wrapping addition gives the same sum in any order, which lets levels group columns differently.
int32_t MatXvecSingle8x16(matXvec_core_8x16_fn* core, float* out, const NNQuantTensor* mat,
                          const NNQuantTensor* vec, const float* bias, int32_t cols,
                          int32_t rows);
// Each integer sum needs its own scale before the two are added: 100 at 0.01 plus 50 at 0.02 plus
// bias 0.5 gives 2.5.
int32_t MatXvecDual8x16(matXvec_core_8x16_fn* core, float* out, const NNQuantTensor* mat1,
                        const NNQuantTensor* mat2, const NNQuantTensor* vec1,
                        const NNQuantTensor* vec2, const float* bias, int32_t cols1,
                        int32_t cols2, int32_t rows);
}  // namespace nn_sse2

// L is pasted into a macro name, so it must be a literal. At L = 3 the integer slots take nn_avx2,
// as nn_avx512 declares no integer forms; level 3 is chosen only when AVX2 and FMA are present
// too.
#define NN_FAMILY_MATXVEC(X, L)                                                     \
  X(xa_nn_matXvec_dual_f32xf32_f32, NN_PICK(L, nn_sse2, nn_sse41, nn_avx2, nn_avx512)) \
  X(xa_nn_matXvec_dual_8x16_f32, NN_PICK(L, nn_sse2, nn_sse41, nn_avx2, nn_avx2))      \
  X(xa_nn_matXvec_batch_f32xf32_f32, NN_PICK(L, nn_sse2, nn_sse41, nn_avx2, nn_avx512)) \
  X(xa_nn_matXvec_f32xf32_f32, NN_PICK(L, nn_sse2, nn_sse41, nn_avx2, nn_avx512))      \
  X(xa_nn_matXvec_8x16_f32, NN_PICK(L, nn_sse2, nn_sse41, nn_avx2, nn_avx2))

// The float entries of one level, around that level's core.
#define NN_MATXVEC_F32_ENTRIES                                                                 \
  int32_t xa_nn_matXvec_f32xf32_f32(float* out, const float* mat, const float* vec,            \
                                    const float* bias, int32_t cols, int32_t rows) {           \
    return nn_sse2::MatXvecSingleF32(&matXvec_core_f32, out, mat, vec, bias, cols, rows);      \
  }                                                                                            \
  int32_t xa_nn_matXvec_batch_f32xf32_f32(float** out, const float* mat, float** vec,          \
                                          const float* bias, int32_t cols, int32_t rows,       \
                                          int32_t vec_count) {                                 \
    return nn_sse2::MatXvecBatchF32(&matXvec_core_f32, out, mat, vec, bias, cols, rows,        \
                                    vec_count);                                                \
  }                                                                                            \
  int32_t xa_nn_matXvec_dual_f32xf32_f32(float* out, const float* mat1, const float* mat2,     \
                                         const float* vec1, const float* vec2,                 \
                                         const float* bias, int32_t cols1, int32_t cols2,      \
                                         int32_t rows) {                                       \
    return nn_sse2::MatXvecDualF32(&matXvec_core_f32, out, mat1, mat2, vec1, vec2, bias,       \
                                   cols1, cols2, rows);                                        \
  }
// Expand this inside a level's namespace, where the unqualified matXvec_core_8x16 finds that
// level's core. A parameter list that differs from the declared type would create an overload and
// leave the declared entry undefined.
#define NN_MATXVEC_8X16_ENTRIES                                                                \
  int32_t xa_nn_matXvec_8x16_f32(float* out, const NNQuantTensor* mat, const NNQuantTensor* vec, \
                                 const float* bias, int32_t cols, int32_t rows) {              \
    return nn_sse2::MatXvecSingle8x16(&matXvec_core_8x16, out, mat, vec, bias, cols, rows);    \
  }                                                                                            \
  int32_t xa_nn_matXvec_dual_8x16_f32(float* out, const NNQuantTensor* mat1,                   \
                                      const NNQuantTensor* mat2, const NNQuantTensor* vec1,    \
                                      const NNQuantTensor* vec2, const float* bias,            \
                                      int32_t cols1, int32_t cols2, int32_t rows) {            \
    return nn_sse2::MatXvecDual8x16(&matXvec_core_8x16, out, mat1, mat2, vec1, vec2, bias,     \
                                    cols1, cols2, rows);                                       \
  }
