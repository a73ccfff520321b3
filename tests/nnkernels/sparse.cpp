/*
 * Checks the block-sparse int8 kernels (nonzero count, pack, unpack, matrix-vector products and
 * valid convolutions) by calling them through slots of kernel tables that are filled once. Pack
 * turns a dense matrix into the sparse record the product and convolution tests work on; it has to
 * count before it packs, because the count sizes the values buffer. Expected outputs come from
 * RowRef, which redoes the kernels' integer sum and float roundings, so results are compared bit
 * for bit, and also with the dense int8 x int16 kernels where the table holds them. Guarded
 * buffers show writes past the ends. When a dense kernel or the copy primitive is absent, a test
 * first runs the checks that can do without it and then fails with a message.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "foundation/prim_table.h"
#include "nnkernels/nn_families.h"
#include "nn_levels.h"
#include "test_util.h"

namespace {

// The dense int8 x int16 products, called through their slots once they are in.
using Dense8x16 = int32_t(float*, const NNQuantTensor*, const NNQuantTensor*, const float*,
                          int32_t, int32_t);
using DenseDual8x16 = int32_t(float*, const NNQuantTensor*, const NNQuantTensor*,
                              const NNQuantTensor*, const NNQuantTensor*, const float*, int32_t,
                              int32_t, int32_t);

// One table per kernel level, filled when the object is built. The array starts zeroed, so a slot
// the fill leaves alone reads as null, which is what DenseProducts tests for.
struct Levels {
  NNFn t[4][kNNSlotCount] = {};
  Levels() {
    for (int l = 0; l < 4; ++l) NNKernelFillInto(t[l], l);
  }
};
// The tables are built on the first call and live until the program ends, so returned pointers
// stay valid. level indexes an array of four and must be 0 to 3.
const NNFn* Table(int level) {
  static const Levels lv;
  return lv.t[level];
}
// Casts a slot to its function type. The compiler cannot check that T fits the slot: a wrong pair
// compiles and then calls the kernel with the wrong arguments.
template <class T>
T* K(int level, int slot) {
  return reinterpret_cast<T*>(Table(level)[slot]);
}
// One implementation serves every level.
template <class T>
T* K(int slot) {
  return K<T>(0, slot);
}

// The dense single and dual products of a level; false, and `missing` set,
// while they are not in the table.
bool DenseProducts(int level, Dense8x16** single, DenseDual8x16** dual, bool* missing) {
  *single = K<Dense8x16>(level, NNS_xa_nn_matXvec_8x16_f32);
  *dual = K<DenseDual8x16>(level, NNS_xa_nn_matXvec_dual_8x16_f32);
  // Both out pointers are written before this test, also when false is returned. The flag is set
  // but not cleared here, so one flag can collect the outcome of many calls.
  if (*single && *dual) return true;
  *missing = true;
  return false;
}

// Tells whether the copy primitive that the gathering convolutions depend on is in its table.
// Tests ask before calling such a form and note the gap instead of making the call.
bool GatherRuns() { return PrimTable[PS_Copy_16] != nullptr; }

// A rows x cols int8 matrix with about `percent` % nonzero entries, -128
// among them whenever any is nonzero.
std::vector<int8_t> RandomMatrix(int rows, int cols, int percent, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> pick(0, 99), val(-128, 127);
  std::vector<int8_t> m(static_cast<size_t>(rows) * cols, 0);
  for (auto& x : m) {
    // pick gives 0 to 99, so percent 0 skips each entry and percent 100 skips none.
    if (pick(rng) >= percent) continue;
    // Zeros are drawn again, otherwise the share of nonzero entries would fall below percent and a
    // 100 % matrix could have holes.
    int v = 0;
    while (v == 0) v = val(rng);
    x = static_cast<int8_t>(v);
  }
  // Puts -128, the one int8 value with no positive counterpart, at a place fixed by the seed. It
  // may land on a zero entry, so a sparse draw still has at least one nonzero. The matrix must not
  // be empty, since its size is the divisor.
  if (percent > 0) m[(seed * 7u) % m.size()] = -128;
  return m;
}
// Covers the whole int16 range, -32768 included. The same n and seed give the same vector again.
std::vector<int16_t> RandomVector(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> val(-32768, 32767);
  std::vector<int16_t> v(n);
  for (auto& x : v) x = static_cast<int16_t>(val(rng));
  return v;
}

// One mask word per block of 4 rows by 8 columns, with both counts rounded up. A 5 x 9 matrix
// needs 2 x 2 = 4 words, although three of those blocks are only partly inside it.
int64_t MaskWords(int rows, int cols) { return ((rows + 3) / 4) * static_cast<int64_t>((cols + 7) / 8); }

// A packed matrix in guarded buffers of exactly the sizes the caller must
// allocate.
struct Packed {
  // The buffers are held by pointer so that rec, which stores their addresses, stays right when
  // Pack returns the struct by value: moving a Packed moves the pointers, not the memory.
  std::unique_ptr<tst::Buffer<int8_t>> values;
  std::unique_ptr<tst::Buffer<uint32_t>> masks;
  NNSparseMatrix8 rec{};
  uint32_t count = 0;
  bool Intact() const { return values->GuardsIntact() && masks->GuardsIntact(); }
};
// Runs count, allocation and pack in that order. The values buffer has exactly as many bytes as
// were counted, so a packer that writes one value more hits the guard. EXPECT is used throughout
// because the ASSERT forms need a function that returns void.
Packed Pack(const std::vector<int8_t>& m, int rows, int cols, float scale, size_t offset = 0) {
  Packed p;
  tst::Buffer<int8_t> dense(m.size(), offset);
  std::memcpy(dense.data(), m.data(), m.size());
  EXPECT_EQ(K<xa_nn_count_nonzero_8_t>(NNS_xa_nn_count_nonzero_8)(&p.count, dense.data(),
                                                                  static_cast<int32_t>(m.size())),
            kNNOk);
  p.values = std::make_unique<tst::Buffer<int8_t>>(p.count, offset);
  // The offset for the 32-bit masks is scaled to a multiple of 4, while the byte values take any
  // offset. Offset 3 becomes 12 here.
  p.masks = std::make_unique<tst::Buffer<uint32_t>>(MaskWords(rows, cols), 4 * (offset % 4));
  // The scale starts at -1 so that the check after packing proves the kernel copied it from the
  // dense record.
  p.rec = {p.values->data(), p.masks->data(), -1.f};
  const NNQuantTensor in = {dense.data(), scale, 0, 0};
  // The kernels take the column count before the row count, the reverse of this function's own
  // parameters. Swapping them would compile.
  EXPECT_EQ(K<xa_nn_sparse_pack_8_t>(NNS_xa_nn_sparse_pack_8)(&p.rec, &in, cols, rows), kNNOk);
  EXPECT_EQ(p.rec.scale, scale);
  EXPECT_TRUE(dense.GuardsIntact());
  return p;
}

// What the kernels compute for one row: the exact dot product wrapped to
// 32 bits, then float(acc) * (ms * vs) rounded, then the bias added.
float RowRef(const int8_t* row, int64_t rowStep, const int16_t* v, int64_t cols, float ms,
             float vs, float bias) {
  // A product is at most 128 x 32768 = 2^22 in magnitude, so the 64-bit sum stays exact for the
  // sizes used here and the wrap can be applied once at the end.
  int64_t acc = 0;
  for (int64_t c = 0; c < cols; ++c) acc += static_cast<int64_t>(row[c * rowStep]) * v[c];
  // Shifts the sum up by 2^31, keeps the low 32 bits and shifts back. A sum of 2^31 becomes 2^32,
  // then 0, then -2^31, while -1 becomes 2^31 - 1 and returns to -1.
  const int64_t wrapped = ((acc + (int64_t{1} << 31)) & 0xFFFFFFFFll) - (int64_t{1} << 31);
  // A product of two floats fits a double exactly, so the cast back to float is the single
  // rounding of the combined scale.
  const float s = static_cast<float>(static_cast<double>(ms) * vs);
  // The order of roundings matters for a bitwise comparison: the integer is rounded to float
  // first, then the product is rounded, and only then is the bias added. Fusing the last two steps
  // could change the lowest bit.
  const float p = static_cast<float>(static_cast<double>(static_cast<float>(wrapped)) * s);
  return p + bias;
}

// One block worked by hand. Entry 1 is row 0, column 1; entry 7 is row 0, column 7; entry 16 is
// row 2, column 0. The values must come out in that row-by-row order.
TEST(SparsePack, WorkedBlock) {
  std::vector<int8_t> m(32, 0);
  m[1] = 5;
  m[7] = -1;
  m[16] = 7;
  const Packed p = Pack(m, 4, 8, 0.5f, 3);
  ASSERT_EQ(p.count, 3u);
  // Row r, column j owns bit 8r + 7 - j, so the three entries set bits 6, 0 and 23: 0x40 + 0x01 +
  // 0x00800000.
  EXPECT_EQ(p.rec.masks[0], 0x00800041u);
  EXPECT_EQ(p.rec.values[0], 5);
  EXPECT_EQ(p.rec.values[1], -1);
  EXPECT_EQ(p.rec.values[2], 7);
  EXPECT_TRUE(p.Intact());
}

// Sizes from 1 x 1 to 9 x 17 give one to three row groups and one to three column blocks, with
// each possible remainder in the last one. The layout is rebuilt here from the dense matrix, so
// pack is not judged by unpack alone.
TEST(SparsePack, RoundTripKeepsLayoutAndGuards) {
  for (int rows = 1; rows <= 9; ++rows) {
    for (int cols = 1; cols <= 17; ++cols) {
      for (int percent : {0, 30, 100}) {
        SCOPED_TRACE(testing::Message() << rows << " x " << cols << " at " << percent << " %");
        const auto m = RandomMatrix(rows, cols, percent, static_cast<uint32_t>(rows * 100 + cols));
        uint32_t nonzero = 0;
        for (int8_t x : m) nonzero += x != 0;
        const Packed p = Pack(m, rows, cols, 0.25f, static_cast<size_t>(cols % 4));
        // Stops the test on a wrong count, because the values read below are indexed up to that
        // count.
        ASSERT_EQ(p.count, nonzero);
        ASSERT_TRUE(p.Intact());
        // Every mask bit and every value where the layout puts it.
        const int blocks = (cols + 7) / 8;
        // Position in the values array, which runs on across blocks and groups without padding. A
        // value stored out of order, or one too many, shifts the later comparisons.
        uint32_t next = 0;
        for (int g = 0; g < (rows + 3) / 4; ++g) {
          for (int b = 0; b < blocks; ++b) {
            uint32_t want = 0;
            for (int r = 0; r < 4; ++r)
              for (int j = 0; j < 8; ++j) {
                const int y = 4 * g + r, x = 8 * b + j;
                // Rows and columns past the edge leave their bits clear and take no value. The
                // bounds are tested first, so the matrix is not read outside its size.
                if (y >= rows || x >= cols || m[y * cols + x] == 0) continue;
                // Row 1, column 3 gives bit 8 + 7 - 3 = 12.
                want |= 1u << (8 * r + 7 - j);
                ASSERT_EQ(p.rec.values[next++], m[y * cols + x]) << y << "," << x;
              }
            ASSERT_EQ(p.rec.masks[g * blocks + b], want) << "group " << g << " block " << b;
          }
        }
        ASSERT_EQ(next, nonzero);

        tst::Buffer<int8_t> back(m.size(), 1);
        // Filled with a nonzero byte so that unpack has to write the zeros itself; an entry it
        // left alone would show as 0x33.
        std::memset(back.data(), 0x33, m.size());
        NNQuantTensor out = {back.data(), 0, 0, 0};
        NNSparseMatrix8 in = p.rec;
        // A scale different from the packed one shows that unpack takes it from the record it is
        // given.
        in.scale = 3.5f;
        ASSERT_EQ(K<xa_nn_sparse_unpack_8_t>(NNS_xa_nn_sparse_unpack_8)(&out, &in, cols, rows),
                  kNNOk);
        EXPECT_EQ(out.scale, 3.5f);
        EXPECT_EQ(0, std::memcmp(back.data(), m.data(), m.size()));
        EXPECT_TRUE(back.GuardsIntact());
      }
    }
  }
}

// Runs each bad call through pack and unpack and checks that neither touched its outputs. Null
// pointers are reported before bad dimensions, as the case with both a missing dense record and
// zero columns shows.
TEST(SparsePack, StatusesWriteNothing) {
  int8_t dense[6] = {1, 0, 2, 0, 3, 0};
  int8_t values[8];
  uint32_t masks[2];
  std::memset(values, 0x44, sizeof values);
  std::memset(masks, 0x44, sizeof masks);
  auto* pack = K<xa_nn_sparse_pack_8_t>(NNS_xa_nn_sparse_pack_8);
  auto* unpack = K<xa_nn_sparse_unpack_8_t>(NNS_xa_nn_sparse_unpack_8);
  // The flags say which pointers are present: the dense record and its data, the sparse record,
  // its values and its masks.
  const struct {
    bool dense, denseData, sparse, values, masks;
    int32_t cols, rows;
    int32_t status;
  } cases[] = {
      {false, true, true, true, true, 3, 2, kNNBadPtrOrState},
      {true, false, true, true, true, 3, 2, kNNBadPtrOrState},
      {true, true, false, true, true, 3, 2, kNNBadPtrOrState},
      {true, true, true, false, true, 3, 2, kNNBadPtrOrState},
      {true, true, true, true, false, 3, 2, kNNBadPtrOrState},
      {false, true, true, true, true, 0, 2, kNNBadPtrOrState},
      {true, true, true, true, true, 0, 2, kNNBadDim},
      {true, true, true, true, true, 3, -1, kNNBadDim},
  };
  for (const auto& c : cases) {
    // The two records start with different scales, 2 and 9. A pack or unpack that copied the scale
    // before finishing its checks would change one of them.
    NNQuantTensor d = {c.denseData ? dense : nullptr, 2.f, 0, 0};
    NNSparseMatrix8 s = {c.values ? values : nullptr, c.masks ? masks : nullptr, 9.f};
    EXPECT_EQ(pack(c.sparse ? &s : nullptr, c.dense ? &d : nullptr, c.cols, c.rows), c.status);
    EXPECT_EQ(s.scale, 9.f);
    EXPECT_EQ(unpack(c.dense ? &d : nullptr, c.sparse ? &s : nullptr, c.cols, c.rows), c.status);
    EXPECT_EQ(d.scale, 2.f);
    for (int8_t v : values) EXPECT_EQ(v, 0x44);
    EXPECT_EQ(masks[0], 0x44444444u);
    // Unpack would write to the dense array, so an entry that was zero and one that was not are
    // looked at again.
    EXPECT_EQ(dense[1], 0);
    EXPECT_EQ(dense[4], 3);
  }
}

// Negative bytes count as well: -128, 1, 127 and -1 make 4. A length of zero or less is valid and
// stores 0, but a null pointer is refused even at length 0 and leaves the result as it was.
TEST(SparseCount, CountsNonzeroBytes) {
  auto* count = K<xa_nn_count_nonzero_8_t>(NNS_xa_nn_count_nonzero_8);
  const int8_t data[7] = {0, -128, 1, 0, 0, 127, -1};
  uint32_t n = 99;
  EXPECT_EQ(count(&n, data, 7), kNNOk);
  EXPECT_EQ(n, 4u);
  EXPECT_EQ(count(&n, data, 0), kNNOk);
  EXPECT_EQ(n, 0u);
  n = 99;
  EXPECT_EQ(count(&n, data, -5), kNNOk);
  EXPECT_EQ(n, 0u);
  n = 99;
  EXPECT_EQ(count(nullptr, data, 7), kNNBadPtrOrState);
  EXPECT_EQ(count(&n, nullptr, 0), kNNBadPtrOrState);
  EXPECT_EQ(n, 99u);
}

// Backs the one-argument K, which takes level 0 for the sparse kernels. The loop relies on the
// sparse slots being numbered without gaps from the count to the unpack slot.
TEST(SparseKernels, SameFunctionAtEveryLevel) {
  for (int slot = NNS_xa_nn_count_nonzero_8; slot <= NNS_xa_nn_sparse_unpack_8; ++slot)
    for (int level = 0; level < tst::RunnableLevels(); ++level) {
      ASSERT_NE(Table(level)[slot], nullptr) << slot;
      EXPECT_EQ(Table(level)[slot], Table(0)[slot]) << slot << " level " << level;
    }
}

// One operand set of a product: a dense matrix, its packed form, a vector.
struct Operand {
  // Members are initialised in the order they are declared, so m has to stay ahead of p, which is
  // packed from it.
  int rows, cols;
  std::vector<int8_t> m;
  Packed p;
  tst::Buffer<int16_t> v;
  // Dense views of m and v. They borrow that memory and must not be used after the Operand is
  // gone.
  NNQuantTensor mat, vec;
  Operand(int rows_, int cols_, int percent, uint32_t seed, float ms, float vs)
      : rows(rows_), cols(cols_), m(RandomMatrix(rows_, cols_, percent, seed)),
        p(Pack(m, rows_, cols_, ms)), v(static_cast<size_t>(cols_), 2 * (seed % 3)) {
    const auto x = RandomVector(static_cast<size_t>(cols_), seed + 1);
    std::memcpy(v.data(), x.data(), x.size() * 2);
    mat = {m.data(), ms, 0, 0};
    vec = {v.data(), vs, 0, 0};
  }
  // Taking the bias as an argument lets calls be chained: the expected dual result is the second
  // operand's row with the first operand's row as its bias.
  float Row(int r, float bias) const {
    return RowRef(m.data() + static_cast<int64_t>(r) * cols, 1, v.data(), cols, mat.scale,
                  vec.scale, bias);
  }
};

TEST(SparseProduct, MatchesReferenceAndDenseProducts) {
  bool denseMissing = false;
  // 1100 columns: several runs of 64 blocks and a short last one; 95 %:
  // full blocks among partly filled ones.
  const int colsList[] = {1, 7, 8, 9, 17, 33, 512, 1100};
  for (int rows = 1; rows <= 9; ++rows) {
    for (int cols : colsList) {
      for (int percent : {0, 30, 95, 100}) {
        SCOPED_TRACE(testing::Message() << rows << " x " << cols << " at " << percent << " %");
        const uint32_t seed = static_cast<uint32_t>(rows * 1000 + cols * 3 + percent);
        const Operand a(rows, cols, percent, seed, 0.0123f, 0.7f);
        // Gives 3 to 7 columns, for example 1100 % 5 + 3 = 3. The second matrix is thus always one
        // partly used block wide, and a kernel that mixed up the two column counts would be
        // noticed.
        const int cols2 = cols % 5 + 3;
        const Operand b(rows, cols2, percent, seed + 9, 1.5f, 3.1e-5f);
        const auto biasv = tst::RandomFloats(static_cast<size_t>(rows), seed, -50.f, 50.f);
        tst::Buffer<float> bias(static_cast<size_t>(rows), 4);
        std::memcpy(bias.data(), biasv.data(), biasv.size() * 4);

        tst::Buffer<float> out(static_cast<size_t>(rows), 8);
        ASSERT_EQ(K<xa_nn_sparse_matXvec_8x16_f32_t>(NNS_xa_nn_sparse_matXvec_8x16_f32)(
                      out.data(), &a.p.rec, &a.vec, bias.data(), cols, rows),
                  kNNOk);
        tst::Buffer<float> dual(static_cast<size_t>(rows), 12);
        ASSERT_EQ(K<xa_nn_sparse_matXvec_dual_8x16_f32_t>(NNS_xa_nn_sparse_matXvec_dual_8x16_f32)(
                      dual.data(), &a.p.rec, &b.p.rec, &a.vec, &b.vec, bias.data(), cols, cols2,
                      rows),
                  kNNOk);
        // Bits are compared rather than values, so a difference in the last place or in the sign
        // of a zero fails.
        for (int r = 0; r < rows; ++r) {
          ASSERT_EQ(tst::Bits(out[r]), tst::Bits(a.Row(r, bias[r]))) << r;
          ASSERT_EQ(tst::Bits(dual[r]), tst::Bits(b.Row(r, a.Row(r, bias[r])))) << r;
          // With no nonzero entry the accumulator stays 0 and the bias has to come through
          // unchanged.
          if (percent == 0) {
            ASSERT_EQ(out[r], bias[r]);
          }
        }
        EXPECT_TRUE(out.GuardsIntact() && dual.GuardsIntact() && bias.GuardsIntact());
        EXPECT_TRUE(a.p.Intact() && b.p.Intact());

        // The dense products of levels 0 and 1 on the unpacked matrix.
        for (int level = 0; level < 2; ++level) {
          Dense8x16* dense;
          DenseDual8x16* denseDual;
          if (!DenseProducts(level, &dense, &denseDual, &denseMissing)) continue;
          std::vector<float> d(static_cast<size_t>(rows)), dd(static_cast<size_t>(rows));
          ASSERT_EQ(dense(d.data(), &a.mat, &a.vec, bias.data(), cols, rows), kNNOk);
          ASSERT_EQ(denseDual(dd.data(), &a.mat, &b.mat, &a.vec, &b.vec, bias.data(), cols, cols2,
                              rows),
                    kNNOk);
          for (int r = 0; r < rows; ++r) {
            // Sparse against dense directly: leaving out the zero entries must not alter a single
            // bit of the result.
            ASSERT_EQ(tst::Bits(out[r]), tst::Bits(d[r])) << "level " << level << " row " << r;
            ASSERT_EQ(tst::Bits(dual[r]), tst::Bits(dd[r])) << "level " << level << " row " << r;
          }
        }
      }
    }
  }
  // Reported after the loops, so that the reference checks have run for all sizes even when the
  // dense kernels are absent.
  if (denseMissing) FAIL() << "the dense int8 x int16 products are not in the table yet";
}

TEST(SparseProduct, SumWrapsAndOutMayBeBias) {
  // Each product is -128 x -32768 = 2^22, and 512 of them make exactly 2^31, one more than a
  // 32-bit integer holds.
  const int cols = 512, rows = 6;
  std::vector<int8_t> m(static_cast<size_t>(cols) * rows, -128);
  m[5 * cols + 3] = 0;  // one row stays below the wrap
  const Packed p = Pack(m, rows, cols, 1.f);
  std::vector<int16_t> v(cols, -32768);
  const NNQuantTensor vec = {v.data(), 1.f, 0, 0};
  std::vector<float> bias(rows, 0.5f);
  // The bias array is also the output, so a kernel has to read a row's bias before it stores that
  // row's result.
  ASSERT_EQ(K<xa_nn_sparse_matXvec_8x16_f32_t>(NNS_xa_nn_sparse_matXvec_8x16_f32)(
                bias.data(), &p.rec, &vec, bias.data(), cols, rows),
            kNNOk);
  // 512 * 2^22 = 2^31 wraps to -2^31.
  for (int r = 0; r < 5; ++r) EXPECT_EQ(bias[r], -2147483648.f + 0.5f) << r;
  // The zeroed entry leaves 511 x 2^22 = 2^31 - 4194304, which still fits and stays positive.
  EXPECT_EQ(bias[5], 2147483648.f - 4194304.f + 0.5f);
  // The dual form adds onto its own first result.
  std::vector<float> b0(rows, 1.f);
  ASSERT_EQ(K<xa_nn_sparse_matXvec_dual_8x16_f32_t>(NNS_xa_nn_sparse_matXvec_dual_8x16_f32)(
                b0.data(), &p.rec, &p.rec, &vec, &vec, b0.data(), cols, cols, rows),
            kNNOk);
  // The first product takes 1 to -2^31, since the 1 is lost in rounding, and the second adds
  // another -2^31. The wrap applies to each integer sum, not to the float total.
  EXPECT_EQ(b0[0], -4294967296.f);

  // The dense products of levels 0 and 1 wrap alike, also in place.
  const NNQuantTensor mat = {m.data(), 1.f, 0, 0};
  bool denseMissing = false;
  for (int level = 0; level < 2; ++level) {
    Dense8x16* dense;
    DenseDual8x16* denseDual;
    if (!DenseProducts(level, &dense, &denseDual, &denseMissing)) continue;
    std::vector<float> d(rows, 0.5f), dd(rows, 1.f);
    ASSERT_EQ(dense(d.data(), &mat, &vec, d.data(), cols, rows), kNNOk);
    ASSERT_EQ(denseDual(dd.data(), &mat, &mat, &vec, &vec, dd.data(), cols, cols, rows), kNNOk);
    for (int r = 0; r < rows; ++r) {
      EXPECT_EQ(tst::Bits(d[r]), tst::Bits(bias[r])) << "level " << level << " row " << r;
      EXPECT_EQ(tst::Bits(dd[r]), tst::Bits(b0[r])) << "level " << level << " row " << r;
    }
  }
  if (denseMissing) FAIL() << "the dense int8 x int16 products are not in the table yet";
}

// Tries each missing pointer together with each bad dimension on the dual and the single form. A
// missing pointer decides the status whatever the dimensions are.
TEST(SparseProduct, StatusesWriteNothing) {
  int8_t values[1] = {1};
  uint32_t masks[1] = {0x80000000u};
  int16_t v[2] = {1, 2};
  float bias[2] = {1, 2};
  const auto single = K<xa_nn_sparse_matXvec_8x16_f32_t>(NNS_xa_nn_sparse_matXvec_8x16_f32);
  const auto dual = K<xa_nn_sparse_matXvec_dual_8x16_f32_t>(NNS_xa_nn_sparse_matXvec_dual_8x16_f32);
  // Which pointer is missing (0 none); then the dimensions.
  for (int missing = 0; missing <= 9; ++missing) {
    for (const int32_t dims : {0, 1, 2, 3}) {  // 0 fine, else which dimension is bad
      float out[2] = {-7.f, -7.f};
      const NNSparseMatrix8 m1 = {missing == 5 ? nullptr : values, missing == 6 ? nullptr : masks, 1.f};
      const NNSparseMatrix8 m2 = {missing == 8 ? nullptr : values, missing == 9 ? nullptr : masks, 1.f};
      const NNQuantTensor v1 = {missing == 7 ? nullptr : v, 1.f, 0, 0};
      const NNQuantTensor v2 = {missing == 4 ? nullptr : v, 1.f, 0, 0};
      // Bad dimensions appear both as 0 and as -1, because either has to be refused. A good call
      // has one row, so the second output must stay as it was.
      const int32_t c1 = dims == 1 ? 0 : 2, c2 = dims == 2 ? -1 : 2, rows = dims == 3 ? 0 : 1;
      const int32_t want = missing ? kNNBadPtrOrState : dims ? kNNBadDim : kNNOk;
      float* o = missing == 1 ? nullptr : out;
      const float* b = missing == 2 ? nullptr : bias;
      const NNSparseMatrix8* pm1 = missing == 3 ? nullptr : &m1;
      EXPECT_EQ(dual(o, pm1, &m2, &v1, &v2, b, c1, c2, rows), want)
          << "missing " << missing << " dims " << dims;
      if (want != kNNOk) {
        EXPECT_EQ(out[0], -7.f);
      }
      // The single form has no second operands and no second column count.
      const bool singleMissing = missing != 0 && missing != 4 && missing < 8;
      // Numbers 4, 8 and 9 take away parts of the second operand and dimension 2 is its column
      // count; the single form gets none of these and has to succeed.
      const int32_t wantSingle =
          singleMissing ? kNNBadPtrOrState : (dims == 1 || dims == 3) ? kNNBadDim : kNNOk;
      // The dual call may have written this entry, so the marker is put back before the single
      // form runs.
      out[0] = -7.f;
      EXPECT_EQ(single(o, pm1, &v1, b, c1, rows), wantSingle)
          << "missing " << missing << " dims " << dims;
      if (wantSingle != kNNOk) {
        EXPECT_EQ(out[0], -7.f);
      }
      EXPECT_EQ(out[1], -7.f);
    }
  }
}

// ---------------------------------------------------------------------------
// Convolutions.

struct ConvShape {
  int in_w, in_h, in_c, k_w, k_h, out_c, stride_h, stride_w;
  // Window positions across, without padding: width 5, kernel 2 and stride 3 give 3 / 3 + 1 = 2.
  // The kernel must fit in the input, here and in ny, or the division no longer gives a true
  // count.
  int nx() const { return (in_w - k_w) / stride_w + 1; }
  int ny() const { return (in_h - k_h) / stride_h + 1; }
  // A kernel for one output channel, laid out as one row of the sparse matrix.
  int cols() const { return k_h * k_w * in_c; }
};

struct ConvRun {
  std::vector<int8_t> kernel;
  std::vector<int16_t> input;
  std::vector<float> bias;
  float inScale = 0.031f, kScale = 0.011f;
};

// The kernel matrix has one row per output channel and about 40 % nonzero entries. The seeds of
// kernel and input differ, so the two are not drawn from the same random sequence.
ConvRun MakeConv(const ConvShape& s, uint32_t seed) {
  ConvRun c;
  c.kernel = RandomMatrix(s.out_c, s.cols(), 40, seed);
  c.input = RandomVector(static_cast<size_t>(s.in_w) * s.in_h * s.in_c, seed + 5);
  c.bias = tst::RandomFloats(static_cast<size_t>(s.out_c), seed, -3.f, 3.f);
  return c;
}

// Output (oy, ox, o) from the window's values read straight from the input.
float ConvRef(const ConvShape& s, const ConvRun& c, int oy, int ox, int o) {
  // Collects the window in the order kernel row, kernel column, channel, which is the order of the
  // weights in a kernel row. The convolution then comes down to one RowRef call.
  std::vector<int16_t> win;
  for (int ky = 0; ky < s.k_h; ++ky)
    for (int kx = 0; kx < s.k_w; ++kx)
      for (int ch = 0; ch < s.in_c; ++ch)
        win.push_back(c.input[((static_cast<size_t>(oy) * s.stride_h + ky) * s.in_w +
                               static_cast<size_t>(ox) * s.stride_w + kx) *
                                  s.in_c +
                              ch]);
  return RowRef(c.kernel.data() + static_cast<size_t>(o) * s.cols(), 1, win.data(), s.cols(),
                c.kScale, c.inScale, c.bias[o]);
}

// Every output against the reference, bit for bit.
testing::AssertionResult OutputsMatch(const ConvShape& s, const ConvRun& c, const float* out) {
  // Outputs are stored by row, then column, with the channels of one position side by side. The
  // first difference ends the search and is reported with its place.
  for (int oy = 0; oy < s.ny(); ++oy)
    for (int ox = 0; ox < s.nx(); ++ox)
      for (int o = 0; o < s.out_c; ++o) {
        const float got = out[(static_cast<size_t>(oy) * s.nx() + ox) * s.out_c + o];
        const float want = ConvRef(s, c, oy, ox, o);
        if (tst::Bits(got) != tst::Bits(want))
          return testing::AssertionFailure() << "at " << oy << "," << ox << "," << o << ": "
                                             << got << " want " << want;
      }
  return testing::AssertionSuccess();
}

TEST(SparseConv, MatchesReferencePerWindow) {
  bool gatherMissing = false, denseMissing = false;
  for (int slot : {NNS_xa_nn_sparse_conv2d_valid_8x16_f32,
                   NNS_xa_nn_sparse_conv2d_valid_8x16_f32_fullwidth}) {
    const bool fullwidth = slot == NNS_xa_nn_sparse_conv2d_valid_8x16_f32_fullwidth;
    for (int in_c : {1, 3, 9}) {
      for (int kw : {1, 2, 5}) {
        for (int stride : {1, 2, 3}) {
          for (int out_c : {1, 5}) {
            for (int k_h : {1, 3}) {
              // A stride of 2 down goes with 3 across, so a kernel that swapped the two strides
              // would fail.
              const ConvShape s = {5, 7, in_c, kw, k_h, out_c, stride, stride == 2 ? 3 : stride};
              // The full-width form reads the input in place when the kernel is as wide as the
              // input, here 5. Other calls copy columns to the scratch strip and need the copy
              // primitive.
              const bool gathers = !fullwidth || s.k_w != s.in_w;
              if (gathers && !GatherRuns()) {
                gatherMissing = true;
                continue;
              }
              SCOPED_TRACE(testing::Message() << "slot " << slot << " in_c " << in_c << " k_w "
                                              << kw << " k_h " << k_h << " stride " << stride
                                              << " out_c " << out_c);
              const ConvRun c = MakeConv(s, static_cast<uint32_t>(in_c * 97 + kw * 13 + stride));
              const Packed p = Pack(c.kernel, s.out_c, s.cols(), c.kScale, 1);
              tst::Buffer<int16_t> in(c.input.size(), 2 * (kw % 4));
              std::memcpy(in.data(), c.input.data(), c.input.size() * 2);
              const size_t nOut = static_cast<size_t>(s.nx()) * s.ny() * s.out_c;
              tst::Buffer<float> out(nOut, 4 * (in_c % 4));
              // Room for one strip: the columns under one window position over the full input
              // height. With 7 rows, a kernel 5 wide and 9 channels that is 315 values.
              tst::Buffer<int16_t> strip(static_cast<size_t>(s.in_h) * s.k_w * s.in_c, 6);
              const NNQuantTensor inRec = {in.data(), c.inScale, 0, 0};
              // The odd values in the scale and range fields serve as markers, so the checks after
              // the call can tell which fields the kernel wrote.
              NNQuantTensor scratch = {strip.data(), 99.f, 1.f, 2.f};
              ASSERT_EQ(K<xa_nn_sparse_conv2d_valid_8x16_f32_t>(slot)(
                            out.data(), &inRec, &p.rec, c.bias.data(), s.in_w, s.in_h, s.in_c,
                            s.k_w, s.k_h, s.out_c, s.stride_h, s.stride_w, &scratch),
                        kNNOk);
              ASSERT_TRUE(OutputsMatch(s, c, out.data()));
              EXPECT_TRUE(out.GuardsIntact() && in.GuardsIntact() && strip.GuardsIntact());
              EXPECT_EQ(0, std::memcmp(in.data(), c.input.data(), c.input.size() * 2));
              // Slot 66 hands back its own pointer with the input's scale;
              // slot 67 leaves the record as it was.
              EXPECT_EQ(scratch.data, strip.data());
              EXPECT_EQ(scratch.scale, fullwidth ? 99.f : c.inScale);
              EXPECT_EQ(scratch.range_lo, 1.f);
              EXPECT_EQ(scratch.range_hi, 2.f);

              // The dense level-0 product on each gathered window.
              auto* dense = K<Dense8x16>(0, NNS_xa_nn_matXvec_8x16_f32);
              if (!dense) {
                denseMissing = true;
                continue;
              }
              const NNQuantTensor km = {const_cast<int8_t*>(c.kernel.data()), c.kScale, 0, 0};
              for (int oy = 0; oy < s.ny(); ++oy)
                for (int ox = 0; ox < s.nx(); ++ox) {
                  // Gathers the same window once more, a whole kernel row of k_w x in_c values at
                  // a time, since those are adjacent in the input.
                  std::vector<int16_t> win;
                  for (int ky = 0; ky < s.k_h; ++ky)
                    for (int i = 0; i < s.k_w * s.in_c; ++i)
                      win.push_back(c.input[((static_cast<size_t>(oy) * s.stride_h + ky) * s.in_w +
                                             static_cast<size_t>(ox) * s.stride_w) *
                                                s.in_c +
                                            i]);
                  const NNQuantTensor wv = {win.data(), c.inScale, 0, 0};
                  std::vector<float> d(static_cast<size_t>(s.out_c));
                  ASSERT_EQ(dense(d.data(), &km, &wv, c.bias.data(), s.cols(), s.out_c), kNNOk);
                  for (int o = 0; o < s.out_c; ++o)
                    ASSERT_EQ(tst::Bits(out[(static_cast<size_t>(oy) * s.nx() + ox) * s.out_c + o]),
                              tst::Bits(d[o]));
                }
            }
          }
        }
      }
    }
  }
  if (gatherMissing) FAIL() << "gathering needs the Copy_16 primitive";
  if (denseMissing) FAIL() << "the dense int8 x int16 product is not in the table yet";
}

// The full-width form reads a full-width window in place, and never leaves
// the caller's scratch record pointing at an input that a later gathering
// call would overwrite.
TEST(SparseConv, FullWidthKeepsCallerScratchRecord) {
  auto* conv = K<xa_nn_sparse_conv2d_valid_8x16_f32_fullwidth_t>(
      NNS_xa_nn_sparse_conv2d_valid_8x16_f32_fullwidth);
  // The kernel is as wide as the input, so there is one window across and 4 down.
  const ConvShape wide = {4, 5, 3, 4, 2, 5, 1, 1};
  const ConvRun c = MakeConv(wide, 77);
  const Packed p = Pack(c.kernel, wide.out_c, wide.cols(), c.kScale);
  tst::Buffer<int16_t> first(c.input.size(), 2);
  std::memcpy(first.data(), c.input.data(), c.input.size() * 2);
  const NNQuantTensor inRec = {first.data(), c.inScale, 0, 0};
  std::vector<float> out(static_cast<size_t>(wide.nx()) * wide.ny() * wide.out_c);

  // No scratch memory is needed for a full-width window.
  NNQuantTensor none = {nullptr, 5.f, 6.f, 7.f};
  ASSERT_EQ(conv(out.data(), &inRec, &p.rec, c.bias.data(), wide.in_w, wide.in_h, wide.in_c,
                 wide.k_w, wide.k_h, wide.out_c, 1, 1, &none),
            kNNOk);
  EXPECT_EQ(none.data, nullptr);
  EXPECT_EQ(none.scale, 5.f);
  EXPECT_TRUE(OutputsMatch(wide, c, out.data()));

  tst::Buffer<int16_t> strip(static_cast<size_t>(wide.in_h) * wide.k_w * wide.in_c, 4);
  NNQuantTensor scratch = {strip.data(), 5.f, 6.f, 7.f};
  ASSERT_EQ(conv(out.data(), &inRec, &p.rec, c.bias.data(), wide.in_w, wide.in_h, wide.in_c,
                 wide.k_w, wide.k_h, wide.out_c, 1, 1, &scratch),
            kNNOk);
  EXPECT_EQ(scratch.data, strip.data());
  EXPECT_EQ(scratch.scale, 5.f);
  EXPECT_EQ(scratch.range_lo, 6.f);
  EXPECT_TRUE(OutputsMatch(wide, c, out.data()));
  // Ends the test here when the primitive is absent. The full-width checks above do not need it
  // and have already run.
  if (!GatherRuns()) FAIL() << "gathering needs the Copy_16 primitive";

  // A narrower kernel on a second input: the strip goes to the scratch
  // buffer, the first input stays as it was.
  const ConvShape narrow = {4, 5, 3, 2, 2, 5, 1, 2};
  // Uses the scratch record left by the full-width call. Had that call stored the input's address
  // in it, gathering this second input would overwrite the first one.
  const ConvRun c2 = MakeConv(narrow, 78);
  const Packed p2 = Pack(c2.kernel, narrow.out_c, narrow.cols(), c2.kScale);
  const NNQuantTensor in2 = {const_cast<int16_t*>(c2.input.data()), c2.inScale, 0, 0};
  std::vector<float> out2(static_cast<size_t>(narrow.nx()) * narrow.ny() * narrow.out_c);
  ASSERT_EQ(conv(out2.data(), &in2, &p2.rec, c2.bias.data(), narrow.in_w, narrow.in_h,
                 narrow.in_c, narrow.k_w, narrow.k_h, narrow.out_c, narrow.stride_h,
                 narrow.stride_w, &scratch),
            kNNOk);
  EXPECT_EQ(0, std::memcmp(first.data(), c.input.data(), c.input.size() * 2));
  EXPECT_TRUE(first.GuardsIntact() && strip.GuardsIntact());
  EXPECT_TRUE(OutputsMatch(narrow, c2, out2.data()));
  EXPECT_EQ(scratch.data, strip.data());
  EXPECT_EQ(scratch.scale, 5.f);
}

// Each case names the one pointer to take away and the dimensions to pass, with a status for each
// of the two forms. The statuses differ in one case: a missing strip buffer is fine for the
// full-width form if the kernel spans the input.
TEST(SparseConv, ChecksInOrderWriteNothing) {
  int16_t input[64] = {};
  int16_t strip[64] = {};
  int8_t values[4] = {1, 1, 1, 1};
  uint32_t masks[8] = {};
  float bias[4] = {};
  enum Missing { kNone, kOut, kIn, kKernel, kBias, kScratch, kInData, kValues, kMasks, kStrip };
  const struct {
    // Size limits are judged before the kernel is compared with the input: 2^16 x 2^14 = 2^30
    // values per strip row is refused although that kernel would not fit anyway. One column less
    // passes the limit and ends as a valid call with nothing to compute.
    Missing missing;
    int32_t in_w, in_h, in_c, k_w, k_h, out_c, stride_h, stride_w;
    int32_t status66, status67;
  } cases[] = {
      {kOut, 4, 4, 1, 2, 2, 1, 1, 1, kNNBadPtrOrState, kNNBadPtrOrState},
      {kIn, 4, 4, 1, 2, 2, 1, 1, 1, kNNBadPtrOrState, kNNBadPtrOrState},
      {kKernel, 4, 4, 1, 2, 2, 1, 1, 1, kNNBadPtrOrState, kNNBadPtrOrState},
      {kBias, 4, 4, 1, 2, 2, 1, 1, 1, kNNBadPtrOrState, kNNBadPtrOrState},
      {kScratch, 4, 4, 1, 4, 2, 1, 1, 1, kNNBadPtrOrState, kNNBadPtrOrState},
      {kInData, 4, 4, 1, 2, 2, 1, 1, 1, kNNBadPtrOrState, kNNBadPtrOrState},
      {kValues, 4, 4, 1, 2, 2, 1, 1, 1, kNNBadPtrOrState, kNNBadPtrOrState},
      {kMasks, 4, 4, 1, 2, 2, 1, 1, 1, kNNBadPtrOrState, kNNBadPtrOrState},
      {kStrip, 4, 4, 1, 2, 2, 1, 1, 1, kNNBadPtrOrState, kNNBadPtrOrState},
      {kStrip, 4, 4, 1, 6, 2, 1, 1, 1, kNNBadPtrOrState, kNNBadPtrOrState},
      {kStrip, 4, 4, 1, 4, 2, 1, 1, 1, kNNBadPtrOrState, kNNOk},  // full width reads in place
      {kOut, 4, 4, 1, 2, 2, 1, 0, 1, kNNBadPtrOrState, kNNBadPtrOrState},  // pointers first
      {kNone, 4, 4, 1, 2, 2, 1, 0, 1, kNNBadDim, kNNBadDim},
      {kNone, 4, 4, 1, 2, 2, 1, 1, -1, kNNBadDim, kNNBadDim},
      {kNone, 0, 4, 1, 2, 2, 1, 1, 1, kNNBadDim, kNNBadDim},
      {kNone, 4, -4, 1, 2, 2, 1, 1, 1, kNNBadDim, kNNBadDim},
      {kNone, 4, 4, 0, 2, 2, 1, 1, 1, kNNBadDim, kNNBadDim},
      {kNone, 4, 4, 1, 0, 2, 1, 1, 1, kNNBadDim, kNNBadDim},
      {kNone, 4, 4, 1, 2, -2, 1, 1, 1, kNNBadDim, kNNBadDim},
      {kNone, 4, 4, 1, 2, 2, 0, 1, 1, kNNBadDim, kNNBadDim},
      {kNone, 4, 4, 1, 2, 2, INT32_MIN, 1, 1, kNNBadDim, kNNBadDim},
      // One strip row of 2^30 values; a window of 2^31 values.
      {kNone, 4, 4, 1 << 14, 1 << 16, 1, 1, 1, 1, kNNBadDim, kNNBadDim},
      {kNone, 4, 4, 1 << 20, 1, 1 << 11, 1, 1, 1, kNNBadDim, kNNBadDim},
      {kNone, 4, 4, 1 << 15, 1 << 15, 1 << 15, 1, 1, 1, kNNBadDim, kNNBadDim},
      // Kernel larger than the input: nothing to compute.
      {kNone, 4, 4, 1, 5, 2, 1, 1, 1, kNNOk, kNNOk},
      {kNone, 4, 4, 1, 2, 5, 1, 1, 1, kNNOk, kNNOk},
      {kNone, 1, 1, 1 << 14, (1 << 16) - 1, 1, 1, 1, 1, kNNOk, kNNOk},
  };
  for (int slot : {NNS_xa_nn_sparse_conv2d_valid_8x16_f32,
                   NNS_xa_nn_sparse_conv2d_valid_8x16_f32_fullwidth}) {
    const bool fullwidth = slot == NNS_xa_nn_sparse_conv2d_valid_8x16_f32_fullwidth;
    for (const auto& c : cases) {
      const int32_t want = fullwidth ? c.status67 : c.status66;
      SCOPED_TRACE(testing::Message() << "slot " << slot << " missing " << c.missing << " dims "
                                      << c.in_w << "," << c.in_h << "," << c.in_c << "," << c.k_w
                                      << "," << c.k_h << "," << c.out_c << "," << c.stride_h
                                      << "," << c.stride_w);
      float out[8];
      for (float& o : out) o = -5.f;
      const NNQuantTensor in = {c.missing == kInData ? nullptr : input, 0.5f, 0, 0};
      const NNSparseMatrix8 kernel = {c.missing == kValues ? nullptr : values,
                                      c.missing == kMasks ? nullptr : masks, 1.f};
      NNQuantTensor scratch = {c.missing == kStrip ? nullptr : strip, 3.f, 4.f, 5.f};
      const int32_t st = K<xa_nn_sparse_conv2d_valid_8x16_f32_t>(slot)(
          c.missing == kOut ? nullptr : out, c.missing == kIn ? nullptr : &in,
          c.missing == kKernel ? nullptr : &kernel, c.missing == kBias ? nullptr : bias, c.in_w,
          c.in_h, c.in_c, c.k_w, c.k_h, c.out_c, c.stride_h, c.stride_w,
          c.missing == kScratch ? nullptr : &scratch);
      EXPECT_EQ(st, want);
      // Of all the cases this is the one that reaches the arithmetic, so the markers in out are
      // expected to survive in the others.
      const bool computed = c.missing == kStrip && want == kNNOk;
      if (!computed) {
        for (float o : out) EXPECT_EQ(o, -5.f);
      }
      for (int16_t v : strip) EXPECT_EQ(v, 0);
      EXPECT_EQ(scratch.data, c.missing == kStrip ? nullptr : strip);
      // Holds for the gathering form too: with a kernel larger than the input it reports success
      // but does not store the input's scale.
      EXPECT_EQ(scratch.scale, 3.f);
      EXPECT_EQ(scratch.range_lo, 4.f);
      EXPECT_EQ(scratch.range_hi, 5.f);
    }
  }
}

}  // namespace
