// The four kernel levels, slot by slot: the slot order against the kernel
// list written out here, every slot filled at every level, and levels sharing
// one implementation only in the slots where that is intended.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include <cmath>
#include <cstring>
#include <random>
#include <tuple>
#include <type_traits>
#include <vector>

#include "nnkernels/nn_families.h"
#include "nnkernels/nn_table.h"
#include "nn_levels.h"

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


// ---- calling every slot at every level on a tiny generated call ------------

struct KernelArgs {
  std::vector<std::vector<float>> floats;  // compared after the call
  std::vector<std::vector<unsigned char>> bytes;
  std::vector<std::vector<float*>> lists;
  std::vector<NNQuantTensor> quant;
  std::vector<NNQuantTensorAsym> asym;
  std::mt19937 rng;
  explicit KernelArgs(uint32_t seed) : rng(seed) {
    quant.reserve(8);
    asym.reserve(8);
    floats.reserve(32);
    bytes.reserve(32);
    lists.reserve(8);
  }
  float* Floats() {
    floats.emplace_back(4096);
    for (float& v : floats.back()) v = std::uniform_real_distribution<float>(0.5f, 1.5f)(rng);
    return floats.back().data();
  }
  void* Bytes() {
    bytes.emplace_back(65536);
    for (auto& b : bytes.back()) b = static_cast<unsigned char>(rng() % 4);
    return bytes.back().data();
  }
};

// Any argument of the kernels: a dimension, count or code of 1, a constant
// of 0.5, buffers of small values, records pointing at such buffers.
template <class T>
T MakeKernelArg(KernelArgs& a) {
  using P = std::remove_cv_t<std::remove_pointer_t<T>>;
  if constexpr (std::is_same_v<T, float>) {
    return 0.5f;
  } else if constexpr (std::is_integral_v<T>) {
    return T(1);
  } else if constexpr (std::is_same_v<P, float>) {
    return a.Floats();
  } else if constexpr (std::is_same_v<P, float*> || std::is_same_v<P, const float*>) {
    a.lists.push_back({a.Floats(), a.Floats()});
    return const_cast<T>(reinterpret_cast<const P*>(a.lists.back().data()));
  } else if constexpr (std::is_same_v<P, NNQuantTensor>) {
    a.quant.push_back(NNQuantTensor{a.Bytes(), 0.5f, -1.0f, 1.0f});
    return &a.quant.back();
  } else if constexpr (std::is_same_v<P, NNQuantTensorAsym>) {
    a.asym.push_back(NNQuantTensorAsym{a.Bytes(), 0, 0.5f});
    return &a.asym.back();
  } else {
    return reinterpret_cast<T>(a.Bytes());
  }
}

template <class... A>
::testing::AssertionResult SameAsLevelZero(int32_t (*fn)(A...), int32_t (*ref)(A...), uint32_t seed) {
  KernelArgs k1(seed), k2(seed);
  std::tuple<A...> a1{MakeKernelArg<A>(k1)...};
  std::tuple<A...> a2{MakeKernelArg<A>(k2)...};
  const int32_t s1 = std::apply(fn, a1), s2 = std::apply(ref, a2);
  if (s1 != s2) return ::testing::AssertionFailure() << "status " << s1 << " vs " << s2;
  for (size_t b = 0; b < k1.floats.size(); ++b)
    for (size_t i = 0; i < k1.floats[b].size(); ++i) {
      const float x = k1.floats[b][i], y = k2.floats[b][i];
      if (std::isnan(x) && std::isnan(y)) continue;
      if (!(std::fabs(x - y) <= 1e-3f * (std::fabs(x) + std::fabs(y)) + 1e-5f))
        return ::testing::AssertionFailure() << "buffer " << b << " element " << i << ": " << x << " vs " << y;
    }
  return ::testing::AssertionSuccess();
}

TEST(KernelTables, EverySlotOfEveryLevelComputesWhatLevelZeroDoes) {
  NNFn t[4][kNNSlotCount] = {};
  for (int l = 0; l < 4; ++l) NNKernelFillInto(t[l], l);
  int compared = 0;
  for (int l = 1; l < tst::RunnableLevels(); ++l) {
#define CHECK_KERNEL(slot, ns)                                                                         \
  if (t[l][NNS_##slot] && t[0][NNS_##slot] && t[l][NNS_##slot] != t[0][NNS_##slot]) {                 \
    EXPECT_TRUE(SameAsLevelZero(reinterpret_cast<slot##_t*>(t[l][NNS_##slot]),                        \
                                reinterpret_cast<slot##_t*>(t[0][NNS_##slot]), NNS_##slot))           \
        << #slot << " at level " << l;                                                                 \
    ++compared;                                                                                        \
  }
    NN_ALL_FAMILIES(CHECK_KERNEL, 0)
#undef CHECK_KERNEL
  }
  std::printf("%d level kernels compared with level 0\n", compared);
}

}  // namespace
