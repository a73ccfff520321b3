/*
 * Checks the quantise and dequantise kernels at each level from 0 up to tst::RunnableLevels().
 * Kernels are fetched by slot number from per-level tables that are filled once, and run on
 * buffers whose guards are then checked. Quantise() folds the records of the three kernel forms
 * into one result, whose codes, scale and zero point Dequantise() takes for the round trip.
 * Expected codes come from worked numbers or a double-precision reference, and the status tests
 * call the kernels directly instead. At level 0 the forms that measure their own range need two
 * entries of PrimTable; if either is null, those cases are passed over and the test fails at its
 * end.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "foundation/prim_table.h"
#include "nnkernels/nn_families.h"
#include "nn_levels.h"
#include "test_util.h"

namespace {

const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// One full kernel table per level. The arrays start out null, and the constructor has each of the
// four levels filled in, including ones above tst::RunnableLevels() that the tests then leave
// uncalled.
struct Levels {
  NNFn t[4][kNNSlotCount] = {};
  Levels() {
    for (int l = 0; l < 4; ++l) NNKernelFillInto(t[l], l);
  }
};
// The static local is built on the first call and shared by all tests afterwards. The level is not
// checked, so it must be 0 to 3.
const NNFn* Table(int level) {
  static const Levels lv;
  return lv.t[level];
}
// Casts a table entry to the function pointer type the caller names; nothing checks the match. The
// tests use the f32_8 types for the 16-bit slots and the asym 8-bit types for the 8u slots too, so
// those slots must keep the same signature.
template <class T>
T* K(int level, int slot) {
  return reinterpret_cast<T*>(Table(level)[slot]);
}

// Code types: range and element size.
enum Code { S8, U8, S16 };
// Limits are doubles so that they can go straight into the reference arithmetic, where both 8-bit
// and 16-bit values are exact.
struct CodeInfo {
  double lowest, highest;
  size_t bytes;
};
// Indexed by Code, so the rows must stay in the order S8, U8, S16.
const CodeInfo kCode[3] = {{-128, 127, 1}, {0, 255, 1}, {-32768, 32767, 2}};

// kRange takes lo and hi from the caller, kOwn measures them from the data, and kAsym measures
// them as well but yields a zero point in place of a recorded range. The form decides which
// signature and which record type a call uses.
enum Form { kRange, kOwn, kAsym };
struct Quantiser {
  const char* name;
  int slot;
  Form form;
  Code code;
};
const Quantiser kQuantisers[] = {
    {"range_f32_8", NNS_xa_nn_quantize_range_f32_8, kRange, S8},
    {"range_f32_16", NNS_xa_nn_quantize_range_f32_16, kRange, S16},
    {"f32_8", NNS_xa_nn_quantize_f32_8, kOwn, S8},
    {"f32_16", NNS_xa_nn_quantize_f32_16, kOwn, S16},
    {"asym_f32_8", NNS_xa_nn_quantize_asym_f32_8, kAsym, S8},
    {"asym_f32_8u", NNS_xa_nn_quantize_asym_f32_8u, kAsym, U8},
};
// A slot without a row in kQuantisers yields the first row, so a new slot needs its row before a
// test can ask for it.
const Quantiser& Q(int slot) {
  for (const auto& q : kQuantisers)
    if (q.slot == slot) return q;
  return kQuantisers[0];
}

// Level 0 measures the data's range with the Min_f32 / Max_f32 primitives.
bool Runnable(const Quantiser& q, int level) {
  return q.form == kRange || level != 0 ||
         (PrimTable[PS_Min_f32] != nullptr && PrimTable[PS_Max_f32] != nullptr);
}
// Must stand directly in the loop whose round is to be passed over, because it expands to a
// continue, and needs a local bool named skipped. REPORT_SKIPPED comes after the loops, so the
// other levels still run before the failure is raised.
#define SKIP_UNLESS_RUNNABLE(q, level)                                      \
  if (!Runnable(q, level)) {                                                \
    skipped = true;                                                         \
    continue;                                                               \
  }
#define REPORT_SKIPPED() \
  if (skipped) FAIL() << "level 0 needs the Min_f32 / Max_f32 primitives"

// Common result of all forms. A field the form does not produce keeps its default: zp stays 0 for
// the symmetric forms, lo and hi stay 0 for the asymmetric ones.
struct Quantised {
  int32_t status = 0;
  std::vector<int32_t> codes;
  float scale = 0, lo = 0, hi = 0;
  int32_t zp = 0;
  bool guards = true;
};

// Runs a quantiser on a guarded, offset copy of the input.
Quantised Quantise(const Quantiser& q, int level, const std::vector<float>& in, float lo = 0,
                   float hi = 0, size_t inOff = 0, size_t dataOff = 0) {
  const int32_t n = static_cast<int32_t>(in.size());
  tst::Buffer<float> src(in.size(), inOff);
  // An empty vector may hand out a null pointer, which memcpy must not be given even for zero
  // bytes.
  if (n) std::memcpy(src.data(), in.data(), in.size() * 4);
  tst::Buffer<uint8_t> data(in.size() * kCode[q.code].bytes, dataOff);
  Quantised r;
  if (q.form == kAsym) {
    NNQuantTensorAsym rec = {data.data(), 0, 0};
    r.status = K<xa_nn_quantize_asym_f32_8_t>(level, q.slot)(&rec, src.data(), n);
    r.scale = rec.scale;
    r.zp = rec.zero_point;
  } else {
    NNQuantTensor rec = {data.data(), 0, 0, 0};
    r.status = q.form == kRange
                   ? K<xa_nn_quantize_range_f32_8_t>(level, q.slot)(&rec, src.data(), lo, hi, n)
                   : K<xa_nn_quantize_f32_8_t>(level, q.slot)(&rec, src.data(), n);
    r.scale = rec.scale;
    r.lo = rec.range_lo;
    r.hi = rec.range_hi;
  }
  // Codes are widened to int32_t so that one comparison serves all three types. They are read
  // whatever the status was, so callers assert the status first.
  for (int32_t i = 0; i < n; ++i) {
    const uint8_t* p = data.data() + i * kCode[q.code].bytes;
    switch (q.code) {
      // The cast brings the sign back: byte 0x80 becomes -128, where the U8 case reads it as 128.
      case S8: r.codes.push_back(static_cast<int8_t>(*p)); break;
      case U8: r.codes.push_back(*p); break;
      case S16: {
        int16_t v;
        // Copied because p is a byte pointer; reading through an int16_t pointer would rest on its
        // alignment and on aliasing.
        std::memcpy(&v, p, 2);
        r.codes.push_back(v);
        break;
      }
    }
  }
  // Both buffers are checked, so a write outside the input copy shows up as well as one outside
  // the codes.
  r.guards = src.GuardsIntact() && data.GuardsIntact();
  return r;
}

// Dequantises codes through the matching slot: symmetric when zp is absent.
std::vector<float> Dequantise(Code code, bool asym, int level, const std::vector<int32_t>& codes,
                              float scale, int32_t zp, size_t outOff = 0, size_t dataOff = 0,
                              bool* guards = nullptr) {
  const size_t n = codes.size(), w = kCode[code].bytes;
  tst::Buffer<uint8_t> data(n * w, dataOff);
  for (size_t i = 0; i < n; ++i) {
    // Only the two-byte case uses v. The one-byte case keeps the low eight bits, so -128 is stored
    // as 0x80 for signed and 255 as 0xFF for unsigned codes.
    const int16_t v = static_cast<int16_t>(codes[i]);
    if (w == 2)
      std::memcpy(data.data() + 2 * i, &v, 2);
    else
      data[i] = static_cast<uint8_t>(codes[i]);
  }
  tst::Buffer<float> out(n, outOff);
  int32_t st;
  if (asym) {
    // The two records order their members differently: here the zero point comes before the scale,
    // while the symmetric record has the scale right after the data.
    NNQuantTensorAsym rec = {data.data(), zp, scale};
    // Only U8 is told apart here and only S16 below, so U8 has to be passed with asym set and S16
    // without it, as the callers do.
    const int slot = code == U8 ? NNS_xa_nn_dequantize_asym_8u_f32 : NNS_xa_nn_dequantize_asym_8_f32;
    st = K<xa_nn_dequantize_asym_8_f32_t>(level, slot)(out.data(), &rec, static_cast<int32_t>(n));
  } else {
    NNQuantTensor rec = {data.data(), scale, 0, 0};
    const int slot = code == S16 ? NNS_xa_nn_dequantize_16_f32 : NNS_xa_nn_dequantize_8_f32;
    st = K<xa_nn_dequantize_8_f32_t>(level, slot)(out.data(), &rec, static_cast<int32_t>(n));
  }
  // An EXPECT is needed because the ASSERT macros return without a value and cannot be used in a
  // function that returns a vector.
  EXPECT_EQ(st, kNNOk);
  if (guards) *guards = out.GuardsIntact() && data.GuardsIntact();
  return std::vector<float>(out.data(), out.data() + n);
}

TEST(Quantise, WorkedExamplesAtEveryLevel) {
  bool skipped = false;
  // For (-1, 0, 3) in U8 the scale is 4/255 and the zero point 1 / (4/255) = 63.75, rounded to 64.
  // Then -1 gives -63.75 + 64 = 0.25, code 0, and 3 gives 191.25 + 64 = 255.25, code 255. For (-1,
  // 1) in S8 the zero point is -128 + 127.5 = -0.5, expected as -1, and -1 ends at the lower limit
  // -128.
  const struct {
    int slot;
    std::vector<float> in;
    float lo, hi;  // range kernels only
    // Indexed by level and compared as bits, so a difference of one ulp fails. The entries differ
    // only for a symmetric range of zero width: level 0 stores 1/128 or 1/32768, the others 1/127
    // or 1/32767. The asymmetric kernels store 1/255 at every level for all-zero data.
    uint32_t scaleBits[4];
    // Compared for the asymmetric form only; the symmetric rows carry 0.
    int32_t zp;
    // In the first row the scale is 1/32767: 0.5 gives 16383.5, which is 16384 both to even and
    // away from zero, and 0.25 gives 8191.75, so 8192. These values therefore hold at every level.
    std::vector<int32_t> codes;
  } cases[] = {
      {NNS_xa_nn_quantize_f32_16, {0.5f, -1.f, 0.25f}, 0, 0,
       {0x38000100, 0x38000100, 0x38000100, 0x38000100}, 0, {16384, -32767, 8192}},
      // Constant and all-zero inputs.
      {NNS_xa_nn_quantize_f32_16, {0, 0, 0, 0, 0}, 0, 0,
       {0x38000000, 0x38000100, 0x38000100, 0x38000100}, 0, {0, 0, 0, 0, 0}},
      {NNS_xa_nn_quantize_f32_8, {0, -0.f, 0}, 0, 0,
       {0x3C000000, 0x3C010204, 0x3C010204, 0x3C010204}, 0, {0, 0, 0}},
      {NNS_xa_nn_quantize_range_f32_8, {0.5f, -3.f}, 0, 0,
       {0x3C000000, 0x3C010204, 0x3C010204, 0x3C010204}, 0, {0, 0}},
      {NNS_xa_nn_quantize_range_f32_16, {0.5f}, -0.f, 0,
       {0x38000000, 0x38000100, 0x38000100, 0x38000100}, 0, {0}},
      {NNS_xa_nn_quantize_asym_f32_8, {0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, 0,
       {0x3B808081, 0x3B808081, 0x3B808081, 0x3B808081}, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {NNS_xa_nn_quantize_asym_f32_8u, {0}, 0, 0,
       {0x3B808081, 0x3B808081, 0x3B808081, 0x3B808081}, 0, {0}},
      // Asymmetric: (-1, 0, 3) and (-1, 1).
      {NNS_xa_nn_quantize_asym_f32_8u, {-1.f, 0.f, 3.f}, 0, 0,
       {tst::Bits(4.f / 255.f), tst::Bits(4.f / 255.f), tst::Bits(4.f / 255.f), tst::Bits(4.f / 255.f)}, 64,
       {0, 64, 255}},
      {NNS_xa_nn_quantize_asym_f32_8, {-1.f, 1.f}, 0, 0,
       {tst::Bits(2.f / 255.f), tst::Bits(2.f / 255.f), tst::Bits(2.f / 255.f), tst::Bits(2.f / 255.f)}, -1,
       {-128, 126}},
      // A range without 0 keeps its width: (1, 2) covers [0, 2].
      {NNS_xa_nn_quantize_asym_f32_8u, {1.f, 2.f}, 0, 0,
       {tst::Bits(2.f / 255.f), tst::Bits(2.f / 255.f), tst::Bits(2.f / 255.f), tst::Bits(2.f / 255.f)}, 0,
       {127, 255}},
      {NNS_xa_nn_quantize_asym_f32_8, {5.f, 5.f, 5.f, 5.f, 5.f}, 0, 0,
       {tst::Bits(5.f / 255.f), tst::Bits(5.f / 255.f), tst::Bits(5.f / 255.f), tst::Bits(5.f / 255.f)}, -128,
       {127, 127, 127, 127, 127}},
  };
  for (int level = 0; level < tst::RunnableLevels(); ++level) {
    for (const auto& c : cases) {
      const Quantiser& q = Q(c.slot);
      SKIP_UNLESS_RUNNABLE(q, level);
      SCOPED_TRACE(testing::Message() << q.name << " level " << level << " n " << c.in.size());
      const Quantised r = Quantise(q, level, c.in, c.lo, c.hi, 4, 2);
      ASSERT_EQ(r.status, kNNOk);
      EXPECT_EQ(r.codes, c.codes);
      EXPECT_EQ(tst::Bits(r.scale), c.scaleBits[level]);
      if (q.form == kAsym) {
        EXPECT_EQ(r.zp, c.zp);
      }
      EXPECT_TRUE(r.guards);
    }
    // Recorded ranges.
    const Quantiser& own16 = Q(NNS_xa_nn_quantize_f32_16);
    // The record keeps the signed minimum and maximum, not the largest magnitude that sets the
    // scale: -1 and 0.5 here.
    if (Runnable(own16, level)) {
      const Quantised r = Quantise(own16, level, {0.5f, -1.f, 0.25f});
      EXPECT_EQ(r.lo, -1.f);
      EXPECT_EQ(r.hi, 0.5f);
    }
    // A range kernel records the caller's limits and not those of the data, which is a single 0
    // here. It measures nothing, so it needs no Runnable() check.
    const Quantised r = Quantise(Q(NNS_xa_nn_quantize_range_f32_8), level, {0.f}, -2.f, 3.f);
    EXPECT_EQ(r.lo, -2.f);
    EXPECT_EQ(r.hi, 3.f);
  }
  REPORT_SKIPPED();
}

TEST(Dequantise, WorkedExamplesAtEveryLevel) {
  for (int level = 0; level < tst::RunnableLevels(); ++level) {
    SCOPED_TRACE(level);
    EXPECT_EQ(Dequantise(U8, true, level, {255}, 0.5f, 128), std::vector<float>{63.5f});
    EXPECT_EQ(Dequantise(S8, true, level, {-128}, 0.5f, 0), std::vector<float>{-64.f});
    EXPECT_EQ(Dequantise(S8, false, level, {-128, 127}, 0.5f, 0),
              (std::vector<float>{-64.f, 63.5f}));
    // Decodes the codes of the (-1, 0, 3) example: (0 - 64) * 4/255 = -1.004 and (255 - 64) *
    // 4/255 = 2.996. A code equal to the zero point must give exactly 0, hence the strict
    // comparison for d[1].
    const std::vector<float> d = Dequantise(U8, true, level, {0, 64, 255}, 4.f / 255.f, 64);
    EXPECT_NEAR(d[0], -1.004f, 1e-3f);
    EXPECT_EQ(d[1], 0.f);
    EXPECT_NEAR(d[2], 2.996f, 1e-3f);
  }
}

// With lo -127 and hi 127 the multiplier is 1, so the inputs are the values
// to round: level 0 rounds halves away from zero, levels 2 and 3 to even,
// level 1 to even in its groups of four and away from zero in the last
// len mod 4.
TEST(Quantise, HalvesRoundByLevel) {
  const std::vector<float> in = {0.5f, -0.5f, 1.5f, 2.5f, -1.5f, -2.5f,
                                 3.5f, 0.5f, 2.5f, -0.5f, -2.5f};
  const std::vector<int32_t> away = {1, -1, 2, 3, -2, -3, 4, 1, 3, -1, -3};
  const std::vector<int32_t> even = {0, 0, 2, 2, -2, -2, 4, 0, 2, 0, -2};
  for (int level = 0; level < tst::RunnableLevels(); ++level) {
    // With groups of four, 11 elements make two groups and a tail of three, 3 are all tail and 8
    // leave no tail.
    for (size_t n : {in.size(), size_t{3}, size_t{8}}) {
      const std::vector<float> x(in.begin(), in.begin() + n);
      const Quantised r = Quantise(Q(NNS_xa_nn_quantize_range_f32_8), level, x, -127.f, 127.f);
      ASSERT_EQ(r.status, kNNOk);
      EXPECT_EQ(tst::Bits(r.scale), tst::Bits(1.f));
      std::vector<int32_t> w(n);
      for (size_t i = 0; i < n; ++i) {
        // n / 4 * 4 is the index where the tail starts. For n = 11 that is 8, so at level 1 the
        // 2.5 at index 2 becomes 2 and the 2.5 at index 8 becomes 3.
        const bool toEven = level >= 2 || (level == 1 && i < n / 4 * 4);
        w[i] = toEven ? even[i] : away[i];
      }
      EXPECT_EQ(r.codes, w) << "level " << level << " n " << n;
    }
  }
}

// Level 0 multiplies by 1/scale (235.132111 here), the other levels by Q/m,
// which is an ulp smaller: x lands on 30.5 at level 0 and just below at the
// others, whatever their rounding.
TEST(Quantise, MultiplierByLevel) {
  const float m = 0x1.148adcp-1f, x = 0x1.09a7a8p-3f;
  for (int level = 0; level < tst::RunnableLevels(); ++level) {
    // Five copies fill one group of four and leave one element for the tail, so both paths have to
    // agree on the multiplier.
    const Quantised r = Quantise(Q(NNS_xa_nn_quantize_range_f32_8), level, {x, x, x, x, x}, -m, m);
    ASSERT_EQ(r.status, kNNOk);
    EXPECT_EQ(r.codes, std::vector<int32_t>(5, level == 0 ? 31 : 30)) << "level " << level;
  }
}

// Over the range (-1, 3) the step is x * 63.7499962 + 64. For these two
// inputs the product rounded to float lands on a half (92.5, 49.5) while the
// exact value lies just above (x1) or just below (x2) it, so the fused
// multiply-add of levels 2 and 3 shows in the codes.
TEST(Quantise, AsymmetricStepFusedAtLevelsTwoAndThree) {
  bool skipped = false;
  const float x1 = 0x1.c9c9dp-2f, x2 = -0x1.d1d1d8p-3f;
  // The first two elements fix the measured range at (-1, 3), so every other value must stay
  // inside it. Nine elements put x1 and x2 in both groups and x1 alone in the tail.
  const std::vector<float> in = {-1.f, 3.f, x1, x2, x1, x2, x1, x2, x1};
  const std::vector<int32_t> want[4] = {
      {0, 255, 93, 50, 93, 50, 93, 50, 93},  // halves away from zero
      {0, 255, 92, 50, 92, 50, 92, 50, 93},  // to even in groups, away in the tail
      {0, 255, 93, 49, 93, 49, 93, 49, 93},  // fused, to even
      {0, 255, 93, 49, 93, 49, 93, 49, 93},
  };
  for (int level = 0; level < tst::RunnableLevels(); ++level) {
    const Quantiser& q = Q(NNS_xa_nn_quantize_asym_f32_8u);
    SKIP_UNLESS_RUNNABLE(q, level);
    const Quantised r = Quantise(q, level, in);
    ASSERT_EQ(r.status, kNNOk);
    EXPECT_EQ(r.zp, 64);
    EXPECT_EQ(r.codes, want[level]) << "level " << level;
  }
  REPORT_SKIPPED();
}

// Kinds of random vectors for the round trips.
std::vector<float> Vector(int kind, size_t n, uint32_t seed) {
  // Each kind shapes the range differently: across zero, above it, below it with a large width, or
  // with equal minimum and maximum. The asymmetric kernels must widen the last three to reach 0.
  switch (kind) {
    case 0: return tst::RandomFloats(n, seed, -3.f, 2.f);
    case 1: return tst::RandomFloats(n, seed, 0.25f, 4.f);
    case 2: return tst::RandomFloats(n, seed, -900.f, -0.01f);
    default: return std::vector<float>(n, 1.75f);
  }
}
const char* const kKindName[] = {"mixed", "positive", "negative", "constant"};

// Room for the few float roundings of scale, multiplier and product.
double Slack(double magnitude) { return 1e-6 * (1 + std::fabs(magnitude) + 256); }
// The code equals the rounded double-precision value, except that one close
// to a half may go to either neighbour.
bool MatchesRounding(int32_t code, double exact, double lowest, double highest) {
  // The clamp comes before the fraction is taken, so a value beyond the limits is compared with
  // the limit itself, which has no fraction.
  const double c = std::fmin(std::fmax(exact, lowest), highest);
  const double frac = c - std::floor(c);
  // For c = 92.4999 both 92 and 93 pass, since levels round halves differently and float error can
  // move a value across the half. At 92.49 only 92 passes.
  if (std::fabs(frac - 0.5) < Slack(c)) return std::fabs(code - c) <= 0.5 + Slack(c);
  return code == static_cast<int32_t>(std::lround(c));
}

TEST(Quantise, RandomVectorsMatchReferenceAndRoundTrip) {
  bool skipped = false;
  for (const Quantiser& q : kQuantisers) {
    const CodeInfo& ci = kCode[q.code];
    for (int level = 0; level < tst::RunnableLevels(); ++level) {
      SKIP_UNLESS_RUNNABLE(q, level);
      for (int kind = 0; kind < 4; ++kind) {
        // Gives lengths 1 to 19 and then 24, 29, 34 and 39, so every remainder modulo 16 occurs.
        for (size_t n = 1; n <= 41; n += (n < 19 ? 1 : 5)) {
          // The seed depends on length and kind alone, so all quantisers and levels see the same
          // data.
          const std::vector<float> x = Vector(kind, n, static_cast<uint32_t>(n * 31 + kind));
          const size_t inOff = 4 * (n % 3), dataOff = (n % 5) * ci.bytes;
          SCOPED_TRACE(testing::Message() << q.name << " level " << level << " "
                                          << kKindName[kind] << " n " << n);
          double mn = x[0], mx = x[0];
          for (float v : x) mn = std::fmin(mn, v), mx = std::fmax(mx, v);
          // The range kernels get a range wider than the data on one side
          // and cutting it on the other.
          const float lo = static_cast<float>(mn) - 0.5f;
          const float hi = static_cast<float>(mx * 0.75 + mn * 0.25);
          const Quantised r = Quantise(q, level, x, lo, hi, inOff, dataOff);
          ASSERT_EQ(r.status, kNNOk);
          ASSERT_TRUE(r.guards);
          double scale, zp = 0, rlo = mn, rhi = mx;
          // The range is stretched to contain 0, so data from 1 to 2 is treated as 0 to 2 and gets
          // a zero point at the type's lowest code.
          if (q.form == kAsym) {
            rlo = std::fmin(mn, 0.0);
            rhi = std::fmax(mx, 0.0);
            scale = (rhi - rlo) / 255.0;
            EXPECT_NEAR(r.scale, scale, scale * 1e-6);
            EXPECT_NEAR(r.zp, ci.lowest - rlo / scale, 0.5 + 1e-3);
            // The checks go on with the kernel's own zero point. One computed here could round a
            // half the other way and shift every expected code by one.
            zp = r.zp;
          } else {
            if (q.form == kRange) rlo = lo, rhi = hi;
            EXPECT_EQ(r.lo, static_cast<float>(rlo));
            EXPECT_EQ(r.hi, static_cast<float>(rhi));
            // The larger magnitude maps to the highest code: -3.5 to 0.75 in S8 gives 3.5 / 127 =
            // 0.0276. The codes then stay within -127 to 127, and -128 is not reached.
            scale = std::fmax(std::fabs(rlo), std::fabs(rhi)) / ci.highest;
            EXPECT_NEAR(r.scale, scale, scale * 1e-6);
          }
          bool guards = false;
          const std::vector<float> back =
              Dequantise(q.code, q.form == kAsym, level, r.codes, r.scale, r.zp, 4 * (n % 4),
                         (n + 1) % 3 * ci.bytes, &guards);
          EXPECT_TRUE(guards);
          for (size_t i = 0; i < n; ++i) {
            // Matters for the range form, whose hi can cut into the data; for the other forms the
            // range was taken from the data and this changes nothing.
            const double v = std::fmin(std::fmax(x[i], rlo), rhi);
            const double exact = v / scale + zp;
            ASSERT_TRUE(MatchesRounding(r.codes[i], exact, ci.lowest, ci.highest))
                << i << ": " << x[i] << " -> " << r.codes[i] << " want " << exact;
            // Back within half a step of the (clamped) input.
            ASSERT_LE(std::fabs(back[i] - v), scale * (0.5 + Slack(v / scale)))
                << i << ": " << x[i] << " back " << back[i];
          }
        }
      }
    }
  }
  REPORT_SKIPPED();
}

TEST(Dequantise, LevelsAgreeBitForBitAndDifferenceWraps) {
  const struct {
    Code code;
    bool asym;
    int32_t zp;
    float scale;
  } cases[] = {
      {S8, false, 0, 0.37f},         {S16, false, 0, 3.1e-5f},     {S8, true, -7, 0.02f},
      {U8, true, 200, 1.5f},         {S8, true, INT32_MIN, 1.f},   {S8, true, INT32_MAX, 1.f},
      {U8, true, INT32_MIN, 0.25f},  {U8, true, INT32_MAX, 0.25f},
  };
  for (const auto& c : cases) {
    for (size_t n : {size_t{1}, size_t{3}, size_t{4}, size_t{7}, size_t{9}, size_t{17}, size_t{40}}) {
      std::vector<int32_t> codes(n);
      for (size_t i = 0; i < n; ++i) {
        const int64_t span = static_cast<int64_t>(kCode[c.code].highest - kCode[c.code].lowest) + 1;
        // 7919 is odd and the span a power of two, so the codes are distinct for the lengths used
        // here.
        codes[i] = static_cast<int32_t>(kCode[c.code].lowest + (i * 7919 + 13) % span);
      }
      // Both limits are always present. With n = 1 the two writes hit the same element and the
      // highest code stays.
      codes[0] = static_cast<int32_t>(kCode[c.code].lowest);
      codes[n - 1] = static_cast<int32_t>(kCode[c.code].highest);
      for (int level = 0; level < tst::RunnableLevels(); ++level) {
        SCOPED_TRACE(testing::Message() << "code " << c.code << " zp " << c.zp << " n " << n
                                        << " level " << level);
        bool guards = false;
        const std::vector<float> out =
            Dequantise(c.code, c.asym, level, codes, c.scale, c.zp, 4 * (n % 4),
                       n % 3 * kCode[c.code].bytes, &guards);
        EXPECT_TRUE(guards);
        for (size_t i = 0; i < n; ++i) {
          int64_t d = static_cast<int64_t>(codes[i]) - c.zp;  // modulo 2^32 into int32
          // Shifts up, keeps 32 bits and shifts back. Code 127 with zp INT32_MIN gives 2147483775,
          // which wraps to -2147483521; for small differences nothing changes.
          d = ((d + (int64_t{1} << 31)) & 0xFFFFFFFFll) - (int64_t{1} << 31);
          // The difference is rounded to float first. The product of two floats is exact in
          // double, so the outer cast is the second and last rounding, just as in a single float
          // multiply.
          const float want = static_cast<float>(static_cast<double>(static_cast<float>(d)) * c.scale);
          ASSERT_EQ(tst::Bits(out[i]), tst::Bits(want)) << i;
        }
      }
    }
  }
}

TEST(Quantise, SaturatesAndMapsNaNToZero) {
  bool skipped = false;
  // A subnormal float: dividing 127 by it exceeds the largest float, so the multiplier becomes
  // infinite.
  const float t = 1e-40f;
  for (int level = 0; level < tst::RunnableLevels(); ++level) {
    for (const Quantiser& q : kQuantisers) {
      SKIP_UNLESS_RUNNABLE(q, level);
      SCOPED_TRACE(testing::Message() << q.name << " level " << level);
      const CodeInfo& ci = kCode[q.code];
      const int32_t top = static_cast<int32_t>(ci.highest), bottom = static_cast<int32_t>(ci.lowest);
      // Non-finite elements, in a group and in the tail.
      const std::vector<float> x = {kNaN, kInf, -kInf, 0.25f, 2.f, -2.f, kNaN, -kNaN, kInf};
      const Quantised r = Quantise(q, level, x, -1.f, 1.f);
      ASSERT_EQ(r.status, kNNOk);
      // A NaN element must give code 0 itself, in the asymmetric forms too, whatever zero point
      // was stored.
      for (size_t i : {size_t{0}, size_t{6}, size_t{7}}) EXPECT_EQ(r.codes[i], 0) << i;
      if (q.form == kRange) {
        const int32_t up = static_cast<int32_t>(ci.highest);
        // Infinities are clamped to the range before scaling, so -inf over -1 to 1 gives -127 and
        // not -128. For 0.25, 31.75 rounds to 32 = (127 + 2) / 4, and in 16 bits 8191.75 rounds to
        // 8192.
        EXPECT_EQ(r.codes, (std::vector<int32_t>{0, up, -up, (up + 2) / 4, up, -up, 0, 0, up}));
        // Infinite and NaN ranges.
        for (const float lim : {kInf, kNaN}) {
          // Neither range is refused. An infinite one makes the multiplier 0, and an infinite
          // element times 0 is NaN, which again gives 0.
          const Quantised w = Quantise(q, level, x, -lim, lim);
          ASSERT_EQ(w.status, kNNOk);
          EXPECT_EQ(w.codes, std::vector<int32_t>(x.size(), 0)) << lim;
        }
        // A range so small that the multiplier overflows: the ends give the
        // type's ends, the sign is kept.
        const std::vector<float> y = {t, -t, t / 2, -t / 2, 0.f, t, -t, t / 4, -t / 4};
        const Quantised w = Quantise(q, level, y, -t, t);
        ASSERT_EQ(w.status, kNNOk);
        EXPECT_EQ(w.codes[0], top);
        EXPECT_EQ(w.codes[1], bottom);
        EXPECT_EQ(w.codes[5], top);
        EXPECT_EQ(w.codes[6], bottom);
        // Testing both signs also pins the 0.f element to code 0, although an infinite multiplier
        // times 0 is NaN. Here -t reaches -128 or -32768, unlike the ordinary range above.
        for (size_t i = 0; i < y.size(); ++i) {
          EXPECT_EQ(w.codes[i] > 0, y[i] > 0) << i;
          EXPECT_EQ(w.codes[i] < 0, y[i] < 0) << i;
        }
      } else {
        // Data holding only infinities and NaN, and a tiny range measured
        // from the data.
        const Quantised w = Quantise(q, level, {kInf, -kInf, kNaN, kInf, kNaN});
        ASSERT_EQ(w.status, kNNOk);
        // Only the NaN elements are pinned, one in the group and one in the tail. The codes of the
        // infinities are left open.
        EXPECT_EQ(w.codes[2], 0);
        EXPECT_EQ(w.codes[4], 0);
        const std::vector<float> y = {t, -t, t / 2, -t / 2, t};
        const Quantised v = Quantise(q, level, y);
        ASSERT_EQ(v.status, kNNOk);
        EXPECT_EQ(v.codes[0], top);
        EXPECT_EQ(v.codes[1], q.code == U8 ? 0 : bottom);
        // U8 is left out because its codes carry an offset: a negative input can still have a
        // positive code.
        if (q.code != U8) {
          for (size_t i = 0; i < y.size(); ++i) EXPECT_EQ(v.codes[i] > 0, y[i] > 0) << i;
        }
      }
    }
  }
  REPORT_SKIPPED();
}

// Every call here fails a check before the data's range is measured.
TEST(Quantise, StatusesInCheckOrderWriteNothing) {
  const float in[4] = {0.5f, -1.f, 2.f, 0.f};
  for (int level = 0; level < tst::RunnableLevels(); ++level) {
    for (const Quantiser& q : kQuantisers) {
      SCOPED_TRACE(testing::Message() << q.name << " level " << level);
      // Eight bytes hold four 16-bit codes, the longest valid call below, so the same array serves
      // every quantiser.
      uint8_t data[8];
      std::memset(data, 0x5A, sizeof data);
      // A false flag passes a null pointer in that place. The record starts with marker values, so
      // each call also proves that a refused call leaves it untouched.
      const auto call = [&](bool rec, bool src, bool dat, int32_t len, float lo, float hi) {
        if (q.form == kAsym) {
          NNQuantTensorAsym r = {dat ? data : nullptr, 77, 7.f};
          const int32_t st = K<xa_nn_quantize_asym_f32_8_t>(level, q.slot)(rec ? &r : nullptr,
                                                                          src ? in : nullptr, len);
          EXPECT_EQ(r.zero_point, 77);
          EXPECT_EQ(r.scale, 7.f);
          return st;
        }
        NNQuantTensor r = {dat ? data : nullptr, 7.f, 8.f, 9.f};
        const int32_t st =
            q.form == kRange
                ? K<xa_nn_quantize_range_f32_8_t>(level, q.slot)(rec ? &r : nullptr,
                                                                 src ? in : nullptr, lo, hi, len)
                : K<xa_nn_quantize_f32_8_t>(level, q.slot)(rec ? &r : nullptr,
                                                           src ? in : nullptr, len);
        EXPECT_EQ(r.scale, 7.f);
        EXPECT_EQ(r.range_lo, 8.f);
        EXPECT_EQ(r.range_hi, 9.f);
        return st;
      };
      // Everything is wrong in this call, and the length must be reported, so it is checked ahead
      // of the pointers. The third call pairs a bad length with an inverted range to the same end.
      EXPECT_EQ(call(false, false, false, 0, 0, 1), kNNBadDim);
      EXPECT_EQ(call(true, true, true, -3, 0, 1), kNNBadDim);
      EXPECT_EQ(call(true, true, true, INT32_MIN, 1, -1), kNNBadDim);
      EXPECT_EQ(call(false, true, true, 4, 0, 1), kNNBadPtrOrState);
      EXPECT_EQ(call(true, false, true, 4, 0, 1), kNNBadPtrOrState);
      EXPECT_EQ(call(true, true, false, 4, 0, 1), kNNBadPtrOrState);
      if (q.form == kRange) {
        // A null record together with an inverted range: the pointer error has to win, which puts
        // the range check last.
        EXPECT_EQ(call(false, true, true, 4, 1, -1), kNNBadPtrOrState);
        EXPECT_EQ(call(true, true, true, 4, 1, -1), kNNRange);
        // An inverted range counts however small it is, so the comparison allows no tolerance.
        EXPECT_EQ(call(true, true, true, 4, 1e-30f, -1e-30f), kNNRange);
      }
      // Looked at once after all calls of this quantiser, so a failure here does not tell which
      // call wrote.
      for (uint8_t b : data) EXPECT_EQ(b, 0x5A);
    }
  }
}

TEST(Dequantise, StatusesInCheckOrderWriteNothing) {
  // The order matters: the lambda below takes index 2 and up as asymmetric and picks the record
  // type by it.
  const int slots[4] = {NNS_xa_nn_dequantize_8_f32, NNS_xa_nn_dequantize_16_f32,
                        NNS_xa_nn_dequantize_asym_8_f32, NNS_xa_nn_dequantize_asym_8u_f32};
  int8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  for (int level = 0; level < tst::RunnableLevels(); ++level) {
    for (int k = 0; k < 4; ++k) {
      SCOPED_TRACE(testing::Message() << "slot " << slots[k] << " level " << level);
      float out[4] = {-9.f, -9.f, -9.f, -9.f};
      const auto call = [&](bool o, bool rec, bool dat, int32_t len) {
        if (k >= 2) {
          const NNQuantTensorAsym r = {dat ? data : nullptr, 1, 1.f};
          return K<xa_nn_dequantize_asym_8_f32_t>(level, slots[k])(o ? out : nullptr,
                                                                  rec ? &r : nullptr, len);
        }
        const NNQuantTensor r = {dat ? data : nullptr, 1.f, 0, 0};
        return K<xa_nn_dequantize_8_f32_t>(level, slots[k])(o ? out : nullptr, rec ? &r : nullptr,
                                                           len);
      };
      // As for the quantisers, a zero length is reported ahead of the null pointers.
      EXPECT_EQ(call(false, false, false, 0), kNNBadDim);
      EXPECT_EQ(call(true, true, true, -1), kNNBadDim);
      EXPECT_EQ(call(false, true, true, 4), kNNBadPtrOrState);
      EXPECT_EQ(call(true, false, true, 4), kNNBadPtrOrState);
      EXPECT_EQ(call(true, true, false, 4), kNNBadPtrOrState);
      // The marker -9 must survive all calls, including those where only the record or its data is
      // null and the output could be written.
      for (float v : out) EXPECT_EQ(v, -9.f);
    }
  }
}

}  // namespace
