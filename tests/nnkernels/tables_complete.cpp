// The four kernel levels, slot by slot: the slot order against the kernel
// list written out here, every slot filled at every level, levels sharing one
// implementation only in the slots where that is intended, and every slot of
// each level this processor runs (and of the installed table) called once on
// a small valid input and compared with a plain double-precision model of the
// kernel its number names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "model_check.h"
#include "nn_levels.h"
#include "nnkernels/nn_families.h"
#include "nnkernels/nn_table.h"
#include "test_util.h"

namespace {

// The position in this array is the slot number. The list is kept by hand, apart from the slot
// include file, so that a renumbered or renamed slot makes the test below fail. A new kernel has
// to be entered here as well.
const char* const kKernelNames[70] = {
    "xa_nn_matXvec_dual_f32xf32_f32",
    "xa_nn_matXvec_dual_8x16_f32",
    "xa_nn_matXvec_batch_f32xf32_f32",
    "xa_nn_matXvec_f32xf32_f32",
    "xa_nn_matXvec_8x16_f32",
    "xa_nn_conv2d_valid_f32_hwc",
    "xa_nn_conv2d_valid_f32_chw",
    "xa_nn_conv2d_valid_gemv_f32_hwc2hwc_gather",
    "xa_nn_conv2d_valid_gemv_f32_chw2chw",
    "xa_nn_conv2d_valid_gemv_f32_hwc2hwc",
    "xa_nn_conv2d_valid_gemv_f32_hwc2chw",
    "xa_nn_conv2d_valid_8x16_f32_hwc",
    "xa_nn_conv2d_valid_8x16_f32_chw",
    "xa_nn_conv2d_valid_gemv_8x16_f32_hwc2hwc_gather",
    "xa_nn_conv2d_valid_gemv_8x16_f32_chw2chw",
    "xa_nn_conv2d_valid_gemv_8x16_f32_hwc2hwc",
    "xa_nn_conv2d_valid_gemv_8x16_f32_hwc2chw",
    "xa_nn_conv2d_std_getsize",
    "xa_nn_conv2d_std_f32",
    "xa_nn_conv1d_std_getsize",
    "xa_nn_conv1d_std_f32",
    "xa_nn_conv2d_depthwise_valid_f32_hwc",
    "xa_nn_conv2d_depthwise_valid_f32_chw",
    "xa_nn_conv2d_depthwise_valid_gemv_f32_hwc",
    "xa_nn_conv2d_depthwise_valid_gemv_f32_chw",
    "xa_nn_conv2d_depthwise_getsize",
    "xa_nn_conv2d_depthwise_f32",
    "xa_nn_conv2d_group_valid_gemv_f32_hwc",
    "xa_nn_conv2d_group_valid_gemv_f32_chw",
    "xa_nn_conv2d_pointwise_f32",
    "xa_nn_vec_tanh_f32_f32",
    "xa_nn_vec_sigmoid_f32_f32",
    "xa_nn_vec_hard_sigmoid_f32_f32",
    "xa_nn_vec_relu_f32_f32",
    "xa_nn_vec_relu1_f32_f32",
    "xa_nn_vec_relu6_f32_f32",
    "xa_nn_vec_softmax_f32_f32",
    "xa_nn_avgpool_getsize",
    "xa_nn_avgpool_f32",
    "xa_nn_maxpool_getsize",
    "xa_nn_maxpool_f32",
    "xa_nn_batch_normalize_prepare_f32",
    "xa_nn_batch_normalize_f32",
    "xa_nn_elu_f32",
    "xa_nn_delay_getsize",
    "xa_nn_delay_init",
    "xa_nn_delay_f32",
    "xa_nn_transpose_conv_getsize",
    "xa_nn_transpose_conv_f32",
    "xa_nn_elm_mul_f32xf32_f32",
    "xa_nn_elm_mul_add_f32xf32_f32",
    "xa_nn_elm_mul2_add_f32xf32_f32",
    "xa_nn_vec_interpolation_f32",
    "xa_nn_quantize_range_f32_8",
    "xa_nn_quantize_range_f32_16",
    "xa_nn_quantize_f32_8",
    "xa_nn_quantize_f32_16",
    "xa_nn_quantize_asym_f32_8",
    "xa_nn_quantize_asym_f32_8u",
    "xa_nn_dequantize_8_f32",
    "xa_nn_dequantize_16_f32",
    "xa_nn_dequantize_asym_8_f32",
    "xa_nn_dequantize_asym_8u_f32",
    "xa_nn_count_nonzero_8",
    "xa_nn_sparse_matXvec_dual_8x16_f32",
    "xa_nn_sparse_matXvec_8x16_f32",
    "xa_nn_sparse_conv2d_valid_8x16_f32",
    "xa_nn_sparse_conv2d_valid_8x16_f32_fullwidth",
    "xa_nn_sparse_pack_8",
    "xa_nn_sparse_unpack_8"};

// Turns the slot include file into a map from slot constant to kernel name and compares it with
// the list above.
TEST(KernelTables, SlotNumbersFollowTheKernelList) {
  // Two names with one number would fall on the same key, leaving fewer than 70 entries for the
  // size check to find.
  std::map<int, std::string> got;
// The key is the NNS_ constant and not the number n in the include file, so it is the value
// callers index with that gets checked.
#define NN_SLOT(n, name) got[NNS_##name] = #name;
#include "nnkernels/nn_slots.inc"
#undef NN_SLOT
  ASSERT_EQ(got.size(), 70u);
  for (int i = 0; i < 70; ++i) EXPECT_EQ(got[i], kKernelNames[i]) << "slot " << i;
}

// Both ends are included: Range(63, 69) holds seven slots.
std::set<int> Range(int a, int b) {
  std::set<int> s;
  for (int i = a; i <= b; ++i) s.insert(i);
  return s;
}

// Compares function pointers between each pair of levels. One pointer at two levels is accepted
// only if the sets below allow it, so a level that falls back to another level's code by accident
// is noticed.
TEST(KernelTables, EveryLevelFillsEverySlotAndSharesOnlyWhereIntended) {
  // Starts zeroed, so a slot that a level does not fill is still null in the check that follows.
  NNFn t[4][kNNSlotCount] = {};
  for (int l = 0; l < 4; ++l) NNKernelFillInto(t[l], l);
  for (int l = 0; l < 4; ++l)
    for (int i = 0; i < kNNSlotCount; ++i) EXPECT_NE(t[l][i], nullptr) << kKernelNames[i] << " at level " << l;

  // one implementation at every level: size queries, delay line, pointwise, sparse
  std::set<int> everywhere = {25, 29, 37, 39, 44, 45, 46};
  for (int i : Range(63, 69)) everywhere.insert(i);
  // The sets are copied once everywhere is complete. A slot added to it after this line would be
  // missing from all three.
  std::set<int> shared01 = everywhere, shared0x = everywhere, shared1x = everywhere;
  for (int i : {33, 34, 35, 49, 51}) shared01.insert(i);  // relu family, two element-wise products
  for (int i : {30, 31}) shared0x.insert(i);              // tanh, sigmoid at levels 0, 2, 3
  shared1x.insert(19);                                    // the 1-D size query at levels 1-3
  const std::set<int> ownAtLevel3 = {0, 2, 3, 32, 33, 34, 35};  // sixteen-lane kernels
  // The caller passes a < b. Levels 2 and 3 may share whatever is not in ownAtLevel3; the other
  // pairs may share only what their set lists. Tanh, slot 30, may be one function at levels 0 and
  // 2 but not at 0 and 1.
  auto allowed = [&](int a, int b, int slot) {
    if (a == 2 && b == 3) return !ownAtLevel3.count(slot);
    if (a == 0 && b == 1) return shared01.count(slot) > 0;
    if (a == 0) return shared0x.count(slot) > 0;
    return shared1x.count(slot) > 0;
  };
  for (int a = 0; a < 4; ++a)
    for (int b = a + 1; b < 4; ++b)
      for (int i = 0; i < kNNSlotCount; ++i) {
        // Different functions need no permission, and an empty slot was already reported above.
        if (!t[a][i] || t[a][i] != t[b][i]) continue;
        // a level-3 slot that takes level 2's code counts as level 2's
        if (a < 2 && b == 3 && t[2][i] == t[3][i] && allowed(a, 2, i)) continue;
        EXPECT_TRUE(allowed(a, b, i)) << kKernelNames[i] << " is one function at levels " << a << " and " << b;
      }
  // The opposite demand: these slots must differ between levels 2 and 3, so that losing the
  // level-3 code does not go unnoticed.
  for (int i : ownAtLevel3) EXPECT_NE(t[3][i], t[2][i]) << kKernelNames[i] << " has its own level-3 code";
}

// ---- models of the kernels ----------------------------------------------------

using Res = ::testing::AssertionResult;
using Vec = std::vector<float>;
using Table = const NNFn*;
using tst::Both;
using tst::Model;
using tst::ModelOf;
using tst::Near;

// F must have the slot's real signature. Kernels with equal parameter lists are called below
// through the type of one of them, so a change to one signature in such a group has to be made to
// the whole group.
template <class F>
F* At(Table t, int slot) {
  return reinterpret_cast<F*>(t[slot]);
}
// Needs a table named t in scope. It pastes the kernel's name into both the function type and the
// slot constant, which keeps the two from drifting apart.
#define KN(name) At<name##_t>(t, NNS_##name)

Vec Floats(size_t n, uint32_t seed, float lo = -1.f, float hi = 1.f) {
  return tst::RandomFloats(n, seed, lo, hi);
}
// Widens to double, so that the models add up with far less rounding than the kernels they judge.
Model Values(const Vec& v) { return Model(v.begin(), v.end()); }
// Smallest multiple of m that is not below v: 3 becomes 4 for m = 4 and 8 for m = 8, and m = 1
// changes nothing.
int RoundUp(int v, int m) { return (v + m - 1) / m * m; }
// Channel multiple of the widened copies of a level: none at level 0.
int Lanes(int level) { return level == 0 ? 1 : level == 1 ? 4 : 8; }

// Where value (c, y, x) of an h x w image of n channels is stored.
enum Order { kHWC, kCHW, kWHC, kCWH, kHCW };
// The letters of an order run from the outermost to the innermost dimension. In kHWC with w = 5
// and n = 3, channel 1 at row 2, column 3 is value (2 x 5 + 3) x 3 + 1 = 40.
size_t Idx(Order o, int c, int y, int x, int h, int w, int n) {
  switch (o) {
    case kHWC: return (size_t(y) * w + x) * n + c;
    case kCHW: return (size_t(c) * h + y) * w + x;
    case kWHC: return (size_t(x) * h + y) * n + c;
    case kCWH: return (size_t(c) * w + x) * h + y;
    case kHCW: return (size_t(y) * n + c) * w + x;
  }
  return 0;
}

// A convolution: output (o, y, x) = bias + the sum over the input channels
// that o uses, kernel rows r and columns j of in(c, y sh + r - pt, x sw + j - pl)
// (0 outside the input) times weight (c, r, j) of o's kernel block.
struct Conv {
  // Filled by position in the constants below, so the order of these fields must not change. sh
  // and sw are the strides, pt and pl the zero rows above and the zero columns to the left, and ow
  // and oh the output size.
  int in_w, in_h, in_c, k_w, k_h, out_c, sh, sw, pt, pl, ow, oh;
  Order in, ker, out;
  // dense: block o, every channel; depthwise: o = m in_c + c, block m, channel
  // c; grouped (group G): o = m (in_c / G) + g, block m, channels g G .. + G - 1
  enum Mix { kDense, kDepthwise, kGrouped } mix;
  // Channels per group. Read for the grouped mix; the other mixes pass 1.
  int group;
  // How the bias is indexed: by output channel, by kernel block, or by output channel and column.
  // The last has no row index and so suits outputs of one row.
  enum Bias { kPerChannel, kPerBlock, kPerValue } bias;
  // Number of weight blocks. Depthwise with 6 outputs from 3 channels has 6 / 3 = 2; grouped with
  // 4 outputs from 4 channels in groups of 2 has 4 / (4 / 2) = 2.
  int blocks() const { return mix == kDense ? out_c : out_c / (mix == kDepthwise ? in_c : in_c / group); }
};
// Computes each output straight from the definition. Layout enters only through Idx, so one loop
// serves all the storage orders and the dense, depthwise and grouped forms.
Model ConvModel(const Conv& s, const Model& in, const Model& k, const Model& bias) {
  Model out(size_t(s.out_c) * s.oh * s.ow);
  // Output channels made by one block: one per input channel for depthwise, one per group for
  // grouped. The dense mix does not use it.
  const int per = s.mix == Conv::kDepthwise ? s.in_c : s.in_c / s.group;
  for (int o = 0; o < s.out_c; ++o)
    for (int y = 0; y < s.oh; ++y)
      for (int x = 0; x < s.ow; ++x) {
        const int blk = s.mix == Conv::kDense ? o : o / per;
        // The sum starts from the bias, so outputs whose window lies wholly in the padding would
        // still carry it.
        double v = s.bias == Conv::kPerChannel ? bias[o]
                   : s.bias == Conv::kPerBlock ? bias[blk]
                                               : bias[o * s.ow + x];
        for (int c = 0; c < s.in_c; ++c) {
          // Output 4 with 3 channels belongs to block 1 and reads channel 1 alone.
          if (s.mix == Conv::kDepthwise && c != o % per) continue;
          // With 4 channels in groups of 2, output 3 belongs to block 1 and reads group 1, which
          // is channels 2 and 3.
          if (s.mix == Conv::kGrouped && c / s.group != o % per) continue;
          for (int r = 0; r < s.k_h; ++r)
            for (int j = 0; j < s.k_w; ++j) {
              const int Y = y * s.sh + r - s.pt, X = x * s.sw + j - s.pl;
              // A position outside the input counts as zero and adds nothing. Padding at the right
              // and bottom needs no field of its own: it follows from ow and oh reaching past the
              // input.
              if (Y < 0 || Y >= s.in_h || X < 0 || X >= s.in_w) continue;
              // Blocks follow one another whole, and the kernel order applies only within a block.
              v += in[Idx(s.in, c, Y, X, s.in_h, s.in_w, s.in_c)] *
                   k[size_t(blk) * s.k_h * s.k_w * s.in_c + Idx(s.ker, c, r, j, s.k_h, s.k_w, s.in_c)];
            }
        }
        out[Idx(s.out, o, y, x, s.oh, s.ow, s.out_c)] = v;
      }
  return out;
}

// Operands of one convolution, int16 input and int8 weight codes times their
// scales, so the float and the int8 x int16 forms share one model.
struct ConvData {
  // The codes come first and the float operands are derived from them. The scales 1/64 and 1/32
  // are powers of two, so the float values equal code times scale exactly and both kinds of kernel
  // get the same numbers.
  std::vector<int16_t> inQ;
  std::vector<int8_t> kQ;
  Vec in, k, bias, out, scratch;
  // These records point into the vectors of this object, so they are good only as long as it
  // lives.
  NNQuantTensor inRec, kRec, scratchRec;
  // The bias gets one value per output, which is enough for each of the bias kinds. The outputs
  // start as NaN, so an output that a kernel skips cannot pass for a computed one.
  ConvData(const Conv& s, uint32_t seed)
      : inQ(tst::RandomInts<int16_t>(size_t(s.in_w) * s.in_h * s.in_c, seed, -300, 300)),
        kQ(tst::RandomInts<int8_t>(size_t(s.blocks()) * s.k_h * s.k_w * s.in_c, seed + 1, -9, 9)),
        bias(Floats(size_t(s.out_c) * s.oh * s.ow, seed + 2)),
        out(size_t(s.out_c) * s.oh * s.ow, NAN),
        scratch(1 << 14) {
    for (int16_t q : inQ) in.push_back(q / 64.f);
    for (int8_t q : kQ) k.push_back(q / 32.f);
    inRec = {inQ.data(), 1 / 64.f, 0, 0};
    kRec = {kQ.data(), 1 / 32.f, 0, 0};
    scratchRec = {scratch.data(), 0, 0, 0};
  }
  // Built from the float vectors, not from the codes. Whoever replaces kQ must also set k again,
  // as the sparse convolution case does.
  Model model(const Conv& s) const { return ConvModel(s, Values(in), Values(k), Values(bias)); }
};

// out = mat vec + bias, rows x cols.
Model MatVec(const Vec& m, const Vec& v, const Model& bias, int rows, int cols) {
  // Starting from a copy of the bias allows chaining: the expected dual product is a second MatVec
  // with the first result as its bias.
  Model out = bias;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) out[r] += double(m[size_t(r) * cols + c]) * v[c];
  return out;
}

// Window maximum (from the lowest float, zero border included) or mean.
Model Pool(const Vec& in, int h, int w, int ch, Order ord, int kh, int kw, int ys, int xs, int pt, int pl,
           int oh, int ow, bool max) {
  Model out(size_t(ch) * oh * ow);
  for (int c = 0; c < ch; ++c)
    for (int y = 0; y < oh; ++y)
      for (int x = 0; x < ow; ++x) {
        // The maximum starts at the lowest float, so that all-negative windows give a negative
        // result instead of 0.
        double v = max ? -3.4028234663852886e38 : 0;
        for (int r = 0; r < kh; ++r)
          for (int j = 0; j < kw; ++j) {
            const int Y = y * ys + r - pt, X = x * xs + j - pl;
            const double e = (Y < 0 || Y >= h || X < 0 || X >= w) ? 0 : in[Idx(ord, c, Y, X, h, w, ch)];
            // The mean divides by the full window size, also where part of the window lies outside
            // the input.
            v = max ? std::max(v, e) : v + e / (kh * kw);
          }
        out[Idx(ord, c, y, x, oh, ow, ch)] = v;
      }
  return out;
}

// Nearest integer, halves away from zero; the cases below keep clear of halves.
double Round(double v) { return std::round(v); }
double Clamp(double v, double lo, double hi) { return std::min(std::max(v, lo), hi); }

// The block-sparse form of a dense int8 matrix, written from its layout:
// blocks of 4 rows x 8 columns, bit 8r + 7 - j for row r, column j.
struct Sparse {
  std::vector<int8_t> values;
  std::vector<uint32_t> masks;
  NNSparseMatrix8 m;
  // Visits groups, blocks, rows and columns in storage order, so the values line up with the set
  // bits. Rows and columns beyond the matrix leave their bits clear, but their block still gets
  // its mask word.
  Sparse(const std::vector<int8_t>& d, int rows, int cols, float scale) {
    for (int g = 0; g < rows; g += 4)
      for (int b = 0; b < cols; b += 8) {
        uint32_t mask = 0;
        for (int r = 0; r < 4; ++r)
          for (int j = 0; j < 8; ++j)
            if (g + r < rows && b + j < cols && d[size_t(g + r) * cols + b + j]) {
              mask |= 1u << (8 * r + 7 - j);
              values.push_back(d[size_t(g + r) * cols + b + j]);
            }
        masks.push_back(mask);
      }
    // Set after the loops because push_back may move the vectors' memory. The record points into
    // this object, so it must not outlive it.
    m = {values.data(), masks.data(), scale};
  }
};
// About half the entries zero.
std::vector<int8_t> SparseCodes(size_t n, uint32_t seed) {
  // The codes themselves may be 0 as well, so slightly more than half of the entries end up zero.
  std::vector<int8_t> v = tst::RandomInts<int8_t>(n, seed, -9, 9);
  const auto keep = tst::RandomInts<int8_t>(n, seed + 1, 0, 1);
  for (size_t i = 0; i < n; ++i) v[i] = keep[i] ? v[i] : 0;
  return v;
}
// Turns codes into the real numbers they stand for, so the float models can also judge the integer
// kernels.
template <class T>
Vec Scaled(const std::vector<T>& q, float s) {
  Vec v;
  for (T x : q) v.push_back(x * s);
  return v;
}

// ---- one case per slot or group of slots ------------------------------------------

struct Case {
  // The slots this case calls. The test at the end counts them to prove that each slot is covered
  // once and prints their names on failure, so the list has to match what run really calls.
  std::vector<int> slots;
  // Runs the kernels from the given table. The level is passed along because some scratch sizes
  // depend on it.
  std::function<Res(Table, int level)> run;
};

// The valid convolutions share one shape; a stride across of 2 skips
// columns. The gathers that read full-width windows in place get a kernel as
// wide as the input and no scratch memory (a null pointer, or a record whose
// data pointer is null), which the gathering forms refuse.
const Conv kValid = {5, 4, 3, 2, 3, 5, 1, 2, 0, 0, 2, 2,  // in_w .. oh
                     kHWC, kHWC, kHWC, Conv::kDense, 1, Conv::kPerChannel};
// Kernel width 5 equals the input width, which leaves one output column; the stride across then
// has no effect.
const Conv kValidFull = {5, 4, 3, 5, 3, 5, 1, 2, 0, 0, 1, 2, kHWC, kHWC, kHWC, Conv::kDense, 1,
                         Conv::kPerChannel};
// quant chooses records with integer codes over plain floats, gather the signature with a scratch
// argument, and fullWidth the wide shape with no scratch memory. in, ker and out are the storage
// orders the model has to follow.
struct ValidForm {
  int slot;
  bool quant, gather, fullWidth;
  Order in, ker, out;
};
// The channels-first gathering forms take their weights as kHCW, with the channels between rows
// and columns, unlike the other channels-first forms.
const ValidForm kValidForms[] = {
    {NNS_xa_nn_conv2d_valid_f32_hwc, false, false, false, kHWC, kHWC, kHWC},
    {NNS_xa_nn_conv2d_valid_f32_chw, false, false, false, kCHW, kCHW, kCHW},
    {NNS_xa_nn_conv2d_valid_gemv_f32_hwc2hwc_gather, false, true, false, kHWC, kHWC, kHWC},
    {NNS_xa_nn_conv2d_valid_gemv_f32_chw2chw, false, true, false, kCHW, kHCW, kCHW},
    {NNS_xa_nn_conv2d_valid_gemv_f32_hwc2hwc, false, true, true, kHWC, kHWC, kHWC},
    {NNS_xa_nn_conv2d_valid_gemv_f32_hwc2chw, false, true, false, kHWC, kHWC, kCHW},
    {NNS_xa_nn_conv2d_valid_8x16_f32_hwc, true, false, false, kHWC, kHWC, kHWC},
    {NNS_xa_nn_conv2d_valid_8x16_f32_chw, true, false, false, kCHW, kCHW, kCHW},
    {NNS_xa_nn_conv2d_valid_gemv_8x16_f32_hwc2hwc_gather, true, true, false, kHWC, kHWC, kHWC},
    {NNS_xa_nn_conv2d_valid_gemv_8x16_f32_chw2chw, true, true, false, kCHW, kHCW, kCHW},
    {NNS_xa_nn_conv2d_valid_gemv_8x16_f32_hwc2hwc, true, true, true, kHWC, kHWC, kHWC},
    {NNS_xa_nn_conv2d_valid_gemv_8x16_f32_hwc2chw, true, true, false, kHWC, kHWC, kCHW},
};
// Depthwise with multiplier 2: six output channels.
const Conv kDepthwise = {5, 4, 3, 2, 3, 6, 1, 2, 0, 0, 2, 2, kHWC, kHWC, kHWC, Conv::kDepthwise, 1,
                         Conv::kPerChannel};
struct DwForm {
  int slot;
  bool gather;
  Order in, ker, out;
};
// The last form reads channels-last input and weights and differs from the one before it only in
// the order of its output.
const DwForm kDwForms[] = {
    {NNS_xa_nn_conv2d_depthwise_valid_f32_hwc, false, kHWC, kHWC, kHWC},
    {NNS_xa_nn_conv2d_depthwise_valid_f32_chw, false, kCHW, kCHW, kCHW},
    {NNS_xa_nn_conv2d_depthwise_valid_gemv_f32_hwc, true, kHWC, kHWC, kHWC},
    {NNS_xa_nn_conv2d_depthwise_valid_gemv_f32_chw, true, kHWC, kHWC, kCHW},
};
// Grouped: four channels in groups of two, multiplier 2.
const Conv kGrouped = {5, 4, 4, 2, 3, 4, 1, 2, 0, 0, 2, 2, kHWC, kHWC, kHWC, Conv::kGrouped, 2,
                       Conv::kPerBlock};

// Element-wise kernels of one input.
// (Inside the range where the table-based tanh and sigmoid saturate.)
struct Unary {
  // One row per slot: the kernel, its exact function and the largest input magnitude to try. All
  // five kernels share the parameter list of the tanh kernel.
  int slot;
  double (*f)(double);
  float range;
};
// The input ranges go past the clamping limits of the last three functions, so both flat ends and
// the slope can be reached.
const Unary kUnary[] = {
    {NNS_xa_nn_vec_tanh_f32_f32, [](double x) { return std::tanh(x); }, 4.5f},
    {NNS_xa_nn_vec_sigmoid_f32_f32, [](double x) { return 1 / (1 + std::exp(-x)); }, 9},
    {NNS_xa_nn_vec_hard_sigmoid_f32_f32, [](double x) { return Clamp(0.2f * x + 0.5, 0, 1); }, 8},
    {NNS_xa_nn_vec_relu1_f32_f32, [](double x) { return Clamp(x, 0, 1); }, 8},
    {NNS_xa_nn_vec_relu6_f32_f32, [](double x) { return Clamp(x, 0, 6); }, 8},
};

// Symmetric quantisation to Q = 127 or 32767: the range [-1, 0.55] or the
// data's own, whose largest magnitude is its first value, -1; the other
// values lie a quarter step off the codes, clear of halves at every level.
template <class Code>
Res SymmetricQuant(Table t, int slot, bool ranged) {
  // The largest code, which also bounds the magnitude on the negative side: -1 becomes -127 for
  // int8, not -128.
  const double q = std::numeric_limits<Code>::max();
  const auto codes = tst::RandomInts<int32_t>(19, slot, -int(0.8 * q), int(0.8 * q));
  Vec x;
  // A value such as (50 + 0.25) / 127 scales back to 50.25 and rounds to 50 however small errors
  // fall, so the codes can be compared exactly.
  for (int32_t c : codes) x.push_back(float((c + 0.25) / q));
  // Fixes the largest magnitude at 1, since the others stay near 0.8 or below. The scale is
  // therefore 1 / q with or without a given range.
  x[0] = -1;
  const double lo = ranged ? -1 : *std::min_element(x.begin(), x.end());
  const double hi = ranged ? 0.55f : *std::max_element(x.begin(), x.end());
  std::vector<Code> data(x.size());
  NNQuantTensor rec = {data.data(), 0, 0, 0};
  const int32_t n = int32_t(x.size());
  // The 8-bit function type is used for the 16-bit slots too; the data pointer in the record leads
  // to an array of the right width.
  const int32_t s = ranged ? At<xa_nn_quantize_range_f32_8_t>(t, slot)(&rec, x.data(), -1.f, 0.55f, n)
                           : At<xa_nn_quantize_f32_8_t>(t, slot)(&rec, x.data(), n);
  const double m = std::max(std::fabs(lo), std::fabs(hi));
  const float fields[3] = {rec.scale, rec.range_lo, rec.range_hi};
  // Clamping comes before scaling. With the given range, anything above 0.55 becomes 0.55 x 127 =
  // 69.85, which is code 70.
  const Model want = ModelOf(n, [&](size_t i) { return Round(Clamp(x[i], lo, hi) * q / m); });
  // Codes must match exactly; the scale and the range limits may be off by a small tolerance.
  return Both(Near(s, data.data(), want, 0), Near(s, fields, Model{m / q, lo, hi}, 1e-6));
}
// Asymmetric quantisation of data from -1 to 3 (scale 4/255), every value a
// quarter step off a code.
template <class Code>
Res AsymmetricQuant(Table t, int slot) {
  const double lo = std::numeric_limits<Code>::min(), hi = std::numeric_limits<Code>::max();
  // The zero point is the code that stands for 0. For int8, -128 + 63.75 = -64.25 rounds to -64,
  // and for uint8, 63.75 rounds to 64. The two candidates inside min agree here, because the range
  // fills the code range.
  const double scale = 4.0 / 255, zp = Round(Clamp(std::min(lo + 1 / scale, hi - 3 / scale), lo, hi));
  // Keeping clear of the end codes holds these values strictly between -1 and 3, so the two values
  // set below really are the minimum and maximum that the kernel finds.
  const auto codes = tst::RandomInts<int32_t>(19, slot, int32_t(lo) + 1, int32_t(hi) - 1);
  Vec x;
  for (int32_t c : codes) x.push_back(float((c + 0.25 - zp) * scale));
  // The ends also stay clear of halves: for int8, -1 gives -63.75 - 64 = -127.75, which is code
  // -128, and 3 gives 191.25 - 64 = 127.25, which is code 127.
  x[0] = -1, x[1] = 3;
  std::vector<Code> data(x.size());
  NNQuantTensorAsym rec = {data.data(), 7, 0};
  const int32_t s = At<xa_nn_quantize_asym_f32_8_t>(t, slot)(&rec, x.data(), int32_t(x.size()));
  const double fields[2] = {double(rec.zero_point), rec.scale};
  const Model want = ModelOf(x.size(), [&](size_t i) { return Round(Clamp(x[i] / scale + zp, lo, hi)); });
  return Both(Near(s, data.data(), want, 0), Near(s, fields, Model{zp, scale}, 1e-6));
}
// Codes of the whole type range, scale 0.375, the given zero point.
template <class Code, class Rec>
Res Dequant(int32_t (*fn)(float*, const Rec*, int32_t), int slot, int32_t zp) {
  using L = std::numeric_limits<Code>;
  const auto q = tst::RandomInts<Code>(19, slot, L::min(), L::max());
  Rec rec{};
  // The record has one pointer type for inputs and outputs, so const has to be cast away although
  // the kernel only reads the codes.
  rec.data = const_cast<Code*>(q.data());
  rec.scale = 0.375f;
  // Decided at compile time, because the symmetric record has no zero point and the assignment
  // would not compile for it. Symmetric callers pass 0, which drops out of the model.
  if constexpr (std::is_same_v<Rec, NNQuantTensorAsym>) rec.zero_point = zp;
  Vec out(q.size(), NAN);
  return Near(fn(out.data(), &rec, int32_t(q.size())), out.data(),
              ModelOf(q.size(), [&](size_t i) { return (double(q[i]) - zp) * 0.375; }));
}

// Builds the list of cases. Each lambda makes its own operands from fixed seeds, calls the kernels
// and returns one combined result, so cases do not depend on each other or on their order.
std::vector<Case> AllCases() {
  std::vector<Case> cs;
  constexpr int kLen = 19;  // 16 + 3: whole vectors at every level and a tail

  // ---- matrix times vector: 9 rows, 19 and 5 columns ----
  const std::vector<int> floatProducts = {NNS_xa_nn_matXvec_f32xf32_f32, NNS_xa_nn_matXvec_batch_f32xf32_f32,
                                          NNS_xa_nn_matXvec_dual_f32xf32_f32};
  // Nine rows are eight and one left over, so row-wise vector code also has to handle a tail.
  cs.push_back({floatProducts, [](Table t, int) {
    const int rows = 9, c1 = 19, c2 = 5;
    Vec m1 = Floats(rows * c1, 1), m2 = Floats(rows * c2, 2), v1 = Floats(c1, 3), v2 = Floats(c2, 4);
    Vec v3 = Floats(c1, 5), bias = Floats(rows, 6);
    // Serves twice: as the expected result of the single product and as the bias of the second
    // half of the dual product.
    const Model one = MatVec(m1, v1, Values(bias), rows, c1);
    Vec a(rows, NAN), b(rows, NAN), d(rows, NAN), e(rows, NAN);
    // The batch form takes arrays of output and vector pointers and a count, here 2. Its first
    // vector is the one the single form gets, so both are held to the same model.
    float* outs[2] = {b.data(), d.data()};
    float* vecs[2] = {v1.data(), v3.data()};
    const int32_t ss = KN(xa_nn_matXvec_f32xf32_f32)(a.data(), m1.data(), v1.data(), bias.data(), c1, rows);
    const int32_t sb = KN(xa_nn_matXvec_batch_f32xf32_f32)(outs, m1.data(), vecs, bias.data(), c1, rows, 2);
    const int32_t sd = KN(xa_nn_matXvec_dual_f32xf32_f32)(e.data(), m1.data(), m2.data(), v1.data(), v2.data(),
                                                          bias.data(), c1, c2, rows);
    const Res r = Both(Near(ss, a.data(), one), Near(sb, b.data(), one));
    return Both(r, Both(Near(sb, d.data(), MatVec(m1, v3, Values(bias), rows, c1)),
                        Near(sd, e.data(), MatVec(m2, v2, one, rows, c2))));
  }});
  // Uses the full int8 and int16 ranges. The sum of 19 products stays below 19 x 2^22, about 8 x
  // 10^7, so it cannot wrap and the floating-point model remains valid.
  cs.push_back({{NNS_xa_nn_matXvec_8x16_f32, NNS_xa_nn_matXvec_dual_8x16_f32}, [](Table t, int) {
    const int rows = 9, c1 = 19, c2 = 5;
    const auto m1 = tst::RandomInts<int8_t>(rows * c1, 7, -128, 127);
    const auto m2 = tst::RandomInts<int8_t>(rows * c2, 8, -128, 127);
    const auto v1 = tst::RandomInts<int16_t>(c1, 9, -32768, 32767);
    const auto v2 = tst::RandomInts<int16_t>(c2, 10, -32768, 32767);
    const Vec bias = Floats(rows, 11, -100, 100);
    const NNQuantTensor M1 = {const_cast<int8_t*>(m1.data()), 1 / 128.f, 0, 0},
                        M2 = {const_cast<int8_t*>(m2.data()), 1 / 64.f, 0, 0},
                        V1 = {const_cast<int16_t*>(v1.data()), 1 / 256.f, 0, 0},
                        V2 = {const_cast<int16_t*>(v2.data()), 1 / 512.f, 0, 0};
    const Model one = MatVec(Scaled(m1, 1 / 128.f), Scaled(v1, 1 / 256.f), Values(bias), rows, c1);
    Vec a(rows, NAN), b(rows, NAN);
    const int32_t ss = KN(xa_nn_matXvec_8x16_f32)(a.data(), &M1, &V1, bias.data(), c1, rows);
    const int32_t sd = KN(xa_nn_matXvec_dual_8x16_f32)(b.data(), &M1, &M2, &V1, &V2, bias.data(), c1, c2, rows);
    return Both(Near(ss, a.data(), one),
                Near(sd, b.data(), MatVec(Scaled(m2, 1 / 64.f), Scaled(v2, 1 / 512.f), one, rows, c2)));
  }});

  // ---- valid, depthwise and grouped convolutions ----
  for (const ValidForm& f : kValidForms)
    cs.push_back({{f.slot}, [f](Table t, int) {
      // The shape is copied because the storage orders of this form are written into it. The
      // operands are random, so their layout matters only to the model and the kernel, which have
      // to agree on it.
      Conv s = f.fullWidth ? kValidFull : kValid;
      s.in = f.in, s.ker = f.ker, s.out = f.out;
      ConvData d(s, f.slot);
      float* o = d.out.data();
      if (f.fullWidth) d.scratchRec.data = nullptr;
      const float *in = d.in.data(), *k = d.k.data(), *b = d.bias.data();
      float* scratch = f.fullWidth ? nullptr : d.scratch.data();
      int32_t st;
      // Four signatures cover the twelve forms: float or integer records, each with or without a
      // scratch argument.
      if (!f.quant && !f.gather)
        st = At<xa_nn_conv2d_valid_f32_hwc_t>(t, f.slot)(o, in, k, b, s.in_w, s.in_h, s.in_c, s.k_w, s.k_h,
                                                       s.out_c, s.sh, s.sw);
      else if (!f.quant)
        st = At<xa_nn_conv2d_valid_gemv_f32_hwc2hwc_t>(t, f.slot)(o, in, k, b, s.in_w, s.in_h, s.in_c, s.k_w,
                                                                s.k_h, s.out_c, s.sh, s.sw, scratch);
      else if (!f.gather)
        st = At<xa_nn_conv2d_valid_8x16_f32_hwc_t>(t, f.slot)(o, &d.inRec, &d.kRec, b, s.in_w, s.in_h, s.in_c,
                                                            s.k_w, s.k_h, s.out_c, s.sh, s.sw);
      else
        st = At<xa_nn_conv2d_valid_gemv_8x16_f32_hwc2hwc_t>(t, f.slot)(
            o, &d.inRec, &d.kRec, b, s.in_w, s.in_h, s.in_c, s.k_w, s.k_h, s.out_c, s.sh, s.sw, &d.scratchRec);
      return Near(st, o, d.model(s));
    }});
  // All forms share kDepthwise. The literal 2 passed to the kernels is the channel multiplier and
  // has to agree with its 6 outputs from 3 channels.
  for (const DwForm& f : kDwForms)
    cs.push_back({{f.slot}, [f](Table t, int) {
      Conv s = kDepthwise;
      s.in = f.in, s.ker = f.ker, s.out = f.out;
      ConvData d(s, f.slot);
      const int32_t st =
          f.gather ? At<xa_nn_conv2d_depthwise_valid_gemv_f32_hwc_t>(t, f.slot)(
                         d.out.data(), d.in.data(), d.k.data(), d.bias.data(), s.in_w, s.in_h, s.in_c, s.k_w,
                         s.k_h, 2, s.sh, s.sw, d.scratch.data())
                   : At<xa_nn_conv2d_depthwise_valid_f32_hwc_t>(t, f.slot)(
                         d.out.data(), d.in.data(), d.k.data(), d.bias.data(), s.in_w, s.in_h, s.in_c, s.k_w,
                         s.k_h, 2, s.sh, s.sw);
      return Near(st, d.out.data(), d.model(s));
    }});
  for (const int slot : {NNS_xa_nn_conv2d_group_valid_gemv_f32_hwc, NNS_xa_nn_conv2d_group_valid_gemv_f32_chw})
    cs.push_back({{slot}, [slot](Table t, int) {
      Conv s = kGrouped;
      // The input and the weights stay channels last; the two slots differ in the order of the
      // output.
      s.out = slot == NNS_xa_nn_conv2d_group_valid_gemv_f32_hwc ? kHWC : kCHW;
      ConvData d(s, slot);
      // The 2 ahead of s.group is again the channel multiplier: 4 outputs come from 2 groups with
      // 2 each.
      return Near(At<xa_nn_conv2d_group_valid_gemv_f32_hwc_t>(t, slot)(
                      d.out.data(), d.in.data(), d.k.data(), d.bias.data(), s.in_w, s.in_h, s.in_c, s.k_w,
                      s.k_h, 2, s.group, s.sh, s.sw, d.scratch.data()),
                  d.out.data(), d.model(s));
    }});
  // padded depthwise, width outermost ([c][w][h], code 2), pads 1 above, left, right
  cs.push_back({{NNS_xa_nn_conv2d_depthwise_f32, NNS_xa_nn_conv2d_depthwise_getsize}, [](Table t, int) {
    // With the pads the input is 7 wide and 5 high, giving (7 - 2) / 2 + 1 = 3 columns and (5 - 3)
    // / 1 + 1 = 3 rows.
    const Conv s = {5, 4, 3, 2, 3, 6, 1, 2, 1, 1, 3, 3, kCWH, kCWH, kCWH, Conv::kDepthwise, 1,
                    Conv::kPerBlock};
    ConvData d(s, 12);
    const int32_t bytes = KN(xa_nn_conv2d_depthwise_getsize)(5, 4, 3, 1, 0, 1, 1, -1);
    // This kernel takes the weights before the input, as the pointwise one does, while the
    // standard convolutions take the input first. Both are float pointers, so the compiler would
    // not notice a swap.
    const int32_t st = KN(xa_nn_conv2d_depthwise_f32)(d.out.data(), d.k.data(), d.in.data(), d.bias.data(), 5, 4,
                                                      3, 2, 3, 2, 1, 2, 1, 0, 1, 1, 3, 3, 2, d.scratch.data());
    // The scratch size is the padded image of 7 x 5 positions, 3 channels and 4 bytes per float,
    // 420 bytes.
    return Both(Near(0, &bytes, Model{7 * 5 * 3 * 4}, 0), Near(st, d.out.data(), d.model(s)));
  }});
  // pointwise: [position][in_c] times [out_c][in_c]
  cs.push_back({{NNS_xa_nn_conv2d_pointwise_f32}, [](Table t, int) {
    // A 1 x 1 kernel turns the convolution into a matrix product at each of the 3 x 2 positions,
    // so the general model covers it.
    const Conv s = {3, 2, 8, 1, 1, 3, 1, 1, 0, 0, 3, 2, kHWC, kHWC, kHWC, Conv::kDense, 1, Conv::kPerChannel};
    ConvData d(s, 13);
    const int32_t st =
        KN(xa_nn_conv2d_pointwise_f32)(d.out.data(), d.k.data(), d.in.data(), d.bias.data(), 3, 2, 8, 3, 1);
    return Near(st, d.out.data(), d.model(s));
  }});

  // ---- standard, 1-D and transposed convolutions, with their size queries ----
  // channels last, pads 1 above, left and right; the scratch size depends on
  // the level's channel multiple
  cs.push_back({{NNS_xa_nn_conv2d_std_f32, NNS_xa_nn_conv2d_std_getsize}, [](Table t, int level) {
    const Conv s = {5, 4, 3, 3, 2, 5, 1, 2, 1, 1, 3, 4, kHWC, kHWC, kHWC, Conv::kDense, 1, Conv::kPerChannel};
    ConvData d(s, 14);
    // Channels after rounding up to the level's multiple: 3 at level 0, 4 at level 1 and 8 at
    // levels 2 and 3.
    const int cw = RoundUp(3, Lanes(level));
    // Room for the padded input, plus a copy of the weights when the channels are widened. Level 0
    // needs 105 floats or 420 bytes, level 1 (140 + 120) x 4 = 1040 and level 2 (280 + 240) x 4 =
    // 2080.
    const double want = (7 * 5 * cw + (cw == 3 ? 0 : cw * 3 * 2 * 5)) * 4;
    const int32_t bytes = KN(xa_nn_conv2d_std_getsize)(5, 4, 3, 3, 2, 5, 1, 2, 1, 0, 1, 1, -1);
    const int32_t st = KN(xa_nn_conv2d_std_f32)(d.out.data(), d.in.data(), d.k.data(), d.bias.data(), 5, 4, 3, 3,
                                                2, 5, 1, 2, 1, 0, 1, 1, 3, 4, 1, d.scratch.data());
    return Both(Near(0, &bytes, Model{want}, 0), Near(st, d.out.data(), d.model(s)));
  }});
  // planar input, kernel over all rows, one zero column after each row
  cs.push_back({{NNS_xa_nn_conv1d_std_f32, NNS_xa_nn_conv1d_std_getsize}, [](Table t, int) {
    // The kernel covers both input rows, so there is one output row. The zero column makes the
    // rows 7 long, which gives (7 - 3) / 2 + 1 = 3 outputs; the last one reads columns 4, 5 and
    // the zero.
    const Conv s = {6, 2, 3, 3, 2, 4, 1, 2, 0, 0, 3, 1, kCHW, kCHW, kCHW, Conv::kDense, 1, Conv::kPerValue};
    ConvData d(s, 15);
    const int32_t bytes = KN(xa_nn_conv1d_std_getsize)(6, 2, 3, 1, -1);
    const int32_t st = KN(xa_nn_conv1d_std_f32)(d.out.data(), d.in.data(), d.k.data(), d.bias.data(), 6, 2, 3, 3,
                                                4, 2, 1, 3, 0, d.scratch.data());
    return Both(Near(0, &bytes, Model{7 * 2 * 3 * 4}, 0), Near(st, d.out.data(), d.model(s)));
  }});
  // channels last, strides 2, pads 1 above, left and right: 5 x 3 outputs
  cs.push_back({{NNS_xa_nn_transpose_conv_f32, NNS_xa_nn_transpose_conv_getsize}, [](Table t, int level) {
    // Has its own model, since ConvModel only steps forward over the input. The output is 2 x 2 +
    // 3 - 2 = 5 wide and 1 x 2 + 2 - 1 = 3 high.
    const int in_w = 3, in_h = 2, in_c = 3, k_w = 3, k_h = 2, out_c = 2, ow = 5, oh = 3;
    const Vec in = Floats(in_w * in_h * in_c, 16), k = Floats(out_c * k_h * k_w * in_c, 17);
    const Vec bias = Floats(out_c, 18);
    Vec out(out_c * ow * oh, NAN), scratch(1 << 14);
    Model want(out.size());
    for (int o = 0; o < out_c; ++o)
      for (int y = 0; y < oh; ++y)
        for (int x = 0; x < ow; ++x) {
          double v = bias[o];
          for (int c = 0; c < in_c; ++c)
            for (int iy = 0; iy < in_h; ++iy)
              for (int ix = 0; ix < in_w; ++ix) {
                // Solves the scatter rule for the kernel position, so each output can be summed on
                // its own. Output row 1 takes input row 0 with kernel row 2, which is out of
                // range, and input row 1 with kernel row 0.
                const int ky = y + 1 - 2 * iy, kx = x + 1 - 2 * ix;  // y = 2 iy + ky - pad_t
                if (ky >= 0 && ky < k_h && kx >= 0 && kx < k_w)
                  v += double(in[Idx(kHWC, c, iy, ix, in_h, in_w, in_c)]) *
                       k[o * k_h * k_w * in_c + Idx(kHWC, c, ky, kx, k_h, k_w, in_c)];
              }
          want[Idx(kHWC, o, y, x, oh, ow, out_c)] = v;
        }
    // Size of the input once spread out by the strides and given a border of kernel size less one
    // on each side, minus the pads: 4 rows and 7 columns here.
    const int dh = 1 * 2 + 2 * k_h - 1 - 1, dw = 2 * 2 + 2 * k_w - 1 - 2;
    // Spread input and reordered weights are both widened to the level's channel multiple: (28 +
    // 12) x 3 x 4 = 480 bytes at level 0 and 640 at level 1.
    const double size = (dh * dw + k_w * k_h * out_c) * RoundUp(in_c, Lanes(level)) * 4;
    const int32_t bytes =
        KN(xa_nn_transpose_conv_getsize)(in_w, in_h, in_c, k_w, k_h, out_c, 2, 2, 1, 0, 1, 1, -1);
    const int32_t st = KN(xa_nn_transpose_conv_f32)(out.data(), in.data(), k.data(), bias.data(), in_w, in_h, in_c,
                                                    k_w, k_h, out_c, 2, 2, 1, 0, 1, 1, ow, oh, 1, scratch.data());
    return Both(Near(0, &bytes, Model{size}, 0), Near(st, out.data(), want));
  }});

  // ---- activations and element-wise kernels ----
  for (const Unary& u : kUnary)
    cs.push_back({{u.slot}, [u](Table t, int) {
      // The slot number doubles as the seed, so each function gets its own inputs and a failure
      // can be repeated.
      const Vec x = Floats(kLen, u.slot, -u.range, u.range);
      Vec y(kLen, NAN);
      return Near(At<xa_nn_vec_tanh_f32_f32_t>(t, u.slot)(y.data(), x.data(), kLen), y.data(),
                  ModelOf(kLen, [&](size_t i) { return u.f(x[i]); }));
    }});
  // Unlike its neighbours with fixed limits, this kernel takes the upper limit as an argument,
  // which is why it is not in the table of unary functions.
  cs.push_back({{NNS_xa_nn_vec_relu_f32_f32}, [](Table t, int) {
    const Vec x = Floats(kLen, 19, -4, 4);
    Vec y(kLen, NAN);
    return Near(KN(xa_nn_vec_relu_f32_f32)(y.data(), x.data(), 2.5f, kLen), y.data(),
                ModelOf(kLen, [&](size_t i) { return Clamp(x[i], 0, 2.5); }));
  }});
  cs.push_back({{NNS_xa_nn_elu_f32}, [](Table t, int) {
    const Vec x = Floats(kLen, 20, -3, 3);
    Vec y(kLen, NAN);
    // Both branches meet at 0, so which of them takes x = 0 makes no difference.
    return Near(KN(xa_nn_elu_f32)(y.data(), x.data(), 0.7f, kLen), y.data(),
                ModelOf(kLen, [&](size_t i) { return x[i] >= 0 ? x[i] : 0.7f * (std::exp(x[i]) - 1); }));
  }});
  // Inputs within 3 of zero keep the exponentials small, so the model can divide by the plain sum
  // without shifting by the maximum first.
  cs.push_back({{NNS_xa_nn_vec_softmax_f32_f32}, [](Table t, int) {
    const Vec x = Floats(kLen, 21, -3, 3);
    double sum = 0;
    for (float v : x) sum += std::exp(double(v));
    Vec y(kLen, NAN);
    return Near(KN(xa_nn_vec_softmax_f32_f32)(y.data(), x.data(), kLen), y.data(),
                ModelOf(kLen, [&](size_t i) { return std::exp(double(x[i])) / sum; }));
  }});
  const std::vector<int> products = {NNS_xa_nn_elm_mul_f32xf32_f32, NNS_xa_nn_elm_mul_add_f32xf32_f32,
                                     NNS_xa_nn_elm_mul2_add_f32xf32_f32, NNS_xa_nn_vec_interpolation_f32};
  cs.push_back({products, [](Table t, int) {
    const Vec a = Floats(kLen, 22), b = Floats(kLen, 23), c = Floats(kLen, 24), d = Floats(kLen, 25);
    // Takes y by reference, and the kernel call is an argument of run. It has therefore finished
    // by the time the body reads y.
    auto run = [&](int32_t s, const Vec& y, auto f) { return Near(s, y.data(), ModelOf(kLen, f)); };
    Vec y1(kLen, NAN), y2(kLen, NAN), y3(kLen, NAN), y4(kLen, NAN);
    Res r = run(KN(xa_nn_elm_mul_f32xf32_f32)(y1.data(), a.data(), b.data(), kLen), y1,
                [&](size_t i) { return double(a[i]) * b[i]; });
    r = Both(r, run(KN(xa_nn_elm_mul_add_f32xf32_f32)(y2.data(), a.data(), b.data(), c.data(), kLen), y2,
                    [&](size_t i) { return double(a[i]) * b[i] + c[i]; }));
    r = Both(r, run(KN(xa_nn_elm_mul2_add_f32xf32_f32)(y3.data(), a.data(), b.data(), c.data(), d.data(), kLen),
                    y3, [&](size_t i) { return double(a[i]) * b[i] + double(c[i]) * d[i]; }));
    // The third operand is the weight of the first: c = 1 returns a and c = 0 returns b.
    return Both(r, run(KN(xa_nn_vec_interpolation_f32)(y4.data(), a.data(), b.data(), c.data(), kLen), y4,
                       [&](size_t i) { return double(c[i]) * a[i] + (1 - double(c[i])) * b[i]; }));
  }});

  // ---- pooling: 4 x 5 images of 3 channels, windows 2 x 3, steps 1 down and 2 across ----
  cs.push_back({{NNS_xa_nn_avgpool_f32, NNS_xa_nn_avgpool_getsize}, [](Table t, int) {
    // Windows without padding: (4 - 2) / 1 + 1 = 3 rows and (5 - 3) / 2 + 1 = 2 columns for each
    // of the 3 channels.
    const Vec in = Floats(4 * 5 * 3, 26);
    Vec out(3 * 3 * 2, NAN), scratch(1 << 12);
    const int32_t bytes = KN(xa_nn_avgpool_getsize)(4, 5, 3, 1, 2, -1, 1);  // pads doubled for layout 1
    const int32_t st =
        KN(xa_nn_avgpool_f32)(out.data(), in.data(), 4, 5, 3, 2, 3, 2, 1, 0, 0, 3, 2, 1, 1, scratch.data());
    return Both(Near(0, &bytes, Model{8 * 7 * 3 * 4}, 0),
                Near(st, out.data(), Pool(in, 4, 5, 3, kWHC, 2, 3, 1, 2, 0, 0, 3, 2, false)));
  }});
  cs.push_back({{NNS_xa_nn_maxpool_f32, NNS_xa_nn_maxpool_getsize}, [](Table t, int) {
    const Vec in = Floats(4 * 5 * 3, 27, -2, -1);  // all negative: the zero border wins at the edges
    Vec out(3 * 5 * 3, NAN), scratch(1 << 12);
    // One line of border on each side turns 4 x 5 into 6 x 7, so the query has to answer 6 x 7 x 3
    // x 4 = 504 bytes.
    const int32_t bytes = KN(xa_nn_maxpool_getsize)(4, 5, 3, 1, 1, 1, 1, -1);
    const int32_t st =
        KN(xa_nn_maxpool_f32)(out.data(), in.data(), 4, 5, 3, 2, 3, 2, 1, 1, 1, 1, 1, 5, 3, 2, scratch.data());
    return Both(Near(0, &bytes, Model{6 * 7 * 3 * 4}, 0),
                Near(st, out.data(), Pool(in, 4, 5, 3, kCHW, 2, 3, 1, 2, 1, 1, 5, 3, true)));
  }});

  // ---- batch normalisation: 3 positions of 9 channels, channels last ----
  cs.push_back({{NNS_xa_nn_batch_normalize_prepare_f32, NNS_xa_nn_batch_normalize_f32}, [](Table t, int) {
    const int n = 3, ch = 9;
    const Vec var = Floats(ch, 28, 0.5f, 2), gamma = Floats(ch, 29), mean = Floats(ch, 30);
    const Vec beta = Floats(ch, 31), in = Floats(n * ch, 32);
    Vec scale(ch, NAN), out(n * ch, NAN);
    const int32_t sp = KN(xa_nn_batch_normalize_prepare_f32)(scale.data(), var.data(), gamma.data(), ch, 0.1f);
    const int32_t sa = KN(xa_nn_batch_normalize_f32)(out.data(), in.data(), mean.data(), scale.data(), beta.data(),
                                                     n, ch, 1);
    // levels 1 to 3 take the processor's reciprocal square root estimate
    const Model prepared = ModelOf(ch, [&](size_t i) { return gamma[i] / std::sqrt(var[i] + 0.1); });
    // Uses the scales the first kernel produced, not the exact ones, so the error of its estimate
    // is not charged to the second kernel.
    const Model applied = ModelOf(n * ch, [&](size_t i) {
      const size_t c = i % ch;
      return (double(in[i]) - mean[c]) * scale[c] + beta[c];
    });
    return Both(Near(sp, scale.data(), prepared, 1e-3), Near(sa, out.data(), applied));
  }});

  // ---- delay line: mask 0x5 keeps 3 frames and outputs those of 2 and 0 calls ago ----
  cs.push_back({{NNS_xa_nn_delay_getsize, NNS_xa_nn_delay_init, NNS_xa_nn_delay_f32}, [](Table t, int) {
    const int fl = 3;
    const int32_t bytes = KN(xa_nn_delay_getsize)(fl, 2 * fl, 0x5);
    // Three header words and then 3 frames of 3 floats: 12 + 36 = 48 bytes, the size the query has
    // to give. It starts as -1, so the header zeros have to come from the init call.
    std::vector<int32_t> block(3 + 3 * fl, -1);
    auto* st = reinterpret_cast<NNDelayState*>(block.data());
    const int32_t si = KN(xa_nn_delay_init)(fl, 2 * fl, 0x5, st);
    // After init the header holds the number of frames kept and two zeros: the slot to be written
    // next and the number of frames stored so far.
    const Res r = Both(Near(0, &bytes, Model{12 + 4 * fl * 3}, 0), Near(si, block.data(), Model{3, 0, 0}, 0));
    // two frames A and B already in (slots 0 and 1), C comes now
    const Vec a = Floats(fl, 33), b = Floats(fl, 34), c = Floats(fl, 35);
    // Sets the state by hand as two earlier calls would leave it, with slot 2 next and 2 frames
    // stored. The call under test then starts from a known point.
    block[1] = 2, block[2] = 2;
    // Copies bytes, because the block is an array of integers while the kernel reads the frames as
    // floats.
    std::memcpy(&block[3], a.data(), sizeof(float) * fl);
    std::memcpy(&block[3 + fl], b.data(), sizeof(float) * fl);
    Vec out(2 * fl, NAN);
    int32_t ready = -1;
    const int32_t sd = KN(xa_nn_delay_f32)(out.data(), c.data(), st, fl, 2 * fl, 0x5, &ready);
    // The older frame comes first: A from two calls ago, then C, which is the input of this very
    // call.
    Model want = Values(a);
    want.insert(want.end(), c.begin(), c.end());
    // Writing slot 2 of 3 wraps the next position to 0 and brings the stored frames to 3, which is
    // when ready turns 1.
    const int32_t after[4] = {block[0], block[1], block[2], ready};  // the ring is full now
    return Both(r, Both(Near(sd, out.data(), want, 0), Near(sd, after, Model{3, 0, 3, 1}, 0)));
  }});

  // ---- quantisation ----
  for (const bool ranged : {true, false}) {
    const int s8 = ranged ? NNS_xa_nn_quantize_range_f32_8 : NNS_xa_nn_quantize_f32_8;
    const int s16 = ranged ? NNS_xa_nn_quantize_range_f32_16 : NNS_xa_nn_quantize_f32_16;
    // Captures by value, because the lambda is run long after these loop variables are gone.
    cs.push_back({{s8}, [=](Table t, int) { return SymmetricQuant<int8_t>(t, s8, ranged); }});
    cs.push_back({{s16}, [=](Table t, int) { return SymmetricQuant<int16_t>(t, s16, ranged); }});
  }
  cs.push_back({{NNS_xa_nn_quantize_asym_f32_8}, [](Table t, int) {
    return AsymmetricQuant<int8_t>(t, NNS_xa_nn_quantize_asym_f32_8);
  }});
  cs.push_back({{NNS_xa_nn_quantize_asym_f32_8u}, [](Table t, int) {
    return AsymmetricQuant<uint8_t>(t, NNS_xa_nn_quantize_asym_f32_8u);
  }});
  cs.push_back({{NNS_xa_nn_dequantize_8_f32}, [](Table t, int) {
    return Dequant<int8_t>(KN(xa_nn_dequantize_8_f32), NNS_xa_nn_dequantize_8_f32, 0);
  }});
  cs.push_back({{NNS_xa_nn_dequantize_16_f32}, [](Table t, int) {
    return Dequant<int16_t>(KN(xa_nn_dequantize_16_f32), NNS_xa_nn_dequantize_16_f32, 0);
  }});
  // A negative zero point checks that it is subtracted and not added: code -128 has to give (-128
  // + 5) x 0.375 = -46.125.
  cs.push_back({{NNS_xa_nn_dequantize_asym_8_f32}, [](Table t, int) {
    return Dequant<int8_t>(KN(xa_nn_dequantize_asym_8_f32), NNS_xa_nn_dequantize_asym_8_f32, -5);
  }});
  cs.push_back({{NNS_xa_nn_dequantize_asym_8u_f32}, [](Table t, int) {
    return Dequant<uint8_t>(KN(xa_nn_dequantize_asym_8u_f32), NNS_xa_nn_dequantize_asym_8u_f32, 100);
  }});

  // ---- sparse int8: 6 x 11 matrices, a partial row group and column block ----
  cs.push_back({{NNS_xa_nn_count_nonzero_8, NNS_xa_nn_sparse_pack_8, NNS_xa_nn_sparse_unpack_8},
                [](Table t, int) {
    const int rows = 6, cols = 11;
    const auto dense = SparseCodes(rows * cols, 36);
    // The expected packing comes from the layout rule and not from the kernel, which gives the
    // pack result something independent to be held against.
    const Sparse want(dense, rows, cols, 0.25f);
    uint32_t count = 0;
    const int32_t sc = KN(xa_nn_count_nonzero_8)(&count, dense.data(), rows * cols);
    std::vector<int8_t> values(want.values.size() + 4, 99);
    // Filled with a pattern so that mask words the kernel fails to write, for example in the
    // partial blocks, do not look like empty blocks.
    std::vector<uint32_t> masks(want.masks.size(), 0xDEADBEEF);
    NNSparseMatrix8 packed = {values.data(), masks.data(), 0};
    const NNQuantTensor in = {const_cast<int8_t*>(dense.data()), 0.25f, 0, 0};
    const int32_t sp = KN(xa_nn_sparse_pack_8)(&packed, &in, cols, rows);
    Res r = Both(Near(sc, &count, Model{double(want.values.size())}, 0),
                 Near(sp, values.data(), Model(want.values.begin(), want.values.end()), 0));
    r = Both(r, Near(sp, masks.data(), Model(want.masks.begin(), want.masks.end()), 0));
    std::vector<int8_t> back(rows * cols, 99);
    NNQuantTensor out = {back.data(), 0, 0, 0};
    // Unpacks the hand-built form instead of the kernel's own, so that a packing error cannot
    // cancel against a matching unpacking error.
    const int32_t su = KN(xa_nn_sparse_unpack_8)(&out, &want.m, cols, rows);
    const float scales[2] = {packed.scale, out.scale};
    return Both(r, Both(Near(su, back.data(), Model(dense.begin(), dense.end()), 0),
                        Near(su, scales, Model{0.25, 0.25}, 0)));
  }});
  cs.push_back({{NNS_xa_nn_sparse_matXvec_8x16_f32, NNS_xa_nn_sparse_matXvec_dual_8x16_f32}, [](Table t, int) {
    // With 11 and 9 columns both matrices have two blocks across, the second with 3 columns and
    // with 1. The codes lie within 9 of zero, so the integer sums stay far from wrapping.
    const int rows = 6, c1 = 11, c2 = 9;
    const auto m1 = SparseCodes(rows * c1, 37), m2 = SparseCodes(rows * c2, 38);
    const Sparse s1(m1, rows, c1, 0.5f), s2(m2, rows, c2, 0.25f);
    const auto v1 = tst::RandomInts<int16_t>(c1, 39, -32768, 32767);
    const auto v2 = tst::RandomInts<int16_t>(c2, 40, -32768, 32767);
    const NNQuantTensor V1 = {const_cast<int16_t*>(v1.data()), 1 / 256.f, 0, 0},
                        V2 = {const_cast<int16_t*>(v2.data()), 1 / 128.f, 0, 0};
    const Vec bias = Floats(rows, 41, -10, 10);
    const Model one = MatVec(Scaled(m1, 0.5f), Scaled(v1, 1 / 256.f), Values(bias), rows, c1);
    Vec a(rows, NAN), b(rows, NAN);
    const int32_t ss = KN(xa_nn_sparse_matXvec_8x16_f32)(a.data(), &s1.m, &V1, bias.data(), c1, rows);
    const int32_t sd =
        KN(xa_nn_sparse_matXvec_dual_8x16_f32)(b.data(), &s1.m, &s2.m, &V1, &V2, bias.data(), c1, c2, rows);
    return Both(Near(ss, a.data(), one),
                Near(sd, b.data(), MatVec(Scaled(m2, 0.25f), Scaled(v2, 1 / 128.f), one, rows, c2)));
  }});
  for (const int slot :
       {NNS_xa_nn_sparse_conv2d_valid_8x16_f32, NNS_xa_nn_sparse_conv2d_valid_8x16_f32_fullwidth})
    cs.push_back({{slot}, [slot](Table t, int) {
      const bool full = slot == NNS_xa_nn_sparse_conv2d_valid_8x16_f32_fullwidth;
      const Conv s = full ? kValidFull : kValid;
      ConvData d(s, slot);
      // Replaces the weights with codes that have many zeros. The float copy has to follow on the
      // next line because the model reads that one.
      d.kQ = SparseCodes(d.kQ.size(), slot);
      d.k = Scaled(d.kQ, 1 / 32.f);
      // Each output channel is one matrix row of k_h x k_w x in_c weights. The channels-last
      // kernel order makes that row run in the same order as the gathered window.
      const Sparse k(d.kQ, s.out_c, s.k_h * s.k_w * s.in_c, 1 / 32.f);
      if (full) d.scratchRec.data = nullptr;
      const int32_t st = At<xa_nn_sparse_conv2d_valid_8x16_f32_t>(t, slot)(
          d.out.data(), &d.inRec, &k.m, d.bias.data(), s.in_w, s.in_h, s.in_c, s.k_w, s.k_h, s.out_c, s.sh, s.sw,
          &d.scratchRec);
      // the gathering form hands the input's scale over in the scratch record
      const float scale = d.scratchRec.scale;
      const Res r = Near(st, d.out.data(), d.model(s));
      // Only the gathering form is held to the stored scale; the full-width form got no scratch
      // memory and is judged by its outputs.
      return full ? r : Both(r, Near(st, &scale, Model{1 / 64.0}, 0));
    }});
  return cs;
}

TEST(KernelTables, EverySlotOfEveryRunnableLevelComputesTheKernelItsNumberNames) {
  const std::vector<Case> cases = AllCases();
  // every slot is called, by exactly one case
  std::vector<int> calls(kNNSlotCount);
  // Keeps the case list complete: a new slot without a case gives 0 here and a slot listed in two
  // cases gives 2, and either fails.
  for (const Case& c : cases)
    for (int s : c.slots) ++calls[s];
  for (int i = 0; i < kNNSlotCount; ++i) EXPECT_EQ(calls[i], 1) << kKernelNames[i];

  NNFn t[4][kNNSlotCount] = {};
  for (int l = 0; l < 4; ++l) NNKernelFillInto(t[l], l);
  std::vector<std::pair<int, Table>> tables;
  // Stops at the highest level this processor can run, since calling a kernel above it could
  // execute instructions the processor does not have.
  for (int l = 0; l < tst::RunnableLevels(); ++l) tables.push_back({l, t[l]});
  // The installed table goes with the level it was filled for, because the expected scratch sizes
  // depend on the level.
  tables.push_back({NNKernelLevelInstalled(), NNKernelTable});
  for (const auto& [level, table] : tables) {
    for (const Case& c : cases) {
      std::string slots;
      for (int s : c.slots) slots += std::string(" ") + kKernelNames[s];
      // EXPECT lets the remaining cases run after a failure, so one run lists the faulty kernels
      // of all tables.
      EXPECT_TRUE(c.run(table, level)) << (table == NNKernelTable ? "installed level " : "level ") << level
                                       << ":" << slots;
    }
  }
}

}  // namespace
