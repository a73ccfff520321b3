// Both primitive sets, slot by slot: the slot order against the operation
// list written out here, every landed slot called once on a small input and
// compared with the plain function of the operation its slot number names.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "foundation/prim_families.h"
#include "foundation/prim_table.h"

namespace {

// The slot order, one name per slot.
const char* const kSlotNames[199] = {
    "Set_16",
    "Set_s32",
    "Set_f32",
    "Set_64",
    "Zero_8",
    "Zero_16",
    "Zero_32",
    "Zero_64",
    "Copy_8",
    "Copy_16",
    "Copy_32",
    "Copy_64",
    "Move_8",
    "Move_16",
    "Move_32",
    "Move_64",
    "Flip_f32_I",
    "Flip_f32",
    "Swap_8",
    "Swap_32",
    "DelayCopy_8",
    "DelayCopy_32",
    "Interleave_16",
    "Interleave_32",
    "Interleave_64",
    "Deinterleave_16",
    "Deinterleave_32",
    "Deinterleave_64",
    "ExtractChannel_16",
    "ExtractChannel_32",
    "ExtractChannel_64",
    "InsertChannel_16",
    "InsertChannel_32",
    "InsertChannel_64",
    "Add_s16_I",
    "Add_s16",
    "Add_f32_I",
    "Add_f32",
    "Add_f32cf32_I",
    "Add_f32cf32",
    "AddC_f32_I",
    "AddC_f32",
    "AddC_cf32_I",
    "AddC_cf32",
    "Sub_s16_I",
    "Sub_s16",
    "Sub_f32_I",
    "Sub_f32",
    "Sub_f32cf32_I",
    "Sub_f32cf32",
    "SubC_f32_I",
    "SubC_f32",
    "SubC_cf32_I",
    "SubC_cf32",
    "SubCRev_f32_I",
    "SubCRev_f32",
    "Mul_f32_I",
    "Mul_f32",
    "ScaleRows_f32_I",
    "Mul_cf32_I",
    "Mul_cf32",
    "MulConj_cf32",
    "Mul_f32cf32_I",
    "Mul_f32cf32",
    "MulC_f32_I",
    "MulC_f32",
    "MulRows_f32_I",
    "MulC_cf32_I",
    "MulC_cf32",
    "MulCAddC_f32_I",
    "MulCAddC_f32",
    "Div_f32_I",
    "Div_f32",
    "Div_cf32_I",
    "Div_cf32",
    "Div_f32cf32_I",
    "Div_f32cf32",
    "DivC_f32_I",
    "DivC_f32",
    "DivC_cf32_I",
    "DivC_cf32",
    "DivCRev_f32_I",
    "Abs_f32_I",
    "Abs_f32",
    "OnePoleConst_f32",
    "OnePole_f32_I",
    "OnePole_f32",
    "OnePoleGain_f32_I",
    "OnePoleGain_f32",
    "OnePoleConstRev_f32",
    "OnePoleRev_f32_I",
    "OnePoleRev_f32",
    "OnePoleGainRev_f32_I",
    "OnePoleGainRev_f32",
    "WeightedSum_f32",
    "Mix2x2_f32",
    "AddProductC_f32",
    "MulCAdd_f32",
    "AddProduct_f32",
    "AddProduct_cf32",
    "SubProduct_f32",
    "Lerp_f32_I",
    "SumOfProducts_f32",
    "DiffOfProducts_f32",
    "Convert_s16f32_Sfs",
    "Convert_s16f32",
    "Convert_s32f32_Sfs",
    "Convert_s32f32",
    "Convert_f32s16_Sfs",
    "Convert_f32s16",
    "Convert_f32s32_Sfs",
    "Convert_f32s32",
    "Convert_s16s32",
    "Convert_s32s16",
    "Convert_f32f64",
    "Convert_f64f32",
    "Conj_cf32_I",
    "Conj_cf32",
    "PowerSpectr_cf32",
    "PowerSpectrSplit_f32",
    "Magnitude_cf32",
    "Sum_f32",
    "Sum2_f32",
    "Sum3_f32",
    "SumSqr_f32",
    "MaxAbs_f32",
    "Sqr_f32_I",
    "Sqr_f32",
    "Sqrt_f32_I",
    "Sqrt_f32",
    "Max_f32",
    "MaxIndx_f32",
    "Min_f32",
    "MinIndx_f32",
    "MaxMin_f32",
    "MaxEvery_f32_I",
    "MinEvery_f32_I",
    "MaxEvery_f32",
    "MinEvery_f32",
    "CartToPolar_cf32",
    "PolarToCart_cf32",
    "DotProd_f32",
    "DotProd_cf32",
    "DotProdConj_cf32",
    "Conv_f32",
    "ConvAdd_f32",
    "Threshold_LTInv_f32",
    "Threshold_LT_f32_I",
    "Threshold_LT_f32",
    "Threshold_GT_f32_I",
    "Threshold_GT_f32",
    "Threshold_LTValGTVal_f32",
    "Clamp_f32_I",
    "Clamp_f32",
    "WinBartlett_f32_I",
    "WinBlackmanOpt_f32_I",
    "WinHamming_f32_I",
    "WinHann_f32_I",
    "FFTInit_C_cf32",
    "FFTFree_C_cf32",
    "FFTFwd_CToC_cf32",
    "FFTInv_CToC_cf32",
    "FFTInit_C_f32",
    "FFTFree_C_f32",
    "FFTFwd_CToC_f32",
    "FFTInv_CToC_f32",
    "FFTInit_R_f32",
    "FFTFree_R_f32",
    "FFTFwd_RToCCS_f32",
    "FFTInv_CCSToR_f32",
    "DFTInit_R_f32",
    "DFTFree_R_f32",
    "DFTFwd_RToCCS_f32",
    "DFTInv_CCSToR_f32",
    "Sin_f32_I",
    "Sin_f32",
    "Cos_f32_I",
    "Cos_f32",
    "Tan_f32_I",
    "Tan_f32",
    "Atan_f32_I",
    "Atan_f32",
    "Atan2_f32",
    "Tanh_f32",
    "Sigmoid_f32",
    "Pow_f32",
    "Exp2_f32_I",
    "Exp2_f32",
    "Exp_f32_I",
    "Exp_f32",
    "Exp10_f32_I",
    "Exp10_f32",
    "Log2_f32_I",
    "Log2_f32",
    "Ln_f32_I",
    "Ln_f32",
    "Log10_f32_I",
    "Log10_f32",
    "Phase_cf32"};

TEST(PrimitiveTables, SlotNumbersFollowTheOperationList) {
  std::map<int, std::string> got;
#define PRIM_SLOT(n, name) got[PS_##name] = #name;
#include "foundation/prim_slots.inc"
#undef PRIM_SLOT
  ASSERT_EQ(got.size(), 199u);
  for (int i = 0; i < 199; ++i) EXPECT_EQ(got[i], kSlotNames[i]) << "slot " << i;
}

// ---- calling any slot on small generated arguments --------------------------

constexpr int kElems = 512;

struct Buffers {
  std::vector<std::vector<unsigned char>> bytes;
  std::vector<int> kind;  // 0 float, 1 double, 2 int16, 3 int32, 4 raw
};

template <class T>
struct ElemKind { static constexpr int value = 4; };
template <> struct ElemKind<float> { static constexpr int value = 0; };
template <> struct ElemKind<double> { static constexpr int value = 1; };
template <> struct ElemKind<int16_t> { static constexpr int value = 2; };
template <> struct ElemKind<int32_t> { static constexpr int value = 3; };

template <class T>
constexpr bool kCallable = std::is_arithmetic<T>::value || std::is_same<T, PrimCf32>::value;
template <class T>
constexpr bool kCallable<T*> = std::is_arithmetic<std::remove_const_t<T>>::value || std::is_void<std::remove_const_t<T>>::value;

template <class T>
T MakeArg(Buffers& b, std::mt19937& rng) {
  if constexpr (std::is_pointer<T>::value) {
    using E = std::remove_const_t<std::remove_pointer_t<T>>;
    std::vector<unsigned char> buf(kElems * 8);
    const int k = ElemKind<E>::value;
    for (int i = 0; i < kElems; ++i) {
      if (k == 0) { float v = std::uniform_real_distribution<float>(0.5f, 1.5f)(rng); std::memcpy(&buf[i * 4], &v, 4); }
      else if (k == 1) { double v = std::uniform_real_distribution<double>(0.5, 1.5)(rng); std::memcpy(&buf[i * 8], &v, 8); }
      else if (k == 2) { int16_t v = static_cast<int16_t>(rng() % 2000) - 1000; std::memcpy(&buf[i * 2], &v, 2); }
      else if (k == 3) { int32_t v = static_cast<int32_t>(rng() % 2000) - 1000; std::memcpy(&buf[i * 4], &v, 4); }
      else buf[i] = static_cast<unsigned char>(rng());
    }
    b.bytes.push_back(std::move(buf));
    b.kind.push_back(k);
    return reinterpret_cast<T>(b.bytes.back().data());
  } else if constexpr (std::is_same<T, PrimCf32>::value) {
    return PrimCf32{0.75f, 0.25f};
  } else if constexpr (std::is_floating_point<T>::value) {
    return T(0.75);
  } else {
    return T(5);  // a small length, count, factor or index
  }
}

bool Close(float a, float b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return std::fabs(a - b) <= 1e-3f * (std::fabs(a) + std::fabs(b)) + 1e-6f;
}

// Runs fn and ref on identical generated arguments; compares statuses and
// every buffer afterwards.
template <class... A>
::testing::AssertionResult SameBehaviour(PrimStatus (*fn)(A...), PrimStatus (*ref)(A...), uint32_t seed) {
  Buffers b1, b2;
  std::mt19937 r1(seed), r2(seed);
  // braced init keeps the argument order
  std::tuple<A...> a1{MakeArg<A>(b1, r1)...};
  std::tuple<A...> a2{MakeArg<A>(b2, r2)...};
  const PrimStatus s1 = std::apply(fn, a1);
  const PrimStatus s2 = std::apply(ref, a2);
  if (s1 != s2) return ::testing::AssertionFailure() << "status " << s1 << " vs " << s2;
  for (size_t i = 0; i < b1.bytes.size(); ++i) {
    if (b1.kind[i] == 0) {
      for (int e = 0; e < kElems; ++e) {
        float x, y;
        std::memcpy(&x, &b1.bytes[i][e * 4], 4);
        std::memcpy(&y, &b2.bytes[i][e * 4], 4);
        if (!Close(x, y)) return ::testing::AssertionFailure() << "buffer " << i << " element " << e << ": " << x << " vs " << y;
      }
    } else if (b1.kind[i] == 1) {
      for (int e = 0; e < kElems; ++e) {
        double x, y;
        std::memcpy(&x, &b1.bytes[i][e * 8], 8);
        std::memcpy(&y, &b2.bytes[i][e * 8], 8);
        if (!(std::fabs(x - y) <= 1e-6 * (std::fabs(x) + std::fabs(y)))) return ::testing::AssertionFailure() << "double buffer " << i;
      }
    } else if (b1.bytes[i] != b2.bytes[i]) {
      return ::testing::AssertionFailure() << "buffer " << i << " differs";
    }
  }
  return ::testing::AssertionSuccess();
}

template <class... A>
constexpr bool Callable(PrimStatus (*)(A...)) {
  return (kCallable<A> && ...);
}

struct Tables {
  PrimFn plain[kPrimSlotCount] = {}, sse2[kPrimSlotCount] = {};
  Tables() {
    PrimTableFillInto(plain, 1, true);
    PrimTableFillInto(sse2, 2, true);
  }
};

TEST(PrimitiveTables, EverySlotBehavesLikeThePlainFunctionItsNumberNames) {
  const Tables t;
  int called = 0, filled = 0;
  std::string notCalled;
  for (const PrimFn* table : {t.plain, t.sse2, static_cast<const PrimFn*>(PrimTable)}) {
#define CHECK_SLOT(slot, cppFn, sse2Fn)                                                                 \
  {                                                                                                     \
    const PrimFn f = table[PS_##slot];                                                                  \
    EXPECT_NE(f, nullptr) << #slot;                                                                     \
    if (f) {                                                                                            \
      ++filled;                                                                                         \
      auto* typed = reinterpret_cast<slot##_t*>(f);                                                     \
      if constexpr (Callable(static_cast<slot##_t*>(nullptr))) {                                        \
        /* the transforms need a spec; their own tests cover them */                                    \
        if (PS_##slot < PS_FFTInit_C_cf32 || PS_##slot > PS_DFTInv_CCSToR_f32) {                        \
          EXPECT_TRUE(SameBehaviour(typed, static_cast<slot##_t*>(&cppFn), PS_##slot)) << #slot;        \
          ++called;                                                                                     \
        }                                                                                               \
      } else if (table == t.plain) {                                                                    \
        notCalled += " " #slot;                                                                         \
      }                                                                                                 \
    }                                                                                                   \
  }
    PRIM_FILL_FAMILIES(CHECK_SLOT)
    PRIM_SELECT_FAMILIES(CHECK_SLOT)
#undef CHECK_SLOT
  }
  std::printf("%d slot calls compared; slots with other argument kinds:%s\n", called, notCalled.c_str());
}

TEST(PrimitiveTables, TheSetsShareFunctionsOnlyWhereThatIsIntended) {
  const Tables t;
  std::string shared;
  for (int i = 0; i < kPrimSlotCount; ++i)
    if (t.plain[i] && t.plain[i] == t.sse2[i]) shared += std::string(" ") + kSlotNames[i];
  // the windows hold the plain functions in both sets, the polar conversion is
  // one function, and the FFT and DFT spec initialisers and releases are the
  // plain ones (one spec layout serves both sets' transforms)
  const std::string allowed[] = {"PolarToCart_cf32", "WinBartlett_f32_I", "WinBlackmanOpt_f32_I", "WinHamming_f32_I",
                                 "WinHann_f32_I", "FFTInit_C_cf32", "FFTFree_C_cf32", "FFTInit_C_f32", "FFTFree_C_f32",
                                 "FFTInit_R_f32", "FFTFree_R_f32", "DFTInit_R_f32", "DFTFree_R_f32"};
  std::string unexpected;
  for (int i = 0; i < kPrimSlotCount; ++i) {
    if (!(t.plain[i] && t.plain[i] == t.sse2[i])) continue;
    bool ok = false;
    for (const auto& a : allowed) ok = ok || a == kSlotNames[i];
    if (!ok) unexpected += std::string(" ") + kSlotNames[i];
  }
  EXPECT_TRUE(unexpected.empty()) << "shared by both sets:" << unexpected;
  std::printf("shared by both sets:%s\n", shared.c_str());
}

}  // namespace
