// Both primitive sets and the installed table, slot by slot: the slot order
// against the operation list written out here, and every slot called once on
// a small valid input and compared with a plain double-precision model of the
// operation its number names, so that two slots swapped in a fill fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "foundation/prim_families.h"
#include "foundation/prim_table.h"
#include "model_check.h"
#include "prim_set_table.h"
#include "test_util.h"

namespace {

// The slot order, one name per slot.
const char* const kSlotNames[199] = {
    "Set_16", "Set_s32", "Set_f32", "Set_64", "Zero_8", "Zero_16", "Zero_32", "Zero_64", "Copy_8",
    "Copy_16", "Copy_32", "Copy_64", "Move_8", "Move_16", "Move_32", "Move_64", "Flip_f32_I",
    "Flip_f32", "Swap_8", "Swap_32", "DelayCopy_8", "DelayCopy_32", "Interleave_16",
    "Interleave_32", "Interleave_64", "Deinterleave_16", "Deinterleave_32", "Deinterleave_64",
    "ExtractChannel_16", "ExtractChannel_32", "ExtractChannel_64", "InsertChannel_16",
    "InsertChannel_32", "InsertChannel_64", "Add_s16_I", "Add_s16", "Add_f32_I", "Add_f32",
    "Add_f32cf32_I", "Add_f32cf32", "AddC_f32_I", "AddC_f32", "AddC_cf32_I", "AddC_cf32",
    "Sub_s16_I", "Sub_s16", "Sub_f32_I", "Sub_f32", "Sub_f32cf32_I", "Sub_f32cf32", "SubC_f32_I",
    "SubC_f32", "SubC_cf32_I", "SubC_cf32", "SubCRev_f32_I", "SubCRev_f32", "Mul_f32_I", "Mul_f32",
    "ScaleRows_f32_I", "Mul_cf32_I", "Mul_cf32", "MulConj_cf32", "Mul_f32cf32_I", "Mul_f32cf32",
    "MulC_f32_I", "MulC_f32", "MulRows_f32_I", "MulC_cf32_I", "MulC_cf32", "MulCAddC_f32_I",
    "MulCAddC_f32", "Div_f32_I", "Div_f32", "Div_cf32_I", "Div_cf32", "Div_f32cf32_I",
    "Div_f32cf32", "DivC_f32_I", "DivC_f32", "DivC_cf32_I", "DivC_cf32", "DivCRev_f32_I",
    "Abs_f32_I", "Abs_f32", "OnePoleConst_f32", "OnePole_f32_I", "OnePole_f32", "OnePoleGain_f32_I",
    "OnePoleGain_f32", "OnePoleConstRev_f32", "OnePoleRev_f32_I", "OnePoleRev_f32",
    "OnePoleGainRev_f32_I", "OnePoleGainRev_f32", "WeightedSum_f32", "Mix2x2_f32",
    "AddProductC_f32", "MulCAdd_f32", "AddProduct_f32", "AddProduct_cf32", "SubProduct_f32",
    "Lerp_f32_I", "SumOfProducts_f32", "DiffOfProducts_f32", "Convert_s16f32_Sfs", "Convert_s16f32",
    "Convert_s32f32_Sfs", "Convert_s32f32", "Convert_f32s16_Sfs", "Convert_f32s16",
    "Convert_f32s32_Sfs", "Convert_f32s32", "Convert_s16s32", "Convert_s32s16", "Convert_f32f64",
    "Convert_f64f32", "Conj_cf32_I", "Conj_cf32", "PowerSpectr_cf32", "PowerSpectrSplit_f32",
    "Magnitude_cf32", "Sum_f32", "Sum2_f32", "Sum3_f32", "SumSqr_f32", "MaxAbs_f32", "Sqr_f32_I",
    "Sqr_f32", "Sqrt_f32_I", "Sqrt_f32", "Max_f32", "MaxIndx_f32", "Min_f32", "MinIndx_f32",
    "MaxMin_f32", "MaxEvery_f32_I", "MinEvery_f32_I", "MaxEvery_f32", "MinEvery_f32",
    "CartToPolar_cf32", "PolarToCart_cf32", "DotProd_f32", "DotProd_cf32", "DotProdConj_cf32",
    "Conv_f32", "ConvAdd_f32", "Threshold_LTInv_f32", "Threshold_LT_f32_I", "Threshold_LT_f32",
    "Threshold_GT_f32_I", "Threshold_GT_f32", "Threshold_LTValGTVal_f32", "Clamp_f32_I",
    "Clamp_f32", "WinBartlett_f32_I", "WinBlackmanOpt_f32_I", "WinHamming_f32_I", "WinHann_f32_I",
    "FFTInit_C_cf32", "FFTFree_C_cf32", "FFTFwd_CToC_cf32", "FFTInv_CToC_cf32", "FFTInit_C_f32",
    "FFTFree_C_f32", "FFTFwd_CToC_f32", "FFTInv_CToC_f32", "FFTInit_R_f32", "FFTFree_R_f32",
    "FFTFwd_RToCCS_f32", "FFTInv_CCSToR_f32", "DFTInit_R_f32", "DFTFree_R_f32", "DFTFwd_RToCCS_f32",
    "DFTInv_CCSToR_f32", "Sin_f32_I", "Sin_f32", "Cos_f32_I", "Cos_f32", "Tan_f32_I", "Tan_f32",
    "Atan_f32_I", "Atan_f32", "Atan2_f32", "Tanh_f32", "Sigmoid_f32", "Pow_f32", "Exp2_f32_I",
    "Exp2_f32", "Exp_f32_I", "Exp_f32", "Exp10_f32_I", "Exp10_f32", "Log2_f32_I", "Log2_f32",
    "Ln_f32_I", "Ln_f32", "Log10_f32_I", "Log10_f32", "Phase_cf32"};

// The include expands PRIM_SLOT once per entry of the slot list, and each expansion files the
// spelled name under the number of its PS_ constant. Two names with the same number would
// overwrite each other in the map, so the size falls short of 199.
TEST(PrimitiveTables, SlotNumbersFollowTheOperationList) {
  std::map<int, std::string> got;
#define PRIM_SLOT(n, name) got[PS_##name] = #name;
#include "foundation/prim_slots.inc"
#undef PRIM_SLOT
  ASSERT_EQ(got.size(), 199u);
  // A gap in the numbering is caught here even when the size is right: got[i] on a missing key
  // inserts an empty string, which differs from the expected name. kSlotNames is written by hand
  // on purpose as a second source, so a change to the list has to be made there too.
  for (int i = 0; i < 199; ++i) EXPECT_EQ(got[i], kSlotNames[i]) << "slot " << i;
}

// ---- models and comparison -------------------------------------------------

using Res = ::testing::AssertionResult;
using Vec = std::vector<float>;
using Ref = tst::Model;
using tst::Both;
using tst::ModelOf;
using tst::Near;
using cd = std::complex<double>;
using Table = const PrimFn*;

// Long enough for one 8-float step, one 4-float step and a tail in the SSE2
// bodies (and for their vector paths at all: several start at 8 elements).
constexpr int kN = 11;
constexpr double kPi = 3.14159265358979323846;

Vec Floats(int n, uint32_t seed, float lo = -1.f, float hi = 1.f) {
  return tst::RandomFloats(n, seed, lo, hi);
}
template <class T>
Ref Values(const std::vector<T>& v) {
  // Widening to double is exact for the element types used here (int16_t, int32_t and float), so
  // callers can compare with tolerance 0.
  return Ref(v.begin(), v.end());
}
template <class T>
std::vector<T> Bits(int n, uint32_t seed) {
  // The generator starts from the given seed, so a run repeats exactly. The cast keeps the low
  // bits of each 64-bit draw, which fills the full width of T. Unsigned integers are used instead
  // of floats because any bit pattern then compares equal to itself, which a float NaN would not.
  std::mt19937_64 g(seed);
  std::vector<T> v(n);
  for (auto& x : v) x = T(g());
  return v;
}
// Interleaved complex values as a model of 2n floats, and back.
Ref Flat(const std::vector<cd>& z) {
  // Even positions take the real part and odd ones the imaginary part, so {1+2i, 3+4i} becomes 1,
  // 2, 3, 4. The result has twice as many elements as z, which is the length a complex destination
  // buffer has in floats.
  return ModelOf(2 * z.size(), [&](size_t i) { return i % 2 ? z[i / 2].imag() : z[i / 2].real(); });
}
// Inverse of Flat for float input. The length is halved by integer division, so f has to hold
// whole pairs; an odd last float would be dropped.
std::vector<cd> Cplx(const Vec& f) {
  std::vector<cd> z(f.size() / 2);
  for (size_t i = 0; i < z.size(); ++i) z[i] = cd(f[2 * i], f[2 * i + 1]);
  return z;
}
// Saturation for the integer models, with lo <= hi expected. Sat(60000, -32768, 32767) gives
// 32767. It works in double so that the unsaturated value can lie outside the integer type being
// modelled.
double Sat(double v, double lo, double hi) { return std::min(std::max(v, lo), hi); }

// Success status and exactly the bytes of the model.
template <class T>
Res Same(PrimStatus s, const std::vector<T>& got, const std::vector<T>& want) {
  // Callers write the primitive call itself as the first argument and the destination as the
  // second. That works because got is a reference: the call has finished before this body reads
  // the buffer. Taking got by value could copy it before the primitive has run. A bad status is
  // reported first, since the contents mean nothing then.
  if (s != kPrimOk) return tst::Succeeded(s);
  if (got != want) return ::testing::AssertionFailure() << "bytes differ";
  return ::testing::AssertionSuccess();
}

// Plain DFT, unscaled: sum x[j] e^(sign 2 pi i jk / n).
std::vector<cd> Dft(const std::vector<cd>& x, int sign) {
  // Direct double sum over all pairs, slow but fine for the lengths of 12 and 16 used here. j * k
  // is reduced modulo n before it becomes an angle, which leaves the value unchanged and keeps the
  // argument below one turn, so no accuracy is lost for large products. Sign -1 is the forward
  // transform and +1 the inverse, neither divided by n.
  const size_t n = x.size();
  std::vector<cd> y(n);
  for (size_t k = 0; k < n; ++k)
    for (size_t j = 0; j < n; ++j) y[k] += x[j] * std::polar(1.0, sign * 2 * kPi * double(j * k % n) / n);
  return y;
}

// ---- one case per slot or group of slots -------------------------------------

struct Case {
  // Slot numbers the case accounts for. An entry of -1 stands for a form that does not exist and
  // is skipped by the readers of this list. The coverage count in the test relies on the list
  // naming exactly what run calls.
  std::vector<int> slots;
  std::function<Res(Table)> run;
};

// Looks up a slot under its own function type. The macro uses a variable named t from the place
// where it is expanded, so it works only where the table parameter has that name.
#define OP(Name) tst::primFn<Name##_t>(t, PS_##Name)
template <class F>
F* At(Table t, int slot) {
  // Here the caller chooses the type, so one type can serve a group of slots with the same
  // parameters: Abs_f32_t for the unary slots, Add_f32_t for two sources and a destination.
  // Nothing in the call checks the match, so a slot added to one of the groups must really have
  // that signature.
  return tst::primFn<F>(t, slot);
}

// Element-wise float operations, out of place and (where the slot exists,
// else -1) in place.
struct Unary {
  // lo and hi bound the random input, and they are part of what is tested. The square root range
  // starts at -1 because its model gives 0 for negative input, and the logarithms run from -4
  // because their models take |x|. The tangent stops at 1.2, short of its pole near 1.57.
  int out, in;
  double (*f)(double);
  float lo, hi;
  double tol = 1e-5;
};
// The SSE2 tangent and arc tangent use the reciprocal estimate.
const Unary kUnary[] = {
    {PS_Abs_f32, PS_Abs_f32_I, [](double x) { return std::fabs(x); }, -2, 2},
    {PS_Sqr_f32, PS_Sqr_f32_I, [](double x) { return x * x; }, -2, 2},
    {PS_Sqrt_f32, PS_Sqrt_f32_I, [](double x) { return x > 0 ? std::sqrt(x) : 0.0; }, -1, 4},
    {PS_Sin_f32, PS_Sin_f32_I, [](double x) { return std::sin(x); }, -3, 3},
    {PS_Cos_f32, PS_Cos_f32_I, [](double x) { return std::cos(x); }, -3, 3},
    {PS_Tan_f32, PS_Tan_f32_I, [](double x) { return std::tan(x); }, -1.2f, 1.2f, 5e-4},
    {PS_Atan_f32, PS_Atan_f32_I, [](double x) { return std::atan(x); }, -4, 4, 3e-4},
    {PS_Tanh_f32, -1, [](double x) { return std::tanh(x); }, -3, 3},
    {PS_Sigmoid_f32, -1, [](double x) { return 1 / (1 + std::exp(-x)); }, -6, 6},
    {PS_Exp2_f32, PS_Exp2_f32_I, [](double x) { return std::exp2(x); }, -3, 3},
    {PS_Exp_f32, PS_Exp_f32_I, [](double x) { return std::exp(x); }, -3, 3},
    {PS_Exp10_f32, PS_Exp10_f32_I, [](double x) { return std::pow(10.0, x); }, -1.5f, 1.5f},
    {PS_Log2_f32, PS_Log2_f32_I, [](double x) { return std::log2(std::fabs(x)); }, -4, 4},
    {PS_Ln_f32, PS_Ln_f32_I, [](double x) { return std::log(std::fabs(x)); }, -4, 4},
    {PS_Log10_f32, PS_Log10_f32_I, [](double x) { return std::log10(std::fabs(x)); }, -4, 4},
};

// Two float vectors a, b (in place: source a, buffer b); d is what the
// destination held before.
struct Binary {
  // f receives the sources in the order of the call. For the in-place form b is the buffer that
  // gets overwritten, and operations that accumulate read d instead.
  int out, in;
  double (*f)(double a, double b, double d);
  float lo, hi;
};
// Operand order matters for two rows: subtraction and division take the first source as the
// right-hand operand. With a = 0.5 and b = 2 the models give b - a = 1.5 and b / a = 4. Atan2 and
// Pow keep the written order, a being the numerator or the base. The ranges of Div and Pow stay
// positive, which keeps the divisor away from zero and the power real.
const Binary kBinary[] = {
    {PS_Add_f32, PS_Add_f32_I, [](double a, double b, double) { return a + b; }, -2, 2},
    {PS_Sub_f32, PS_Sub_f32_I, [](double a, double b, double) { return b - a; }, -2, 2},
    {PS_Mul_f32, PS_Mul_f32_I, [](double a, double b, double) { return a * b; }, -2, 2},
    {PS_Div_f32, PS_Div_f32_I, [](double a, double b, double) { return b / a; }, 0.25f, 2},
    {PS_MaxEvery_f32, PS_MaxEvery_f32_I, [](double a, double b, double) { return std::max(a, b); }, -2, 2},
    {PS_MinEvery_f32, PS_MinEvery_f32_I, [](double a, double b, double) { return std::min(a, b); }, -2, 2},
    {PS_AddProduct_f32, -1, [](double a, double b, double d) { return d + a * b; }, -2, 2},
    {PS_SubProduct_f32, -1, [](double a, double b, double d) { return d - a * b; }, -2, 2},
    {PS_Atan2_f32, -1, [](double a, double b, double) { return std::atan2(a, b); }, -1, 1},
    {PS_Pow_f32, -1, [](double a, double b, double) { return std::pow(a, b); }, 0.5f, 2},
};

// A float vector x and the constant 0.75 (in place: the buffer is x).
struct WithConst {
  // Either number may be -1, so the case has to test both before calling. DivCRev has an in-place
  // slot and no out-of-place one, and AddProductC is the reverse.
  int out, in;
  double (*f)(double x, double c, double d);
};
// The two Rev rows swap the operands. For x = 0.5 and c = 0.75, SubC gives -0.25 and SubCRev gives
// 0.25, while DivC gives about 0.667 and DivCRev gives 1.5.
const WithConst kWithConst[] = {
    {PS_AddC_f32, PS_AddC_f32_I, [](double x, double c, double) { return x + c; }},
    {PS_SubC_f32, PS_SubC_f32_I, [](double x, double c, double) { return x - c; }},
    {PS_SubCRev_f32, PS_SubCRev_f32_I, [](double x, double c, double) { return c - x; }},
    {PS_MulC_f32, PS_MulC_f32_I, [](double x, double c, double) { return c * x; }},
    {PS_DivC_f32, PS_DivC_f32_I, [](double x, double c, double) { return x / c; }},
    {-1, PS_DivCRev_f32_I, [](double x, double c, double) { return c / x; }},
    {PS_AddProductC_f32, -1, [](double x, double c, double d) { return d + c * x; }},
};

// Complex vectors: two sources a, b (in place: source a, buffer b), or a real
// vector r applied to a complex z, or a complex constant c = 0.75 - 0.5i.
struct CBinary {
  // As with the real vectors, d is the earlier content of the destination and matters to the
  // accumulating product alone.
  int out, in;
  cd (*f)(cd a, cd b, cd d);
};
// Two asymmetries to keep: the conjugate falls on the second source, and the first source is the
// divisor. For a = i and b = i, Mul gives -1 and MulConj gives +1.
const CBinary kCBinary[] = {
    {PS_Mul_cf32, PS_Mul_cf32_I, [](cd a, cd b, cd) { return a * b; }},
    {PS_MulConj_cf32, -1, [](cd a, cd b, cd) { return a * std::conj(b); }},
    {PS_Div_cf32, PS_Div_cf32_I, [](cd a, cd b, cd) { return b / a; }},
    {PS_AddProduct_cf32, -1, [](cd a, cd b, cd d) { return d + a * b; }},
};
struct RealCplx {
  int out, in;
  cd (*f)(double r, cd z);
};
// Adding or subtracting r changes the real part alone, while multiplying or dividing acts on both
// parts: r = 2 and z = 1+3i give 3+3i for the sum and 2+6i for the product. Each row has both
// forms, so its case does not check for -1; a row without an in-place slot would need that check.
const RealCplx kRealCplx[] = {
    {PS_Add_f32cf32, PS_Add_f32cf32_I, [](double r, cd z) { return z + r; }},
    {PS_Sub_f32cf32, PS_Sub_f32cf32_I, [](double r, cd z) { return z - r; }},
    {PS_Mul_f32cf32, PS_Mul_f32cf32_I, [](double r, cd z) { return z * r; }},
    {PS_Div_f32cf32, PS_Div_f32cf32_I, [](double r, cd z) { return z / r; }},
};
struct CConst {
  int out, in;
  cd (*f)(cd x, cd c);
};
// Here the vector is the left operand throughout, so SubC is x - c and DivC is x / c, unlike the
// two-vector forms in which the first source is subtracted or divides.
const CConst kCConst[] = {
    {PS_AddC_cf32, PS_AddC_cf32_I, [](cd x, cd c) { return x + c; }},
    {PS_SubC_cf32, PS_SubC_cf32_I, [](cd x, cd c) { return x - c; }},
    {PS_MulC_cf32, PS_MulC_cf32_I, [](cd x, cd c) { return x * c; }},
    {PS_DivC_cf32, PS_DivC_cf32_I, [](cd x, cd c) { return x / c; }},
};
// Complex to complex or (realOut) to its real part.
struct CUnary {
  // With realOut set, f still returns a complex number with a zero imaginary part, so that one
  // function type fits the whole table. The case then drops the imaginary parts and shortens the
  // expected output from 2 * kN to kN floats.
  int out, in;
  cd (*f)(cd z);
  bool realOut;
};
const CUnary kCUnary[] = {
    {PS_Conj_cf32, PS_Conj_cf32_I, [](cd z) { return std::conj(z); }, false},
    {PS_PowerSpectr_cf32, -1, [](cd z) { return cd(std::norm(z)); }, true},
    {PS_Magnitude_cf32, -1, [](cd z) { return cd(std::abs(z)); }, true},
    {PS_Phase_cf32, -1, [](cd z) { return cd(std::arg(z)); }, true},
};
// Reductions of one vector to one value.
struct Reduce {
  // The slots listed share the parameters of Max_f32: source, length and a pointer to one float
  // result.
  int slot;
  double (*f)(const Vec& x);
};
const Reduce kReduce[] = {
    {PS_SumSqr_f32,
     [](const Vec& x) {
       // The sum is kept in double, so the model's own rounding is negligible beside that of a
       // float accumulation.
       double s = 0;
       for (float v : x) s += double(v) * v;
       return s;
     }},
    {PS_MaxAbs_f32,
     [](const Vec& x) {
       double m = 0;
       for (float v : x) m = std::max(m, std::fabs(double(v)));
       return m;
     }},
    {PS_Max_f32, [](const Vec& x) { return double(*std::max_element(x.begin(), x.end())); }},
    {PS_Min_f32, [](const Vec& x) { return double(*std::min_element(x.begin(), x.end())); }},
};
// Windows: weight of sample n (counted from the nearer end) over m = N - 1.
struct Window {
  int slot;
  double (*w)(double n, double m);
};
// With m = 10, the Bartlett and Hann weights both reach 1 at the centre sample n = 5. At the ends
// Bartlett and Hann give 0, while Hamming gives 0.54 - 0.46 = 0.08. The cases apply these formulas
// up to the middle and mirror the rest.
const Window kWindows[] = {
    {PS_WinBartlett_f32_I, [](double n, double m) { return 2 * n / m; }},
    {PS_WinHann_f32_I, [](double n, double m) { return 0.5 - 0.5 * std::cos(2 * kPi * n / m); }},
    {PS_WinHamming_f32_I, [](double n, double m) { return 0.54 - 0.46 * std::cos(2 * kPi * n / m); }},
    {PS_WinBlackmanOpt_f32_I,
     [](double n, double m) {
       // The coefficient depends on the window length. For m = 10, cos(36 degrees) is about 0.809,
       // so a is about -0.276. The weight is then 0 at n = 0 and also at n = 1, and it is 1 at the
       // centre. A fixed coefficient would not give that second zero for each length.
       const double a = -0.5 / (1 + std::cos(2 * kPi / m));
       return (a + 1) / 2 - 0.5 * std::cos(2 * kPi * n / m) - a / 2 * std::cos(4 * kPi * n / m);
     }},
};
// The first-order recursions y = a y + input: input b (constant), x or g x,
// forward or backward.
Ref OnePole(const Vec* x, double init, double a, double in, bool rev) {
  // A null x means a constant input, and then in is that constant; otherwise in is the gain
  // applied to each sample. The state is multiplied by a before the first output: init 0.3, a 0.6
  // and constant 0.5 give 0.68, then 0.908.
  Ref y(kN);
  double v = init;
  for (int k = 0; k < kN; ++k) {
    // Backward runs visit index 10 first and 0 last, yet each result is stored at the index of its
    // input. The output is therefore not reversed; the recursion just enters from the far end.
    const int i = rev ? kN - 1 - k : k;
    v = v * a + (x ? in * (*x)[i] : in);
    y[i] = v;
  }
  return y;
}

// The data-movement slots of one element width; -1 where a width has none.
template <class T>
void DataMove(std::vector<Case>& cs, int zero, int copy, int move, int inter, int deinter, int extract,
              int insert) {
  using V = std::vector<T>;
  // The lambdas capture the slot numbers by value because they run long after this function has
  // returned. One function type, that of the 32-bit slot, serves the four widths: the pointers
  // convert whatever T is, and lengths count elements, not bytes.
  cs.push_back({{zero}, [=](Table t) {
    // The buffer starts with random bits, so a primitive that wrote nothing, or cleared too few
    // bytes for its width, would leave something nonzero behind.
    V d = Bits<T>(kN, 1);
    return Same(At<Zero_32_t>(t, zero)(d.data(), kN), d, V(kN, T(0)));
  }});
  cs.push_back({{copy}, [=](Table t) {
    const V s = Bits<T>(kN, 2);
    V d(kN);
    return Same(At<Copy_32_t>(t, copy)(s.data(), d.data(), kN), d, s);
  }});
  // upward by one element inside one buffer: a forward copy would smear
  cs.push_back({{move}, [=](Table t) {
    // Source and destination overlap in all but one element. want is built from b into a separate
    // vector, so the model itself cannot smear: {p, q, r, s} must become {p, p, q, r}, with the
    // first element left as it was.
    V b = Bits<T>(kN + 1, 3), want = b;
    std::copy(b.begin(), b.end() - 1, want.begin() + 1);
    return Same(At<Move_32_t>(t, move)(b.data(), b.data() + 1, kN), b, want);
  }});
  // Bytes have no interleave or channel slots. Returning here keeps a negative number from being
  // used as a table index in the two cases below.
  if (inter < 0) return;
  // The two directions are tested independently. Deinterleave reads want, the correct mixed data,
  // and not the output of Interleave, so an error in one cannot be cancelled by the matching error
  // in the other.
  cs.push_back({{inter, deinter}, [=](Table t) {
    const V a = Bits<T>(kN, 4), b = Bits<T>(kN, 5);
    V mixed(2 * kN), want(2 * kN);
    for (int i = 0; i < kN; ++i) want[2 * i] = a[i], want[2 * i + 1] = b[i];
    const void* src[2] = {a.data(), b.data()};
    const Res r = Same(At<Interleave_32_t>(t, inter)(src, 2, kN, mixed.data()), mixed, want);
    V a2(kN), b2(kN);
    void* const dst[2] = {a2.data(), b2.data()};
    const PrimStatus s = At<Deinterleave_32_t>(t, deinter)(want.data(), 2, kN, dst);
    return Both(r, Both(Same(s, a2, a), Same(s, b2, b)));
  }});
  // Channel 1 of 2 is used because channel 0 would also pass with the offset ignored. Insertion
  // starts from a copy of the mixed data, and want changes at odd positions alone, so overwriting
  // the neighbouring channel fails the comparison.
  cs.push_back({{extract, insert}, [=](Table t) {
    const V mixed = Bits<T>(2 * kN, 6), ch = Bits<T>(kN, 7);
    V odd(kN), got = mixed, want = mixed;
    for (int i = 0; i < kN; ++i) odd[i] = mixed[2 * i + 1], want[2 * i + 1] = ch[i];
    V out(kN);
    const Res r = Same(At<ExtractChannel_32_t>(t, extract)(mixed.data(), out.data(), kN, 2, 1), out, odd);
    return Both(r, Same(At<InsertChannel_32_t>(t, insert)(ch.data(), got.data(), kN, 2, 1), got, want));
  }});
}
template <class T>
void SwapAndDelay(std::vector<Case>& cs, int swap, int delay) {
  using V = std::vector<T>;
  // Both buffers are compared with the other one's original content; a plain copy in one direction
  // would satisfy just one of the two checks.
  cs.push_back({{swap}, [=](Table t) {
    const V a0 = Bits<T>(kN, 8), b0 = Bits<T>(kN, 9);
    V a = a0, b = b0;
    const PrimStatus s = At<Swap_32_t>(t, swap)(a.data(), b.data(), kN);
    return Both(Same(s, a, b0), Same(s, b, a0));
  }});
  // the output is the previous block, the state keeps the current one
  cs.push_back({{delay}, [=](Table t) {
    // state begins with data different from src, so the test can tell whether the old state was
    // read before it was replaced. Writing the state first would make dst equal src.
    const V src = Bits<T>(kN, 10), old = Bits<T>(kN, 11);
    V state = old, dst(kN);
    const PrimStatus s = At<DelayCopy_32_t>(t, delay)(src.data(), state.data(), dst.data(), kN);
    return Both(Same(s, dst, old), Same(s, state, src));
  }});
}

// Forward and inverse of a real transform pair through a spec: N real samples
// to the N/2 + 1 lower bins and back.
template <class Fwd, class Inv, class Spec>
Res RealTransforms(Fwd* fwd, Inv* inv, Spec* spec, int n, double fwdScale, double invScale) {
  // The scales are passed in because they were fixed when the spec was made; the plain model is
  // unscaled and gets multiplied to match. The caller keeps ownership of spec and releases it
  // after this returns.
  const Vec x = Floats(n, 40);
  std::vector<cd> xc(x.begin(), x.end());
  const std::vector<cd> X = Dft(xc, -1);
  // For n = 16 this is 9 bins, or 18 floats, stored as plain complex pairs. The imaginary parts of
  // the first and last bin have their own places and are compared as well.
  const int h = n / 2 + 1;
  Vec fx(2 * h);
  Ref want = Flat(std::vector<cd>(X.begin(), X.begin() + h));
  for (double& v : want) v *= fwdScale;
  const Res r = Near(fwd(x.data(), fx.data(), spec), fx.data(), want);
  // a half spectrum of a real signal, extended by symmetry
  const Vec y = Floats(n, 41);
  const std::vector<cd> Y = Dft(std::vector<cd>(y.begin(), y.end()), -1);
  Vec half(2 * h), back(n);
  // The bins are rounded to float here, and the model below is rebuilt from these rounded values.
  // Model and primitive thus start from identical input, and the rounding does not count as an
  // error of the inverse.
  for (int k = 0; k < h; ++k) half[2 * k] = float(Y[k].real()), half[2 * k + 1] = float(Y[k].imag());
  std::vector<cd> full(n);
  for (int k = 0; k < n; ++k) {
    // Bins above the middle are the conjugates of their mirror images. With n = 12 and h = 7, bin
    // 7 takes bin 5 with the sign of the imaginary part flipped.
    const int m = k < h ? k : n - k;
    full[k] = cd(half[2 * m], k < h ? half[2 * m + 1] : -half[2 * m + 1]);
  }
  // Bin 0, and for even n the middle bin, are their own mirror images and so must be real. The
  // double DFT can leave a tiny imaginary remainder there; dropping it makes the spectrum exactly
  // symmetric, and z is then real apart from rounding. An odd n has no middle bin to treat this
  // way.
  full[0] = full[0].real();
  if (n % 2 == 0) full[n / 2] = full[n / 2].real();
  const std::vector<cd> z = Dft(full, +1);
  return Both(r, Near(inv(half.data(), back.data(), spec), back.data(),
                      ModelOf(n, [&](size_t i) { return invScale * z[i].real(); })));
}

std::vector<Case> AllCases() {
  // Each entry is self-contained: it makes its input, runs the model and calls the table it is
  // handed. The lambdas outlive the locals and loop variables of this function, so captures have
  // to be by value. Data made inside run is fresh for each table, and one set cannot disturb the
  // next.
  std::vector<Case> cs;
  const float c = 0.75f;
  const cd cc(0.75, -0.5);
  // The same constant as cc, in the type the primitives take; change the two together. 0.75 and
  // -0.5 are exact in float, so the constant itself adds no rounding error.
  const PrimCf32 pc{0.75f, -0.5f};

  // ---- data movement ----
  cs.push_back({{PS_Set_16}, [](Table t) {
    std::vector<int16_t> d(kN);
    return Same(OP(Set_16)(-1234, d.data(), kN), d, std::vector<int16_t>(kN, -1234));
  }});
  cs.push_back({{PS_Set_s32}, [](Table t) {
    std::vector<int32_t> d(kN);
    return Same(OP(Set_s32)(-123456789, d.data(), kN), d, std::vector<int32_t>(kN, -123456789));
  }});
  cs.push_back({{PS_Set_f32}, [](Table t) {
    Vec d(kN);
    return Same(OP(Set_f32)(-2.5f, d.data(), kN), d, Vec(kN, -2.5f));
  }});
  cs.push_back({{PS_Set_64}, [](Table t) {
    std::vector<int64_t> d(kN);
    // The value needs more than 32 bits, so storing just the lower half, or repeating it, gives a
    // different result.
    const int64_t v = -1234567890123LL;
    return Same(OP(Set_64)(v, d.data(), kN), d, std::vector<int64_t>(kN, v));
  }});
  // The byte width passes -1 for the four slots it lacks, which makes DataMove stop after zero,
  // copy and move.
  DataMove<uint8_t>(cs, PS_Zero_8, PS_Copy_8, PS_Move_8, -1, -1, -1, -1);
  DataMove<uint16_t>(cs, PS_Zero_16, PS_Copy_16, PS_Move_16, PS_Interleave_16, PS_Deinterleave_16,
                     PS_ExtractChannel_16, PS_InsertChannel_16);
  DataMove<uint32_t>(cs, PS_Zero_32, PS_Copy_32, PS_Move_32, PS_Interleave_32, PS_Deinterleave_32,
                     PS_ExtractChannel_32, PS_InsertChannel_32);
  DataMove<uint64_t>(cs, PS_Zero_64, PS_Copy_64, PS_Move_64, PS_Interleave_64, PS_Deinterleave_64,
                     PS_ExtractChannel_64, PS_InsertChannel_64);
  SwapAndDelay<uint8_t>(cs, PS_Swap_8, PS_DelayCopy_8);
  SwapAndDelay<uint32_t>(cs, PS_Swap_32, PS_DelayCopy_32);
  cs.push_back({{PS_Flip_f32, PS_Flip_f32_I}, [](Table t) {
    const Vec x = Floats(kN, 12);
    // An odd length leaves the centre element, index 5, where it is. The in-place call restarts
    // from x, because y already holds the reversed data and a second reversal would restore the
    // original.
    Vec y(kN), want(x.rbegin(), x.rend());
    const Res r = Same(OP(Flip_f32)(x.data(), y.data(), kN), y, want);
    y = x;
    return Both(r, Same(OP(Flip_f32_I)(y.data(), kN), y, want));
  }});

  // ---- element-wise, real and complex ----
  for (const Unary& u : kUnary)
    cs.push_back({{u.out, u.in}, [u](Table t) {
      // The slot number doubles as the seed. The expected values come from x, so they stay valid
      // for the in-place call, which overwrites a fresh copy of x. Unary operations without an
      // in-place slot leave before that step.
      const Vec x = Floats(kN, u.out, u.lo, u.hi);
      const Ref want = ModelOf(kN, [&](size_t i) { return u.f(x[i]); });
      Vec y(kN);
      const Res r = Near(At<Abs_f32_t>(t, u.out)(x.data(), y.data(), kN), y.data(), want, u.tol);
      if (u.in < 0) return r;
      y = x;
      return Both(r, Near(At<Abs_f32_I_t>(t, u.in)(y.data(), kN), y.data(), want, u.tol));
    }});
  for (const Binary& b : kBinary)
    cs.push_back({{b.out, b.in}, [b](Table t) {
      // Slot numbers are below 199, so the offsets 500 and 900 keep the seeds of the two sources
      // and the old destination apart. Equal sources would hide a swapped subtraction or division.
      const Vec x1 = Floats(kN, b.out, b.lo, b.hi), x2 = Floats(kN, b.out + 500, b.lo, b.hi);
      Vec y = Floats(kN, b.out + 900);
      // This has to be computed before the call, because the accumulating products read y as it
      // was. Written directly as an argument beside the call, it might be evaluated after y had
      // been overwritten.
      const Ref want = ModelOf(kN, [&](size_t i) { return b.f(x1[i], x2[i], y[i]); });
      const Res r = Near(At<Add_f32_t>(t, b.out)(x1.data(), x2.data(), y.data(), kN), y.data(), want);
      if (b.in < 0) return r;
      y = x2;
      const Ref inPlace = ModelOf(kN, [&](size_t i) { return b.f(x1[i], x2[i], x2[i]); });
      return Both(r, Near(At<Add_f32_I_t>(t, b.in)(x1.data(), y.data(), kN), y.data(), inPlace));
    }});
  for (const WithConst& w : kWithConst)
    cs.push_back({{w.out, w.in}, [w, c](Table t) {
      // Takes whichever slot number exists, so the missing form's -1 never becomes the seed. The
      // input range starts at 0.25, which bounds c / x by 3 for the reversed division.
      const int id = std::max(w.out, w.in);
      const Vec x = Floats(kN, id, 0.25f, 2);
      Vec y = Floats(kN, id + 500);
      Res r = ::testing::AssertionSuccess();
      if (w.out >= 0) {
        const Ref want = ModelOf(kN, [&](size_t i) { return w.f(x[i], c, y[i]); });
        r = Near(At<AddC_f32_t>(t, w.out)(x.data(), c, y.data(), kN), y.data(), want);
      }
      if (w.in < 0) return r;
      y = x;
      const Ref want = ModelOf(kN, [&](size_t i) { return w.f(x[i], c, x[i]); });
      return Both(r, Near(At<AddC_f32_I_t>(t, w.in)(c, y.data(), kN), y.data(), want));
    }});
  cs.push_back({{PS_Add_s16, PS_Add_s16_I, PS_Sub_s16, PS_Sub_s16_I}, [](Table t) {
    // large enough that some sums and differences saturate
    const auto a = tst::RandomInts<int16_t>(kN, 13, -30000, 30000);
    // The operands are promoted to int before they are added, so the model itself cannot overflow:
    // 30000 + 30000 is 60000 and saturates to 32767. Subtraction is second source minus first, as
    // for floats. Integer results are compared with tolerance 0.
    const auto b = tst::RandomInts<int16_t>(kN, 14, -30000, 30000);
    const Ref sum = ModelOf(kN, [&](size_t i) { return Sat(a[i] + b[i], -32768, 32767); });
    const Ref diff = ModelOf(kN, [&](size_t i) { return Sat(b[i] - a[i], -32768, 32767); });
    std::vector<int16_t> y(kN), z = b, w = b;
    Res r = Near(OP(Add_s16)(a.data(), b.data(), y.data(), kN), y.data(), sum, 0);
    r = Both(r, Near(OP(Add_s16_I)(a.data(), z.data(), kN), z.data(), sum, 0));
    r = Both(r, Near(OP(Sub_s16)(a.data(), b.data(), y.data(), kN), y.data(), diff, 0));
    return Both(r, Near(OP(Sub_s16_I)(a.data(), w.data(), kN), w.data(), diff, 0));
  }});
  for (const CBinary& b : kCBinary)
    cs.push_back({{b.out, b.in}, [b](Table t) {
      // The length passed is kN complex elements, while the buffers hold 2 * kN floats. x1 is
      // drawn from 0.25 to 2 because it is the divisor in Div; both parts stay positive, so its
      // magnitude is at least about 0.35.
      const Vec x1 = Floats(2 * kN, b.out, 0.25f, 2), x2 = Floats(2 * kN, b.out + 500);
      Vec y = Floats(2 * kN, b.out + 900);
      const auto a = Cplx(x1), z = Cplx(x2), d = Cplx(y);
      std::vector<cd> want(kN), inPlace(kN);
      for (int i = 0; i < kN; ++i) want[i] = b.f(a[i], z[i], d[i]), inPlace[i] = b.f(a[i], z[i], z[i]);
      const Res r = Near(At<Add_f32_t>(t, b.out)(x1.data(), x2.data(), y.data(), kN), y.data(), Flat(want));
      if (b.in < 0) return r;
      y = x2;
      return Both(r, Near(At<Add_f32_I_t>(t, b.in)(x1.data(), y.data(), kN), y.data(), Flat(inPlace)));
    }});
  for (const RealCplx& b : kRealCplx)
    cs.push_back({{b.out, b.in}, [b](Table t) {
      // The real vector has kN floats and the complex one 2 * kN, with one real factor per pair.
      // Its range avoids zero for the division.
      const Vec r1 = Floats(kN, b.out, 0.25f, 2), x2 = Floats(2 * kN, b.out + 500);
      const auto z = Cplx(x2);
      std::vector<cd> want(kN);
      for (int i = 0; i < kN; ++i) want[i] = b.f(r1[i], z[i]);
      Vec y(2 * kN);
      const Res r = Near(At<Add_f32_t>(t, b.out)(r1.data(), x2.data(), y.data(), kN), y.data(), Flat(want));
      y = x2;
      return Both(r, Near(At<Add_f32_I_t>(t, b.in)(r1.data(), y.data(), kN), y.data(), Flat(want)));
    }});
  for (const CConst& k : kCConst)
    cs.push_back({{k.out, k.in}, [k, cc, pc](Table t) {
      const Vec x = Floats(2 * kN, k.out);
      std::vector<cd> want(kN);
      const auto z = Cplx(x);
      for (int i = 0; i < kN; ++i) want[i] = k.f(z[i], cc);
      Vec y(2 * kN);
      const Res r = Near(At<AddC_cf32_t>(t, k.out)(x.data(), pc, y.data(), kN), y.data(), Flat(want));
      y = x;
      return Both(r, Near(At<AddC_cf32_I_t>(t, k.in)(pc, y.data(), kN), y.data(), Flat(want)));
    }});
  for (const CUnary& u : kCUnary)
    cs.push_back({{u.out, u.in}, [u](Table t) {
      const Vec x = Floats(2 * kN, u.out);
      const auto z = Cplx(x);
      std::vector<cd> w(kN);
      for (int i = 0; i < kN; ++i) w[i] = u.f(z[i]);
      // want also decides the size of y on the next line: 22 floats for a complex result, 11 for a
      // real one. The one row with an in-place slot is complex to complex, so there the buffer
      // keeps its size.
      const Ref want = u.realOut ? ModelOf(kN, [&](size_t i) { return w[i].real(); }) : Flat(w);
      Vec y(want.size());
      const Res r = Near(At<Abs_f32_t>(t, u.out)(x.data(), y.data(), kN), y.data(), want);
      if (u.in < 0) return r;
      y = x;
      return Both(r, Near(At<Abs_f32_I_t>(t, u.in)(y.data(), kN), y.data(), want));
    }});

  // ---- products, mixes, row scaling ----
  cs.push_back({{PS_ScaleRows_f32_I, PS_MulRows_f32_I}, [](Table t) {
    const int rowLen = 4, rows = 3;  // a row kernel of the SSE2 set
    const Vec m = Floats(rowLen * rows, 15), f = Floats(rowLen, 16);
    Vec y = m;
    // ScaleRows uses one factor per row and MulRows, below, one per column. Element 6 lies in row
    // 1, column 2, so it is multiplied by f[1] here and by f[2] there. f holds rowLen = 4 values;
    // three of them are needed by ScaleRows.
    const Res r = Near(OP(ScaleRows_f32_I)(f.data(), y.data(), rowLen, rows), y.data(),
                       ModelOf(m.size(), [&](size_t i) { return m[i] * double(f[i / rowLen]); }));
    y = m;
    return Both(r, Near(OP(MulRows_f32_I)(f.data(), y.data(), rowLen, rows), y.data(),
                        ModelOf(m.size(), [&](size_t i) { return m[i] * double(f[i % rowLen]); })));
  }});
  cs.push_back({{PS_MulCAddC_f32, PS_MulCAddC_f32_I}, [](Table t) {
    const Vec x = Floats(kN, 17);
    const Ref want = ModelOf(kN, [&](size_t i) { return 0.75 * x[i] - 0.25; });
    Vec y(kN);
    const Res r = Near(OP(MulCAddC_f32)(x.data(), 0.75f, -0.25f, y.data(), kN), y.data(), want);
    y = x;
    return Both(r, Near(OP(MulCAddC_f32_I)(0.75f, -0.25f, y.data(), kN), y.data(), want));
  }});
  cs.push_back({{PS_WeightedSum_f32}, [](Table t) {
    const Vec a = Floats(kN, 18), b = Floats(kN, 19);
    Vec y(kN);
    // The weights are written as floats in the model too. 0.3 and 0.6 have no exact float form,
    // and the model should use the values the primitive receives.
    return Near(OP(WeightedSum_f32)(a.data(), 0.3f, b.data(), 0.6f, y.data(), kN), y.data(),
                ModelOf(kN, [&](size_t i) { return 0.3f * double(a[i]) + 0.6f * double(b[i]); }));
  }});
  cs.push_back({{PS_Mix2x2_f32}, [](Table t) {
    const Vec a = Floats(kN, 20), b = Floats(kN, 21);
    Vec y1(kN), y2(kN);
    const PrimStatus s =
        OP(Mix2x2_f32)(a.data(), 0.5f, -0.25f, b.data(), 2.f, 0.75f, y1.data(), y2.data(), kN);
    return Both(Near(s, y1.data(), ModelOf(kN, [&](size_t i) { return 0.5 * a[i] + 2.0 * b[i]; })),
                Near(s, y2.data(), ModelOf(kN, [&](size_t i) { return -0.25 * a[i] + 0.75 * b[i]; })));
  }});
  cs.push_back({{PS_MulCAdd_f32}, [](Table t) {
    const Vec a = Floats(kN, 22), b = Floats(kN, 23);
    Vec y(kN);
    return Near(OP(MulCAdd_f32)(a.data(), 0.75f, b.data(), y.data(), kN), y.data(),
                ModelOf(kN, [&](size_t i) { return 0.75 * a[i] + b[i]; }));
  }});
  cs.push_back({{PS_Lerp_f32_I}, [](Table t) {
    const Vec a = Floats(kN, 24), b = Floats(kN, 25);
    // The buffer is the starting point and b the target: a = 0, b = 1 and weight 0.25 give 0.25.
    // Exchanging the two would give 0.75.
    Vec y = a;
    return Near(OP(Lerp_f32_I)(y.data(), b.data(), 0.25f, kN), y.data(),
                ModelOf(kN, [&](size_t i) { return a[i] + (double(b[i]) - a[i]) * 0.25; }));
  }});
  cs.push_back({{PS_SumOfProducts_f32, PS_DiffOfProducts_f32}, [](Table t) {
    const Vec s1 = Floats(kN, 26), s2 = Floats(kN, 27), s3 = Floats(kN, 28), s4 = Floats(kN, 29);
    const Ref p = ModelOf(kN, [&](size_t i) { return double(s1[i]) * s2[i]; });
    const Ref q = ModelOf(kN, [&](size_t i) { return double(s3[i]) * s4[i]; });
    Vec y(kN), z(kN);
    const PrimStatus ss = OP(SumOfProducts_f32)(s1.data(), s2.data(), s3.data(), s4.data(), y.data(), kN);
    // The difference is the second product minus the first. With sources 1, 2, 3, 4 the sum is 2 +
    // 12 = 14 and the difference 12 - 2 = 10.
    const PrimStatus sd = OP(DiffOfProducts_f32)(s1.data(), s2.data(), s3.data(), s4.data(), z.data(), kN);
    return Both(Near(ss, y.data(), ModelOf(kN, [&](size_t i) { return p[i] + q[i]; })),
                Near(sd, z.data(), ModelOf(kN, [&](size_t i) { return q[i] - p[i]; })));
  }});

  // ---- one-pole recursions: init 0.3, a 0.6, constant 0.5, gain 0.7 ----
  cs.push_back({{PS_OnePoleConst_f32, PS_OnePoleConstRev_f32}, [](Table t) {
    Vec y(kN), z(kN);
    const Res r = Near(OP(OnePoleConst_f32)(0.3f, 0.6f, 0.5f, y.data(), kN), y.data(),
                       OnePole(nullptr, 0.3f, 0.6f, 0.5, false));
    return Both(r, Near(OP(OnePoleConstRev_f32)(0.3f, 0.6f, 0.5f, z.data(), kN), z.data(),
                        OnePole(nullptr, 0.3f, 0.6f, 0.5, true)));
  }});
  for (const bool rev : {false, true}) {
    // The forward and backward slots differ in number and in the direction handed to the model, so
    // one body covers both. Choosing the numbers here, outside the lambda, lets it capture plain
    // integers.
    const int op = rev ? PS_OnePoleRev_f32 : PS_OnePole_f32;
    const int opI = rev ? PS_OnePoleRev_f32_I : PS_OnePole_f32_I;
    const int g = rev ? PS_OnePoleGainRev_f32 : PS_OnePoleGain_f32;
    const int gI = rev ? PS_OnePoleGainRev_f32_I : PS_OnePoleGain_f32_I;
    cs.push_back({{op, opI, g, gI}, [=](Table t) {
      const Vec x = Floats(kN, 30);
      // The version without gain is the same recursion with gain 1. Both models are finished
      // before z is overwritten, and z is reset to x between the two in-place calls.
      const Ref plain = OnePole(&x, 0.3f, 0.6f, 1, rev), gained = OnePole(&x, 0.3f, 0.6f, 0.7f, rev);
      Vec y(kN), z = x;
      Res r = Near(At<OnePole_f32_t>(t, op)(x.data(), 0.3f, 0.6f, y.data(), kN), y.data(), plain);
      r = Both(r, Near(At<OnePole_f32_I_t>(t, opI)(0.3f, 0.6f, z.data(), kN), z.data(), plain));
      z = x;
      r = Both(r, Near(At<OnePoleGain_f32_t>(t, g)(x.data(), 0.3f, 0.6f, 0.7f, y.data(), kN), y.data(),
                       gained));
      return Both(r, Near(At<OnePoleGain_f32_I_t>(t, gI)(0.3f, 0.6f, 0.7f, z.data(), kN), z.data(), gained));
    }});
  }

  // ---- conversions (the float-to-integer ranges reach both saturation bounds) ----
  cs.push_back({{PS_Convert_s16f32, PS_Convert_s16f32_Sfs}, [](Table t) {
    const auto x = tst::RandomInts<int16_t>(kN, 31, -32768, 32767);
    Vec y(kN), z(kN);
    const Res r = Near(OP(Convert_s16f32)(x.data(), y.data(), kN), y.data(), Values(x), 0);
    // The last argument is a power of two to divide by: 3 means x / 8, and the -2 used in the next
    // case means x * 4. An int16_t, and its quotient by a power of two, fits a float exactly,
    // hence tolerance 0.
    return Both(r, Near(OP(Convert_s16f32_Sfs)(x.data(), z.data(), kN, 3), z.data(),
                        ModelOf(kN, [&](size_t i) { return x[i] / 8.0; }), 0));
  }});
  cs.push_back({{PS_Convert_s32f32, PS_Convert_s32f32_Sfs}, [](Table t) {
    // The range stays below 2^24 = 16777216, up to which a float holds each integer exactly. A
    // wider range would bring in rounding and the zero tolerance would fail.
    const auto x = tst::RandomInts<int32_t>(kN, 32, -5000000, 5000000);
    Vec y(kN), z(kN);
    const Res r = Near(OP(Convert_s32f32)(x.data(), y.data(), kN), y.data(), Values(x), 0);
    return Both(r, Near(OP(Convert_s32f32_Sfs)(x.data(), z.data(), kN, -2), z.data(),
                        ModelOf(kN, [&](size_t i) { return x[i] * 4.0; }), 0));
  }});
  cs.push_back({{PS_Convert_f32s16, PS_Convert_f32s16_Sfs}, [](Table t) {
    const Vec x = Floats(kN, 33, -50000, 50000);
    std::vector<int16_t> y(kN), z(kN);
    const Res r = Near(OP(Convert_f32s16)(x.data(), y.data(), kN), y.data(),
                       ModelOf(kN, [&](size_t i) { return Sat(std::trunc(x[i]), -32768, 32767); }), 0);
    // Scaling comes before truncation and saturation. For 1.7 the doubled value 3.4 gives 3,
    // whereas truncating first would give 2; 20000.5 doubles to 40001 and saturates at 32767.
    // Truncation is toward zero, so -1.9 becomes -1.
    return Both(r, Near(OP(Convert_f32s16_Sfs)(x.data(), z.data(), kN, 0, -1), z.data(),
                        ModelOf(kN, [&](size_t i) { return Sat(std::trunc(2.0 * x[i]), -32768, 32767); }),
                        0));
  }});
  cs.push_back({{PS_Convert_f32s32, PS_Convert_f32s32_Sfs}, [](Table t) {
    const Vec x = Floats(kN, 34, -3e9f, 3e9f);
    std::vector<int32_t> y(kN), z(kN);
    // The upper bound is 2^31 - 128, the largest float below 2^31, and not the largest int32_t,
    // which a float cannot represent. The lower bound -2^31 is exact. Dividing by 4 in the second
    // call brings the inputs within range, so there the bounds are not reached.
    const double lo = -2147483648.0, hi = 2147483520.0;
    const Res r = Near(OP(Convert_f32s32)(x.data(), y.data(), kN), y.data(),
                       ModelOf(kN, [&](size_t i) { return Sat(std::trunc(x[i]), lo, hi); }), 0);
    return Both(r, Near(OP(Convert_f32s32_Sfs)(x.data(), z.data(), kN, 0, 2), z.data(),
                        ModelOf(kN, [&](size_t i) { return Sat(std::trunc(x[i] / 4.0), lo, hi); }), 0));
  }});
  cs.push_back({{PS_Convert_s16s32, PS_Convert_s32s16}, [](Table t) {
    const auto a = tst::RandomInts<int16_t>(kN, 35, -32768, 32767);
    const auto b = tst::RandomInts<int32_t>(kN, 36, -70000, 70000);
    std::vector<int32_t> y(kN);
    std::vector<int16_t> z(kN);
    const Res r = Near(OP(Convert_s16s32)(a.data(), y.data(), kN), y.data(), Values(a), 0);
    return Both(r, Near(OP(Convert_s32s16)(b.data(), z.data(), kN), z.data(),
                        ModelOf(kN, [&](size_t i) { return Sat(b[i], -32768, 32767); }), 0));
  }});
  cs.push_back({{PS_Convert_f32f64, PS_Convert_f64f32}, [](Table t) {
    const Vec a = Floats(kN, 37, -1e6f, 1e6f);
    std::vector<double> y(kN), b(kN);
    // The relative change of 1e-9 is far below the spacing of floats, so the narrowing has to
    // round. That is why this direction gets a tolerance of 1e-7, while widening a float to double
    // is exact and gets 0.
    for (int i = 0; i < kN; ++i) b[i] = a[i] * (1 + 1e-9);  // not a float value
    Vec z(kN);
    const Res r = Near(OP(Convert_f32f64)(a.data(), y.data(), kN), y.data(), Values(a), 0);
    return Both(r, Near(OP(Convert_f64f32)(b.data(), z.data(), kN), z.data(), b, 1e-7));
  }});

  // ---- statistics and reductions ----
  for (const Reduce& d : kReduce)
    cs.push_back({{d.slot}, [d](Table t) {
      const Vec x = Floats(kN, d.slot, -3, 1);  // max |x| is not max x
      float v = 0;
      return Near(At<Max_f32_t>(t, d.slot)(x.data(), kN, &v), &v, Ref{d.f(x)});
    }});
  cs.push_back({{PS_Sum_f32, PS_Sum2_f32, PS_Sum3_f32}, [](Table t) {
    const Vec a = Floats(kN, 38), b = Floats(kN, 39), c3 = Floats(kN, 40);
    auto sum = [](const Vec& x) { double s = 0; for (float v : x) s += v; return s; };
    // Sum2 and Sum3 write one sum per input vector into consecutive floats. The inputs use
    // different seeds, so results stored in the wrong order do not match.
    float s1 = 0, s2[2] = {}, s3[3] = {};
    Res r = Near(OP(Sum_f32)(a.data(), kN, &s1, 2), &s1, Ref{sum(a)});
    r = Both(r, Near(OP(Sum2_f32)(a.data(), b.data(), kN, s2), s2, Ref{sum(a), sum(b)}));
    return Both(r, Near(OP(Sum3_f32)(a.data(), b.data(), c3.data(), kN, s3), s3,
                        Ref{sum(a), sum(b), sum(c3)}));
  }});
  cs.push_back({{PS_MaxIndx_f32, PS_MinIndx_f32, PS_MaxMin_f32}, [](Table t) {
    const Vec x = Floats(kN, 41, -2, 2);  // distinct values: one index each
    const int hi = int(std::max_element(x.begin(), x.end()) - x.begin());
    const int lo = int(std::min_element(x.begin(), x.end()) - x.begin());
    float mx = 0, mn = 0, both[2] = {};
    // -1 is no valid index, so an index that was never written cannot pass as a correct 0.
    int imx = -1, imn = -1;
    const PrimStatus s1 = OP(MaxIndx_f32)(x.data(), kN, &mx, &imx);
    const PrimStatus s2 = OP(MinIndx_f32)(x.data(), kN, &mn, &imn);
    Res r = Both(Near(s1, &mx, Ref{x[hi]}, 0), Near(s1, &imx, Ref{double(hi)}, 0));
    r = Both(r, Both(Near(s2, &mn, Ref{x[lo]}, 0), Near(s2, &imn, Ref{double(lo)}, 0)));
    return Both(r, Near(OP(MaxMin_f32)(x.data(), kN, &both[0], &both[1]), both, Ref{x[hi], x[lo]}, 0));
  }});
  cs.push_back({{PS_DotProd_f32}, [](Table t) {
    const Vec a = Floats(kN, 42), b = Floats(kN, 43);
    float d = 0;
    double want = 0;
    for (int i = 0; i < kN; ++i) want += double(a[i]) * b[i];
    return Near(OP(DotProd_f32)(a.data(), b.data(), kN, &d), &d, Ref{want});
  }});
  cs.push_back({{PS_DotProd_cf32, PS_DotProdConj_cf32}, [](Table t) {
    const Vec a = Floats(2 * kN, 44), b = Floats(2 * kN, 45);
    const auto x = Cplx(a), y = Cplx(b);
    cd p, q;
    // The conjugate applies to the second vector. For x = y = i the plain product contributes -1
    // and the conjugated one +1. p and q start at zero by default construction.
    for (int i = 0; i < kN; ++i) p += x[i] * y[i], q += x[i] * std::conj(y[i]);
    float d[2] = {}, e[2] = {};
    return Both(Near(OP(DotProd_cf32)(a.data(), b.data(), kN, d), d, Flat({p})),
                Near(OP(DotProdConj_cf32)(a.data(), b.data(), kN, e), e, Flat({q})));
  }});
  cs.push_back({{PS_PowerSpectrSplit_f32}, [](Table t) {
    const Vec re = Floats(kN, 46), im = Floats(kN, 47);
    Vec y(kN);
    return Near(OP(PowerSpectrSplit_f32)(re.data(), im.data(), y.data(), kN), y.data(),
                ModelOf(kN, [&](size_t i) { return double(re[i]) * re[i] + double(im[i]) * im[i]; }));
  }});
  cs.push_back({{PS_CartToPolar_cf32, PS_PolarToCart_cf32}, [](Table t) {
    const Vec x = Floats(2 * kN, 48);
    const auto z = Cplx(x);
    Vec mag(kN), ph(kN), back(2 * kN);
    // One call fills both outputs, so its status is checked with each. The way back, below, starts
    // from its own magnitudes and phases and does not reuse these, so an error in this direction
    // cannot hide or cause one there.
    const PrimStatus s = OP(CartToPolar_cf32)(x.data(), mag.data(), ph.data(), kN);
    Res r = Both(Near(s, mag.data(), ModelOf(kN, [&](size_t i) { return std::abs(z[i]); })),
                 Near(s, ph.data(), ModelOf(kN, [&](size_t i) { return std::arg(z[i]); })));
    const Vec m = Floats(kN, 49, 0, 2), p = Floats(kN, 50, -3, 3);
    std::vector<cd> want(kN);
    for (int i = 0; i < kN; ++i) want[i] = std::polar(double(m[i]), double(p[i]));
    return Both(r, Near(OP(PolarToCart_cf32)(m.data(), p.data(), back.data(), kN), back.data(), Flat(want)));
  }});

  // ---- thresholds, clamps, windows, convolution ----
  cs.push_back({{PS_Threshold_LT_f32, PS_Threshold_LT_f32_I, PS_Threshold_GT_f32, PS_Threshold_GT_f32_I}, [](Table t) {
    const Vec x = Floats(kN, 51);
    // The float level widened to double, not the double 0.2: replaced elements must equal it
    // exactly, and the two constants differ. LT raises what lies below the level, so 0.1 becomes
    // 0.2, and GT lowers what lies above it.
    const double lv = 0.2f;
    const Ref lt = ModelOf(kN, [&](size_t i) { return std::max(double(x[i]), lv); });
    const Ref gt = ModelOf(kN, [&](size_t i) { return std::min(double(x[i]), lv); });
    Vec y(kN), z = x, u(kN), w = x;
    Res r = Near(OP(Threshold_LT_f32)(x.data(), y.data(), kN, 0.2f), y.data(), lt, 0);
    r = Both(r, Near(OP(Threshold_LT_f32_I)(z.data(), kN, 0.2f), z.data(), lt, 0));
    r = Both(r, Near(OP(Threshold_GT_f32)(x.data(), u.data(), kN, 0.2f), u.data(), gt, 0));
    return Both(r, Near(OP(Threshold_GT_f32_I)(w.data(), kN, 0.2f), w.data(), gt, 0));
  }});
  cs.push_back({{PS_Clamp_f32, PS_Clamp_f32_I}, [](Table t) {
    const Vec x = Floats(kN, 52);
    const Ref want = ModelOf(kN, [&](size_t i) { return Sat(x[i], -0.5f, 0.8f); });
    Vec y(kN), z = x;
    const Res r = Near(OP(Clamp_f32)(x.data(), y.data(), kN, -0.5f, 0.8f), y.data(), want, 0);
    return Both(r, Near(OP(Clamp_f32_I)(z.data(), kN, -0.5f, 0.8f), z.data(), want, 0));
  }});
  cs.push_back({{PS_Threshold_LTValGTVal_f32}, [](Table t) {
    const Vec x = Floats(kN, 53);
    Vec y(kN);
    return Near(OP(Threshold_LTValGTVal_f32)(x.data(), y.data(), kN, -0.5f, -7.f, 0.5f, 9.f), y.data(),
                ModelOf(kN, [&](size_t i) { return x[i] < -0.5f ? -7.0 : x[i] > 0.5f ? 9.0 : x[i]; }), 0);
  }});
  cs.push_back({{PS_Threshold_LTInv_f32}, [](Table t) {
    const Vec x = Floats(kN, 54, -3, 3);
    Vec y(kN);
    return Near(OP(Threshold_LTInv_f32)(x.data(), y.data(), kN, 0.5f), y.data(), ModelOf(kN, [&](size_t i) {
                   // Small magnitudes are raised to the level before the reciprocal is taken,
                   // keeping their sign. With level 0.5, x = -0.25 gives -2 and x = 2 gives 0.5.
                   // Zero counts as positive and gives +2, so no division by zero occurs.
                   return std::fabs(x[i]) > 0.5f ? 1.0 / x[i] : x[i] < 0 ? -2.0 : 2.0;
                 }));
  }});
  for (const Window& w : kWindows)
    cs.push_back({{w.slot}, [w](Table t) {
      const Vec x = Floats(kN, w.slot);
      Vec y = x;
      return Near(At<WinHann_f32_I_t>(t, w.slot)(y.data(), kN), y.data(), ModelOf(kN, [&](size_t i) {
                     // The smaller of the distances to the two ends mirrors the window: samples 2
                     // and 8 of 11 both use n = 2. The Bartlett formula needs this, since 2n / m
                     // would keep rising past the centre.
                     return x[i] * w.w(double(std::min<size_t>(i, kN - 1 - i)), kN - 1);
                   }));
    }});
  // lengths whose sum reaches the SSE2 set's own convolution loop
  cs.push_back({{PS_Conv_f32, PS_ConvAdd_f32}, [](Table t) {
    Vec a = Floats(kN, 55), b = Floats(6, 56);
    const Vec d0 = Floats(kN + 5, 57);
    // Lengths 11 and 6 give 11 + 6 - 1 = 16 outputs. Each product a[i] * b[j] is added at i + j,
    // so the partial overlaps at both ends are included.
    Ref conv(kN + 5);
    for (int i = 0; i < kN; ++i)
      for (int j = 0; j < 6; ++j) conv[i + j] += double(a[i]) * b[j];
    Vec y(kN + 5), z = d0;
    const Res r = Near(OP(Conv_f32)(a.data(), kN, b.data(), 6, y.data()), y.data(), conv);
    return Both(r, Near(OP(ConvAdd_f32)(a.data(), kN, b.data(), 6, z.data()), z.data(),
                        ModelOf(kN + 5, [&](size_t i) { return d0[i] + conv[i]; })));
  }});

  // ---- transforms: one spec of each kind, made and released through the table ----
  cs.push_back({{PS_FFTInit_C_cf32, PS_FFTFwd_CToC_cf32, PS_FFTInv_CToC_cf32, PS_FFTFree_C_cf32}, [](Table t) {
    const int n = 16;  // forward scaled by 1/N
    // The spec belongs to this case from a successful init until the release below. A failed init
    // returns before any transform uses the pointer. A wrong transform result does not return
    // early, so the release still runs and gets tested.
    FFTSpec* spec = nullptr;
    const PrimStatus init = OP(FFTInit_C_cf32)(&spec, 4, 1);
    if (init != kPrimOk) return ::testing::AssertionFailure() << "init status " << init;
    const Vec x = Floats(2 * n, 58), y = Floats(2 * n, 59);
    Vec fx(2 * n), iy(2 * n);
    Ref fwd = Flat(Dft(Cplx(x), -1));
    for (double& v : fwd) v /= n;
    const Res r = Near(OP(FFTFwd_CToC_cf32)(x.data(), fx.data(), spec), fx.data(), fwd);
    const Res q = Near(OP(FFTInv_CToC_cf32)(y.data(), iy.data(), spec), iy.data(), Flat(Dft(Cplx(y), +1)));
    // Both transforms have stored their results in r and q by now. Folding the release into the
    // same expression as the transform calls would be wrong, because argument order is unspecified
    // and the spec might be released before it is used.
    const PrimStatus fr = OP(FFTFree_C_cf32)(spec);
    return Both(Both(r, q), tst::Succeeded(fr));
  }});
  cs.push_back({{PS_FFTInit_C_f32, PS_FFTFwd_CToC_f32, PS_FFTInv_CToC_f32, PS_FFTFree_C_f32}, [](Table t) {
    const int n = 16;  // inverse scaled by 1/N
    FFTSpec* spec = nullptr;
    const PrimStatus init = OP(FFTInit_C_f32)(&spec, 4, 2);
    if (init != kPrimOk) return ::testing::AssertionFailure() << "init status " << init;
    const Vec re = Floats(n, 60), im = Floats(n, 61);
    std::vector<cd> z(n);
    for (int i = 0; i < n; ++i) z[i] = cd(re[i], im[i]);
    // Both directions start from the same z and use the model unscaled; the division by n is
    // applied to the inverse alone, as this spec was set up. Real and imaginary parts travel in
    // separate arrays here, so each is compared by itself.
    const auto Z = Dft(z, -1), w = Dft(z, +1);
    Vec a(n), b(n), c2(n), d(n);
    const PrimStatus sf = OP(FFTFwd_CToC_f32)(re.data(), im.data(), a.data(), b.data(), spec);
    const PrimStatus si = OP(FFTInv_CToC_f32)(re.data(), im.data(), c2.data(), d.data(), spec);
    const Res r = Both(Near(sf, a.data(), ModelOf(n, [&](size_t i) { return Z[i].real(); })),
                       Near(sf, b.data(), ModelOf(n, [&](size_t i) { return Z[i].imag(); })));
    const Res q = Both(Near(si, c2.data(), ModelOf(n, [&](size_t i) { return w[i].real() / n; })),
                       Near(si, d.data(), ModelOf(n, [&](size_t i) { return w[i].imag() / n; })));
    const PrimStatus fr = OP(FFTFree_C_f32)(spec);
    return Both(Both(r, q), tst::Succeeded(fr));
  }});
  cs.push_back({{PS_FFTInit_R_f32, PS_FFTFwd_RToCCS_f32, PS_FFTInv_CCSToR_f32, PS_FFTFree_R_f32}, [](Table t) {
    FFTSpec* spec = nullptr;  // both directions scaled by 1/sqrt(N)
    const PrimStatus init = OP(FFTInit_R_f32)(&spec, 4, 4, 2);
    if (init != kPrimOk) return ::testing::AssertionFailure() << "init status " << init;
    // Length 16 gives 1 / sqrt(16) = 0.25 for each direction, so forward followed by inverse would
    // return the signal unchanged.
    const Res r = RealTransforms(OP(FFTFwd_RToCCS_f32), OP(FFTInv_CCSToR_f32), spec, 16, 0.25, 0.25);
    const PrimStatus fr = OP(FFTFree_R_f32)(spec);
    return Both(r, tst::Succeeded(fr));
  }});
  cs.push_back({{PS_DFTInit_R_f32, PS_DFTFwd_RToCCS_f32, PS_DFTInv_CCSToR_f32, PS_DFTFree_R_f32}, [](Table t) {
    DFTSpec* spec = nullptr;  // 12 = 3 x 4, no scaling
    const PrimStatus init = OP(DFTInit_R_f32)(&spec, 12, 8);
    if (init != kPrimOk) return ::testing::AssertionFailure() << "init status " << init;
    // A length that is not a power of two. Without scaling, a round trip would multiply the signal
    // by 12; each direction is compared with its own model instead.
    const Res r = RealTransforms(OP(DFTFwd_RToCCS_f32), OP(DFTInv_CCSToR_f32), spec, 12, 1, 1);
    const PrimStatus fr = OP(DFTFree_R_f32)(spec);
    return Both(r, tst::Succeeded(fr));
  }});
  return cs;
}

struct Tables {
  // The arrays start out null, so an entry the fill misses remains null and is reported before
  // anything is called through it. They are local to the object, separate from the installed
  // PrimTable.
  PrimFn plain[kPrimSlotCount] = {}, sse2[kPrimSlotCount] = {};
  Tables() {
    PrimTableFillInto(plain, 1, true);
    PrimTableFillInto(sse2, 2, true);
  }
};

TEST(PrimitiveTables, EverySlotOfEachSetComputesTheOperationItsNumberNames) {
  const Tables sets;
  const std::vector<Case> cases = AllCases();
  // every slot is called, by exactly one case
  std::vector<int> calls(kPrimSlotCount);
  for (const Case& c : cases)
    for (int s : c.slots)
      if (s >= 0) ++calls[s];
  for (int i = 0; i < kPrimSlotCount; ++i) EXPECT_EQ(calls[i], 1) << kSlotNames[i];

  const std::pair<const char*, Table> tables[] = {
      {"plain", sets.plain}, {"sse2", sets.sse2}, {"installed", PrimTable}};
  // The same list of cases runs against each table. The null check uses ASSERT to end the test at
  // once, because calling through an empty slot would crash.
  for (const auto& [name, t] : tables) {
    for (int i = 0; i < kPrimSlotCount; ++i) ASSERT_NE(t[i], nullptr) << name << " " << kSlotNames[i];
    for (const Case& c : cases) {
      // A case may cover several slots, so the failure message names the whole group; the absent
      // forms marked -1 have no name and are left out.
      std::string slots;
      for (int s : c.slots)
        if (s >= 0) slots += std::string(" ") + kSlotNames[s];
      EXPECT_TRUE(c.run(t)) << name << ":" << slots;
    }
  }
}

TEST(PrimitiveTables, TheSetsShareFunctionsOnlyWhereThatIsIntended) {
  const Tables t;
  // the windows hold the plain functions in both sets, the polar conversion is
  // one function, and the FFT and DFT spec initialisers and releases are the
  // plain ones (one spec layout serves both sets' transforms)
  const std::set<std::string> allowed = {
      "PolarToCart_cf32", "WinBartlett_f32_I", "WinBlackmanOpt_f32_I", "WinHamming_f32_I", "WinHann_f32_I",
      "FFTInit_C_cf32",   "FFTFree_C_cf32",    "FFTInit_C_f32",        "FFTFree_C_f32",    "FFTInit_R_f32",
      "FFTFree_R_f32",    "DFTInit_R_f32",     "DFTFree_R_f32"};
  // Outside the list, equal pointers mean that the SSE2 fill left a plain function in place. The
  // results would still be right, so the numeric test could not notice. The list permits sharing
  // without requiring it, and its entries must be spelled as in kSlotNames to take effect.
  for (int i = 0; i < kPrimSlotCount; ++i)
    EXPECT_TRUE(t.plain[i] != t.sse2[i] || allowed.count(kSlotNames[i]))
        << kSlotNames[i] << " is one function in both sets";
}

}  // namespace
