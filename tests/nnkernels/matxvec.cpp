/*
 * Checks the matrix-times-vector kernels, in float and in int8 by int16, at each level that can
 * run on this machine. Seeded generators make the inputs, plain scalar loops compute the expected
 * rows, and the kernels are called through the level table that L() hands out. The first float
 * test compares one result with the reference within a tolerance, then uses the bits of that
 * result as the standard for the other ways to make the same call. A later one demands exact
 * equality by replaying a level's order of additions. The last test passes bad arguments and looks
 * at the status and the output.
 */
#include "nnkernels/nn_matxvec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "guard_page.h"
#include "nn_levels.h"
#include "test_util.h"

namespace {

// The table is built on the first call and shared by the tests from then on. It is handed out as
// const, so the order in which the tests run does not matter.
const tst::NNLevels& L() {
  static tst::NNLevels levels;
  return levels;
}

struct Shape {
  int rows, cols;
};
// The widths fall on, just below and just above multiples of 4, 8 and 16 (15, 16, 17, 31, 33, 64,
// 129), so full vector steps and left-over columns both occur. The row counts vary too, for
// kernels that take several rows at a time.
const Shape kShapes[] = {{1, 1}, {1, 7}, {3, 15}, {5, 17}, {8, 64}, {9, 100}, {4, 33},
                         {17, 31}, {16, 16}, {23, 129}, {512, 1500}, {1500, 512}};

// Double reference and the bound on what a different order of float additions
// (with or without fused multiply-add) can change: one rounding per term.
void RefF32(const float* mat, const float* vec, const float* bias, int rows, int cols,
            std::vector<double>& out, std::vector<double>& tol) {
  // assign drops what the caller's vectors held, so one pair can serve several matrices, as ref2
  // and tol2 do in the dual check.
  out.assign(rows, 0);
  tol.assign(rows, 0);
  for (int r = 0; r < rows; ++r) {
    // a adds up the magnitudes of the terms that s adds with their signs. Rounding error follows
    // the size of the terms and not of the result, so when the terms cancel and s ends near 0, the
    // allowed error must still be on the scale of a.
    double s = bias[r], a = std::fabs(bias[r]);
    for (int c = 0; c < cols; ++c) {
      // Two 24-bit float mantissas give a product of at most 48 bits, which a double holds
      // exactly, so only the additions round. The size_t cast keeps the index out of int
      // arithmetic.
      const double p = double(mat[size_t(r) * cols + c]) * vec[c];
      s += p;
      a += std::fabs(p);
    }
    out[r] = s;
    // With cols = 15 and a = 10 this is 17 * 1.2e-7 * 10, about 2e-5. The last term keeps the
    // tolerance above zero for a row whose terms are all 0.
    tol[r] = (cols + 2) * 1.2e-7 * a + 1e-30;
  }
}

// Owns the inputs and the output of one call. Equal dimensions and seed give equal numbers, and
// the three consecutive seeds keep matrix, vector and bias from repeating one stream. The
// constructor puts no values into out, so a test reads it only after a kernel has written it.
struct F32Case {
  tst::Buffer<float> mat, vec, bias, out;
  F32Case(int rows, int cols, uint32_t seed)
      : mat(size_t(rows) * cols, 4), vec(cols, 8), bias(rows, 12), out(rows, 20) {
    auto m = tst::RandomFloats(mat.size(), seed), v = tst::RandomFloats(cols, seed + 1),
         b = tst::RandomFloats(rows, seed + 2);
    std::memcpy(mat.data(), m.data(), m.size() * 4);
    std::memcpy(vec.data(), v.data(), v.size() * 4);
    std::memcpy(bias.data(), b.data(), b.size() * 4);
  }
  // The inputs are checked as well as the output, so a stray write next to an input is noticed
  // too.
  bool Guards() const {
    return mat.GuardsIntact() && vec.GuardsIntact() && bias.GuardsIntact() && out.GuardsIntact();
  }
};

TEST(MatXvecF32, EveryLevelMatchesTheReferenceOnEveryShape) {
  for (const Shape& s : kShapes) {
    F32Case k(s.rows, s.cols, 7u * s.rows + s.cols);
    std::vector<double> ref, tol;
    // One reference serves all levels of a shape, because the kernels in this test write to out
    // alone and leave mat, vec and bias as they were.
    RefF32(k.mat.data(), k.vec.data(), k.bias.data(), s.rows, s.cols, ref, tol);
    // copies ending where a page faults, so a read past any input is caught
    tst::GuardPageArray<float> gm(k.mat.size()), gv(s.cols), gb(s.rows);
    gm.Fill(k.mat.data());
    gv.Fill(k.vec.data());
    gb.Fill(k.bias.data());
    // lv also indexes the cores array below and kOrder further down. Both have four entries, so a
    // fifth runnable level would need a new entry in each.
    for (int lv = 0; lv < tst::RunnableLevels(); ++lv) {
      SCOPED_TRACE(testing::Message() << "level " << lv << " " << s.rows << "x" << s.cols);
      // single form
      std::memset(k.out.data(), 0, s.rows * 4);
      // The column count comes before the row count in the kernel's argument list, the reverse of
      // Shape and of the F32Case constructor. Swapping them would still compile.
      ASSERT_EQ(NN_AT(L(), lv, xa_nn_matXvec_f32xf32_f32)(k.out.data(), k.mat.data(), k.vec.data(),
                                                          k.bias.data(), s.cols, s.rows), 0);
      for (int r = 0; r < s.rows; ++r) ASSERT_NEAR(k.out[r], ref[r], tol[r]) << "row " << r;
      // A copy is needed because k.out is cleared and written again by each of the calls that
      // follow.
      std::vector<float> single(k.out.data(), k.out.data() + s.rows);
      // batch form with one vector: the same function as the single form
      std::memset(k.out.data(), 0, s.rows * 4);
      // The batch form takes one output pointer and one vector pointer per vector, so even a
      // single vector goes through arrays of length 1.
      float* outs[1] = {k.out.data()};
      float* vecs[1] = {k.vec.data()};
      ASSERT_EQ(NN_AT(L(), lv, xa_nn_matXvec_batch_f32xf32_f32)(outs, k.mat.data(), vecs,
                                                                k.bias.data(), s.cols, s.rows, 1), 0);
      // memcmp asks for identical bits, which is stricter than ==: a 0 in place of a -0 would fail
      // here.
      EXPECT_EQ(0, std::memcmp(single.data(), k.out.data(), s.rows * 4));
      // the core, called directly
      std::memset(k.out.data(), 0, s.rows * 4);
      // The entries must stand in level order, since lv picks the core that has to match the table
      // entry of the same level.
      matXvec_core_f32_fn* cores[4] = {&nn_sse2::matXvec_core_f32, &nn_sse41::matXvec_core_f32,
                                       &nn_avx2::matXvec_core_f32, &nn_avx512::matXvec_core_f32};
      cores[lv](k.out.data(), k.mat.data(), k.vec.data(), k.bias.data(), s.cols, s.rows);
      EXPECT_EQ(0, std::memcmp(single.data(), k.out.data(), s.rows * 4));
      std::memset(k.out.data(), 0, s.rows * 4);
      // Only the inputs move to the guarded copies; the output stays in k.out. The values are the
      // same as before, so the result must have the same bits wherever the inputs lie.
      ASSERT_EQ(NN_AT(L(), lv, xa_nn_matXvec_f32xf32_f32)(k.out.data(), gm.data(), gv.data(), gb.data(),
                                                          s.cols, s.rows), 0);
      EXPECT_EQ(0, std::memcmp(single.data(), k.out.data(), s.rows * 4)) << "inputs before a guard page";
      EXPECT_TRUE(k.Guards());
    }
  }
}

TEST(MatXvecF32, OutputMayBeTheBiasAndBatchAndDualFormsCombineCores) {
  const int rows = 13, cols = 21, cols2 = 6;
  F32Case k(rows, cols, 99);
  // Supplies the second matrix and vector of the dual form. It has the same 13 rows but 6 columns
  // in place of 21, so mixing up the two column counts would give wrong sums.
  F32Case k2(rows, cols2, 123);
  std::vector<double> ref, tol, ref2, tol2;
  RefF32(k.mat.data(), k.vec.data(), k.bias.data(), rows, cols, ref, tol);
  for (int lv = 0; lv < tst::RunnableLevels(); ++lv) {
    SCOPED_TRACE(testing::Message() << "level " << lv);
    // out == bias: mat x vec + the old contents
    std::vector<float> b(k.bias.data(), k.bias.data() + rows);
    // The kernel has to read a row's bias before it stores that row's result, since both are the
    // same element here.
    ASSERT_EQ(NN_AT(L(), lv, xa_nn_matXvec_f32xf32_f32)(k.bias.data(), k.mat.data(), k.vec.data(),
                                                        k.bias.data(), cols, rows), 0);
    for (int r = 0; r < rows; ++r) EXPECT_NEAR(k.bias[r], ref[r], tol[r]);
    // ref was computed once from the original bias, and the dual form, the batch form and the next
    // level all read k.bias, so the old contents must be put back.
    std::memcpy(k.bias.data(), b.data(), rows * 4);

    // dual: mat1 x vec1 (cols) + mat2 x vec2 (cols2) + bias
    ASSERT_EQ(NN_AT(L(), lv, xa_nn_matXvec_dual_f32xf32_f32)(k.out.data(), k.mat.data(),
                                                             k2.mat.data(), k.vec.data(),
                                                             k2.vec.data(), k.bias.data(), cols,
                                                             cols2, rows), 0);
    std::vector<double> zero(rows, 0.0);
    // The second reference gets a zero bias so that ref + ref2 counts the real bias once.
    std::vector<float> zf(rows, 0.f);
    RefF32(k2.mat.data(), k2.vec.data(), zf.data(), rows, cols2, ref2, tol2);
    for (int r = 0; r < rows; ++r) EXPECT_NEAR(k.out[r], ref[r] + ref2[r], tol[r] + tol2[r]);

    // batch of three vectors: each result equals the single form's
    std::vector<tst::Buffer<float>> vs, os;
    for (int i = 0; i < 3; ++i) {
      // The pointers for the batch call are collected only after this loop, because a growing
      // std::vector relocates the Buffer objects it holds.
      vs.emplace_back(cols, 4 * i);
      os.emplace_back(rows, 4);
      auto v = tst::RandomFloats(cols, 500 + i);
      std::memcpy(vs[i].data(), v.data(), cols * 4);
    }
    float* outs[3] = {os[0].data(), os[1].data(), os[2].data()};
    float* vecs[3] = {vs[0].data(), vs[1].data(), vs[2].data()};
    ASSERT_EQ(NN_AT(L(), lv, xa_nn_matXvec_batch_f32xf32_f32)(outs, k.mat.data(), vecs,
                                                              k.bias.data(), cols, rows, 3), 0);
    for (int i = 0; i < 3; ++i) {
      std::vector<float> one(rows);
      // Uses the same matrix and bias with vector i alone. A batch kernel that mixed up vectors or
      // outputs would differ from this result.
      NN_AT(L(), lv, xa_nn_matXvec_f32xf32_f32)(one.data(), k.mat.data(), vecs[i], k.bias.data(),
                                                cols, rows);
      EXPECT_EQ(0, std::memcmp(one.data(), outs[i], rows * 4)) << "vector " << i;
      EXPECT_TRUE(os[i].GuardsIntact());
    }
  }
}

// One row in the order a level fixes: level 0 adds each rounded product to
// the bias in column order; levels 1 to 3 keep `lanes` partial sums (column c
// in partial c mod lanes, fed by fused multiply-add when `fused`), fold them
// pairwise (P0 + P1, P2 + P3, ... then those pairs), then add the bias. The
// other folds and an early bias are the orders a level must not use; the test
// checks that its inputs tell them apart.
enum class Fold { Pairwise, Halves, Linear };
// Describes how one row is summed. lanes must be 1 or a power of two up to 16: the fold halves the
// count at each step and the partial sums live in an array of 16.
struct Order {
  int lanes;
  bool fused;
  Fold fold = Fold::Pairwise;
  bool biasFirst = false;
};
// Indexed by level. Level 2, for example, keeps 8 partial sums, uses fused multiply-add, folds
// pairwise and adds the bias last.
const Order kOrder[4] = {{1, false}, {4, false}, {8, true}, {16, true}};

float OrderedRow(const float* row, const float* vec, float bias, int cols, Order o) {
  // With a single lane the bias is the starting value and there is nothing to fold, so fused, fold
  // and biasFirst have no effect on this path.
  if (o.lanes == 1) {
    float s = bias;
    for (int c = 0; c < cols; ++c) s = s + row[c] * vec[c];
    return s;
  }
  // Partials that no column reaches stay 0 and still take part in the fold. With 3 columns and 8
  // lanes, p[3] to p[7] are such zeros.
  float p[16] = {};
  if (o.biasFirst) p[0] = bias;
  for (int c = 0; c < cols; ++c) {
    // With 4 lanes, columns 0, 4 and 8 go to partial 0 and column 9 goes to partial 1. Left-over
    // columns at the end of a row follow the same rule as full groups.
    float& a = p[c % o.lanes];
    a = o.fused ? tst::FusedMulAdd(row[c], vec[c], a) : a + row[c] * vec[c];
  }
  // For 4 lanes Pairwise gives (P0 + P1) + (P2 + P3) and Halves gives (P0 + P2) + (P1 + P3).
  // Linear leaves this loop without changing anything and is summed below as ((P0 + P1) + P2) +
  // P3.
  for (int w = o.lanes; w > 1; w /= 2)
    for (int k = 0; k < w / 2; ++k) {
      // Folding in place works because k rises: p[k] is written when the entries still to be read
      // all have indices above k.
      if (o.fold == Fold::Pairwise) p[k] = p[2 * k] + p[2 * k + 1];
      if (o.fold == Fold::Halves) p[k] = p[k] + p[k + w / 2];
    }
  if (o.fold == Fold::Linear)
    for (int k = 1; k < o.lanes; ++k) p[0] = p[0] + p[k];
  // With biasFirst the bias is already inside partial 0, so adding it again would count it twice.
  return o.biasFirst ? p[0] : p[0] + bias;
}

// Values about 1e8 that cancel between lanes beside values near 1 with full
// mantissas: any other grouping or fold order, or a product rounded before the
// addition, moves the result by whole units.
std::vector<float> Cancelling(size_t n, uint32_t seed) {
  std::mt19937 g(seed);
  std::uniform_real_distribution<float> u(1.f, 2.f);
  std::vector<float> v(n);
  for (auto& x : v) {
    const unsigned k = g() % 10;
    // k from 0 to 2 gives a magnitude of 1e8 to 2e8, 3 to 7 gives about 0.001 to 1.001, and 8 or 9
    // gives exactly 1. Floats just above 1e8 are 8 apart, so a small term added to a large partial
    // vanishes, while the same term added to a small partial survives. That is what makes the
    // order visible.
    x = (g() & 1 ? -1.f : 1.f) * (k < 3 ? 1e8f * u(g) : k < 8 ? u(g) - 0.999f : 1.f);
  }
  return v;
}

TEST(MatXvecF32, LevelsOneToThreeSumInTheirFixedOrderExactly) {
  const Shape shapes[] = {{1, 3},  {4, 4},  {5, 5},  {3, 7},  {8, 8},   {9, 9},  {1, 15},
                          {17, 16}, {8, 17}, {12, 31}, {7, 33}, {16, 40}, {9, 63}, {10, 100}};
  // Starts at 1 because level 0 is held only to the tolerance of the other tests. Where just level
  // 0 can run, the body is skipped.
  for (int lv = 1; lv < tst::RunnableLevels(); ++lv) {
    // wrong[0] is the plain column order of level 0. The other four start as the level's own order
    // and change one property each, so a count of 0 at the end names the property that the inputs
    // fail to reveal.
    Order wrong[5] = {kOrder[0], kOrder[lv], kOrder[lv], kOrder[lv], kOrder[lv]};
    wrong[1].fused = !wrong[1].fused;
    wrong[2].fold = Fold::Halves;
    wrong[3].fold = Fold::Linear;
    wrong[4].biasFirst = true;
    int shows[5] = {};  // rows where each wrong order gives another result
    for (const Shape& s : shapes) {
      SCOPED_TRACE(testing::Message() << "level " << lv << " " << s.rows << "x" << s.cols);
      const uint32_t seed = 31u * s.rows + s.cols;
      const auto m = Cancelling(size_t(s.rows) * s.cols, seed), m2 = Cancelling(size_t(s.rows) * 5, seed + 1),
                 v = Cancelling(s.cols, seed + 2), v2 = Cancelling(5, seed + 3), b = Cancelling(s.rows, seed + 4);
      std::vector<float> want(s.rows), wantDual(s.rows);
      for (int r = 0; r < s.rows; ++r) {
        const float* row = m.data() + size_t(r) * s.cols;
        want[r] = OrderedRow(row, v.data(), b[r], s.cols, kOrder[lv]);
        // The dual form is expected to finish the first product, rounded with its bias, and to use
        // that float as the bias of the second product. Adding the two products first and the bias
        // afterwards would round differently.
        wantDual[r] = OrderedRow(m2.data() + size_t(r) * 5, v2.data(), want[r], 5, kOrder[lv]);
        for (int w = 0; w < 5; ++w) shows[w] += OrderedRow(row, v.data(), b[r], s.cols, wrong[w]) != want[r];
      }
      std::vector<float> out(s.rows, -1.f);
      ASSERT_EQ(NN_AT(L(), lv, xa_nn_matXvec_f32xf32_f32)(out.data(), m.data(), v.data(), b.data(), s.cols,
                                                          s.rows), 0);
      for (int r = 0; r < s.rows; ++r) EXPECT_EQ(out[r], want[r]) << "row " << r;
      // Clears the single form's results, which would otherwise pass for the batch form's if that
      // call wrote nothing.
      std::fill(out.begin(), out.end(), -1.f);
      float* outs[1] = {out.data()};
      float* vecs[1] = {const_cast<float*>(v.data())};
      ASSERT_EQ(NN_AT(L(), lv, xa_nn_matXvec_batch_f32xf32_f32)(outs, m.data(), vecs, b.data(), s.cols,
                                                                s.rows, 1), 0);
      for (int r = 0; r < s.rows; ++r) EXPECT_EQ(out[r], want[r]) << "batch, row " << r;
      ASSERT_EQ(NN_AT(L(), lv, xa_nn_matXvec_dual_f32xf32_f32)(out.data(), m.data(), m2.data(), v.data(),
                                                               v2.data(), b.data(), s.cols, 5, s.rows), 0);
      for (int r = 0; r < s.rows; ++r) EXPECT_EQ(out[r], wantDual[r]) << "dual, row " << r;
    }
    // The exact comparison says something about the order only if the wrong orders lead elsewhere.
    // One differing row over all the shapes is enough for each of them.
    for (int w = 0; w < 5; ++w) EXPECT_GT(shows[w], 0) << "level " << lv << ": inputs blind to wrong order " << w;
  }
}

// int8 x int16: reference of the wrapped 32-bit sum.
int32_t WrappedDot(const int8_t* m, const int16_t* v, int cols) {
  // A product is at most 2^22 in size, so the 64-bit sum does not overflow for these widths. The
  // casts then keep its low 32 bits: 512 products of -128 * -32768 make 2^31, which comes back as
  // -2^31.
  int64_t s = 0;
  for (int c = 0; c < cols; ++c) s += int64_t(m[c]) * v[c];
  return int32_t(uint32_t(uint64_t(s)));
}

// mat and vec hold bare pointers into m and v, so they can be used only while the case lives. The
// constructor leaves the bias values to the test, which sets them before the first call.
struct Q8Case {
  tst::Buffer<int8_t> m;
  tst::Buffer<int16_t> v;
  tst::Buffer<float> bias, out;
  NNQuantTensor mat{}, vec{};
  Q8Case(int rows, int cols, uint32_t seed, bool extreme)
      : m(size_t(rows) * cols, 3), v(cols, 2), bias(rows, 4), out(rows, 8) {
    std::mt19937 g(seed);
    for (size_t i = 0; i < m.size(); ++i) m[i] = extreme ? -128 : int8_t(g() % 256 - 128);
    for (int c = 0; c < cols; ++c) v[c] = extreme ? -32768 : int16_t(g() % 65536 - 32768);
    mat = {m.data(), 1.f, 0, 0};
    vec = {v.data(), 1.f, 0, 0};
  }
};

TEST(MatXvec8x16, IntegerSumIsExactAndWrapsAtEveryLevel) {
  // The extreme cases make all products 2^22. Width 512 is the first to leave the int32 range, 600
  // wraps to a negative sum, and 1037 goes past 2^32 and comes back positive as 13 * 2^22.
  const struct {
    int rows, cols;
    bool extreme;
  } cases[] = {{1, 1, false}, {1, 7, false}, {3, 15, false}, {5, 17, false}, {9, 100, false},
               {4, 33, false}, {2, 512, true}, {3, 600, true}, {7, 1037, true}, {6, 777, false}};
  for (const auto& cs : cases) {
    Q8Case k(cs.rows, cs.cols, cs.rows * 31 + cs.cols, cs.extreme);
    // copies ending where a page faults, so a read past any input is caught
    tst::GuardPageArray<int8_t> gm(k.m.size());
    tst::GuardPageArray<int16_t> gv(cs.cols);
    tst::GuardPageArray<float> gb(cs.rows);
    // The matrix and vector copies are filled once because the test leaves both unchanged. The
    // bias changes within each level, so its copy is filled just before use.
    gm.Fill(k.m.data());
    gv.Fill(k.v.data());
    for (int lv = 0; lv < tst::RunnableLevels(); ++lv) {
      SCOPED_TRACE(testing::Message() << "level " << lv << " " << cs.rows << "x" << cs.cols);
      // scales 1 and bias 0: the exact integer sum as a float
      k.mat.scale = k.vec.scale = 1.f;
      // The previous level ended with other scales and a non-zero bias, so both are set again on
      // each pass.
      std::memset(k.bias.data(), 0, cs.rows * 4);
      ASSERT_EQ(NN_AT(L(), lv, xa_nn_matXvec_8x16_f32)(k.out.data(), &k.mat, &k.vec, k.bias.data(),
                                                       cs.cols, cs.rows), 0);
      // The comparison is exact although a float cannot hold every int32: sums beyond 2^24 may
      // round, and the kernel must round the same way as the cast here.
      for (int r = 0; r < cs.rows; ++r)
        ASSERT_EQ(k.out[r], float(WrappedDot(k.m.data() + size_t(r) * cs.cols, k.v.data(), cs.cols)));
      {
        gb.Fill(k.bias.data());
        const std::vector<float> want(k.out.data(), k.out.data() + cs.rows);
        NNQuantTensor qm{gm.data(), 1.f, 0, 0}, qv{gv.data(), 1.f, 0, 0};
        ASSERT_EQ(NN_AT(L(), lv, xa_nn_matXvec_8x16_f32)(k.out.data(), &qm, &qv, gb.data(), cs.cols,
                                                         cs.rows), 0);
        EXPECT_EQ(0, std::memcmp(want.data(), k.out.data(), cs.rows * 4)) << "inputs before a guard page";
      }
      // scales and bias: one rounding of the product, one of the addition
      k.mat.scale = 0.01f;
      k.vec.scale = 3e-5f;
      for (int r = 0; r < cs.rows; ++r) k.bias[r] = 0.5f * r - 1.f;
      ASSERT_EQ(NN_AT(L(), lv, xa_nn_matXvec_8x16_f32)(k.out.data(), &k.mat, &k.vec, k.bias.data(),
                                                       cs.cols, cs.rows), 0);
      for (int r = 0; r < cs.rows; ++r) {
        const double acc = WrappedDot(k.m.data() + size_t(r) * cs.cols, k.v.data(), cs.cols);
        // The two scales are multiplied as floats and widened afterwards, so the rounding of that
        // product is part of the reference and not counted as an error.
        const double ref = acc * double(k.mat.scale * k.vec.scale) + k.bias[r];
        // 3e-7 is the product of the two scales, 0.01 * 3e-5, so the bound grows with the scaled
        // sum and the bias and not with the raw integer sum.
        EXPECT_NEAR(k.out[r], ref, 4e-7 * (std::fabs(acc * 3e-7) + std::fabs(k.bias[r])) + 1e-30);
      }
      // out == bias, and the dual form adding a second product into it
      std::vector<float> expect(cs.rows);
      NN_AT(L(), lv, xa_nn_matXvec_8x16_f32)(expect.data(), &k.mat, &k.vec, k.bias.data(), cs.cols,
                                             cs.rows);
      std::vector<float> b(k.bias.data(), k.bias.data() + cs.rows);
      ASSERT_EQ(NN_AT(L(), lv, xa_nn_matXvec_8x16_f32)(k.bias.data(), &k.mat, &k.vec, k.bias.data(),
                                                       cs.cols, cs.rows), 0);
      EXPECT_EQ(0, std::memcmp(expect.data(), k.bias.data(), cs.rows * 4));
      std::memcpy(k.bias.data(), b.data(), cs.rows * 4);
      // The same matrix and vector are passed for both products, so a row should come to twice the
      // single product plus the bias, which was restored just above.
      ASSERT_EQ(NN_AT(L(), lv, xa_nn_matXvec_dual_8x16_f32)(k.out.data(), &k.mat, &k.mat, &k.vec,
                                                            &k.vec, k.bias.data(), cs.cols,
                                                            cs.cols, cs.rows), 0);
      for (int r = 0; r < cs.rows; ++r) {
        // The integer sum goes through float before scaling, which adds the rounding of that
        // conversion to the reference.
        const double p = double(float(WrappedDot(k.m.data() + size_t(r) * cs.cols, k.v.data(),
                                                 cs.cols))) * double(k.mat.scale * k.vec.scale);
        EXPECT_NEAR(k.out[r], 2 * p + k.bias[r], 1e-6 * (2 * std::fabs(p) + std::fabs(k.bias[r])));
      }
      EXPECT_TRUE(k.m.GuardsIntact() && k.v.GuardsIntact() && k.bias.GuardsIntact() &&
                  k.out.GuardsIntact());
    }
  }
}

TEST(MatXvec, RefusedCallsReturnTheirStatusAndWriteNothing) {
  float mat[6] = {1, 2, 3, 4, 5, 6}, vec[3] = {1, 1, 1}, bias[2] = {0, 0};
  int8_t m8[6] = {};
  int16_t v16[3] = {};
  // qnull is a valid descriptor whose data pointer is null, so the kernels have to look inside the
  // descriptor as well as at its address.
  NNQuantTensor qm{m8, 1, 0, 0}, qv{v16, 1, 0, 0}, qnull{nullptr, 1, 0, 0};
  float* vp[1] = {vec};
  for (int lv = 0; lv < tst::RunnableLevels(); ++lv) {
    SCOPED_TRACE(testing::Message() << "level " << lv);
    float out[2] = {-7, -7};
    float* op[1] = {out};
    auto f = NN_AT(L(), lv, xa_nn_matXvec_f32xf32_f32);
    auto b = NN_AT(L(), lv, xa_nn_matXvec_batch_f32xf32_f32);
    auto d = NN_AT(L(), lv, xa_nn_matXvec_dual_f32xf32_f32);
    auto q = NN_AT(L(), lv, xa_nn_matXvec_8x16_f32);
    auto qd = NN_AT(L(), lv, xa_nn_matXvec_dual_8x16_f32);
    // Each call has exactly one null among otherwise valid arguments, so a wrong status points at
    // one missing check. All calls share out, which is examined after both groups.
    const int32_t st[] = {
        f(nullptr, mat, vec, bias, 3, 2), f(out, nullptr, vec, bias, 3, 2),
        f(out, mat, nullptr, bias, 3, 2), f(out, mat, vec, nullptr, 3, 2),
        b(nullptr, mat, vp, bias, 3, 2, 1), b(op, mat, nullptr, bias, 3, 2, 1),
        b(op, mat, vp, nullptr, 3, 2, 1), b(op, nullptr, vp, bias, 3, 2, 1),
        d(out, mat, mat, vec, vec, nullptr, 3, 3, 2), d(out, mat, nullptr, vec, vec, bias, 3, 3, 2),
        d(out, mat, mat, vec, nullptr, bias, 3, 3, 2), d(nullptr, mat, mat, vec, vec, bias, 3, 3, 2),
        q(out, &qm, &qv, nullptr, 3, 2), q(out, nullptr, &qv, bias, 3, 2), q(out, &qm, &qnull, bias, 3, 2),
        qd(out, &qm, &qm, &qv, nullptr, bias, 3, 3, 2), qd(out, &qm, &qnull, &qv, &qv, bias, 3, 3, 2),
        qd(out, &qm, &qm, &qv, &qv, nullptr, 3, 3, 2),
    };
    for (int32_t s : st) EXPECT_EQ(s, kNNBadPtrOrState);
    // Here the pointers are good and one count is 0 or negative. The trailing counts are columns
    // then rows, followed by the number of vectors for the batch form; the dual forms take two
    // column counts before the rows.
    const int32_t dims[] = {
        f(out, mat, vec, bias, 0, 2), f(out, mat, vec, bias, 3, 0), f(out, mat, vec, bias, -1, 2),
        b(op, mat, vp, bias, 3, 2, 0), b(op, mat, vp, bias, 0, 2, 1), b(op, mat, vp, bias, 3, -2, 1),
        d(out, mat, mat, vec, vec, bias, 0, 3, 2), d(out, mat, mat, vec, vec, bias, 3, 0, 2),
        d(out, mat, mat, vec, vec, bias, 3, 3, 0), q(out, &qm, &qv, bias, 0, 2),
        q(out, &qm, &qv, bias, 3, 0), qd(out, &qm, &qm, &qv, &qv, bias, 3, 0, 2),
        qd(out, &qm, &qm, &qv, &qv, bias, 3, 3, -1),
    };
    for (int32_t s : dims) EXPECT_EQ(s, kNNBadDim);
    EXPECT_EQ(out[0], -7.f);
    EXPECT_EQ(out[1], -7.f);
    // 1 x 1
    float one = 0, m1 = 3, v1 = -2, b1 = 0.5f;
    // The smallest valid call shows that the checks above do not refuse too much. 3 * -2 + 0.5 is
    // exact in float, so -5.5 is compared with plain equality.
    ASSERT_EQ(f(&one, &m1, &v1, &b1, 1, 1), 0);
    EXPECT_EQ(one, -5.5f);
  }
}

}  // namespace
