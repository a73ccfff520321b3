/*
 * Runs the data-movement primitives of the plain and the SSE2 table through the same tests, so
 * both must give the same bytes and status codes. Apart from the slot check, the tests loop over
 * sets(), pick functions out of the raw slot table with FN, and compare the result with a simple
 * loop, memcpy or memmove on vectors. The data are random bit patterns from fixed seeds, held in
 * guarded buffers at chosen offsets, so a write past an end shows up. The status test instead
 * passes edge-case arguments and expects the buffers to stay unchanged.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "foundation/prim_datamove.h"
#include "prim_set_table.h"
#include "test_util.h"

namespace {

const tst::PrimSets& tables() { return tst::primSets(); }

// Pairs a label for failure messages with a slot table. The table is borrowed from the shared
// sets, not owned, and its address also serves to tell the plain set from the SSE2 one.
struct Set {
  const char* name;
  const PrimFn* t;
};
std::vector<Set> sets() { return {{"plain", tables().cpp}, {"sse2", tables().sse2}}; }

// this file's sets are raw slot tables, not the shared ones
#undef FN
// Function type and slot index come from the same name, so a slot can't be called through another
// slot's signature.
#define FN(set, Name) (reinterpret_cast<Name##_t*>((set).t[PS_##Name]))

// Byte offsets of (source, destination) from a 64-byte boundary; multiples of
// 8 bytes so every width stays naturally aligned.
const std::pair<size_t, size_t> kOffsets[] = {{0, 0}, {8, 0}, {0, 8}, {24, 40}, {56, 8}};

// Each 64-bit draw is cut down to the low bits of T. The same seed gives the same data again, so a
// failing case can be repeated.
template <class T>
std::vector<T> randomBits(size_t n, uint32_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<T> v(n);
  for (auto& x : v) x = static_cast<T>(rng());
  return v;
}

// Copies v.size() elements to the front of the buffer, which must be at least that long. Copying
// bytes keeps NaN patterns intact when the buffer is later read as float.
template <class T>
void fill(tst::Buffer<T>& b, const std::vector<T>& v) {
  std::memcpy(b.data(), v.data(), v.size() * sizeof(T));
}

// Comparing bytes rather than values lets equal NaN patterns match and tells -0 from +0, which ==
// on floats would not do.
template <class T>
bool same(const T* p, const std::vector<T>& v) {
  return std::memcmp(p, v.data(), v.size() * sizeof(T)) == 0;
}

TEST(DataMove, EverySlotIsFilledAndPlainMovesAreThePlainCopies) {
  // Walks the slot numbers, so it relies on the data-movement enumerators being contiguous from
  // PS_Set_16 to PS_InsertChannel_64.
  for (int s = PS_Set_16; s <= PS_InsertChannel_64; ++s) {
    EXPECT_NE(tables().cpp[s], nullptr) << s;
    EXPECT_NE(tables().sse2[s], nullptr) << s;
  }
  for (int w = 0; w < 4; ++w) {
    // Adding w works because the slots for 8, 16, 32 and 64 bits follow each other. In the plain
    // set copy and move are one function, so its copy also handles overlap. In the SSE2 set they
    // must differ.
    EXPECT_EQ(tables().cpp[PS_Move_8 + w], tables().cpp[PS_Copy_8 + w]);
    EXPECT_NE(tables().sse2[PS_Move_8 + w], tables().sse2[PS_Copy_8 + w]);
  }
}

TEST(DataMove, FailedChecksReturnTheirCodeAndWriteNothing) {
  for (const Set& s : sets()) {
    // The three buffers hold different value ranges (100, 200 and 300 upwards), so a stray write
    // or a mix-up between buffers changes at least one of them.
    tst::Buffer<uint32_t> a(16), b(16), c(16);
    for (int i = 0; i < 16; ++i) a[i] = 100 + i, b[i] = 200 + i, c[i] = 300 + i;
    const std::vector<uint32_t> a0(a.data(), a.data() + 16), b0(b.data(), b.data() + 16),
        c0(c.data(), c.data() + 16);
    const void* planar[3] = {a.data(), nullptr, c.data()};
    void* planarOut[2] = {a.data(), c.data()};
    // The calls capture the set and the buffers by reference, so a case can only be run inside the
    // loop pass that built it.
    struct Case {
      const char* what;
      std::function<PrimStatus()> call;
      PrimStatus want;
    };
    // Several rows fix the order of the checks by breaking two rules at once: a null pointer wins
    // over a bad length, and a bad length wins over a bad channel count. Swap and DelayCopy accept
    // length 0 as success, but still refuse null. For the overlap by one, elements 0..7 and 7..14
    // share element 7. Swapping a buffer with itself is allowed, while a partial overlap is not.
    const Case cases[] = {
        {"Zero_32 null, len 0", [&] { return FN(s, Zero_32)(nullptr, 0); }, kPrimNullPtr},
        {"Zero_8 len 0", [&] { return FN(s, Zero_8)(a.data(), 0); }, kPrimBadLength},
        {"Set_f32 len -1", [&] { return FN(s, Set_f32)(1.f, a.data(), -1); }, kPrimBadLength},
        {"Set_64 null", [&] { return FN(s, Set_64)(1, nullptr, 4); }, kPrimNullPtr},
        {"Copy_32 len 0", [&] { return FN(s, Copy_32)(b.data(), a.data(), 0); }, kPrimBadLength},
        {"Copy_32 null src", [&] { return FN(s, Copy_32)(nullptr, a.data(), 4); }, kPrimNullPtr},
        {"Copy_32 onto itself", [&] { return FN(s, Copy_32)(a.data(), a.data(), 5); }, kPrimOk},
        {"Move_16 null dst", [&] { return FN(s, Move_16)(a.data(), nullptr, 4); }, kPrimNullPtr},
        {"Flip_f32 len 0",
         [&] { return FN(s, Flip_f32)(reinterpret_cast<float*>(b.data()), reinterpret_cast<float*>(a.data()), 0); },
         kPrimBadLength},
        {"Flip_f32_I null", [&] { return FN(s, Flip_f32_I)(nullptr, 3); }, kPrimNullPtr},
        {"Swap_32 with itself", [&] { return FN(s, Swap_32)(a.data(), a.data(), 8); }, kPrimOk},
        {"Swap_32 overlap by one", [&] { return FN(s, Swap_32)(a.data(), a.data() + 7, 8); }, kPrimOverlap},
        {"Swap_8 overlap", [&] { return FN(s, Swap_8)(a.data(), reinterpret_cast<uint8_t*>(a.data()) + 3, 4); },
         kPrimOverlap},
        {"Swap_32 len 0", [&] { return FN(s, Swap_32)(a.data(), b.data(), 0); }, kPrimOk},
        {"Swap_32 null", [&] { return FN(s, Swap_32)(a.data(), nullptr, 0); }, kPrimNullPtr},
        {"DelayCopy_32 state is dst", [&] { return FN(s, DelayCopy_32)(b.data(), a.data(), a.data(), 4); },
         kPrimOverlap},
        {"DelayCopy_8 state is src", [&] { return FN(s, DelayCopy_8)(a.data(), a.data(), b.data(), 4); },
         kPrimOverlap},
        {"DelayCopy_32 len 0", [&] { return FN(s, DelayCopy_32)(b.data(), a.data(), c.data(), 0); }, kPrimOk},
        {"DelayCopy_32 null", [&] { return FN(s, DelayCopy_32)(b.data(), nullptr, c.data(), 4); }, kPrimNullPtr},
        {"Interleave_32 null channel", [&] { return FN(s, Interleave_32)(planar, 3, 4, b.data()); }, kPrimNullPtr},
        {"Interleave_32 nCh 0", [&] { return FN(s, Interleave_32)(planar, 0, 4, b.data()); }, kPrimBadLength},
        {"Interleave_16 len 0", [&] { return FN(s, Interleave_16)(planar, 1, 0, b.data()); }, kPrimBadLength},
        {"Deinterleave_32 nCh 0", [&] { return FN(s, Deinterleave_32)(b.data(), 0, 4, planarOut); },
         kPrimBadLength},
        {"Deinterleave_64 null array", [&] { return FN(s, Deinterleave_64)(b.data(), 2, 4, nullptr); },
         kPrimNullPtr},
        {"ExtractChannel_32 ch 2 of 2", [&] { return FN(s, ExtractChannel_32)(b.data(), a.data(), 4, 2, 2); },
         kPrimBadIndex},
        {"ExtractChannel_32 ch -1", [&] { return FN(s, ExtractChannel_32)(b.data(), a.data(), 4, 2, -1); },
         kPrimBadIndex},
        {"ExtractChannel_16 nCh 0", [&] { return FN(s, ExtractChannel_16)(b.data(), a.data(), 4, 0, 0); },
         kPrimBadCount},
        {"ExtractChannel_64 len 0 before nCh", [&] { return FN(s, ExtractChannel_64)(b.data(), a.data(), 0, 0, 0); },
         kPrimBadLength},
        {"InsertChannel_32 into its source", [&] { return FN(s, InsertChannel_32)(a.data(), a.data(), 4, 2, 1); },
         kPrimRefused},
        {"InsertChannel_64 ch 3 of 3", [&] { return FN(s, InsertChannel_64)(b.data(), a.data(), 2, 3, 3); },
         kPrimBadIndex},
        {"InsertChannel_16 null", [&] { return FN(s, InsertChannel_16)(nullptr, a.data(), 0, 0, 0); },
         kPrimNullPtr},
    };
    for (const Case& k : cases) {
      EXPECT_EQ(k.call(), k.want) << s.name << ": " << k.what;
      // The rows that return success leave the contents as they were too, being a copy or swap
      // onto itself or a call of length 0, so one check serves the whole table.
      EXPECT_TRUE(same(a.data(), a0) && same(b.data(), b0) && same(c.data(), c0)) << s.name << ": " << k.what;
    }
    EXPECT_TRUE(a.GuardsIntact() && b.GuardsIntact() && c.GuardsIntact()) << s.name;
  }
}

TEST(DataMove, FillsCopiesFlipsSwapsAndDelaysMatchTheReference) {
  for (const Set& s : sets()) {
    for (const auto& [so, dof] : kOffsets) {
      // Lengths 1 to 70 reach every remainder of 16-, 32- and 64-element blocks, including runs
      // too short for a single block.
      for (int n = 1; n <= 70; ++n) {
        SCOPED_TRACE(testing::Message() << s.name << " n=" << n << " offsets " << so << "," << dof);
        const size_t un = static_cast<size_t>(n);
        const auto src32 = randomBits<uint32_t>(un, n);  // random patterns: NaNs keep their payloads
        tst::Buffer<uint32_t> src(un, so), dst(un, dof);
        fill(src, src32);

        // fills, each width
        const uint64_t pat = 0x8123456789ABCDEFull;
        // Sized for the widest element, 8 bytes. Narrower fills and copies use only the front,
        // which leaves room to see them write too far.
        tst::Buffer<uint8_t> d8(un * 8, dof);
        // Builds the expected bytes by repeating the pattern n times. The argument's type must be
        // exactly width bytes, since width bytes are read from it.
        auto expectFill = [&](auto one, size_t width) {
          std::vector<uint8_t> want(un * width);
          for (size_t i = 0; i < un; ++i) std::memcpy(&want[i * width], &one, width);
          EXPECT_EQ(std::memcmp(d8.data(), want.data(), want.size()), 0) << "width " << width;
        };
        // The casts keep the low bits of the pattern: 0xCDEF for 16 bits and 0x89ABCDEF for 32.
        // All bytes of the pattern differ, so a swapped or repeated byte would be noticed.
        ASSERT_EQ(FN(s, Set_16)(static_cast<int16_t>(pat), d8.data(), n), kPrimOk);
        expectFill(static_cast<uint16_t>(pat), 2);
        ASSERT_EQ(FN(s, Set_s32)(static_cast<int32_t>(pat), d8.data(), n), kPrimOk);
        expectFill(static_cast<uint32_t>(pat), 4);
        float sNaN;
        // A signalling NaN: exponent all ones, top mantissa bit clear. Arithmetic on it would set
        // that bit and give 0xFFC00001, so the fill has to move the value as plain bits.
        const uint32_t sNaNBits = 0xFF800001u;
        std::memcpy(&sNaN, &sNaNBits, 4);
        ASSERT_EQ(FN(s, Set_f32)(sNaN, d8.data(), n), kPrimOk);
        expectFill(sNaNBits, 4);
        ASSERT_EQ(FN(s, Set_64)(static_cast<int64_t>(pat), d8.data(), n), kPrimOk);
        expectFill(pat, 8);
        using ZeroFn = PrimStatus (*)(void*, int);
        const ZeroFn zeros[4] = {FN(s, Zero_8), FN(s, Zero_16), FN(s, Zero_32), FN(s, Zero_64)};
        for (int w = 0; w < 4; ++w) {
          std::memset(d8.data(), 0x5A, un * 8);
          ASSERT_EQ(zeros[w](d8.data(), n), kPrimOk);
          // The length counts elements, so the cleared part is n times the width. For n = 5 and w
          // = 1, bytes 0..9 become 0 and bytes 10..39 keep 0x5A.
          const size_t bytes = un << w;
          for (size_t i = 0; i < un * 8; ++i)
            ASSERT_EQ(d8[i], i < bytes ? 0 : 0x5A) << "Zero width " << (1 << w) << " byte " << i;
        }
        EXPECT_TRUE(d8.GuardsIntact());

        // copies and non-overlapping moves, each width, over the same bytes
        using CopyFn = PrimStatus (*)(const void*, void*, int);
        // Both halves run from 8 to 64 bits in the same order, so k % 4 below is the log2 of the
        // element width in bytes. Reordering the entries would break that.
        const CopyFn copies[8] = {FN(s, Copy_8), FN(s, Copy_16), FN(s, Copy_32), FN(s, Copy_64),
                                  FN(s, Move_8), FN(s, Move_16), FN(s, Move_32), FN(s, Move_64)};
        const auto src64 = randomBits<uint8_t>(un * 8, n + 1000);
        tst::Buffer<uint8_t> s8(un * 8, so);
        fill(s8, src64);
        for (int k = 0; k < 8; ++k) {
          std::memset(d8.data(), 0, un * 8);
          ASSERT_EQ(copies[k](s8.data(), d8.data(), n), kPrimOk);
          // For k = 5, a 16-bit move, and n = 3 this is 3 << 1 = 6 bytes. Those must match the
          // source and the other 18 of the 24 must still be zero.
          const size_t bytes = un << (k % 4);
          EXPECT_EQ(std::memcmp(d8.data(), src64.data(), bytes), 0) << "copy " << k;
          for (size_t i = bytes; i < un * 8; ++i) ASSERT_EQ(d8[i], 0) << "copy " << k << " wrote past the end";
        }
        EXPECT_TRUE(d8.GuardsIntact());

        // reversal, out of place and in place
        std::vector<uint32_t> rev(src32.rbegin(), src32.rend());
        ASSERT_EQ(FN(s, Flip_f32)(reinterpret_cast<const float*>(src.data()), reinterpret_cast<float*>(dst.data()), n),
                  kPrimOk);
        EXPECT_TRUE(same(dst.data(), rev));
        // Source and destination are the same here, so each pair of ends has to be read before
        // either is written. Reversing the reversed data gives the original back, and the in-place
        // slot below then reverses it once more.
        ASSERT_EQ(FN(s, Flip_f32)(reinterpret_cast<float*>(dst.data()), reinterpret_cast<float*>(dst.data()), n),
                  kPrimOk);
        EXPECT_TRUE(same(dst.data(), src32));
        ASSERT_EQ(FN(s, Flip_f32_I)(reinterpret_cast<float*>(dst.data()), n), kPrimOk);
        EXPECT_TRUE(same(dst.data(), rev));

        // swap, 32-bit and bytewise
        fill(dst, rev);
        ASSERT_EQ(FN(s, Swap_32)(src.data(), dst.data(), n), kPrimOk);
        EXPECT_TRUE(same(src.data(), rev) && same(dst.data(), src32));
        // The bytewise swap gets n * 4 as its length to cover the same memory. It undoes the
        // 32-bit swap, so src holds the original data again for the delay checks that follow.
        ASSERT_EQ(FN(s, Swap_8)(src.data(), dst.data(), n * 4), kPrimOk);
        EXPECT_TRUE(same(src.data(), src32) && same(dst.data(), rev));

        // delay: blocks A then B give the initial state, then A
        const auto b32 = randomBits<uint32_t>(un, n + 7);
        // The state's offset differs from dst's for every entry of kOffsets: 8 when dst is at 0,
        // otherwise 0. The delay copy therefore can't count on both being aligned alike.
        tst::Buffer<uint32_t> state(un, dof == 0 ? 8 : 0), blockB(un, so);
        fill(state, rev);
        fill(blockB, b32);
        using DelayFn = PrimStatus (*)(const void*, void*, void*, int);
        for (DelayFn delay : {FN(s, DelayCopy_32), FN(s, DelayCopy_8)}) {
          // Lengths are in elements of the slot's own width, so the bytewise version needs four
          // times as many for the same block.
          const int count = delay == FN(s, DelayCopy_32) ? n : n * 4;
          fill(state, rev);
          ASSERT_EQ(delay(src.data(), state.data(), dst.data(), count), kPrimOk);
          EXPECT_TRUE(same(dst.data(), rev) && same(state.data(), src32));
          // The state left by the first call is the input of this one: dst receives block A, and
          // the state now keeps block B for the next call.
          ASSERT_EQ(delay(blockB.data(), state.data(), dst.data(), count), kPrimOk);
          EXPECT_TRUE(same(dst.data(), src32) && same(state.data(), b32));
          // in place: the block is replaced by the previous one
          fill(dst, rev);
          // With source and destination the same, each element must be read before it is
          // overwritten. dst starts as rev and the state as block B, and afterwards they have
          // traded places.
          ASSERT_EQ(delay(dst.data(), state.data(), dst.data(), count), kPrimOk);
          EXPECT_TRUE(same(dst.data(), b32) && same(state.data(), rev));
        }
        EXPECT_TRUE(src.GuardsIntact() && dst.GuardsIntact() && state.GuardsIntact() && s8.GuardsIntact());
      }
    }
  }
}

// Shifts inside one buffer: up needs a backward walk, down a forward one.
TEST(DataMove, OverlappingMovesAndDownwardCopiesShiftExactly) {
  using CopyFn = PrimStatus (*)(const void*, void*, int);
  for (const Set& s : sets()) {
    const CopyFn moves[4] = {FN(s, Move_8), FN(s, Move_16), FN(s, Move_32), FN(s, Move_64)};
    const CopyFn copies[4] = {FN(s, Copy_8), FN(s, Copy_16), FN(s, Copy_32), FN(s, Copy_64)};
    // Decides whether an upward copy is tried at all, by comparing the table's address instead of
    // its label.
    const bool plain = s.t == tables().cpp;
    for (int w = 0; w < 4; ++w) {
      const size_t width = size_t{1} << w;
      for (int n : {1, 2, 3, 7, 15, 16, 17, 31, 33, 64, 70, 100}) {
        for (int shift : {1, 2, 3, 5, 8, 16, 17, 40}) {
          for (size_t off : {size_t{0}, size_t{8}, size_t{24}}) {
            SCOPED_TRACE(testing::Message() << s.name << " width " << width << " n=" << n << " shift " << shift
                                            << " offset " << off);
            // Holds both ranges of the shift. For n = 3, shift 2 and 4-byte elements it is 20
            // bytes, and moving up takes bytes 0..11 to 8..19.
            const size_t total = (static_cast<size_t>(n) + shift) * width;
            const auto orig = randomBits<uint8_t>(total, n * 131 + shift);
            tst::Buffer<uint8_t> buf(total, off);
            uint8_t* p = buf.data();
            const size_t nb = static_cast<size_t>(n) * width, sb = static_cast<size_t>(shift) * width;

            struct Step {
              CopyFn fn;
              bool up;
              const char* what;
            };
            std::vector<Step> steps = {{moves[w], true, "move up"}, {moves[w], false, "move down"},
                                       {copies[w], false, "copy down"}};
            // The SSE2 copy is left out, because in that set an upward overlapping shift is asked
            // only of the move.
            if (plain) steps.push_back({copies[w], true, "plain copy up"});
            for (const Step& st : steps) {
              // Each step destroys part of its own source, so the data are restored before the
              // next one.
              std::memcpy(p, orig.data(), total);
              std::vector<uint8_t> want = orig;
              if (st.up) {
                // The expected result is built from the untouched original, so it doesn't depend
                // on any walking order. The first sb bytes must keep their old values here, and
                // the last sb bytes in the downward case.
                std::memmove(want.data() + sb, orig.data(), nb);
                ASSERT_EQ(st.fn(p, p + sb, n), kPrimOk);
              } else {
                std::memmove(want.data(), orig.data() + sb, nb);
                ASSERT_EQ(st.fn(p + sb, p, n), kPrimOk);
              }
              EXPECT_EQ(std::memcmp(p, want.data(), total), 0) << st.what;
            }
            EXPECT_TRUE(buf.GuardsIntact());
          }
        }
      }
    }
  }
}

// Interleaves nCh separate channels, checks every element, then splits the result again and
// compares it with the input. width is in bits and must match T, since the slots take untyped
// pointers and can't check it.
template <class T>
void checkLayouts(const Set& s, int width, int nCh, int n, size_t off) {
  using Il = PrimStatus (*)(const void* const*, int, int, void*);
  using De = PrimStatus (*)(const void*, int, int, void* const*);
  const Il il = width == 16 ? FN(s, Interleave_16) : width == 32 ? FN(s, Interleave_32) : FN(s, Interleave_64);
  const De de = width == 16 ? FN(s, Deinterleave_16) : width == 32 ? FN(s, Deinterleave_32) : FN(s, Deinterleave_64);
  const size_t un = static_cast<size_t>(n);
  std::vector<tst::Buffer<T>> planar, back;
  std::vector<std::vector<T>> values;
  for (int c = 0; c < nCh; ++c) {
    // Channels start at different offsets, so no common alignment can be assumed. With off = 40
    // the first three begin at 40, 48 and 56, and the fourth at 40 again.
    planar.emplace_back(un, off + 8 * static_cast<size_t>(c % 3));
    back.emplace_back(un, (off + 16) % 64);
    values.push_back(randomBits<T>(un, 97 * nCh + 13 * c + n));
    fill(planar.back(), values.back());
  }
  std::vector<const void*> in;
  std::vector<void*> out;
  // The pointers are collected only after both vectors have stopped growing, because a
  // reallocation could move the buffers.
  for (int c = 0; c < nCh; ++c) in.push_back(planar[c].data()), out.push_back(back[c].data());
  tst::Buffer<T> inter(un * nCh, off);
  ASSERT_EQ(il(in.data(), nCh, n, inter.data()), kPrimOk);
  // Frame i, channel c lies at i * nCh + c. With 3 channels, channel 1 of frame 2 is element 7.
  for (size_t i = 0; i < un; ++i)
    for (int c = 0; c < nCh; ++c) ASSERT_EQ(inter[i * nCh + c], values[c][i]) << "frame " << i << " channel " << c;
  // The interleaved input has just been verified element by element, so a mismatch from here on
  // points at the deinterleave.
  ASSERT_EQ(de(inter.data(), nCh, n, out.data()), kPrimOk);
  for (int c = 0; c < nCh; ++c) {
    EXPECT_TRUE(same(back[c].data(), values[c])) << "channel " << c;
    EXPECT_TRUE(back[c].GuardsIntact() && planar[c].GuardsIntact());
  }
  EXPECT_TRUE(inter.GuardsIntact());
}

TEST(DataMove, InterleaveAndDeinterleaveEveryChannelCount) {
  for (const Set& s : sets())
    for (int nCh = 1; nCh <= 9; ++nCh)
      for (int n = 1; n <= 21; ++n)
        for (size_t off : {size_t{0}, size_t{8}, size_t{40}}) {
          SCOPED_TRACE(testing::Message() << s.name << " nCh=" << nCh << " n=" << n << " offset " << off);
          checkLayouts<uint16_t>(s, 16, nCh, n, off);
          checkLayouts<uint32_t>(s, 32, nCh, n, off);
          checkLayouts<uint64_t>(s, 64, nCh, n, off);
        }
}

// Extracts one channel, inserts new values into it, then extracts again in place. ch must be in
// 0..nCh-1 and width, in bits, must match T.
template <class T>
void checkChannels(const Set& s, int width, int nCh, int ch, int n, size_t off) {
  using ChFn = PrimStatus (*)(const void*, void*, int, int, int);
  const ChFn ex = width == 16 ? FN(s, ExtractChannel_16) : width == 32 ? FN(s, ExtractChannel_32)
                                                                      : FN(s, ExtractChannel_64);
  const ChFn ins = width == 16 ? FN(s, InsertChannel_16) : width == 32 ? FN(s, InsertChannel_32)
                                                                      : FN(s, InsertChannel_64);
  const size_t un = static_cast<size_t>(n), total = un * nCh;
  const auto inter = randomBits<T>(total, 31 * nCh + ch + n);
  const auto mono = randomBits<T>(un, 7 * nCh + ch + n);
  tst::Buffer<T> buf(total, off), one(un, (off + 24) % 64);
  fill(buf, inter);

  ASSERT_EQ(ex(buf.data(), one.data(), n, nCh, ch), kPrimOk);
  for (size_t i = 0; i < un; ++i) ASSERT_EQ(one[i], inter[i * nCh + ch]) << "extract frame " << i;

  fill(one, mono);
  ASSERT_EQ(ins(one.data(), buf.data(), n, nCh, ch), kPrimOk);
  // Starting from the full interleaved data makes the comparison cover the neighbouring channels
  // too, so an insert that rewrites whole frames with wrong values is caught.
  std::vector<T> want = inter;
  for (size_t i = 0; i < un; ++i) want[i * nCh + ch] = mono[i];
  EXPECT_TRUE(same(buf.data(), want)) << "insert keeps the other channels";

  // in place: the channel ends up at the front, the rest is not asked for
  fill(buf, inter);
  // This can work because frame i is read at i * nCh + ch, which is never below i where it is
  // written. Going upwards, no frame is overwritten before it is read: with 2 channels and ch = 1,
  // frame 3 goes from element 7 to 3.
  ASSERT_EQ(ex(buf.data(), buf.data(), n, nCh, ch), kPrimOk);
  for (size_t i = 0; i < un; ++i) ASSERT_EQ(buf[i], inter[i * nCh + ch]) << "in-place frame " << i;
  EXPECT_TRUE(buf.GuardsIntact() && one.GuardsIntact());
}

TEST(DataMove, ExtractAndInsertOneChannel) {
  for (const Set& s : sets())
    for (int nCh = 1; nCh <= 5; ++nCh)
      for (int ch = 0; ch < nCh; ++ch)
        for (int n = 1; n <= 19; ++n)
          for (size_t off : {size_t{0}, size_t{8}, size_t{56}}) {
            SCOPED_TRACE(testing::Message() << s.name << " nCh=" << nCh << " ch=" << ch << " n=" << n << " offset "
                                            << off);
            checkChannels<uint16_t>(s, 16, nCh, ch, n, off);
            checkChannels<uint32_t>(s, 32, nCh, ch, n, off);
            checkChannels<uint64_t>(s, 64, nCh, ch, n, off);
          }
}

}  // namespace
