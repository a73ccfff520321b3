// The four kernel levels, slot by slot: the slot order against the kernel
// list written out here, every slot filled at every level, and levels sharing
// one implementation only in the slots where that is intended.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "nnkernels/nn_table.h"

namespace {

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

TEST(KernelTables, SlotNumbersFollowTheKernelList) {
  std::map<int, std::string> got;
#define NN_SLOT(n, name) got[NNS_##name] = #name;
#include "nnkernels/nn_slots.inc"
#undef NN_SLOT
  ASSERT_EQ(got.size(), 70u);
  for (int i = 0; i < 70; ++i) EXPECT_EQ(got[i], kKernelNames[i]) << "slot " << i;
}

std::set<int> Range(int a, int b) {
  std::set<int> s;
  for (int i = a; i <= b; ++i) s.insert(i);
  return s;
}

TEST(KernelTables, EveryLevelFillsEverySlotAndSharesOnlyWhereIntended) {
  NNFn t[4][kNNSlotCount] = {};
  for (int l = 0; l < 4; ++l) NNKernelFillInto(t[l], l);
  for (int l = 0; l < 4; ++l)
    for (int i = 0; i < kNNSlotCount; ++i) EXPECT_NE(t[l][i], nullptr) << kKernelNames[i] << " at level " << l;

  // one implementation at every level: size queries, delay line, pointwise, sparse
  std::set<int> everywhere = {25, 29, 37, 39, 44, 45, 46};
  for (int i : Range(63, 69)) everywhere.insert(i);
  std::set<int> shared01 = everywhere, shared0x = everywhere, shared1x = everywhere;
  for (int i : {33, 34, 35, 49, 51}) shared01.insert(i);  // relu family, two element-wise products
  for (int i : {30, 31}) shared0x.insert(i);              // tanh, sigmoid at levels 0, 2, 3
  shared1x.insert(19);                                    // the 1-D size query at levels 1-3
  const std::set<int> ownAtLevel3 = {0, 2, 3, 32, 33, 34, 35};  // sixteen-lane kernels
  auto allowed = [&](int a, int b, int slot) {
    if (a == 2 && b == 3) return !ownAtLevel3.count(slot);
    if (a == 0 && b == 1) return shared01.count(slot) > 0;
    if (a == 0) return shared0x.count(slot) > 0;
    return shared1x.count(slot) > 0;
  };
  for (int a = 0; a < 4; ++a)
    for (int b = a + 1; b < 4; ++b)
      for (int i = 0; i < kNNSlotCount; ++i) {
        if (!t[a][i] || t[a][i] != t[b][i]) continue;
        // a level-3 slot that takes level 2's code counts as level 2's
        if (a < 2 && b == 3 && t[2][i] == t[3][i] && allowed(a, 2, i)) continue;
        EXPECT_TRUE(allowed(a, b, i)) << kKernelNames[i] << " is one function at levels " << a << " and " << b;
      }
  for (int i : ownAtLevel3) EXPECT_NE(t[3][i], t[2][i]) << kKernelNames[i] << " has its own level-3 code";
}

}  // namespace
