/*
 * Runs elementwise vector primitives through two function tables, plain and SSE2, picking each
 * function by slot number and casting it to its signature. Most tests draw repeatable
 * pseudo-random inputs, copy them into guarded buffers at varied byte shifts, and run the
 * operation over a sweep of lengths. Results are then held against a reference computed in double,
 * against the other set, or both, usually by bits rather than by value. The tests on literal
 * values and on refused arguments use no reference functions, so a mistake in operand order cannot
 * hide in a matching mistake there.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "foundation/prim_elementwise.h"
#include "prim_set_table.h"
#include "test_util.h"

namespace {

const tst::PrimSets& tables() { return tst::primSets(); }
// The order matters: index 0 is the plain set, in step with kSetName, and runBothSets takes its
// returned result from index 0.
const PrimFn* const kSets[2] = {tables().cpp, tables().sse2};
const char* const kSetName[2] = {"plain", "sse2"};

// F is a function type, not a pointer, and nothing here checks it against the slot. Tests that
// loop over several slots name one type for the whole group, which works only while those slots
// share a signature.
template <class F>
F* fn(const PrimFn* t, int slot) {
  return tst::primFn<F>(t, slot);
}

const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();
// Both zeros, both infinities, NaN, two values below the smallest normal float (1e-40f and
// -3e-39f), one close to the largest float, and the smallest normal itself. The subnormals expose
// code that flushes tiny values to zero, and 3.4e38f overflows as soon as it is doubled.
const float kSpecials[] = {0.f, -0.f, kInf, -kInf, kNaN, 1e-40f, -3e-39f, 3.4e38f, 1.17549435e-38f, 1.f, -1.f};

// Same bits, or both NaN (which payload survives depends on operand order).
bool same(float a, float b) {
  if (std::isnan(a) && std::isnan(b)) return true;
  // Comparing bytes tells +0 from -0, which == would treat as equal.
  return std::memcmp(&a, &b, 4) == 0;
}

// Random values with special values sprinkled in (when asked).
std::vector<float> values(size_t n, uint32_t seed, bool specials) {
  std::vector<float> v = tst::RandomFloats(n, seed, -4.f, 4.f);
  if (specials) {
    std::mt19937 rng(seed * 7 + 1);
    // The start index is seed % 3, so the special positions shift as the seed changes: seed 5
    // fills indices 2, 5, 8 and so on. A very short vector may get none; with n = 1 and seed 4 the
    // loop starts at 1 and ends at once.
    for (size_t i = seed % 3; i < n; i += 3) v[i] = kSpecials[rng() % std::size(kSpecials)];
  }
  return v;
}

tst::Buffer<float> buffer(const std::vector<float>& v, size_t offset) {
  tst::Buffer<float> b(v.size(), offset);
  // A byte copy keeps NaN payloads and the sign of zero, which the bitwise checks later depend on.
  std::memcpy(b.data(), v.data(), v.size() * 4);
  return b;
}

// Byte offsets of (first source, second source, destination).
struct Offsets {
  size_t a, b, d;
};
// All shifts are multiples of 4 below 16, so floats keep their natural alignment while their place
// within a 16-byte register varies. Every row but the first gives the three pointers different
// shifts.
const Offsets kOffsets[] = {{0, 0, 0}, {4, 8, 12}, {12, 4, 8}, {8, 12, 4}, {0, 4, 8}};

// ---- every slot filled ----

TEST(Elementwise, EverySlotIsFilledInBothSets) {
  // Relies on the slot enum being contiguous, with PS_Add_s16_I first and PS_Abs_f32 last in this
  // range. A slot added outside it is not visited.
  for (int s = PS_Add_s16_I; s <= PS_Abs_f32; ++s) {
    if (s == PS_ScaleRows_f32_I || s == PS_MulRows_f32_I || s == PS_MulCAddC_f32_I || s == PS_MulCAddC_f32)
      continue;  // products family
    // EXPECT rather than ASSERT, so one run lists every empty slot by number.
    EXPECT_NE(tables().cpp[s], nullptr) << s;
    EXPECT_NE(tables().sse2[s], nullptr) << s;
  }
}

// ---- literal cases: operand order and the shortcuts, independent of the references below ----

TEST(Elementwise, OperandOrderAndShortcutsOnLiteralValues) {
  for (int k = 0; k < 2; ++k) {
    const PrimFn* t = kSets[k];
    SCOPED_TRACE(kSetName[k]);
    const float s1[2] = {1, 2}, s2[2] = {5, 7};
    float d[2];
    // The first argument is the one subtracted: 5 - 1 = 4 and 7 - 2 = 5. Division follows the same
    // order, 5 / 1 and 7 / 2.
    ASSERT_EQ(fn<Sub_f32_t>(t, PS_Sub_f32)(s1, s2, d, 2), kPrimOk);
    EXPECT_EQ(d[0], 4.f);
    EXPECT_EQ(d[1], 5.f);
    ASSERT_EQ(fn<Div_f32_t>(t, PS_Div_f32)(s1, s2, d, 2), kPrimOk);
    EXPECT_EQ(d[0], 5.f);
    EXPECT_EQ(d[1], 3.5f);
    // In the Rev forms the constant is the left operand: 10 - 1 = 9 here, and 2 / 4 and 2 / 8 for
    // the division below.
    ASSERT_EQ(fn<SubCRev_f32_t>(t, PS_SubCRev_f32)(s1, 10.f, d, 2), kPrimOk);
    EXPECT_EQ(d[0], 9.f);
    float buf[2] = {4, 8};
    ASSERT_EQ(fn<DivCRev_f32_I_t>(t, PS_DivCRev_f32_I)(2.f, buf, 2), kPrimOk);
    EXPECT_EQ(buf[0], 0.5f);
    EXPECT_EQ(buf[1], 0.25f);

    const int16_t one = 1, top = 32767, bottom = -32768;
    int16_t r;
    // 32767 + 1 must stay at the top of the range instead of wrapping to -32768. The subtraction
    // below checks the other end: -32768 - 1 stays at -32768.
    ASSERT_EQ(fn<Add_s16_t>(t, PS_Add_s16)(&top, &one, &r, 1), kPrimOk);
    EXPECT_EQ(r, 32767);
    ASSERT_EQ(fn<Sub_s16_t>(t, PS_Sub_s16)(&one, &bottom, &r, 1), kPrimOk);
    EXPECT_EQ(r, -32768);

    const float inf[1] = {kInf};
    float z = 5;
    // Plain IEEE arithmetic gives NaN for infinity times zero, so a result of +0 can only come
    // from the shortcut.
    ASSERT_EQ(fn<MulC_f32_t>(t, PS_MulC_f32)(inf, 0.f, &z, 1), kPrimOk);
    EXPECT_TRUE(same(z, 0.f)) << "c = 0 fills +0, whatever the source";

    // (x, y) / (0, 2) = (y / 2, -x / 2)
    const float c1[2] = {6, 10};
    float c2[2];
    ASSERT_EQ(fn<DivC_cf32_t>(t, PS_DivC_cf32)(c1, PrimCf32{0, 2}, c2, 1), kPrimOk);
    EXPECT_FLOAT_EQ(c2[0], 5.f);
    EXPECT_FLOAT_EQ(c2[1], -3.f);
    // Add_f32cf32 leaves the imaginary parts alone
    const float re[1] = {1};
    // c2[1] still holds -3 from the division above, so reading 10 shows that the imaginary part is
    // copied from the source and not merely left as it was in the destination.
    ASSERT_EQ(fn<Add_f32cf32_t>(t, PS_Add_f32cf32)(re, c1, c2, 1), kPrimOk);
    EXPECT_EQ(c2[0], 7.f);
    EXPECT_EQ(c2[1], 10.f);
  }
}

// ---- failed checks ----

TEST(Elementwise, FailedChecksReturnTheirCodeAndWriteNothing) {
  for (int k = 0; k < 2; ++k) {
    const PrimFn* t = kSets[k];
    // The destinations start as 9, a value found in neither source, so any store by a refused call
    // shows up.
    float a[8] = {1, 2, 3, 4, 5, 6, 7, 8}, d[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    int16_t s[4] = {1, 2, 3, 4}, sd[4] = {9, 9, 9, 9};
    struct Case {
      const char* what;
      // std::function gives the differing signatures one type. The lambdas capture the arrays and
      // t by reference, so the table has to live inside this loop body.
      std::function<PrimStatus()> call;
      PrimStatus want;
    };
    // Cases that break two rules at once fix the order of the checks: null pointer first, then
    // length, then zero divisor. A null source with c = 0 must report kPrimNullPtr, and length 0
    // with c = 0 must report kPrimBadLength. The zero-fill shortcut of MulC_f32 must likewise come
    // after the length check.
    const Case cases[] = {
        {"Add_f32 null, len 0", [&] { return fn<Add_f32_t>(t, PS_Add_f32)(a, nullptr, d, 0); }, kPrimNullPtr},
        {"Add_f32 len 0", [&] { return fn<Add_f32_t>(t, PS_Add_f32)(a, a, d, 0); }, kPrimBadLength},
        {"Mul_f32_I len -3", [&] { return fn<Mul_f32_I_t>(t, PS_Mul_f32_I)(a, d, -3); }, kPrimBadLength},
        {"Add_s16_I null", [&] { return fn<Add_s16_I_t>(t, PS_Add_s16_I)(nullptr, sd, 4); }, kPrimNullPtr},
        {"Sub_s16 len 0", [&] { return fn<Sub_s16_t>(t, PS_Sub_s16)(s, s, sd, 0); }, kPrimBadLength},
        {"AddC_f32_I null", [&] { return fn<AddC_f32_I_t>(t, PS_AddC_f32_I)(0.f, nullptr, 4); }, kPrimNullPtr},
        {"MulC_f32 c 0 len 0", [&] { return fn<MulC_f32_t>(t, PS_MulC_f32)(a, 0.f, d, 0); }, kPrimBadLength},
        {"MulC_cf32 null", [&] { return fn<MulC_cf32_t>(t, PS_MulC_cf32)(nullptr, PrimCf32{2, 0}, d, 2); },
         kPrimNullPtr},
        {"Abs_f32_I len 0", [&] { return fn<Abs_f32_I_t>(t, PS_Abs_f32_I)(d, 0); }, kPrimBadLength},
        {"Div_cf32 null", [&] { return fn<Div_cf32_t>(t, PS_Div_cf32)(a, a, nullptr, 0); }, kPrimNullPtr},
        {"Mul_f32cf32_I len 0", [&] { return fn<Mul_f32cf32_I_t>(t, PS_Mul_f32cf32_I)(a, d, 0); }, kPrimBadLength},
        {"DivC_f32 c 0", [&] { return fn<DivC_f32_t>(t, PS_DivC_f32)(a, 0.f, d, 8); }, kPrimDivByZero},
        {"DivC_f32 c -0", [&] { return fn<DivC_f32_t>(t, PS_DivC_f32)(a, -0.f, d, 8); }, kPrimDivByZero},
        {"DivC_f32_I c 0", [&] { return fn<DivC_f32_I_t>(t, PS_DivC_f32_I)(0.f, d, 8); }, kPrimDivByZero},
        {"DivC_f32 null before c 0", [&] { return fn<DivC_f32_t>(t, PS_DivC_f32)(nullptr, 0.f, d, 8); },
         kPrimNullPtr},
        {"DivC_f32_I len 0 before c 0", [&] { return fn<DivC_f32_I_t>(t, PS_DivC_f32_I)(0.f, d, 0); },
         kPrimBadLength},
        {"DivC_cf32 (0, 0)", [&] { return fn<DivC_cf32_t>(t, PS_DivC_cf32)(a, PrimCf32{0, 0}, d, 4); },
         kPrimDivByZero},
        {"DivC_cf32_I (0, 0)", [&] { return fn<DivC_cf32_I_t>(t, PS_DivC_cf32_I)(PrimCf32{-0.f, 0}, d, 4); },
         kPrimDivByZero},
    };
    for (const Case& c : cases) {
      EXPECT_EQ(c.call(), c.want) << kSetName[k] << ": " << c.what;
      // Checked after each call rather than once at the end, so the message names the case that
      // wrote.
      for (float x : d) ASSERT_EQ(x, 9.f) << kSetName[k] << ": " << c.what;
      for (int16_t x : sd) ASSERT_EQ(x, 9) << kSetName[k] << ": " << c.what;
    }
  }
}

// ---- real vectors: plain, SSE2 and a double-precision reference agree exactly ----

// A single IEEE operation is correctly rounded in double and then in float,
// so these references give the exact float result.
struct Binary {
  const char* name;
  int slot, slotI;
  double (*ref)(double x, double y);  // x from the first vector argument
};
// In the in-place form y is the buffer, so Sub means buffer -= source and Div means buffer /=
// source. With x = 1 and y = 5 they give 4 and 5.
const Binary kBinary[] = {
    {"Add_f32", PS_Add_f32, PS_Add_f32_I, [](double x, double y) { return x + y; }},
    {"Sub_f32", PS_Sub_f32, PS_Sub_f32_I, [](double x, double y) { return y - x; }},
    {"Mul_f32", PS_Mul_f32, PS_Mul_f32_I, [](double x, double y) { return x * y; }},
    {"Div_f32", PS_Div_f32, PS_Div_f32_I, [](double x, double y) { return y / x; }},
};

// Lengths 1 to 70 reach every remainder modulo 4, 8, 16 and 32, so both short vectors and the
// leftovers after a block loop are covered.
TEST(Elementwise, RealVectorOperationsAreExactInBothSetsAndBothForms) {
  for (const Binary& op : kBinary)
    for (const Offsets& o : kOffsets)
      for (int n = 1; n <= 70; ++n) {
        SCOPED_TRACE(testing::Message() << op.name << " n=" << n << " offsets " << o.a << "," << o.b << "," << o.d);
        const size_t un = static_cast<size_t>(n);
        // Seeds 500 apart leave different remainders modulo 3, so a special value in one vector is
        // paired with an ordinary random value in the other.
        const auto x = values(un, n, true), y = values(un, n + 500, true);
        auto a = buffer(x, o.a), b = buffer(y, o.b);
        for (int k = 0; k < 2; ++k) {
          // Outputs are built afresh for each set; otherwise a routine that wrote nothing could
          // pass on the results of the set before it.
          tst::Buffer<float> d(un, o.d);
          auto inPlace = buffer(y, o.d);
          // The Add types serve all four operations here, since these slots share a signature.
          ASSERT_EQ(fn<Add_f32_t>(kSets[k], op.slot)(a.data(), b.data(), d.data(), n), kPrimOk);
          ASSERT_EQ(fn<Add_f32_I_t>(kSets[k], op.slotI)(a.data(), inPlace.data(), n), kPrimOk);
          for (size_t i = 0; i < un; ++i) {
            const float want = static_cast<float>(op.ref(x[i], y[i]));
            ASSERT_TRUE(same(d[i], want)) << kSetName[k] << " i=" << i << ": " << x[i] << ", " << y[i] << " gave "
                                          << d[i] << " want " << want;
            ASSERT_TRUE(same(inPlace[i], want)) << kSetName[k] << " in place, i=" << i;
          }
          // The loop above cannot see a store beyond the n elements, so the guards are checked
          // separately.
          EXPECT_TRUE(d.GuardsIntact() && inPlace.GuardsIntact());
        }
      }
}

// ---- real constants ----

struct WithConst {
  const char* name;
  int slot, slotI;             // -1: no such form
  bool zeroLeavesBuffer;       // the in-place form returns at once for c = 0
  bool divides;                // c = 0 is refused
  double (*ref)(double x, double c);
};
// A zero constant is a no-op only for AddC and SubC. SubCRev with c = 0 still negates, MulC fills
// with zero, and DivCRev computes 0 / x, which is NaN where x is zero.
const WithConst kWithConst[] = {
    {"AddC_f32", PS_AddC_f32, PS_AddC_f32_I, true, false, [](double x, double c) { return c + x; }},
    {"SubC_f32", PS_SubC_f32, PS_SubC_f32_I, true, false, [](double x, double c) { return x - c; }},
    {"SubCRev_f32", PS_SubCRev_f32, PS_SubCRev_f32_I, false, false, [](double x, double c) { return c - x; }},
    {"MulC_f32", PS_MulC_f32, PS_MulC_f32_I, false, false,
     [](double x, double c) { return c == 0 ? 0.0 : c * x; }},  // c = 0 fills +0
    {"DivC_f32", PS_DivC_f32, PS_DivC_f32_I, false, true, [](double x, double c) { return x / c; }},
    {"DivCRev_f32", -1, PS_DivCRev_f32_I, false, false, [](double x, double c) { return c / x; }},
};
// Both zeros must trigger the c = 0 rules because they compare equal, while the subnormal 3e-39f
// must not. Constants such as -0.1f have no exact reciprocal, so dividing by way of 1 / c would
// round twice and miss some exact results.
const float kConsts[] = {0.f, -0.f, 1.f, -1.f, 2.5f, -0.1f, 3e-39f, kInf, kNaN};

TEST(Elementwise, ConstantOperationsAreExactInBothSetsAndBothForms) {
  for (const WithConst& op : kWithConst)
    for (float c : kConsts)
      for (const Offsets& o : kOffsets)
        for (int n = 1; n <= 70; ++n) {
          SCOPED_TRACE(testing::Message() << op.name << " c=" << c << " n=" << n << " offsets " << o.a << "," << o.d);
          const size_t un = static_cast<size_t>(n);
          const auto x = values(un, n + 31, true);
          auto a = buffer(x, o.a);
          // True for -0 as well, since -0 == 0.
          const bool refused = op.divides && c == 0;
          for (int k = 0; k < 2; ++k) {
            if (op.slot >= 0) {
              tst::Buffer<float> d(un, o.d);
              const PrimStatus st = fn<AddC_f32_t>(kSets[k], op.slot)(a.data(), c, d.data(), n);
              ASSERT_EQ(st, refused ? kPrimDivByZero : kPrimOk) << kSetName[k];
              for (size_t i = 0; i < un; ++i) {
                // After a refusal the output is expected to be +0 throughout, which relies on a
                // new Buffer starting out as zeros.
                const float want = refused ? 0.f : static_cast<float>(op.ref(x[i], c));
                ASSERT_TRUE(same(d[i], want)) << kSetName[k] << " i=" << i << " x=" << x[i] << " gave " << d[i];
              }
              EXPECT_TRUE(d.GuardsIntact());
            }
            auto buf = buffer(x, o.d);
            const PrimStatus st = fn<AddC_f32_I_t>(kSets[k], op.slotI)(c, buf.data(), n);
            ASSERT_EQ(st, refused ? kPrimDivByZero : kPrimOk) << kSetName[k];
            // The two forms can differ for c = 0. With x = -0 and c = +0, AddC out of place
            // computes +0, but the in-place form returns early and keeps -0.
            const bool untouched = refused || (op.zeroLeavesBuffer && c == 0);
            for (size_t i = 0; i < un; ++i) {
              const float want = untouched ? x[i] : static_cast<float>(op.ref(x[i], c));
              ASSERT_TRUE(same(buf[i], want)) << kSetName[k] << " in place, i=" << i << " x=" << x[i];
            }
            EXPECT_TRUE(buf.GuardsIntact());
          }
        }
}

TEST(Elementwise, MultiplyOrDivideByOneCopiesTheBitsExactly) {
  // A signalling NaN: all exponent bits set and the quiet bit clear. Arithmetic on it would set
  // the quiet bit, so it survives unchanged only if the values are copied.
  const uint32_t sNaNBits = 0x7F800001u;
  std::vector<float> x = values(37, 5, true);
  std::memcpy(&x[3], &sNaNBits, 4);
  for (int k = 0; k < 2; ++k) {
    for (int slot : {PS_MulC_f32, PS_DivC_f32}) {
      tst::Buffer<float> d(37, 4);
      ASSERT_EQ(fn<MulC_f32_t>(kSets[k], slot)(x.data(), 1.f, d.data(), 37), kPrimOk);
      // Uses memcmp and not same(), which would accept any NaN in place of this one.
      EXPECT_EQ(std::memcmp(d.data(), x.data(), 37 * 4), 0) << kSetName[k] << " slot " << slot;
    }
    for (int slot : {PS_MulC_f32_I, PS_DivC_f32_I}) {
      auto b = buffer(x, 8);
      ASSERT_EQ(fn<MulC_f32_I_t>(kSets[k], slot)(1.f, b.data(), 37), kPrimOk);
      EXPECT_EQ(std::memcmp(b.data(), x.data(), 37 * 4), 0) << kSetName[k] << " slot " << slot;
    }
  }
}

TEST(Elementwise, AbsoluteValueClearsOnlyTheSign) {
  for (const Offsets& o : kOffsets)
    for (int n = 1; n <= 70; ++n) {
      const auto x = values(static_cast<size_t>(n), n + 3, true);
      auto a = buffer(x, o.a);
      for (int k = 0; k < 2; ++k) {
        tst::Buffer<float> d(x.size(), o.d);
        auto buf = buffer(x, o.b);
        ASSERT_EQ(fn<Abs_f32_t>(kSets[k], PS_Abs_f32)(a.data(), d.data(), n), kPrimOk);
        ASSERT_EQ(fn<Abs_f32_I_t>(kSets[k], PS_Abs_f32_I)(buf.data(), n), kPrimOk);
        for (size_t i = 0; i < x.size(); ++i) {
          uint32_t bits;
          std::memcpy(&bits, &x[i], 4);
          // Clears bit 31 and nothing else: -1 goes from 0xBF800000 to 0x3F800000, -0 becomes +0,
          // and a NaN keeps its payload. The expected value stays an integer so that no float
          // operation can alter it.
          bits &= 0x7FFFFFFFu;
          ASSERT_EQ(std::memcmp(&d[i], &bits, 4), 0) << kSetName[k] << " n=" << n << " i=" << i;
          ASSERT_EQ(std::memcmp(&buf[i], &bits, 4), 0) << kSetName[k] << " in place, n=" << n << " i=" << i;
        }
        EXPECT_TRUE(d.GuardsIntact() && buf.GuardsIntact());
      }
    }
}

// ---- saturating 16-bit ----

TEST(Elementwise, SixteenBitSumsAndDifferencesSaturate) {
  struct Op {
    const char* name;
    int slot, slotI;
    int32_t (*ref)(int32_t x, int32_t y);
  };
  // The references work in 32 bits, where the widest case, 32767 - (-32768) = 65535, still fits.
  // As with floats, Sub is second minus first.
  const Op ops[] = {{"Add_s16", PS_Add_s16, PS_Add_s16_I, [](int32_t x, int32_t y) { return x + y; }},
                    {"Sub_s16", PS_Sub_s16, PS_Sub_s16_I, [](int32_t x, int32_t y) { return y - x; }}};
  // The values sit at the limits or at about half of them, so sums can land just past an end:
  // 16384 + 16384 = 32768 is one too many.
  const int16_t extremes[] = {-32768, 32767, -32767, 32766, -1, 0, 1, 16384, -16385};
  for (const Op& op : ops)
    for (size_t off : {size_t{0}, size_t{2}, size_t{6}, size_t{14}})
      for (int n = 1; n <= 70; ++n) {
        const size_t un = static_cast<size_t>(n);
        std::mt19937 rng(n);
        // Shifts are even, as int16_t needs, but not always multiples of 4. For off = 14 the
        // second source sits at 2 and the destination at 8.
        tst::Buffer<int16_t> a(un, off), b(un, (off + 4) % 16);
        for (size_t i = 0; i < un; ++i) {
          // The two patterns repeat together every six elements: indices 1 and 5 pair two
          // extremes, index 0 pairs two random values, and the others mix one of each.
          a[i] = (i % 2) ? extremes[rng() % std::size(extremes)] : static_cast<int16_t>(rng());
          b[i] = (i % 3) ? extremes[rng() % std::size(extremes)] : static_cast<int16_t>(rng());
        }
        for (int k = 0; k < 2; ++k) {
          SCOPED_TRACE(testing::Message() << op.name << " " << kSetName[k] << " n=" << n << " offset " << off);
          tst::Buffer<int16_t> d(un, (off + 10) % 16), buf(un, off);
          std::memcpy(buf.data(), b.data(), un * 2);
          ASSERT_EQ(fn<Add_s16_t>(kSets[k], op.slot)(a.data(), b.data(), d.data(), n), kPrimOk);
          ASSERT_EQ(fn<Add_s16_I_t>(kSets[k], op.slotI)(a.data(), buf.data(), n), kPrimOk);
          for (size_t i = 0; i < un; ++i) {
            const int32_t r = op.ref(a[i], b[i]);
            // Clamps the wide result into the 16-bit range: 32768 becomes 32767 and -32769 becomes
            // -32768.
            const int16_t want = static_cast<int16_t>(r > 32767 ? 32767 : r < -32768 ? -32768 : r);
            ASSERT_EQ(d[i], want) << "i=" << i << ": " << a[i] << ", " << b[i];
            ASSERT_EQ(buf[i], want) << "in place, i=" << i;
          }
          EXPECT_TRUE(d.GuardsIntact() && buf.GuardsIntact());
        }
      }
}

// ---- complex and mixed vectors ----

// Runs one out-of-place operation in both sets and its in-place form (the
// buffer holding the second vector argument) in both sets; all four results
// must be the same bits. Returns the plain out-of-place result.
std::vector<float> runBothSets(int slot, int slotI, const std::vector<float>& x, const std::vector<float>& y,
                               size_t outFloats, int n, const Offsets& o) {
  // The in-place buffer has the size of y and is read up to outFloats, so y must hold at least
  // that many floats. x may be shorter, as when it holds one real per complex element.
  auto a = buffer(x, o.a), b = buffer(y, o.b);
  std::vector<float> first;
  for (int k = 0; k < 2; ++k) {
    tst::Buffer<float> d(outFloats, o.d);
    auto buf = buffer(y, o.d);
    // EXPECT is needed because gtest's ASSERT macros only work in functions returning void.
    EXPECT_EQ(fn<Mul_cf32_t>(kSets[k], slot)(a.data(), b.data(), d.data(), n), kPrimOk);
    EXPECT_EQ(fn<Mul_cf32_I_t>(kSets[k], slotI)(a.data(), buf.data(), n), kPrimOk);
    // Taken before the comparison, so in the first pass the in-place result is checked against it,
    // and in the second pass both SSE2 results are.
    if (k == 0) first.assign(d.data(), d.data() + outFloats);
    for (size_t i = 0; i < outFloats; ++i) {
      EXPECT_TRUE(same(d[i], first[i])) << kSetName[k] << " float " << i << ": " << d[i] << " vs " << first[i];
      EXPECT_TRUE(same(buf[i], first[i])) << kSetName[k] << " in place, float " << i;
    }
    EXPECT_TRUE(d.GuardsIntact() && buf.GuardsIntact());
    // Limits the flood of messages. HasFailure covers the whole current test, so after an earlier
    // failure only the plain set runs; first is already filled by then.
    if (testing::Test::HasFailure()) break;
  }
  return first;
}

bool finite(std::initializer_list<double> v) {
  for (double x : v)
    if (!std::isfinite(x)) return false;
  return true;
}

struct Complex {
  const char* name;
  int slot, slotI;
  // (ar, ai) from the first vector argument, (br, bi) from the second
  void (*ref)(double ar, double ai, double br, double bi, double& re, double& im);
};
const Complex kComplex[] = {
    {"Mul_cf32", PS_Mul_cf32, PS_Mul_cf32_I,
     [](double ar, double ai, double br, double bi, double& re, double& im) {
       re = ar * br - ai * bi;
       im = ar * bi + ai * br;
     }},
    {"Div_cf32", PS_Div_cf32, PS_Div_cf32_I,
     [](double ar, double ai, double br, double bi, double& re, double& im) {
       // Second divided by first, done by multiplying with the conjugate of the first. For a = (0,
       // 2) and b = (6, 10), m = 4, re = 20 / 4 = 5 and im = -12 / 4 = -3.
       const double m = ar * ar + ai * ai;
       re = (br * ar + bi * ai) / m;
       im = (bi * ar - br * ai) / m;
     }},
};

TEST(Elementwise, ComplexProductsAndQuotientsAgreeBitForBitAndWithTheReference) {
  for (const Complex& op : kComplex)
    for (const Offsets& o : kOffsets)
      for (int n = 1; n <= 40; ++n)
        for (bool specials : {false, true}) {
          SCOPED_TRACE(testing::Message() << op.name << " n=" << n << " offsets " << o.a << "," << o.b << ","
                                          << o.d << (specials ? " with special values" : ""));
          const size_t fl = 2 * static_cast<size_t>(n);
          // Seeds 66 apart leave the same remainder modulo 3, so special values fall on the same
          // float indices in both vectors and meet each other.
          const auto x = values(fl, n + 11, specials), y = values(fl, n + 77, specials);
          const auto got = runBothSets(op.slot, op.slotI, x, y, fl, n, o);
          if (specials) continue;  // the sets agree; the reference needs finite values
          for (size_t i = 0; i < fl / 2; ++i) {
            double re, im;
            op.ref(x[2 * i], x[2 * i + 1], y[2 * i], y[2 * i + 1], re, im);
            const double ma = std::hypot(x[2 * i], x[2 * i + 1]), mb = std::hypot(y[2 * i], y[2 * i + 1]);
            // The magnitude of the exact result. The error is measured against it and not against
            // each part, because one part can cancel to almost nothing. With magnitudes 2 and 3 a
            // product has scale 6 and a tolerance of 9.6e-6.
            const double scale = op.slot == PS_Mul_cf32 ? ma * mb : mb / ma;
            EXPECT_NEAR(got[2 * i], re, 4e-7 * 4 * scale) << "i=" << i;
            EXPECT_NEAR(got[2 * i + 1], im, 4e-7 * 4 * scale) << "i=" << i;
          }
        }
}

TEST(Elementwise, ConjugateProductAgreesBitForBitAndWithTheReference) {
  for (const Offsets& o : kOffsets)
    for (int n = 1; n <= 40; ++n)
      for (bool specials : {false, true}) {
        const size_t fl = 2 * static_cast<size_t>(n);
        const auto x = values(fl, n + 3, specials), y = values(fl, n + 4, specials);
        auto a = buffer(x, o.a), b = buffer(y, o.b);
        tst::Buffer<float> d0(fl, o.d), d1(fl, o.d);
        ASSERT_EQ(fn<MulConj_cf32_t>(kSets[0], PS_MulConj_cf32)(a.data(), b.data(), d0.data(), n), kPrimOk);
        ASSERT_EQ(fn<MulConj_cf32_t>(kSets[1], PS_MulConj_cf32)(a.data(), b.data(), d1.data(), n), kPrimOk);
        // The sets must agree even on special values; only the comparison with the double
        // reference is skipped for those.
        for (size_t i = 0; i < fl; ++i) ASSERT_TRUE(same(d0[i], d1[i])) << "n=" << n << " float " << i;
        EXPECT_TRUE(d0.GuardsIntact() && d1.GuardsIntact());
        if (specials) continue;
        for (size_t i = 0; i < fl / 2; ++i) {
          const double ar = x[2 * i], ai = x[2 * i + 1], br = y[2 * i], bi = y[2 * i + 1];
          const double scale = std::hypot(ar, ai) * std::hypot(br, bi);
          // The second argument is the conjugated one: (1, 2) with (3, 4) gives re = 3 + 8 = 11
          // and im = 6 - 4 = 2.
          EXPECT_NEAR(d0[2 * i], ar * br + ai * bi, 16e-7 * scale);
          EXPECT_NEAR(d0[2 * i + 1], ai * br - ar * bi, 16e-7 * scale);
        }
      }
}

struct Mixed {
  const char* name;
  int slot, slotI;
  // x real, (re, im) complex; one IEEE operation per part
  double (*re)(double x, double re);
  double (*im)(double x, double im);  // null: the imaginary part is copied
};
// Mul and Div apply the real value to both parts, Add and Sub to the real part alone. With x = 2
// and (6, 10), Div gives (3, 5) and Sub gives (4, 10).
const Mixed kMixed[] = {
    {"Add_f32cf32", PS_Add_f32cf32, PS_Add_f32cf32_I, [](double x, double r) { return x + r; }, nullptr},
    {"Sub_f32cf32", PS_Sub_f32cf32, PS_Sub_f32cf32_I, [](double x, double r) { return r - x; }, nullptr},
    {"Mul_f32cf32", PS_Mul_f32cf32, PS_Mul_f32cf32_I, [](double x, double r) { return x * r; },
     [](double x, double i) { return x * i; }},
    {"Div_f32cf32", PS_Div_f32cf32, PS_Div_f32cf32_I, [](double x, double r) { return r / x; },
     [](double x, double i) { return i / x; }},
};

TEST(Elementwise, RealOnComplexOperationsAreExactInBothSetsAndBothForms) {
  for (const Mixed& op : kMixed)
    for (const Offsets& o : kOffsets)
      for (int n = 1; n <= 40; ++n) {
        SCOPED_TRACE(testing::Message() << op.name << " n=" << n << " offsets " << o.a << "," << o.b << "," << o.d);
        const size_t un = static_cast<size_t>(n);
        // One real per complex element, so x is half as long as y and element i pairs with floats
        // 2i and 2i + 1.
        const auto x = values(un, n + 21, true), y = values(2 * un, n + 22, true);
        const auto got = runBothSets(op.slot, op.slotI, x, y, 2 * un, n, o);
        for (size_t i = 0; i < un; ++i) {
          ASSERT_TRUE(same(got[2 * i], static_cast<float>(op.re(x[i], y[2 * i])))) << "re i=" << i;
          // A copied part is compared byte for byte, so a NaN must keep its payload there, which
          // same() would not demand.
          if (op.im)
            ASSERT_TRUE(same(got[2 * i + 1], static_cast<float>(op.im(x[i], y[2 * i + 1])))) << "im i=" << i;
          else
            ASSERT_EQ(std::memcmp(&got[2 * i + 1], &y[2 * i + 1], 4), 0) << "im i=" << i << " must be copied";
        }
      }
}

// ---- complex constants ----

const PrimCf32 kCplxConsts[] = {{0, 0}, {-0.f, 0}, {1, 0}, {2, 0}, {0, 2}, {1.5f, -0.5f}, {-3, 1e-3f},
                                {1e15f, 1e-30f} /* reciprocal's imaginary part rounds to 0 */};

TEST(Elementwise, ComplexConstantOperationsAgreeBitForBitAndWithTheReference) {
  struct Op {
    const char* name;
    int slot, slotI;
  };
  const Op ops[] = {{"AddC_cf32", PS_AddC_cf32, PS_AddC_cf32_I},
                    {"SubC_cf32", PS_SubC_cf32, PS_SubC_cf32_I},
                    {"MulC_cf32", PS_MulC_cf32, PS_MulC_cf32_I},
                    {"DivC_cf32", PS_DivC_cf32, PS_DivC_cf32_I}};
  for (const Op& op : ops)
    for (const PrimCf32& c : kCplxConsts)
      for (const Offsets& o : kOffsets)
        for (int n = 1; n <= 40; ++n)
          for (bool specials : {false, true}) {
            SCOPED_TRACE(testing::Message() << op.name << " c=(" << c.re << "," << c.im << ") n=" << n << " offsets "
                                            << o.a << "," << o.d << (specials ? " with special values" : ""));
            const size_t fl = 2 * static_cast<size_t>(n);
            const auto x = values(fl, n + 41, specials);
            auto a = buffer(x, o.a);
            const bool isAdd = op.slot == PS_AddC_cf32, isSub = op.slot == PS_SubC_cf32;
            const bool isDiv = op.slot == PS_DivC_cf32;
            const bool refused = isDiv && c.re == 0 && c.im == 0;
            // As with real constants, adding or subtracting zero in place leaves the buffer alone,
            // while the out-of-place form still does the arithmetic and may turn -0 into +0.
            const bool inPlaceNoop = (isAdd || isSub) && c.re == 0 && c.im == 0;
            std::vector<float> first;
            for (int k = 0; k < 2; ++k) {
              tst::Buffer<float> d(fl, o.d);
              auto buf = buffer(x, (o.d + 8) % 16);  // also 8 bytes past a boundary
              const PrimStatus want = refused ? kPrimDivByZero : kPrimOk;
              // One pair of MulC types stands for all four operations, whose constant forms take
              // the same arguments.
              ASSERT_EQ(fn<MulC_cf32_t>(kSets[k], op.slot)(a.data(), c, d.data(), n), want) << kSetName[k];
              ASSERT_EQ(fn<MulC_cf32_I_t>(kSets[k], op.slotI)(c, buf.data(), n), want) << kSetName[k];
              if (k == 0) first.assign(d.data(), d.data() + fl);
              for (size_t i = 0; i < fl; ++i) {
                ASSERT_TRUE(same(d[i], first[i])) << kSetName[k] << " float " << i << ": " << d[i] << " vs "
                                                  << first[i];
                // The in-place result must equal the plain out-of-place one, unless the call was
                // refused or was a no-op; then the input bits must still be there.
                ASSERT_TRUE(same(buf[i], refused || inPlaceNoop ? x[i] : first[i])) << kSetName[k] << " in place "
                                                                                    << i;
              }
              EXPECT_TRUE(d.GuardsIntact() && buf.GuardsIntact());
            }
            if (refused) {
              for (float v : first) ASSERT_EQ(v, 0.f) << "nothing written";
              continue;
            }
            // reference
            for (size_t i = 0; i < fl / 2; ++i) {
              const double xr = x[2 * i], xi = x[2 * i + 1];
              // A constant with no imaginary part must act as a plain real factor or divisor. The
              // general formula would compute xi * 0, which is NaN for an infinite xi, and so
              // would not match here.
              if (isAdd || isSub || c.im == 0) {
                // one IEEE operation per part: exact
                float wr, wi;
                if (isAdd) {
                  wr = static_cast<float>(xr + c.re), wi = static_cast<float>(xi + c.im);
                } else if (isSub) {
                  wr = static_cast<float>(xr - c.re), wi = static_cast<float>(xi - c.im);
                } else if (isDiv) {
                  wr = static_cast<float>(xr / c.re), wi = static_cast<float>(xi / c.re);
                } else {
                  // A zero constant fills both parts with +0, even where the source is infinite or
                  // NaN.
                  wr = c.re == 0 ? 0.f : static_cast<float>(xr * c.re);
                  wi = c.re == 0 ? 0.f : static_cast<float>(xi * c.re);
                }
                ASSERT_TRUE(same(first[2 * i], wr) && same(first[2 * i + 1], wi))
                    << "i=" << i << " got (" << first[2 * i] << "," << first[2 * i + 1] << ") want (" << wr << ","
                    << wr << ")";
                continue;
              }
              // From here c.im is nonzero and each part takes several rounded operations, so the
              // check is by tolerance and needs finite inputs.
              if (specials || !finite({xr, xi})) continue;
              double re, im;
              // Computed in double because the square of 1e-30f would vanish in float.
              const double m = double(c.re) * c.re + double(c.im) * c.im;
              if (isDiv) {
                // For x = (5, 0) and c = (1.5, -0.5), m = 2.5, so re = 7.5 / 2.5 = 3 and im = 2.5
                // / 2.5 = 1.
                re = (xr * c.re + xi * c.im) / m;
                im = (xi * c.re - xr * c.im) / m;
              } else {
                re = xr * c.re - xi * c.im;
                im = xr * c.im + xi * c.re;
              }
              // sqrt(m) is the magnitude of c, so the scale is |x| / |c| for division and |x| *
              // |c| for multiplication.
              const double scale = std::hypot(xr, xi) * (isDiv ? 1 / std::sqrt(m) : std::sqrt(m));
              EXPECT_NEAR(first[2 * i], re, 2e-6 * scale) << "i=" << i;
              EXPECT_NEAR(first[2 * i + 1], im, 2e-6 * scale) << "i=" << i;
            }
          }
}

}  // namespace
