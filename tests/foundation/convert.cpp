/*
 * Tests the sample conversion primitives of the plain and the SSE2 set against scalar reference
 * functions. A Conv pairs a call through the function table with a per-element reference, and
 * CheckValues runs both sets over rotated value lists, many lengths and shifting buffer offsets,
 * comparing floats by their bits. Written-out examples then pin down results by hand, so that a
 * mistake in a reference function cannot hide there. The last test reduces the operations to one
 * untyped call shape and checks that null pointers are reported ahead of bad lengths and that a
 * rejected call leaves the destination untouched.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <type_traits>
#include <vector>

#include "foundation/prim_families.h"
#include "prim_set_table.h"
#include "test_util.h"

namespace {

// Two adjacent floats, so an array of these can be handed to the primitives as a float pointer.
// Lengths then count pairs, not floats.
struct Cplx {
  float re, im;
};

// The plain and the SSE2 set: set 0 and set 1.
struct Sets {
  const PrimFn* of(int set) const { return set == 0 ? tst::primSets().cpp : tst::primSets().sse2; }
};
const Sets& AllSets() {
  static const Sets s;
  return s;
}
// Indexed by the same set number as Sets::of.
const char* const kSetName[2] = {"plain", "SSE2"};

// The caller names the function type and the slot separately, so the two must always be given as a
// matching pair.
template <class T>
T* Fn(const PrimFn* t, int slot) {
  return tst::primFn<T>(t, slot);
}

// Equal values; floats bit for bit, except that any NaN equals any NaN.
template <class T>
bool Same(T u, T v) {
  // The byte comparison tells 0.0 from -0.0, which == would treat as equal. NaNs are handled first
  // because their sign and payload bits may differ between correct results.
  if constexpr (std::is_floating_point_v<T>) {
    if (std::isnan(u) || std::isnan(v)) return std::isnan(u) && std::isnan(v);
    return std::memcmp(&u, &v, sizeof u) == 0;
  } else {
    return u == v;
  }
}
bool Same(Cplx u, Cplx v) { return Same(u.re, v.re) && Same(u.im, v.im); }

const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kMinSub = std::numeric_limits<float>::denorm_min();

// x * 2^-sf exactly, rounded once to float. |sf| beyond 1000 changes nothing.
float ScaledToFloat(double x, int sf) {
  // Clamping comes before the negation because -INT_MIN does not fit an int. A shift of 1000
  // already takes any finite non-zero float past the float range in one direction and down to zero
  // in the other, so larger factors give the same result.
  const int s = sf < -1000 ? -1000 : sf > 1000 ? 1000 : sf;
  return static_cast<float>(std::ldexp(x, -s));
}
// Saturation to [lower, upper] (a NaN gives upper), then truncation.
template <class Int>
Int SaturateRef(float y, double lower, double upper) {
  // A NaN fails both range comparisons, so without this test it would reach the integer cast,
  // where its conversion is undefined.
  if (std::isnan(y) || y >= upper) return static_cast<Int>(upper);
  if (y <= lower) return static_cast<Int>(lower);
  return static_cast<Int>(std::trunc(static_cast<double>(y)));
}
// For example, 40000 gives 32767, -32768.5 gives -32768 and -2.7 truncates toward zero to -2.
int16_t F32ToS16Ref(float x, int sf) { return SaturateRef<int16_t>(ScaledToFloat(x, sf), -32768.0, 32767.0); }
int32_t F32ToS32Ref(float x, int sf) {
  // The upper bound is 2^31 - 128, the largest float below 2^31, because INT_MAX itself has no
  // float representation. A float of 2147483648 therefore yields 2147483520, not INT_MAX.
  return SaturateRef<int32_t>(ScaledToFloat(x, sf), -2147483648.0, 2147483520.0);
}
// The integer is rounded to float before scaling, so 16777217 counts as 16777216 whatever the
// scale factor. The scaling itself is then exact as long as the result stays in the normal float
// range.
float S32ToF32Ref(int32_t x, int sf) { return ScaledToFloat(static_cast<float>(x), sf); }

// One conversion under test: call runs it over a whole array with the table it is given, so the
// same object serves both sets, and ref computes the expected result for a single element.
template <class Src, class Dst>
struct Conv {
  const char* name;
  std::function<PrimStatus(const PrimFn*, const Src*, Dst*, int)> call;
  std::function<Dst(Src)> ref;
};

// Each value at every position of an 11-element vector and lengths 1 to 20,
// at shifting offsets: both sets against the reference, and so each other.
template <class Src, class Dst>
void CheckValues(const Conv<Src, Dst>& c, const std::vector<Src>& values) {
  const size_t nv = values.size();
  // Rotating the list brings each value to each element position. With ten values, value 3 reaches
  // element 5 when rot is 8, since (8 + 5) % 10 is 3.
  for (size_t rot = 0; rot < nv; ++rot) {
    for (int len = 1; len <= 20; ++len) {
      std::vector<Src> x(len);
      for (int i = 0; i < len; ++i) x[i] = values[(rot + i) % nv];
      Dst out[2][20];
      for (int set = 0; set < 2; ++set) {
        // Offsets are whole elements from 0 to 3, so the element type stays aligned while
        // alignment to a wider vector varies. Source and destination shift differently: rot 1 with
        // len 3 gives 0 for the source, 3 for the plain set's destination and 0 for the SSE2 one.
        tst::Buffer<Src> src(len, sizeof(Src) * ((rot + len) % 4));
        tst::Buffer<Dst> dst(len, sizeof(Dst) * ((rot + 2 * len + set) % 4));
        std::memcpy(src.data(), x.data(), len * sizeof(Src));
        // A failed ASSERT returns from this function alone, so the calling test still goes on to
        // its next conversion.
        ASSERT_EQ(c.call(AllSets().of(set), src.data(), dst.data(), len), kPrimOk) << c.name;
        ASSERT_TRUE(src.GuardsIntact() && dst.GuardsIntact()) << c.name << " len " << len;
        for (int i = 0; i < len; ++i) out[set][i] = dst[i];
      }
      for (int i = 0; i < len; ++i) {
        const Dst want = c.ref(x[i]);
        ASSERT_TRUE(Same(out[0][i], want) && Same(out[1][i], want))
            << c.name << " len " << len << " element " << i << " of value index " << (rot + i) % nv;
      }
    }
  }
}

// The list places values on both sides of each saturation bound. 2147483520 and 2147483648 are
// neighbouring floats around the upper 32-bit limit, and -2147483904 is the next float below
// -2^31. Subnormals, infinities, both zeros and both NaN signs are there for the bit comparison.
const std::vector<float> kFloatValues = {
    0.0f, -0.0f, 0.5f, -0.5f, 2.7f, -2.7f, 1.5f, -1.5f, 32767.0f, 32767.5f, -32767.5f,
    -32768.0f, -32768.5f, -32769.0f, 40000.0f, -40000.0f, 16777217.0f, 3e9f, -3e9f,
    2147483520.0f, 2147483648.0f, -2147483648.0f, -2147483904.0f, kMinSub, -kMinSub, 1e-40f,
    -1e-40f, FLT_MIN, FLT_MAX, -FLT_MAX, kInf, -kInf, kNaN, -kNaN};
const std::vector<int16_t> kS16Values = {0, 1, -1, 5, -7, 16384, 32767, -32767, -32768, 12345};
// 16777217 and 16777219 lie halfway between two floats. Ties to even send the first down to
// 16777216 and the second up to 16777220, so both rounding directions are seen.
const std::vector<int32_t> kS32Values = {0,        1,         -1,          5,          32767,
                                         32768,    -32768,    -32769,      70000,      -70000,
                                         16777217, 16777219,  -16777217,   1 << 30,    INT_MAX,
                                         INT_MIN,  INT_MIN + 1, 2147483520, -2147483520};

TEST(Convert, EveryValueAtEveryPositionMatchesTheReferenceInBothSets) {
  CheckValues<float, int16_t>(
      {"Convert_f32s16",
       [](const PrimFn* t, const float* s, int16_t* d, int n) {
         return Fn<Convert_f32s16_t>(t, PS_Convert_f32s16)(s, d, n);
       },
       [](float x) { return F32ToS16Ref(x, 0); }},
      kFloatValues);
  CheckValues<float, int32_t>(
      {"Convert_f32s32",
       [](const PrimFn* t, const float* s, int32_t* d, int n) {
         return Fn<Convert_f32s32_t>(t, PS_Convert_f32s32)(s, d, n);
       },
       [](float x) { return F32ToS32Ref(x, 0); }},
      kFloatValues);
  CheckValues<int16_t, float>(
      {"Convert_s16f32",
       [](const PrimFn* t, const int16_t* s, float* d, int n) {
         return Fn<Convert_s16f32_t>(t, PS_Convert_s16f32)(s, d, n);
       },
       [](int16_t x) { return static_cast<float>(static_cast<double>(x)); }},
      kS16Values);
  // A double holds every int32_t exactly, so the cast to float in the reference is the one
  // rounding step.
  CheckValues<int32_t, float>(
      {"Convert_s32f32",
       [](const PrimFn* t, const int32_t* s, float* d, int n) {
         return Fn<Convert_s32f32_t>(t, PS_Convert_s32f32)(s, d, n);
       },
       [](int32_t x) { return static_cast<float>(static_cast<double>(x)); }},
      kS32Values);
  CheckValues<int16_t, int32_t>(
      {"Convert_s16s32",
       [](const PrimFn* t, const int16_t* s, int32_t* d, int n) {
         return Fn<Convert_s16s32_t>(t, PS_Convert_s16s32)(s, d, n);
       },
       [](int16_t x) { return static_cast<int32_t>(x); }},
      kS16Values);
  // The reference clamps before it narrows; narrowing alone would keep the low 16 bits and turn
  // 70000 into 4464.
  CheckValues<int32_t, int16_t>(
      {"Convert_s32s16",
       [](const PrimFn* t, const int32_t* s, int16_t* d, int n) {
         return Fn<Convert_s32s16_t>(t, PS_Convert_s32s16)(s, d, n);
       },
       [](int32_t x) { return static_cast<int16_t>(x > 32767 ? 32767 : x < -32768 ? -32768 : x); }},
      kS32Values);
  CheckValues<float, double>(
      {"Convert_f32f64",
       [](const PrimFn* t, const float* s, double* d, int n) {
         return Fn<Convert_f32f64_t>(t, PS_Convert_f32f64)(s, d, n);
       },
       [](float x) { return static_cast<double>(x); }},
      kFloatValues);
  // Doubles: ties to even, both sides of the overflow threshold 2^128 - 2^103.
  const double tie = std::ldexp(1.0, -24);
  // Floats just above 1 are 2^-23 apart, so 1 + tie is a halfway case that rounds to 1, while an
  // extra 2^-50 pushes it up to 1 + 2^-23. At the small end 2^-150 is half the least subnormal and
  // rounds to 0, 1.5 * 2^-150 rounds to 2^-149, and 3 * 2^-150 is a tie that goes to 2^-148.
  const std::vector<double> doubles = {
      0.0, -0.0, 1.0 + tie, 1.0 + 3 * tie, 1.0 + tie + std::ldexp(1.0, -50), -(1.0 + tie),
      16777217.0, FLT_MAX, 3.4028235677973366e38, 3.4028235677973362e38, -3.4028235677973366e38,
      3.5e38, -3.5e38, DBL_MAX, 1e-46, -1e-46, std::ldexp(1.0, -150), std::ldexp(1.5, -150),
      std::ldexp(3.0, -150), 1e-40, 0.1, std::numeric_limits<double>::infinity(),
      -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()};
  CheckValues<double, float>(
      {"Convert_f64f32",
       [](const PrimFn* t, const double* s, float* d, int n) {
         return Fn<Convert_f64f32_t>(t, PS_Convert_f64f32)(s, d, n);
       },
       [](double x) { return static_cast<float>(x); }},
      doubles);
  std::vector<Cplx> pairs;
  // The list has 34 values and 7 shares no factor with 34, so each value also serves exactly once
  // as an imaginary part; index 0 pairs 0.0 with -0.5. A list length divisible by 7 would lose
  // this coverage.
  for (size_t i = 0; i < kFloatValues.size(); ++i)
    pairs.push_back({kFloatValues[i], kFloatValues[(i * 7 + 3) % kFloatValues.size()]});
  // Negation flips the sign of a zero too, so an imaginary part of 0.0 must come back as -0.0;
  // computing 0 - im would fail here.
  const std::function<Cplx(Cplx)> conj = [](Cplx z) { return Cplx{z.re, -z.im}; };
  CheckValues<Cplx, Cplx>({"Conj_cf32",
                           [](const PrimFn* t, const Cplx* s, Cplx* d, int n) {
                             return Fn<Conj_cf32_t>(t, PS_Conj_cf32)(
                                 reinterpret_cast<const float*>(s), reinterpret_cast<float*>(d), n);
                           },
                           conj},
                          pairs);
  CheckValues<Cplx, Cplx>({"Conj_cf32_I",
                           [](const PrimFn* t, const Cplx* s, Cplx* d, int n) {
                             // The in-place form has no source argument, so the input is copied
                             // into the destination first and the shared checks can be used
                             // unchanged.
                             std::memcpy(d, s, n * sizeof(Cplx));
                             return Fn<Conj_cf32_I_t>(t, PS_Conj_cf32_I)(reinterpret_cast<float*>(d), n);
                           },
                           conj},
                          pairs);
}

// 2^-sf is a finite non-zero float for sf from -127 to 149. The list steps over both ends, where a
// single float multiplier no longer works, and includes INT_MIN, which cannot be negated as an
// int.
const int kScaleFactors[] = {INT_MIN, -300, -144, -143, -128, -127, -1, 0, 1,
                             2,       15,   16,   133,  134,  149,  150,  300, INT_MAX};

// The four scaled forms over the scale factors; rnd varies and changes nothing.
TEST(Convert, ScaleFactorsScaleExactlyAndRoundOnce) {
  // The value 2^-140 shows why the scale must not be capped at what a float can hold: with sf -143
  // the result is 2^3 = 8, although 2^143 itself overflows a float.
  const std::vector<float> floats = {0.0f, -0.0f, 1.0f, -1.0f, 32767.0f, -32767.0f, 2.7f,
                                     10.0f, 20000.0f, 3e9f, -3e9f, 1073741824.0f,
                                     std::ldexp(1.0f, -140), kMinSub, FLT_MAX, kInf, -kInf, kNaN};
  const std::vector<int16_t> s16 = {0, 1, -1, 32767, -32767, -32768, 16384};
  const std::vector<int32_t> s32 = {0, 1, -1, 32767, -32767, 1 << 30, INT_MAX, INT_MIN, 16777217};
  int rnd = 0;
  for (int sf : kScaleFactors) {
    SCOPED_TRACE(testing::Message() << "sf " << sf);
    // The rounding argument runs from -13 to 106 over the 18 scale factors, and the references
    // ignore it. The lambdas capture rnd and sf by value, so each check uses the current pair.
    ++rnd;
    CheckValues<float, int16_t>(
        {"Convert_f32s16_Sfs",
         [=](const PrimFn* t, const float* s, int16_t* d, int n) {
           return Fn<Convert_f32s16_Sfs_t>(t, PS_Convert_f32s16_Sfs)(s, d, n, rnd * 7 - 20, sf);
         },
         [=](float x) { return F32ToS16Ref(x, sf); }},
        floats);
    CheckValues<float, int32_t>(
        {"Convert_f32s32_Sfs",
         [=](const PrimFn* t, const float* s, int32_t* d, int n) {
           return Fn<Convert_f32s32_Sfs_t>(t, PS_Convert_f32s32_Sfs)(s, d, n, rnd * 7 - 20, sf);
         },
         [=](float x) { return F32ToS32Ref(x, sf); }},
        floats);
    CheckValues<int16_t, float>(
        {"Convert_s16f32_Sfs",
         [=](const PrimFn* t, const int16_t* s, float* d, int n) {
           return Fn<Convert_s16f32_Sfs_t>(t, PS_Convert_s16f32_Sfs)(s, d, n, sf);
         },
         [=](int16_t x) { return ScaledToFloat(x, sf); }},
        s16);
    // Unlike int16_t, an int32_t can need more bits than a float holds, so this reference goes
    // through S32ToF32Ref and its first rounding.
    CheckValues<int32_t, float>(
        {"Convert_s32f32_Sfs",
         [=](const PrimFn* t, const int32_t* s, float* d, int n) {
           return Fn<Convert_s32f32_Sfs_t>(t, PS_Convert_s32f32_Sfs)(s, d, n, sf);
         },
         [=](int32_t x) { return S32ToF32Ref(x, sf); }},
        s32);
  }
}

// Known values, written out, in both sets.
TEST(Convert, WrittenOutExamples) {
  for (int set = 0; set < 2; ++set) {
    SCOPED_TRACE(kSetName[set]);
    const PrimFn* t = AllSets().of(set);
    {
      const float x[] = {2.7f, -2.7f, 0.5f, -0.5f, 40000.0f, -40000.0f, kNaN, kInf, -kInf};
      int16_t y[9];
      ASSERT_EQ(Fn<Convert_f32s16_t>(t, PS_Convert_f32s16)(x, y, 9), kPrimOk);
      EXPECT_EQ(std::vector<int16_t>(y, y + 9),
                (std::vector<int16_t>{2, -2, 0, 0, 32767, -32768, 32767, 32767, -32768}));
    }
    {
      const float x[] = {3e9f, -3e9f, kNaN, 2147483648.0f, -2.7f};
      int32_t y[5];
      ASSERT_EQ(Fn<Convert_f32s32_t>(t, PS_Convert_f32s32)(x, y, 5), kPrimOk);
      EXPECT_EQ(std::vector<int32_t>(y, y + 5),
                (std::vector<int32_t>{2147483520, INT_MIN, 2147483520, 2147483520, -2}));
    }
    {
      const float x[] = {10.0f, 20000.0f};
      int16_t y[2];
      // 10 * 2^-2 is 2.5 and truncates to 2; in the next call 20000 * 2^1 is 40000 and saturates.
      ASSERT_EQ(Fn<Convert_f32s16_Sfs_t>(t, PS_Convert_f32s16_Sfs)(x, y, 1, 0, 2), kPrimOk);
      ASSERT_EQ(Fn<Convert_f32s16_Sfs_t>(t, PS_Convert_f32s16_Sfs)(x + 1, y + 1, 1, 0, -1), kPrimOk);
      EXPECT_EQ(y[0], 2);
      EXPECT_EQ(y[1], 32767);
    }
    {
      // Beyond the exact factors: 0 stays 0, -inf saturates, tiny values vanish.
      const float x[] = {0.0f, -kInf, std::ldexp(1.0f, -140), kInf};
      int16_t y[4];
      // A multiplier held as a float would be infinity for sf -128 and zero for sf 150. Then 0 *
      // inf and -inf * 0 would both be NaN and give 32767 instead of 0 and -32768, and 2^-140
      // would saturate although its true scaled value is 2^-12.
      ASSERT_EQ(Fn<Convert_f32s16_Sfs_t>(t, PS_Convert_f32s16_Sfs)(x, y, 1, 0, -128), kPrimOk);
      ASSERT_EQ(Fn<Convert_f32s16_Sfs_t>(t, PS_Convert_f32s16_Sfs)(x + 1, y + 1, 1, 0, 150), kPrimOk);
      ASSERT_EQ(Fn<Convert_f32s16_Sfs_t>(t, PS_Convert_f32s16_Sfs)(x + 2, y + 2, 2, 0, -128), kPrimOk);
      EXPECT_EQ(std::vector<int16_t>(y, y + 4), (std::vector<int16_t>{0, -32768, 0, 32767}));
    }
    {
      // Eight 16-bit elements fill one 128-bit register. With sf 15, 16384 becomes 0.5 and -32768
      // becomes -1.
      const int16_t x[] = {16384, -32768, 0, 0, 0, 0, 0, 0};
      float y[8];
      ASSERT_EQ(Fn<Convert_s16f32_Sfs_t>(t, PS_Convert_s16f32_Sfs)(x, y, 8, 15), kPrimOk);
      EXPECT_EQ(y[0], 0.5f);
      EXPECT_EQ(y[1], -1.0f);
      ASSERT_EQ(Fn<Convert_s16f32_t>(t, PS_Convert_s16f32)(x, y, 8), kPrimOk);
      EXPECT_EQ(y[1], -32768.0f);
      ASSERT_EQ(Fn<Convert_s16f32_Sfs_t>(t, PS_Convert_s16f32_Sfs)(x, y, 8, -128), kPrimOk);
      EXPECT_EQ(y[2], 0.0f);  // not 0 * inf
    }
    {
      const int32_t x[] = {70000, -70000, 5, 16777217, 1 << 30};
      int16_t y[3];
      ASSERT_EQ(Fn<Convert_s32s16_t>(t, PS_Convert_s32s16)(x, y, 3), kPrimOk);
      EXPECT_EQ(std::vector<int16_t>(y, y + 3), (std::vector<int16_t>{32767, -32768, 5}));
      float f[5];
      ASSERT_EQ(Fn<Convert_s32f32_t>(t, PS_Convert_s32f32)(x, f, 5), kPrimOk);
      EXPECT_EQ(f[3], 16777216.0f);
      // 2^30 * 2^-150 is 2^-120, an ordinary float, even though 2^-150 on its own rounds to zero
      // as a float.
      ASSERT_EQ(Fn<Convert_s32f32_Sfs_t>(t, PS_Convert_s32f32_Sfs)(x, f, 5, 150), kPrimOk);
      EXPECT_EQ(f[4], std::ldexp(1.0f, -120));
    }
    {
      const double x[] = {1.0 + std::ldexp(1.0, -24), 1.0 + 3 * std::ldexp(1.0, -24), 3.5e38, -3.5e38};
      float y[4];
      ASSERT_EQ(Fn<Convert_f64f32_t>(t, PS_Convert_f64f32)(x, y, 4), kPrimOk);
      EXPECT_EQ(y[0], 1.0f);
      EXPECT_EQ(y[1], 1.0f + std::ldexp(1.0f, -22));
      EXPECT_EQ(y[2], kInf);
      EXPECT_EQ(y[3], -kInf);
    }
    {
      float z[] = {1, 2, 3, 0};
      ASSERT_EQ(Fn<Conj_cf32_I_t>(t, PS_Conj_cf32_I)(z, 2), kPrimOk);
      EXPECT_EQ(z[1], -2.0f);
      EXPECT_EQ(z[3], 0.0f);
      // -0.0 compares equal to 0.0, so the sign needs its own check.
      EXPECT_TRUE(std::signbit(z[3]));
      EXPECT_EQ(z[0], 1.0f);
      EXPECT_EQ(z[2], 3.0f);
    }
  }
}

// Every operation, reduced to a call with untyped buffers.
struct AnyOp {
  // Extra arguments such as the scale factor are fixed inside call. When inPlace is set, call
  // ignores src and works on dst alone.
  const char* name;
  bool inPlace;
  std::function<PrimStatus(const PrimFn*, void* src, void* dst, int len)> call;
};
// S and D restore the element types that the untyped pointers lost, so they must match the
// signature behind Fn_t. The slot is captured by value because the lambda outlives this call.
template <class Fn_t, class S, class D>
AnyOp Op2(const char* name, int slot) {
  return {name, false, [slot](const PrimFn* t, void* s, void* d, int n) {
            return Fn<Fn_t>(t, slot)(static_cast<const S*>(s), static_cast<D*>(d), n);
          }};
}
// An operation takes part in the status test once it is listed here.
std::vector<AnyOp> AllOps() {
  return {
      {"Convert_s16f32_Sfs", false,
       [](const PrimFn* t, void* s, void* d, int n) {
         return Fn<Convert_s16f32_Sfs_t>(t, PS_Convert_s16f32_Sfs)(static_cast<const int16_t*>(s),
                                                                   static_cast<float*>(d), n, 1);
       }},
      {"Convert_s32f32_Sfs", false,
       [](const PrimFn* t, void* s, void* d, int n) {
         return Fn<Convert_s32f32_Sfs_t>(t, PS_Convert_s32f32_Sfs)(static_cast<const int32_t*>(s),
                                                                   static_cast<float*>(d), n, 1);
       }},
      {"Convert_f32s16_Sfs", false,
       [](const PrimFn* t, void* s, void* d, int n) {
         return Fn<Convert_f32s16_Sfs_t>(t, PS_Convert_f32s16_Sfs)(static_cast<const float*>(s),
                                                                   static_cast<int16_t*>(d), n, 0, 1);
       }},
      {"Convert_f32s32_Sfs", false,
       [](const PrimFn* t, void* s, void* d, int n) {
         return Fn<Convert_f32s32_Sfs_t>(t, PS_Convert_f32s32_Sfs)(static_cast<const float*>(s),
                                                                   static_cast<int32_t*>(d), n, 0, 1);
       }},
      Op2<Convert_s16f32_t, int16_t, float>("Convert_s16f32", PS_Convert_s16f32),
      Op2<Convert_s32f32_t, int32_t, float>("Convert_s32f32", PS_Convert_s32f32),
      Op2<Convert_f32s16_t, float, int16_t>("Convert_f32s16", PS_Convert_f32s16),
      Op2<Convert_f32s32_t, float, int32_t>("Convert_f32s32", PS_Convert_f32s32),
      Op2<Convert_s16s32_t, int16_t, int32_t>("Convert_s16s32", PS_Convert_s16s32),
      Op2<Convert_s32s16_t, int32_t, int16_t>("Convert_s32s16", PS_Convert_s32s16),
      Op2<Convert_f32f64_t, float, double>("Convert_f32f64", PS_Convert_f32f64),
      Op2<Convert_f64f32_t, double, float>("Convert_f64f32", PS_Convert_f64f32),
      Op2<Conj_cf32_t, float, float>("Conj_cf32", PS_Conj_cf32),
      {"Conj_cf32_I", true,
       [](const PrimFn* t, void*, void* d, int n) {
         return Fn<Conj_cf32_I_t>(t, PS_Conj_cf32_I)(static_cast<float*>(d), n);
       }},
  };
}

TEST(Convert, StatusesComeBeforeAnyWrite) {
  for (int set = 0; set < 2; ++set) {
    for (const AnyOp& op : AllOps()) {
      SCOPED_TRACE(testing::Message() << kSetName[set] << " " << op.name);
      const PrimFn* t = AllSets().of(set);
      tst::Buffer<double> src(8, 8), dst(8, 8);  // big enough for any element type
      // A known byte pattern makes any stray write visible when the bytes are compared after all
      // the rejected calls.
      std::memset(dst.data(), 0x5A, 8 * sizeof(double));
      // Lengths 0 and -1 are wrong as well, yet the null pointer must be the error reported, which
      // fixes the order of the two checks.
      for (int len : {4, 0, -1}) {
        EXPECT_EQ(op.call(t, src.data(), nullptr, len), kPrimNullPtr);
        // An in-place operation never sees src, so with length 4 this call would be valid and
        // would overwrite the pattern.
        if (!op.inPlace) {
          EXPECT_EQ(op.call(t, nullptr, dst.data(), len), kPrimNullPtr);
        }
      }
      for (int len : {0, -1, INT_MIN}) EXPECT_EQ(op.call(t, src.data(), dst.data(), len), kPrimBadLength);
      const unsigned char* bytes = reinterpret_cast<const unsigned char*>(dst.data());
      for (size_t i = 0; i < 8 * sizeof(double); ++i) ASSERT_EQ(bytes[i], 0x5A) << "byte " << i;
      EXPECT_TRUE(src.GuardsIntact() && dst.GuardsIntact());
    }
  }
}

}  // namespace
