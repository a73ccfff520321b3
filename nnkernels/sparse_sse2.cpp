// Block-sparse int8 kernels: one scalar implementation, built at the
// baseline, installed at every level. Index arithmetic is 64-bit throughout.
#include <climits>

#include "foundation/prim_families.h"
#include "nnkernels/nn_sparse.h"

namespace nn_sse2 {

namespace {

int64_t Groups(int32_t rows) { return (static_cast<int64_t>(rows) + 3) / 4; }
int64_t Blocks(int32_t cols) { return (static_cast<int64_t>(cols) + 7) / 8; }
// Mask bit of row r (0..3) of a group and column j (0..7) of a block.
uint32_t Bit(int r, int j) { return 1u << (8 * r + 7 - j); }

// Per value of a block row's mask byte: its set bits, and for the k-th of
// them (columns ascending, the order the values are packed in) the list
// entry (k << 16) | column. The baseline has no population count.
struct RowEntries {
  uint8_t n[256];
  uint32_t e[256][8];
  constexpr RowEntries() : n(), e() {
    for (int byte = 0; byte < 256; ++byte) {
      uint32_t k = 0;
      for (int j = 0; j < 8; ++j)
        if (byte & (0x80 >> j)) e[byte][k] = (k << 16) | static_cast<uint32_t>(j), ++k;
      n[byte] = static_cast<uint8_t>(k);
    }
  }
};
constexpr RowEntries kRowEntries;

bool SparseUsable(const NNSparseMatrix8* m) { return m && m->values && m->masks; }
bool VectorUsable(const NNQuantTensor* v) { return v && v->data; }

// Walks the entries of a rows x cols matrix that exist, block by block in
// packed order, calling f(mask bit, dense index) for each.
template <class F>
void ForEachEntry(int32_t cols, int32_t rows, uint32_t* masks, F f) {
  const int64_t groups = Groups(rows), blocks = Blocks(cols);
  for (int64_t g = 0; g < groups; ++g) {
    for (int64_t b = 0; b < blocks; ++b) {
      uint32_t& mask = masks[g * blocks + b];
      for (int r = 0; r < 4 && 4 * g + r < rows; ++r)
        for (int j = 0; j < 8 && 8 * b + j < cols; ++j)
          f(mask, Bit(r, j), (4 * g + r) * static_cast<int64_t>(cols) + 8 * b + j);
    }
  }
}

int32_t SparseConv(bool fullwidth, float* out, const NNQuantTensor* in,
                   const NNSparseMatrix8* kernel, const float* bias, int32_t in_w, int32_t in_h,
                   int32_t in_c, int32_t k_w, int32_t k_h, int32_t out_c, int32_t stride_h,
                   int32_t stride_w, NNQuantTensor* scratch) {
  if (!out || !VectorUsable(in) || !SparseUsable(kernel) || !bias || !scratch)
    return kNNBadPtrOrState;
  // The full-width form reads a window that spans the input's rows in place.
  const bool gather = !fullwidth || k_w != in_w;
  if (gather && !scratch->data) return kNNBadPtrOrState;
  if (stride_h < 1 || stride_w < 1 || in_w < 1 || in_h < 1 || in_c < 1 || k_w < 1 || k_h < 1 ||
      out_c < 1)
    return kNNBadDim;
  const int64_t rowLen = static_cast<int64_t>(k_w) * in_c;
  // One strip row is copied by a 16-bit copy whose byte count stays below 2^31.
  if (rowLen > (int64_t{1} << 30) - 1 || rowLen * k_h > INT32_MAX) return kNNBadDim;
  if (k_w > in_w || k_h > in_h) return kNNOk;

  const int64_t nx = (in_w - k_w) / stride_w + 1, ny = (in_h - k_h) / stride_h + 1;
  const int32_t cols = static_cast<int32_t>(rowLen * k_h);
  const int16_t* src = static_cast<const int16_t*>(in->data);
  int16_t* strip = gather ? static_cast<int16_t*>(scratch->data) : const_cast<int16_t*>(src);
  if (!fullwidth) scratch->scale = in->scale;
  // The caller's scratch record keeps its pointer: the window goes to the core
  // in a record of its own.
  NNQuantTensor window = {nullptr, in->scale, 0.f, 0.f};
  for (int64_t ox = 0; ox < nx; ++ox) {
    if (gather) {
      for (int64_t y = 0; y < in_h; ++y)
        PRIM(Copy_16)(src + (y * in_w + ox * stride_w) * in_c, strip + y * rowLen,
                      static_cast<int>(rowLen));
    }
    for (int64_t oy = 0; oy < ny; ++oy) {
      window.data = strip + oy * stride_h * rowLen;
      sparse_matXvec_core_8x16(out + (oy * nx + ox) * out_c, kernel, &window, bias, cols, out_c);
    }
  }
  return kNNOk;
}

}  // namespace

// Bit tests per entry mispredict at middling densities, so a group's rows
// are first turned into lists of entries, one fixed step per block row (its
// table entries stored whole, the list advanced by its count), then each
// list is summed in one loop. Full blocks are summed straight away.
void sparse_matXvec_core_8x16(float* out, const NNSparseMatrix8* mat, const NNQuantTensor* vec,
                              const float* bias, int32_t cols, int32_t rows) {
  const float s = mat->scale * vec->scale;
  const int16_t* v = static_cast<const int16_t*>(vec->data);
  const int8_t* val = mat->values;
  const uint32_t* mask = mat->masks;
  const int64_t groups = Groups(rows), blocks = Blocks(cols);
  // Blocks per list, so that an entry's value index and column, both counted
  // from the span's start, stay below 2^16.
  constexpr int64_t kSpan = 64;
  uint32_t list[4][kSpan * 8];
  for (int64_t g = 0; g < groups; ++g) {
    uint32_t sum[4] = {0, 0, 0, 0};
    for (int64_t b0 = 0; b0 < blocks; b0 += kSpan) {
      const int64_t span = blocks - b0 < kSpan ? blocks - b0 : kSpan;
      const int16_t* vs = v + 8 * b0;
      uint32_t* end[4] = {list[0], list[1], list[2], list[3]};
      uint32_t base = 0;  // (values of the span so far << 16) | the block's column
      for (int64_t b = 0; b < span; ++b, base += 8) {
        const uint32_t m = *mask++;
        if (!m) continue;
        if (m == 0xFFFFFFFFu) {
          const int16_t* vb = vs + (base & 0xFFFFu);
          const int8_t* vv = val + (base >> 16);
          for (int r = 0; r < 4; ++r) {
            uint32_t acc = 0;
            for (int j = 0; j < 8; ++j)
              acc += static_cast<uint32_t>(static_cast<int32_t>(vv[8 * r + j]) * vb[j]);
            sum[r] += acc;
          }
          base += 32u << 16;
          continue;
        }
        for (int r = 0; r < 4; ++r) {
          const uint32_t byte = (m >> (8 * r)) & 0xFFu;
          uint32_t* dst = end[r];
          for (int k = 0; k < 8; ++k) dst[k] = kRowEntries.e[byte][k] + base;
          end[r] += kRowEntries.n[byte];
          base += static_cast<uint32_t>(kRowEntries.n[byte]) << 16;
        }
      }
      auto term = [&](uint32_t e) {
        return static_cast<uint32_t>(static_cast<int32_t>(val[e >> 16]) * vs[e & 0xFFFFu]);
      };
      for (int r = 0; r < 4; ++r) {
        uint32_t a0 = 0, a1 = 0, a2 = 0, a3 = 0;
        const uint32_t* p = list[r];
        for (; end[r] - p >= 4; p += 4)
          a0 += term(p[0]), a1 += term(p[1]), a2 += term(p[2]), a3 += term(p[3]);
        for (; p < end[r]; ++p) a0 += term(*p);
        sum[r] += (a0 + a1) + (a2 + a3);
      }
      val += base >> 16;
    }
    for (int r = 0; r < 4 && 4 * g + r < rows; ++r) {
      const int64_t row = 4 * g + r;
      const float p = static_cast<float>(static_cast<int32_t>(sum[r])) * s;
      out[row] = p + bias[row];
    }
  }
}

int32_t xa_nn_count_nonzero_8(uint32_t* count, const int8_t* data, int32_t len) {
  if (!count || !data) return kNNBadPtrOrState;
  uint32_t n = 0;
  for (int32_t i = 0; i < len; ++i) n += data[i] != 0;
  *count = n;
  return kNNOk;
}

int32_t xa_nn_sparse_pack_8(NNSparseMatrix8* out, const NNQuantTensor* in, int32_t cols,
                            int32_t rows) {
  if (!VectorUsable(in) || !SparseUsable(out)) return kNNBadPtrOrState;
  if (rows < 1 || cols < 1) return kNNBadDim;
  out->scale = in->scale;
  const int8_t* dense = static_cast<const int8_t*>(in->data);
  int8_t* next = out->values;
  // Each mask is cleared before its block's entries set their bits.
  const int64_t words = Groups(rows) * Blocks(cols);
  for (int64_t w = 0; w < words; ++w) out->masks[w] = 0;
  ForEachEntry(cols, rows, out->masks, [&](uint32_t& mask, uint32_t bit, int64_t at) {
    if (dense[at]) {
      mask |= bit;
      *next++ = dense[at];
    }
  });
  return kNNOk;
}

int32_t xa_nn_sparse_unpack_8(NNQuantTensor* out, const NNSparseMatrix8* in, int32_t cols,
                              int32_t rows) {
  if (!VectorUsable(out) || !SparseUsable(in)) return kNNBadPtrOrState;
  if (rows < 1 || cols < 1) return kNNBadDim;
  out->scale = in->scale;
  int8_t* dense = static_cast<int8_t*>(out->data);
  const int8_t* next = in->values;
  ForEachEntry(cols, rows, in->masks, [&](uint32_t& mask, uint32_t bit, int64_t at) {
    dense[at] = (mask & bit) ? *next++ : 0;
  });
  return kNNOk;
}

int32_t xa_nn_sparse_matXvec_8x16_f32(float* out, const NNSparseMatrix8* mat,
                                      const NNQuantTensor* vec, const float* bias, int32_t cols,
                                      int32_t rows) {
  if (!out || !SparseUsable(mat) || !VectorUsable(vec) || !bias) return kNNBadPtrOrState;
  if (cols < 1 || rows < 1) return kNNBadDim;
  sparse_matXvec_core_8x16(out, mat, vec, bias, cols, rows);
  return kNNOk;
}

int32_t xa_nn_sparse_matXvec_dual_8x16_f32(float* out, const NNSparseMatrix8* mat1,
                                           const NNSparseMatrix8* mat2, const NNQuantTensor* vec1,
                                           const NNQuantTensor* vec2, const float* bias,
                                           int32_t cols1, int32_t cols2, int32_t rows) {
  if (!out || !SparseUsable(mat1) || !SparseUsable(mat2) || !VectorUsable(vec1) ||
      !VectorUsable(vec2) || !bias)
    return kNNBadPtrOrState;
  if (cols1 < 1 || cols2 < 1 || rows < 1) return kNNBadDim;
  sparse_matXvec_core_8x16(out, mat1, vec1, bias, cols1, rows);
  sparse_matXvec_core_8x16(out, mat2, vec2, out, cols2, rows);
  return kNNOk;
}

int32_t xa_nn_sparse_conv2d_valid_8x16_f32(float* out, const NNQuantTensor* in,
                                           const NNSparseMatrix8* kernel, const float* bias,
                                           int32_t in_w, int32_t in_h, int32_t in_c, int32_t k_w,
                                           int32_t k_h, int32_t out_c, int32_t stride_h,
                                           int32_t stride_w, NNQuantTensor* scratch) {
  return SparseConv(false, out, in, kernel, bias, in_w, in_h, in_c, k_w, k_h, out_c, stride_h,
                    stride_w, scratch);
}

int32_t xa_nn_sparse_conv2d_valid_8x16_f32_fullwidth(float* out, const NNQuantTensor* in,
                                                     const NNSparseMatrix8* kernel,
                                                     const float* bias, int32_t in_w,
                                                     int32_t in_h, int32_t in_c, int32_t k_w,
                                                     int32_t k_h, int32_t out_c,
                                                     int32_t stride_h, int32_t stride_w,
                                                     NNQuantTensor* scratch) {
  return SparseConv(true, out, in, kernel, bias, in_w, in_h, in_c, k_w, k_h, out_c, stride_h,
                    stride_w, scratch);
}

}  // namespace nn_sse2
