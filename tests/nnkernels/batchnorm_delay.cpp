/*
 * Checks the batch normalisation and delay line kernels at the levels that can run. Preparing
 * turns variance and gamma into scale = gamma / sqrt(variance + epsilon), and applying computes
 * (in - mean) x scale + beta. The apply tests draw their own scales, so an error in one step does
 * not hide in the other. For the delay line, a caller asks for the size in bytes, lets init set up
 * the state at the start of that memory, and then passes one frame per call until the line reports
 * ready.
 */
#include "nnkernels/nn_batchnorm_delay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "guard_page.h"
#include "nn_levels.h"
#include "test_util.h"

namespace {

// Built on the first call and shared by the tests in this file.
const tst::NNLevels& L() {
  static tst::NNLevels levels;
  return levels;
}

// Level 0 is built on primitives; it runs once their families are in the table.
std::string BatchNormPrimsMissing(int level) {
  if (level != 0) return "";
  // One list serves both the prepare and the apply kernel, so a single missing slot holds back
  // both tests at level 0.
  return tst::MissingPrims({PS_AddC_f32, PS_Sqrt_f32_I, PS_Div_f32, PS_MulC_f32, PS_AddC_f32_I,
                            PS_Sub_f32, PS_Mul_f32_I, PS_Add_f32_I});
}

// Fills the whole buffer; the same seed gives the same values on each run.
void Fill(tst::Buffer<float>& b, uint32_t seed, float lo, float hi) {
  auto v = tst::RandomFloats(b.size(), seed, lo, hi);
  std::memcpy(b.data(), v.data(), v.size() * 4);
}

// A copy of b ending right before an inaccessible page, so a read past it faults.
tst::PlacedCopy<float> AtPageEnd(const tst::Buffer<float>& b) {
  return tst::PlacedCopy<float>(std::vector<float>(b.data(), b.data() + b.size()), 0);
}

// Compares bytes, so +0 and -0 count as different and identical NaNs as equal.
bool SameBits(const float* a, const float* b, size_t n) { return std::memcmp(a, b, n * sizeof(float)) == 0; }

TEST(BatchNorm, PrepareIsExactAtLevel0AndWithinTheApproximateRootElsewhere) {
  const int lens[] = {1, 3, 4, 5, 7, 8, 9, 16, 17, 100};
  std::string skipped;
  for (int lv = 0; lv < tst::RunnableLevels(); ++lv) {
    if (!BatchNormPrimsMissing(lv).empty()) {
      skipped += " level 0 (primitive slots" + BatchNormPrimsMissing(lv) + ")";
      continue;
    }
    SCOPED_TRACE(testing::Message() << "level " << lv);
    auto prep = NN_AT(L(), lv, xa_nn_batch_normalize_prepare_f32);
    // rsqrt relative error at most 1.5 * 2^-12, one more rounding for the product
    const double rel = lv == 0 ? 2.4e-7 : 1.5 * std::ldexp(1.0, -12) + 1.2e-7;
    for (int n : lens) {
      tst::Buffer<float> var(n, 4), gamma(n, 8), scale(n, 12);
      Fill(var, n, 0.01f, 5.f);
      Fill(gamma, n + 1, -2.f, 2.f);
      ASSERT_EQ(prep(scale.data(), var.data(), gamma.data(), n, 1e-5f), 0);
      for (int i = 0; i < n; ++i) {
        // The sum is rounded to float before the root, as in the float kernel, so that rounding is
        // not charged against the tolerance.
        const double ref = gamma[i] / std::sqrt(double(float(var[i] + 1e-5f)));
        ASSERT_NEAR(scale[i], ref, rel * std::fabs(ref)) << n << " " << i;
      }
      EXPECT_TRUE(var.GuardsIntact() && gamma.GuardsIntact() && scale.GuardsIntact());
      // A second run on the same values at other addresses must give the same bits, so neither
      // alignment nor the end of a page may influence the result.
      tst::PlacedCopy<float> pv = AtPageEnd(var), pg = AtPageEnd(gamma);
      tst::GuardPageArray<float> ps(n);
      ASSERT_EQ(prep(ps.data(), pv.data(), pg.data(), n, 1e-5f), 0);
      EXPECT_TRUE(SameBits(ps.data(), scale.data(), n)) << n << " at a page end";
    }
    // Worked case: 3 + 1 = 4, the root is 2 and 2 / 2 = 1. Level 0 has to hit 1 exactly; the
    // others may miss it by the error of the approximate root.
    float v = 3, g = 2, s = 0;
    ASSERT_EQ(prep(&s, &v, &g, 1, 1.f), 0);
    if (lv == 0) {
      EXPECT_EQ(s, 1.f);
    }
    EXPECT_NEAR(s, 1.0, 1.5 * std::ldexp(1.0, -12));
    if (lv > 0) {  // a zero sum gives an infinite scale
      v = 0;
      ASSERT_EQ(prep(&s, &v, &g, 1, 0.f), 0);
      EXPECT_TRUE(std::isinf(s));
    }
    // -1 is a marker that must still be there after the four refused calls.
    s = -1;
    EXPECT_EQ(prep(nullptr, &v, &g, 1, 1.f), kNNBadPtrOrState);
    EXPECT_EQ(prep(&s, nullptr, &g, 1, 1.f), kNNBadPtrOrState);
    EXPECT_EQ(prep(&s, &v, nullptr, 1, 1.f), kNNBadPtrOrState);
    EXPECT_EQ(prep(&s, &v, &g, 0, 1.f), kNNBadDim);
    EXPECT_EQ(s, -1.f);
  }
  if (!skipped.empty()) FAIL() << "not run:" << skipped;
}

TEST(BatchNorm, ApplyMatchesTheReferenceInBothLayoutsAtEveryLevel) {
  // Most shapes have frame or channel counts that are not multiples of 8, in both proportions, so
  // leftovers occur whichever dimension the inner loop runs over.
  const struct {
    int n, ch;
  } shapes[] = {{1, 1}, {7, 3}, {3, 7}, {17, 5}, {100, 9}, {33, 64}, {9, 17}, {512, 1}};
  std::string skipped;
  for (int lv = 0; lv < tst::RunnableLevels(); ++lv) {
    if (!BatchNormPrimsMissing(lv).empty()) {
      skipped += " level 0 (primitive slots" + BatchNormPrimsMissing(lv) + ")";
      continue;
    }
    auto bn = NN_AT(L(), lv, xa_nn_batch_normalize_f32);
    for (const auto& s : shapes) {
      SCOPED_TRACE(testing::Message() << "level " << lv << " n " << s.n << " ch " << s.ch);
      // Widened before multiplying, so the product is formed in size_t and not in int.
      const size_t total = size_t(s.n) * s.ch;
      tst::Buffer<float> in(total, 4), out(total, 8), mean(s.ch, 12), scale(s.ch, 4), beta(s.ch, 8);
      Fill(in, s.n, -3, 3);
      Fill(mean, s.ch, -1, 1);
      Fill(scale, s.ch + 5, 0.1f, 2);
      Fill(beta, s.ch + 9, -1, 1);
      for (int format = 0; format < 4; ++format) {
        ASSERT_EQ(bn(out.data(), in.data(), mean.data(), scale.data(), beta.data(), s.n, s.ch, format), 0);
        const bool chFirst = format == 0 || format == 2;
        for (int c = 0; c < s.ch; ++c)
          for (int i = 0; i < s.n; ++i) {
            // Formats 0 and 2 store one channel after another, 1 and 3 one frame after another.
            // With n = 7, ch = 3, c = 1 and i = 2 the index is 1 x 7 + 2 = 9 in the first layout
            // and 2 x 3 + 1 = 7 in the second.
            const size_t k = chFirst ? size_t(c) * s.n + i : size_t(i) * s.ch + c;
            const double ref = (double(in[k]) - mean[c]) * scale[c] + beta[c];
            // The sum of the sizes of the three terms. They may cancel, so a bound relative to the
            // result itself would be too strict.
            const double mag = std::fabs(in[k] * scale[c]) + std::fabs(mean[c] * scale[c]) + std::fabs(beta[c]);
            ASSERT_NEAR(out[k], ref, 4e-7 * mag) << "format " << format << " c " << c << " i " << i;
          }
        EXPECT_TRUE(in.GuardsIntact() && out.GuardsIntact() && mean.GuardsIntact());
        tst::PlacedCopy<float> pi = AtPageEnd(in), pm = AtPageEnd(mean), ps = AtPageEnd(scale), pb = AtPageEnd(beta);
        // The output ends at the guarded page as well, so a vector store past the last value
        // faults too.
        tst::GuardPageArray<float> po(total);
        ASSERT_EQ(bn(po.data(), pi.data(), pm.data(), ps.data(), pb.data(), s.n, s.ch, format), 0);
        EXPECT_TRUE(SameBits(po.data(), out.data(), total)) << "format " << format << " at a page end";
      }
      // formats 0 and 2 alike, 1 and 3 alike, and in place
      std::vector<float> f0(total), f2(total), ip(in.data(), in.data() + total);
      bn(f0.data(), in.data(), mean.data(), scale.data(), beta.data(), s.n, s.ch, 0);
      bn(f2.data(), in.data(), mean.data(), scale.data(), beta.data(), s.n, s.ch, 2);
      EXPECT_EQ(f0, f2);
      bn(f0.data(), in.data(), mean.data(), scale.data(), beta.data(), s.n, s.ch, 1);
      bn(f2.data(), in.data(), mean.data(), scale.data(), beta.data(), s.n, s.ch, 3);
      EXPECT_EQ(f0, f2);
      // Compared with f2, which at this point holds the result of format 3. The order of the calls
      // matters: moving this above the previous pair would compare it with format 2.
      bn(ip.data(), ip.data(), mean.data(), scale.data(), beta.data(), s.n, s.ch, 3);
      EXPECT_EQ(ip, f2);
    }
  }
  if (!skipped.empty()) FAIL() << "not run:" << skipped;
}

// Levels 2 and 3 form each value with one fused multiply-add, in the vector
// body and in the tail: in * scale + (beta - mean * scale) channels first,
// (in - mean) * scale + beta channels last. Inputs are chosen so that the
// product nearly cancels the addend, where rounding the product first shows.
TEST(BatchNorm, ApplyAtLevelsTwoAndThreeIsOneFusedMultiplyAddPerValue) {
  const struct {
    int n, ch;
  } shapes[] = {{1, 1}, {7, 3}, {9, 17}, {17, 9}, {33, 5}, {15, 33}, {41, 2}};
  // Starts at level 2, so on a machine that runs fewer levels the body is not entered and nothing
  // is compared.
  for (int lv = 2; lv < tst::RunnableLevels(); ++lv) {
    auto bn = NN_AT(L(), lv, xa_nn_batch_normalize_f32);
    for (const auto& s : shapes) {
      const size_t total = size_t(s.n) * s.ch;
      auto mean = tst::RandomFloats(s.ch, s.ch, -1, 1), scale = tst::RandomFloats(s.ch, s.ch + 1, 0.1f, 2),
           beta = tst::RandomFloats(s.ch, s.ch + 2, -1, 1), jitter = tst::RandomFloats(total, s.n, -1e-3f, 1e-3f);
      for (int format = 0; format < 4; ++format) {
        SCOPED_TRACE(testing::Message() << "level " << lv << " n " << s.n << " ch " << s.ch << " format " << format);
        const bool chFirst = format == 0 || format == 2;
        std::vector<float> in(total), want(total), out(total);
        int tailShows = 0;  // tail values that a rounded product would change
        for (int c = 0; c < s.ch; ++c) {
          // Formed in float with separate roundings, since the kernel's offset must match it bit
          // for bit.
          const float offset = beta[c] - mean[c] * scale[c];
          for (int i = 0; i < s.n; ++i) {
            const size_t k = chFirst ? size_t(c) * s.n + i : size_t(i) * s.ch + c;
            // Marks what is left after whole groups of eight: with n = 17 that is i = 16, with ch
            // = 9 it is c = 8. The leftover runs along the frames in the channels-first layout and
            // along the channels in the other.
            const bool tail = chFirst ? i >= s.n / 8 * 8 : c >= s.ch / 8 * 8;
            if (chFirst) {
              // Makes in x scale about -offset x (1 + jitter), so adding offset leaves about
              // -offset x jitter, at most a thousandth of the terms. The rounding error of the
              // product is then large beside the result.
              in[k] = -offset / scale[c] * (1 + jitter[k]);
              want[k] = tst::FusedMulAdd(in[k], scale[c], offset);
              // Counts leftovers for which rounding the product first gives another value. This
              // relies on the compiler keeping the multiplication and the addition separate; if it
              // fused them, the count would stay 0 and the check below would fail.
              tailShows += tail && in[k] * scale[c] + offset != want[k];
            } else {
              // The same cancellation for the other layout: in - mean is about -beta / scale, so
              // its product with scale nearly removes beta.
              in[k] = mean[c] - beta[c] / scale[c] * (1 + jitter[k]);
              want[k] = tst::FusedMulAdd(in[k] - mean[c], scale[c], beta[c]);
              tailShows += tail && (in[k] - mean[c]) * scale[c] + beta[c] != want[k];
            }
          }
        }
        // Guards the test itself: with no such value, a kernel with an unfused tail would pass.
        // All shapes above have n and ch off a multiple of 8; a new one must too, or one of the
        // layouts has no tail and fails here.
        EXPECT_GT(tailShows, 0) << "no tail value tells the two forms apart";
        ASSERT_EQ(bn(out.data(), in.data(), mean.data(), scale.data(), beta.data(), s.n, s.ch, format), 0);
        for (size_t k = 0; k < total; ++k) ASSERT_EQ(out[k], want[k]) << "element " << k << " of " << total;
      }
    }
  }
}

TEST(BatchNorm, RefusedCallsWriteNothingAtEveryLevel) {
  float in[4] = {1, 2, 3, 4}, m[2] = {0, 0}, sc[2] = {1, 1}, b[2] = {0, 0};
  for (int lv = 0; lv < tst::RunnableLevels(); ++lv) {
    SCOPED_TRACE(testing::Message() << "level " << lv);
    auto bn = NN_AT(L(), lv, xa_nn_batch_normalize_f32);
    float out[4] = {9, 9, 9, 9};
    // The last two rows fix the order of the checks: a null output with n = 0 and format 9 reports
    // the pointer, so pointers come before sizes, and n = -3 with format 9 reports the dimension,
    // so sizes come before the format.
    const struct {
      float* o;
      const float *i, *mean, *scale, *beta;
      int n, ch, format, status;
    } cases[] = {
        {nullptr, in, m, sc, b, 2, 2, 0, kNNBadPtrOrState}, {out, nullptr, m, sc, b, 2, 2, 0, kNNBadPtrOrState},
        {out, in, nullptr, sc, b, 2, 2, 0, kNNBadPtrOrState}, {out, in, m, nullptr, b, 2, 2, 0, kNNBadPtrOrState},
        {out, in, m, sc, nullptr, 2, 2, 0, kNNBadPtrOrState}, {out, in, m, sc, b, 0, 2, 0, kNNBadDim},
        {out, in, m, sc, b, 2, 0, 1, kNNBadDim},             {out, in, m, sc, b, 2, 2, 4, kNNBadPtrOrState},
        {out, in, m, sc, b, 2, 2, -1, kNNBadPtrOrState},    {nullptr, in, m, sc, b, 0, 2, 9, kNNBadPtrOrState},
        {out, in, m, sc, b, -3, 2, 9, kNNBadDim},
    };
    for (const auto& c : cases)
      EXPECT_EQ(bn(c.o, c.i, c.mean, c.scale, c.beta, c.n, c.ch, c.format), c.status);
    for (float v : out) EXPECT_EQ(v, 9.f);
  }
}

// ---- delay line ----

auto GetSize() { return NN_AT(L(), 0, xa_nn_delay_getsize); }
// The delay tests use level 0's size query and init for the delay kernels of all levels, so the
// levels must agree on the layout of the state.
auto Init() { return NN_AT(L(), 0, xa_nn_delay_init); }

TEST(DelayLine, SizeQueryAndInit) {
  // The size is 12 + 4 x frame_len x count, where count is the position of the highest set mask
  // bit plus one. 0x1F and 0x15 both give 5, so 30 values need 12 + 600 = 612 bytes. Mask 0 leaves
  // just the 12 bytes. 300000000 with mask 3 would need about 2.4e9 bytes, more than an int32_t
  // holds, and is refused.
  const struct {
    int frame_len;
    uint32_t mask;
    int32_t bytes;
  } cases[] = {{30, 0x1F, 612}, {512, 0x15, 10252}, {4, 1, 28}, {7, 0, 12}, {3, 0x80000000u, 12 + 4 * 3 * 32},
               {512, 0x49, 12 + 4 * 512 * 7}, {0x7FFFFFFF, 0x1F, kNNBadDim}, {300000000, 0x3, kNNBadDim}};
  for (int lv = 0; lv < tst::RunnableLevels(); ++lv) {
    auto gs = NN_AT(L(), lv, xa_nn_delay_getsize);
    for (const auto& c : cases) EXPECT_EQ(gs(c.frame_len, 0, c.mask), c.bytes) << c.frame_len << " " << c.mask;
    // Starts with values init must replace, so a field it forgets to set is noticed.
    NNDelayState st{-1, 5, 5};
    auto init = NN_AT(L(), lv, xa_nn_delay_init);
    EXPECT_EQ(init(30, 150, 0x15, &st), 0);
    EXPECT_EQ(st.count, 5);
    EXPECT_EQ(st.write_index, 0);
    EXPECT_EQ(st.filled, 0);
    // init accepts an empty mask and stores a count of 0; the delay call itself refuses such a
    // state, as the table in RefusedCallsChangeNeitherStateNorOutput shows.
    EXPECT_EQ(init(30, 150, 0, &st), 0);
    EXPECT_EQ(st.count, 0);
    EXPECT_EQ(init(30, 150, 1, nullptr), kNNBadPtrOrState);
  }
}

TEST(DelayLine, ReadyCadenceAndSplicedFramesOldestFirst) {
  if (auto m = tst::MissingPrims({PS_Copy_32}); !m.empty()) FAIL() << "primitive slots" << m;
  const struct {
    uint32_t mask;
    int frame_len;
  } cases[] = {{0x1F, 30}, {0x15, 7}, {0x49, 5}, {1, 4}, {0x3, 1}, {0x80000001u, 2}};
  for (int lv = 0; lv < tst::RunnableLevels(); ++lv) {
    auto delay = NN_AT(L(), lv, xa_nn_delay_f32);
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << "level " << lv << " mask " << std::hex << c.mask);
      // Finds the highest set bit. The loop relies on a non-zero mask, so an empty one must not be
      // added to the cases.
      int high = 31;
      while (!((c.mask >> high) & 1u)) --high;
      // count is how many frames the line holds, pop how many it hands out: 0x15 holds 5 and gives
      // 3, 0x80000001 holds 32 and gives 2.
      const int count = high + 1, pop = __builtin_popcount(c.mask);
      const int out_len = pop * c.frame_len;
      std::vector<unsigned char> mem(GetSize()(c.frame_len, out_len, c.mask));
      auto* st = reinterpret_cast<NNDelayState*>(mem.data());
      ASSERT_EQ(Init()(c.frame_len, out_len, c.mask, st), 0);
      tst::Buffer<float> out(out_len, 4), in(c.frame_len, 8);
      for (int round = 0; round < 2; ++round) {  // init starts the count again
        // The line fills in count calls, and the six further calls make the write position wrap
        // round.
        for (int call = 0; call < count + 6; ++call) {
          // The value names its origin: 4002 is element 2 of the frame from call 4. Frames are
          // shorter than 1000 and the numbers small enough for a float to hold exactly.
          for (int j = 0; j < c.frame_len; ++j) in[j] = float(call * 1000 + j);
          // Reset before each call, so output from an earlier call cannot pass for new output.
          for (int j = 0; j < out_len; ++j) out[j] = -1.f;
          // 7 is neither answer, so the kernel has to write ready on not-ready calls as well.
          int32_t ready = 7;
          ASSERT_EQ(delay(out.data(), in.data(), st, c.frame_len, out_len, c.mask, &ready), 0);
          // With a count of 5, calls 0 to 3 report not ready and leave the output alone; call 4 is
          // the first to deliver. With a count of 1 the first call already does.
          if (call < count - 1) {
            ASSERT_EQ(ready, 0) << "call " << call;
            for (int j = 0; j < out_len; ++j) ASSERT_EQ(out[j], -1.f);
            continue;
          }
          ASSERT_EQ(ready, 1) << "call " << call;
          int k = 0;
          // Bit b selects the frame from b calls ago, so going down from 31 yields the oldest
          // first. For mask 0x15 at call 4, bits 4, 2 and 0 give frames 0, 2 and 4.
          for (int b = 31; b >= 0; --b) {
            if (!((c.mask >> b) & 1u)) continue;
            for (int j = 0; j < c.frame_len; ++j)
              ASSERT_EQ(out[k * c.frame_len + j], float((call - b) * 1000 + j)) << "bit " << b;
            ++k;
          }
          EXPECT_TRUE(out.GuardsIntact() && in.GuardsIntact());
        }
        // The memory still holds the old frames here; after init the next round must report not
        // ready again until count new frames have arrived.
        ASSERT_EQ(Init()(c.frame_len, out_len, c.mask, st), 0);
      }
    }
  }
}

TEST(DelayLine, RefusedCallsChangeNeitherStateNorOutput) {
  const int fl = 3;
  const uint32_t mask = 0x15;
  // 12 + 4 x 3 x 5 = 72 bytes, filled with a pattern so that the frame area has known contents to
  // compare.
  std::vector<unsigned char> mem(GetSize()(fl, 9, mask), 0x5A);
  auto* st = reinterpret_cast<NNDelayState*>(mem.data());
  float out[9], in[3] = {1, 2, 3};
  int32_t ready = 7;
  for (int lv = 0; lv < tst::RunnableLevels(); ++lv) {
    SCOPED_TRACE(testing::Message() << "level " << lv);
    auto delay = NN_AT(L(), lv, xa_nn_delay_f32);
    // The first three fields are written straight into the state. A usable state has the count
    // that belongs to the mask, a write index from 0 to count - 1 and a fill level from 0 to
    // count. out_len must be frame_len times the number of set bits, here 3 x 3 = 9; mask 0x7
    // meets that too, but needs a count of 3 and not 5.
    const struct {
      int32_t count, write_index, filled;
      bool nullOut, nullIn, nullState, nullReady;
      int frame_len, out_len;
      uint32_t mask;
    } cases[] = {
        {5, 0, 0, true, false, false, false, fl, 9, mask},  {5, 0, 0, false, true, false, false, fl, 9, mask},
        {5, 0, 0, false, false, true, false, fl, 9, mask},  {5, 0, 0, false, false, false, true, fl, 9, mask},
        {5, 0, 0, false, false, false, false, 0, 9, mask},  {5, 0, 0, false, false, false, false, fl, 0, mask},
        {5, 0, 0, false, false, false, false, fl, 8, mask}, {5, 0, 0, false, false, false, false, fl, 9, 0x7},
        {4, 0, 0, false, false, false, false, fl, 9, mask}, {0, 0, 0, false, false, false, false, fl, 0, 0},
        {5, 5, 0, false, false, false, false, fl, 9, mask}, {5, -1, 0, false, false, false, false, fl, 9, mask},
        {5, 0, 6, false, false, false, false, fl, 9, mask}, {5, 0, -1, false, false, false, false, fl, 9, mask},
        {5, 0, 0, false, false, false, false, 0x40000000, 9, mask},
    };
    for (const auto& c : cases) {
      st->count = c.count;
      st->write_index = c.write_index;
      st->filled = c.filled;
      // Taken after the fields are set, so the comparison covers both the header and the stored
      // frames.
      const std::vector<unsigned char> before = mem;
      for (float& v : out) v = -2.f;
      ready = 7;
      // All rows expect the same status, bad lengths included, unlike the size query, which
      // reports those as a bad dimension.
      EXPECT_EQ(delay(c.nullOut ? nullptr : out, c.nullIn ? nullptr : in, c.nullState ? nullptr : st,
                      c.frame_len, c.out_len, c.mask, c.nullReady ? nullptr : &ready),
                kNNBadPtrOrState);
      EXPECT_EQ(before, mem);
      EXPECT_EQ(ready, 7);
      for (float v : out) EXPECT_EQ(v, -2.f);
    }
  }
}

}  // namespace
