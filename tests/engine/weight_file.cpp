/*
 * Exercises the weight container parser, the stream under it and the file layer below that, on
 * containers made by the wcont writer or given as fixed bytes. Content is built plain, stored
 * either as it is (mode 0) or permuted within 8-byte blocks (mode 1), then opened from memory or
 * from a file and compared with what was written. Sources only point at their bytes or path, so
 * the buffer behind one must stay alive while it is in use. Broken containers are patched while
 * still plain and then stored in both modes, so both meet the same damage.
 */
#include "engine/weight_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "platform/platform.h"
#include "test_util.h"
#include "tools/weight_container.h"

using namespace KWO_NNModel_NS;

namespace {

using Bytes = std::vector<uint8_t>;

// Parsers are released through their own destroy(1), not delete, also when a failed ASSERT leaves
// a test early.
struct ParserDeleter {
  void operator()(StateDictBinParserAPI* p) const { p->destroy(1); }
};
using ParserPtr = std::unique_ptr<StateDictBinParserAPI, ParserDeleter>;
ParserPtr NewParser() { return ParserPtr(CreateStateDictBinParser()); }

// Returns a raw pointer that the caller releases with destroy(1). Mode 1 asks for the block
// permutation, mode 0 for plain bytes.
KwoSecureAccessBinFile* NewStream(int mode) {
  return new (0, MakeAllocTag("TEST"), 64) KwoSecureAccessBinFile(mode);
}

// Borrows the vector's storage, so b must neither die nor be resized while the source or anything
// opened on it is in use; a temporary would dangle.
StateDictSource Memory(const Bytes& b) {
  StateDictSource s;
  s.kind = 1;
  s.base = b.data();
  s.size = static_cast<int32_t>(b.size());
  return s;
}

StateDictSource FileSource(const char* path) {  // path must outlive the source
  StateDictSource s;
  s.kind = 0;
  s.path = path;
  return s;
}

void WriteFile(const std::wstring& path, const Bytes& b) {
  FILE* f = plat::OpenFileW(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fwrite(b.data(), 1, b.size(), f), b.size());
  ASSERT_EQ(std::fclose(f), 0);
}

// Permutes the whole stream in one go, so block boundaries count from its first byte, also when a
// container starts further in.
Bytes Stored(const Bytes& content, int mode) { return mode == 1 ? wcont::Scramble(content) : content; }

// n bytes, distinct within every block.
Bytes Ramp(size_t n) {
  // 7 is odd, so the values 3, 10, 17 and on repeat only after 256 bytes, and a byte taken from a
  // wrong place shows.
  Bytes b;
  for (size_t i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(i * 7 + 3));
  return b;
}

// One tensor of every element type and both info sizes, a scalar, and odd
// counts so that data end inside blocks.
std::vector<wcont::Tensor> EveryType() {
  std::vector<wcont::Tensor> ts;
  ts.push_back(wcont::FloatTensor(0x00020001, {3, 5}, tst::RandomFloats(15, 11)));
  ts.back().extra = 9;
  ts.back().info = {0, 0, 0x80, 0x3F};  // 1.0f
  wcont::Tensor half;
  half.key = 0x00020002;
  half.dims = {7};
  half.type = 2;
  half.data = Ramp(14);
  half.info.resize(28);
  for (int i = 0; i < 28; ++i) half.info[i] = static_cast<uint8_t>(100 + i);
  ts.push_back(half);
  wcont::Tensor byte;
  // Negative keys are ordinary keys; -1 would be a poor choice, since GetTensorKey answers it for
  // an index out of range.
  byte.key = -77;
  byte.dims = {1, 3, 1};
  byte.type = 3;
  byte.data = {0xDE, 0xAD, 0x01};
  byte.extra = 1;
  ts.push_back(byte);
  wcont::Tensor word = wcont::FloatTensor(5, {}, {-3.5f});
  word.type = 4;
  ts.push_back(word);
  return ts;
}

// Checks every query slot of an opened parser against the tensors written;
// `stored` is the whole stream, `lead` where the container starts in it.
void ExpectTable(StateDictBinParserAPI* p, const std::vector<wcont::Tensor>& ts,
                 const wcont::Layout& layout, const Bytes& stored, int mode, size_t lead,
                 bool memory) {
  // Indexes run from 0 to count - 1; both neighbours of that range must answer -1. The rest is
  // asked by key, not by index, so the tensors passed here need distinct keys.
  ASSERT_EQ(p->GetTensorCount(), static_cast<int32_t>(ts.size()));
  EXPECT_EQ(p->GetTensorKey(static_cast<int32_t>(ts.size())), -1);
  EXPECT_EQ(p->GetTensorKey(-1), -1);
  for (size_t i = 0; i < ts.size(); ++i) {
    const wcont::Tensor& t = ts[i];
    SCOPED_TRACE(testing::Message() << "tensor " << i);
    EXPECT_EQ(p->GetTensorKey(static_cast<int32_t>(i)), t.key);
    int32_t shape[16];
    // The 16 ints are the dimension count and 15 dimensions. The 0x55 fill shows whether the
    // unused ones are really written as 0: dims {3, 5} must give 2, 3, 5 and then thirteen zeros.
    std::memset(shape, 0x55, sizeof shape);
    ASSERT_EQ(p->GetTensorShape(t.key, shape), 0);
    EXPECT_EQ(shape[0], static_cast<int32_t>(t.dims.size()));
    for (int d = 0; d < 15; ++d)
      EXPECT_EQ(shape[1 + d], d < static_cast<int>(t.dims.size()) ? t.dims[d] : 0);
    // The older layout stores no type, and its tensors read as type 1; the extra value exists from
    // version 2 on and reads as 0 before that.
    EXPECT_EQ(p->GetTensorType(t.key), layout.magic ? t.type : 1);
    EXPECT_EQ(p->GetTensorExtra(t.key), layout.magic && layout.version >= 2 ? t.extra : 0);
    // The answer is 28 bytes for either info size. A 28-byte info is copied whole, a 4-byte one
    // lands at offset 4 with zeros around it, and the older layout gives zeros throughout.
    uint8_t info[28], want[28] = {};
    if (layout.magic && t.info.size() == 28) std::memcpy(want, t.info.data(), 28);
    if (layout.magic && t.info.size() == 4) std::memcpy(want + 4, t.info.data(), 4);
    ASSERT_EQ(p->GetTensorQuantInfo(t.key, info), 0);
    EXPECT_EQ(0, std::memcmp(info, want, 28));

    // The destination is exactly as long as the data, so a read that wrote out whole blocks would
    // hit the guards.
    tst::Buffer<uint8_t> dst(t.data.size(), 3);
    ASSERT_EQ(p->ReadTensor(t.key, dst.data()), 0);
    EXPECT_EQ(Bytes(dst.data(), dst.data() + dst.size()), t.data);
    EXPECT_TRUE(dst.GuardsIntact());

    const void* addr = nullptr;
    if (memory) {
      ASSERT_EQ(p->GetTensorDataAddress(t.key, &addr), 0);
      const uint8_t* a = static_cast<const uint8_t*>(addr);
      // The address points into the caller's own buffer, not at a copy, and the tensor must end
      // inside it.
      ASSERT_GE(a, stored.data() + lead);
      ASSERT_LE(a + t.data.size(), stored.data() + stored.size());
      // The stored bytes, as they lie: plain in mode 0 only.
      if (mode == 0) {
        EXPECT_EQ(Bytes(a, a + t.data.size()), t.data);
      }
    } else {
      EXPECT_EQ(p->GetTensorDataAddress(t.key, &addr), -1);
    }
  }
  // For an unknown key, type and extra answer 0 while shape and read answer -1. An extra of 0 can
  // also be a stored value, so it does not prove the key absent.
  EXPECT_EQ(p->GetTensorType(0x7EADBEEF), 0);
  EXPECT_EQ(p->GetTensorExtra(0x7EADBEEF), 0);
  int32_t shape[16];
  EXPECT_EQ(p->GetTensorShape(0x7EADBEEF, shape), -1);
  float x;
  EXPECT_EQ(p->ReadTensor(0x7EADBEEF, &x), -1);
}

// ---- block permutation -----------------------------------------------------

TEST(BlockPermutation, EveryLengthIsAPermutationAndNotItsOwnInverse) {
  // Row n of the table serves a block of n bytes: 8 for a full block, fewer for a short last one.
  for (int n = 1; n <= 8; ++n) {
    SCOPED_TRACE(n);
    bool seen[8] = {}, selfInverse = true;
    for (int j = 0; j < n; ++j) {
      // This must stay fatal: the entry is used as an index in the lines below.
      ASSERT_LT(kBlockPerm[n][j], n);
      EXPECT_FALSE(seen[kBlockPerm[n][j]]);
      seen[kBlockPerm[n][j]] = true;
      if (kBlockPerm[n][kBlockPerm[n][j]] != j) selfInverse = false;
    }
    // Lengths 1 and 2 are left out because every permutation of one or two items is its own
    // inverse. If a longer row were so too, swapping the two directions by mistake would go
    // unnoticed.
    if (n >= 3) {
      EXPECT_FALSE(selfInverse);
    }
    Bytes c = Ramp(n), s(n), back(n);
    ScrambleBlock(c.data(), s.data(), n);
    UnscrambleBlock(s.data(), back.data(), n);
    EXPECT_EQ(back, c);
  }
}

// A fixed mode-1 file: a changed permutation table or container reading shows
// here, which round trips through our own writer cannot catch. Version 2,
// bits 8..15 of the version word set, 167 bytes (a short last block of 7).
const char kGoldenHex[] =
    "42424242424242420001000200005a0300020001000000020000000200000003"
    "0000000100000004000000003f00000700000088000400020000000100000005"
    "000000030000001c05020700030601040d0a0f080b0e090c1512171013161114"
    "001a00181b001900ff00ffa000ff00fb00000000000000020000bf0400c00000"
    "00000003000000a50080c0003f000000000040003f50000000004200bec80000"
    "04120134020503";

Bytes FromHex(const char* h) {
  Bytes b;
  for (; h[0] && h[1]; h += 2) b.push_back(static_cast<uint8_t>(std::stoi(std::string(h, 2), nullptr, 16)));
  return b;
}

TEST(WeightFile, GoldenModeOneFileReads) {
  const Bytes golden = FromHex(kGoldenHex);
  ASSERT_EQ(golden.size(), 167u);
  ParserPtr p = NewParser();
  StateDictSource src = Memory(golden);
  ASSERT_EQ(p->OpenSecure(&src), 0);
  ASSERT_EQ(p->GetTensorCount(), 3);

  float a[6];
  ASSERT_EQ(p->ReadTensor(0x00020001, a), 0);
  const float wantA[6] = {1.f, -2.f, 0.5f, 3.25f, -0.125f, 100.f};
  EXPECT_EQ(0, std::memcmp(a, wantA, sizeof a));
  int32_t shape[16];
  ASSERT_EQ(p->GetTensorShape(0x00020001, shape), 0);
  EXPECT_EQ(shape[0], 2);
  EXPECT_EQ(shape[1], 2);
  EXPECT_EQ(shape[2], 3);
  EXPECT_EQ(p->GetTensorExtra(0x00020001), 7);
  uint8_t info[28];
  ASSERT_EQ(p->GetTensorQuantInfo(0x00020001, info), 0);
  float scale;
  std::memcpy(&scale, info + 4, 4);
  EXPECT_EQ(scale, 0.5f);

  uint8_t b[5];
  ASSERT_EQ(p->ReadTensor(0x00040002, b), 0);
  EXPECT_EQ(Bytes(b, b + 5), (Bytes{1, 2, 3, 4, 5}));
  EXPECT_EQ(p->GetTensorType(0x00040002), 3);
  ASSERT_EQ(p->GetTensorQuantInfo(0x00040002, info), 0);
  // The 28 info bytes count up from 0, so the last one being 27 shows that the long form arrived
  // to its end.
  EXPECT_EQ(info[27], 27);

  uint8_t c[2];
  ASSERT_EQ(p->ReadTensor(-5, c), 0);  // scalar in the short last block
  EXPECT_EQ(Bytes(c, c + 2), (Bytes{0x34, 0x12}));
  EXPECT_EQ(p->GetTensorType(-5), 2);
  EXPECT_EQ(p->GetTensorExtra(-5), 3);

  // The writer still produces exactly this file.
  std::vector<wcont::Tensor> ts;
  ts.push_back(wcont::FloatTensor(0x00020001, {2, 3}, {1.f, -2.f, 0.5f, 3.25f, -0.125f, 100.f}));
  ts.back().info = {0, 0, 0, 0x3F};
  ts.back().extra = 7;
  wcont::Tensor t2;
  t2.key = 0x00040002;
  t2.dims = {5};
  t2.type = 3;
  for (int i = 0; i < 28; ++i) t2.info.push_back(static_cast<uint8_t>(i));
  t2.data = {1, 2, 3, 4, 5};
  ts.push_back(t2);
  wcont::Tensor t3;
  t3.key = -5;
  t3.type = 2;
  t3.info = {0, 0, 0xC0, 0xBF};
  t3.extra = 3;
  t3.data = {0x34, 0x12};
  ts.push_back(t3);
  wcont::Layout layout;
  layout.version = 2;
  layout.versionMid = 0x5A;
  // Together with the reads above this ties both directions to fixed bytes, so reader and writer
  // cannot drift away from the format in step.
  EXPECT_EQ(wcont::Scramble(wcont::Build(ts, layout)), golden);
}

// ---- stream ------------------------------------------------------------------

TEST(SecureStream, EveryReadRangeDeliversTheContent) {
  // Reads starting and ending anywhere: inside one block (head only), across
  // blocks (head, whole blocks, tail), on boundaries, into the short last block.
  const Bytes content = Ramp(29);
  const Bytes stored = wcont::Scramble(content);
  const std::wstring wpath = L"weight_file_stream.bin";
  WriteFile(wpath, stored);
  std::string path;
  ASSERT_TRUE(plat::WideToNarrowPath(wpath.c_str(), &path));
  for (int kind : {1, 0}) {
    SCOPED_TRACE(kind == 1 ? "memory" : "file");
    StateDictSource src = kind == 1 ? Memory(stored) : FileSource(path.c_str());
    KwoSecureAccessBinFile* s = NewStream(1);
    ASSERT_EQ(s->secure, 1);
    CMenFile f;
    ASSERT_EQ(s->Open(&f, &src, "rb"), 0);
    // All 435 ranges (29 x 30 / 2). A start of 29 is left out because a memory source refuses a
    // seek to the end itself.
    for (int start = 0; start < 29; ++start) {
      for (int len = 1; start + len <= 29; ++len) {
        // Positions count content bytes. The permutation moves bytes only within their block, so a
        // block starts at the same offset in the stored bytes and in the content.
        ASSERT_EQ(MenFileSeek(&f, start, 0), 0);
        tst::Buffer<uint8_t> buf(len, 1);
        ASSERT_EQ(s->Read(buf.data(), len, 1, len, &f), static_cast<size_t>(len))
            << start << "+" << len;
        ASSERT_EQ(Bytes(buf.data(), buf.data() + len), Bytes(content.begin() + start, content.begin() + start + len))
            << start << "+" << len;
        // Even when a whole block is needed to deliver one byte, the position must end right after
        // the requested range, or the next sequential read would start wrong.
        ASSERT_EQ(MenFileTell(&f), start + len);
        ASSERT_TRUE(buf.GuardsIntact());
      }
    }
    // Whole elements only, also where the file's own read consumes the bytes
    // of a partial last element; a buffer too small for the request reads nothing.
    ASSERT_EQ(MenFileSeek(&f, 19, 0), 0);
    uint8_t buf[16];
    // From 19 there are 10 bytes left: two whole elements of 4, and the spare 2 bytes are not
    // reported.
    EXPECT_EQ(s->Read(buf, 16, 4, 4, &f), 2u);
    EXPECT_EQ(Bytes(buf, buf + 8), Bytes(content.begin() + 19, content.begin() + 27));
    ASSERT_EQ(MenFileSeek(&f, 2, 0), 0);
    EXPECT_EQ(s->Read(buf, 16, 3, 3, &f), 3u);
    EXPECT_EQ(Bytes(buf, buf + 9), Bytes(content.begin() + 2, content.begin() + 11));
    ASSERT_EQ(MenFileSeek(&f, 0, 0), 0);
    // 4 x 4 = 16 bytes asked into a capacity of 15: refused outright rather than cut to three
    // elements.
    EXPECT_EQ(s->Read(buf, 15, 4, 4, &f), 0u);
    EXPECT_EQ(s->Close(&f), 0);
    s->destroy(1);
  }
  plat::RemoveFileW(wpath.c_str());
}

TEST(SecureStream, PlainModeWriteModeAndOpenFailures) {
  const Bytes content = Ramp(20);
  StateDictSource src = Memory(content);
  KwoSecureAccessBinFile* plain = NewStream(0);
  EXPECT_EQ(plain->secure, 0);
  CMenFile f;
  ASSERT_EQ(plain->Open(&f, &src, "rb"), 0);
  EXPECT_EQ(f.kind, 1);
  EXPECT_EQ(MenFileBase(&f), content.data());
  uint8_t buf[20];
  ASSERT_EQ(MenFileSeek(&f, 3, 0), 0);
  EXPECT_EQ(plain->Read(buf, 20, 1, 20, &f), 17u);  // only what is left
  EXPECT_EQ(Bytes(buf, buf + 17), Bytes(content.begin() + 3, content.end()));
  plain->destroy(1);

  KwoSecureAccessBinFile* writer = NewStream(1);
  CMenFile g;
  ASSERT_EQ(writer->Open(&g, &src, "wb"), 0);
  EXPECT_EQ(writer->writeMode, 1);
  EXPECT_EQ(writer->Read(buf, 20, 1, 8, &g), 0u);
  EXPECT_EQ(writer->Close(&g), 0);
  writer->destroy(1);

  KwoSecureAccessBinFile* s = NewStream(1);
  CMenFile h;
  StateDictSource empty = Memory(content);
  // Each source is spoiled in one respect: size 0, no base pointer, a file that is not there, no
  // path pointer. All must fail at Open, on one and the same stream.
  empty.size = 0;
  StateDictSource nobase = Memory(content);
  nobase.base = nullptr;
  StateDictSource missing = FileSource("no_such_dir/none.kbin");
  StateDictSource nopath = FileSource("");
  nopath.path = nullptr;
  for (const StateDictSource* bad : {&empty, &nobase, &missing, &nopath})
    EXPECT_EQ(s->Open(&h, bad, "rb"), -1);
  EXPECT_EQ(s->Open(nullptr, &src, "rb"), -1);
  EXPECT_EQ(s->Open(&h, nullptr, "rb"), -1);
  EXPECT_EQ(s->Close(nullptr), -1);
  s->destroy(1);
}

TEST(MenFile, MemorySeekTellAndRead) {
  const Bytes content = Ramp(10);
  CMenFile f;
  f.kind = 1;
  f.base = content.data();
  f.size = 10;
  // origin 0 counts from the start, 1 from the current position, 2 from the end; rc is the result
  // and pos the position afterwards. Valid positions are 0 to 9, and a refused seek leaves the
  // position where it was: from 4 by -5 stays 4.
  struct Case { int32_t start, offset, origin, rc, pos; };
  const Case cases[] = {
      {0, 9, 0, 0, 9},  {0, 10, 0, -1, 0},  // the end itself is refused
      {4, 3, 1, 0, 7},  {4, -4, 1, 0, 0},   {4, -5, 1, -1, 4}, {4, 6, 1, -1, 4},
      {0, -1, 2, 0, 9}, {0, 0, 2, -1, 0},   {0, -10, 2, 0, 0}, {0, -11, 2, -1, 0},
      {2, 0, 3, -1, 2}, {2, 0, -1, -1, 2},
  };
  for (const Case& c : cases) {
    f.position = c.start;
    EXPECT_EQ(MenFileSeek(&f, c.offset, c.origin), c.rc) << c.offset << "/" << c.origin;
    EXPECT_EQ(MenFileTell(&f), c.pos);
  }
  f.position = 3;
  uint8_t buf[12];
  EXPECT_EQ(MenFileRead(buf, 3, 4, &f), 2u);  // 7 bytes left: two whole elements
  // Only whole elements advance the position: 3 + 2 x 3 = 9. The one byte left cannot fill the
  // 2-byte element asked for next.
  EXPECT_EQ(f.position, 9);
  EXPECT_EQ(Bytes(buf, buf + 6), Bytes(content.begin() + 3, content.begin() + 9));
  EXPECT_EQ(MenFileRead(buf, 2, 1, &f), 0u);
  EXPECT_EQ(MenFileRead(nullptr, 1, 1, &f), 0u);
  EXPECT_EQ(MenFileRead(buf, 0, 1, &f), 0u);
  EXPECT_EQ(MenFileRead(buf, 1, 0, &f), 0u);
  EXPECT_EQ(MenFileTell(nullptr), -1);
  EXPECT_EQ(MenFileKind(&f), 1);
  CMenFile none;  // a file kind without a handle is harmless
  EXPECT_EQ(MenFileRead(buf, 1, 1, &none), 0u);
  EXPECT_EQ(MenFileSeek(&none, 0, 0), -1);
  EXPECT_EQ(MenFileTell(&none), -1);
  EXPECT_EQ(MenFileBase(&none), nullptr);
}

// ---- container round trips ------------------------------------------------------

struct RoundTrip {
  bool magic;
  int version;
  int mode;
  bool memory;
  size_t lead;  // > 0: opened through Attach at that base offset
};

class ContainerRoundTrip : public testing::TestWithParam<RoundTrip> {};

TEST_P(ContainerRoundTrip, EverySlotReadsWhatWasWritten) {
  const RoundTrip rt = GetParam();
  wcont::Layout layout;
  layout.magic = rt.magic;
  layout.version = rt.version;
  std::vector<wcont::Tensor> ts = EveryType();
  if (!rt.magic)  // the older layout stores 4-byte elements only
    ts = {wcont::FloatTensor(0x00100001, {5}, tst::RandomFloats(5, 3)),
          wcont::FloatTensor(0x00100002, {}, {2.5f}),
          wcont::FloatTensor(0x00100003, {2, 1, 3}, tst::RandomFloats(6, 4))};
  // The filler before the container is permuted together with it, so a lead that is no multiple of
  // 8 leaves the container's first bytes in the middle of a block.
  Bytes content(rt.lead, 0xEE);
  Bytes c = wcont::Build(ts, layout);
  content.insert(content.end(), c.begin(), c.end());
  const Bytes stored = Stored(content, rt.mode);

  const std::wstring wpath = L"weight_file_rt.kbin";
  std::string path;
  ASSERT_TRUE(plat::WideToNarrowPath(wpath.c_str(), &path));
  if (!rt.memory) WriteFile(wpath, stored);
  StateDictSource src = rt.memory ? Memory(stored) : FileSource(path.c_str());

  ParserPtr p = NewParser();
  // Without a lead the parser opens a stream of its own; with one, the test opens stream and file
  // first and hands both over with the offset.
  if (rt.lead == 0) {
    ASSERT_EQ(p->Open(&src, rt.mode == 1 ? 1u : 0u), 0);
    ExpectTable(p.get(), ts, layout, stored, rt.mode, 0, rt.memory);
  } else {
    KwoSecureAccessBinFile* s = NewStream(rt.mode);
    CMenFile f;
    ASSERT_EQ(s->Open(&f, &src, "rb"), 0);
    ASSERT_EQ(p->Attach(&f, s, static_cast<int32_t>(rt.lead)), 0);
    ExpectTable(p.get(), ts, layout, stored, rt.mode, rt.lead, rt.memory);
    p.reset();  // borrowed: the parser neither closes nor destroys them
    EXPECT_EQ(s->Close(&f), 0);
    s->destroy(1);
  }
  if (!rt.memory) plat::RemoveFileW(wpath.c_str());
}

std::vector<RoundTrip> RoundTrips() {
  std::vector<RoundTrip> v;
  for (int mode : {0, 1})
    for (bool memory : {true, false}) {
      for (int version : {1, 2, 3}) v.push_back({true, version, mode, memory, 0});
      v.push_back({false, 0, mode, memory, 0});
      // 8 puts the container on a block boundary, 13 five bytes into a block. All told this gives
      // 2 x 2 x (3 + 1 + 4) = 32 cases.
      for (size_t lead : {8u, 13u}) {
        v.push_back({true, 2, mode, memory, lead});
        v.push_back({false, 0, mode, memory, lead});
      }
    }
  return v;
}
INSTANTIATE_TEST_SUITE_P(All, ContainerRoundTrip, testing::ValuesIn(RoundTrips()));

TEST(WeightFile, MatchingModeIsNeeded) {
  // A mode-1 file read plainly, or a plain file read in mode 1, is refused
  // (the magic does not survive) rather than read as garbage weights.
  const Bytes content = wcont::Build(EveryType(), wcont::Layout{});
  for (int mode : {0, 1}) {
    const Bytes stored = Stored(content, mode);
    StateDictSource src = Memory(stored);
    ParserPtr p = NewParser();
    EXPECT_EQ(p->Open(&src, mode == 1 ? 0u : 1u), -1);
    EXPECT_EQ(p->GetTensorCount(), 0);
  }
}

TEST(WeightFile, NonAsciiPathOpens) {
  const std::wstring wpath = L"weights_\u00e9\u4e2d.kbin";
  const std::vector<wcont::Tensor> ts = {wcont::FloatTensor(42, {2}, {1.f, 2.f})};
  WriteFile(wpath, wcont::Scramble(wcont::Build(ts, wcont::Layout{})));
  std::string utf8;
  ASSERT_TRUE(plat::WideToNarrowPath(wpath.c_str(), &utf8));
  StateDictSource src = FileSource(utf8.c_str());
  ParserPtr p = NewParser();
  ASSERT_EQ(p->OpenSecure(&src), 0);
  float x[2];
  ASSERT_EQ(p->ReadTensor(42, x), 0);
  EXPECT_EQ(x[1], 2.f);
  // Releases the parser and its file first; Windows can refuse to remove one that is still open.
  p.reset();
  EXPECT_TRUE(plat::RemoveFileW(wpath.c_str()));
}

TEST(WeightFile, NetworkWeightSetOpensWithTheShapesTheNetworksRead) {
  // Both networks' tensors in one mode-1 file of about 17 MB, minus the
  // "tdnn4.batchnorm" gamma and beta, which must then be absent.
  std::vector<wcont::Tensor> ts;
  // Keys hold the layer number in the upper 16 bits and the field in the lower; << binds tighter
  // than |, so 15 << 16 | 1 is 983041.
  wcont::AddNetworkTensors(wcont::kDemoSeed, {15 << 16 | 1, 15 << 16 | 2}, &ts);
  const Bytes stored = wcont::Scramble(wcont::Build(ts, wcont::Layout{}));
  StateDictSource src = Memory(stored);
  ParserPtr p = NewParser();
  ASSERT_EQ(p->OpenSecure(&src), 0);
  // Six layers with inputs have 2 tensors each, four batch normalisations 4 each, and layer 15
  // keeps 2 of its 4: 12 + 16 + 2 = 30.
  EXPECT_EQ(p->GetTensorCount(), 30);
  struct Layer { int32_t key, outputs, inputs; };  // inputs 0: batch normalisation
  const Layer layers[] = {{2, 512, 150},  {4, 512, 0},     {6, 512, 1536}, {8, 512, 0},
                          {10, 512, 1536}, {12, 512, 0},   {13, 512, 512}, {16, 1500, 512},
                          {18, 1500, 0},  {1, 512, 3000}};
  for (const Layer& l : layers) {
    for (int32_t field = 1; field <= (l.inputs ? 2 : 4); ++field) {
      const int32_t key = l.key << 16 | field;
      SCOPED_TRACE(key);
      int32_t shape[16];
      ASSERT_EQ(p->GetTensorShape(key, shape), 0);
      // Only field 1 of a layer with inputs is a matrix, outputs by inputs; the other fields hold
      // one value per output. Key 2 << 16 | 1 must answer 2, 512, 150.
      const bool matrix = l.inputs && field == 1;
      EXPECT_EQ(shape[0], matrix ? 2 : 1);
      EXPECT_EQ(shape[1], l.outputs);
      EXPECT_EQ(shape[2], matrix ? l.inputs : 0);
      std::vector<float> v(static_cast<size_t>(l.outputs) * (matrix ? l.inputs : 1));
      ASSERT_EQ(p->ReadTensor(key, v.data()), 0);
      const wcont::Tensor* t = nullptr;
      for (const wcont::Tensor& c : ts)
        if (c.key == key) t = &c;
      ASSERT_NE(t, nullptr);
      EXPECT_EQ(0, std::memcmp(v.data(), t->data.data(), t->data.size()));
    }
  }
  EXPECT_EQ(p->GetTensorType(15 << 16 | 1), 0);
  // Field 3 of the same layer is still there, so only the named keys were left out, not the whole
  // layer.
  EXPECT_EQ(p->GetTensorType(15 << 16 | 3), 1);
}

TEST(WeightFile, DemoWeightFileHoldsTheWritersValuesForTheDemoSeed) {
  // The build may make it with another build's writer (the Windows build with
  // the native one): its bytes must be what this build's writer code makes.
  const Bytes file = tst::NetworkWeightFile();
  std::vector<wcont::Tensor> ts;
  wcont::AddNetworkTensors(wcont::kDemoSeed, {}, &ts);
  const Bytes want = wcont::Scramble(wcont::Build(ts, wcont::Layout{}));
  ASSERT_EQ(file.size(), want.size());
  EXPECT_TRUE(file == want);
  // and the generator still gives what an independent splitmix64 gives: the
  // first weights of tdnn1.affine (seed 17) and the first variances of
  // tdnn5.batchnorm (seed 48), scaled to their ranges
  StateDictSource src = Memory(file);
  ParserPtr p = NewParser();
  ASSERT_EQ(p->OpenSecure(&src), 0);
  EXPECT_EQ(p->GetTensorCount(), 32);
  std::vector<float> w(512 * 150), var(1500);
  ASSERT_EQ(p->ReadTensor(2 << 16 | 1, w.data()), 0);
  ASSERT_EQ(p->ReadTensor(18 << 16 | 4, var.data()), 0);
  EXPECT_EQ(w[0], 0x1.a7dccep-13f);
  EXPECT_EQ(w[1], -0x1.63c00ep-7f);
  EXPECT_EQ(w[2], -0x1.1943b4p-6f);
  EXPECT_EQ(w[3], -0x1.c45e5ap-6f);
  EXPECT_EQ(var[0], 0x1.081440p-1f);
  EXPECT_EQ(var[1], 0x1.29d204p+0f);
}

// ---- malformed containers ---------------------------------------------------

// Layout of the one-record container that the cases patch (magic, version 2):
// 0 magic, 8 version word, 12 count, 16 key, 20 ndims, 24 dims[0], 28 dims[1],
// 32 type, 36 infoSize, 40 info (4), 44 extra, 48 dataOffset, 52 data.
Bytes OneRecord() {
  return wcont::Build({wcont::FloatTensor(7, {2, 3}, tst::RandomFloats(6, 1))}, wcont::Layout{});
}

void Patch(Bytes& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

// Stores and opens with the same mode, so a refusal comes from the content and not from a mode
// mismatch. Afterwards the queries must answer as for an empty parser, with no half-read table
// left.
void ExpectRefused(const Bytes& content, const std::string& what) {
  for (int mode : {0, 1}) {
    SCOPED_TRACE(what + (mode ? " (mode 1)" : " (mode 0)"));
    const Bytes stored = Stored(content, mode);
    StateDictSource src = Memory(stored);
    ParserPtr p = NewParser();
    EXPECT_EQ(p->Open(&src, mode), -1);
    EXPECT_EQ(p->GetTensorCount(), 0);
    EXPECT_EQ(p->GetTensorKey(0), -1);
    EXPECT_EQ(p->GetTensorType(7), 0);
    float x[6];
    EXPECT_EQ(p->ReadTensor(7, x), -1);
    int32_t shape[16];
    EXPECT_EQ(p->GetTensorShape(7, shape), -1);
  }
}

TEST(WeightFile, MalformedContainersAreRefused) {
  struct Case { const char* what; size_t at; uint32_t value; };
  // Each row changes one field of a container that opens as built. The version word needs 1 in its
  // upper half and 1 to 3 in its low byte; 16 dimensions would not fit a shape answer of one count
  // and 15 values; 2^30 x 3 elements = 3221225472 exceeds a signed 32-bit count.
  const Case cases[] = {
      {"bad magic", 4, 0x41424242},  // then read as an older layout with a huge count
      {"version high 2", 8, 0x00020002},
      {"version high 0", 8, 0x00000002},
      {"version 0", 8, 0x00010000},
      {"version 4", 8, 0x00010004},
      {"count 0", 12, 0},
      {"count -1", 12, 0xFFFFFFFF},
      {"count huge", 12, 0x7FFFFFFF},
      {"count 2 with one record", 12, 2},
      {"ndims 16", 20, 16},
      {"ndims -1", 20, 0xFFFFFFFF},
      {"dim 0", 24, 0},
      {"dim -3", 28, 0xFFFFFFFD},
      {"type -1", 32, 0xFFFFFFFF},
      {"infoSize 8", 36, 8},
      {"infoSize 0", 36, 0},
      {"extra -1", 44, 0xFFFFFFFF},
      {"dataOffset 0", 48, 0},
      {"dataOffset -1", 48, 0xFFFFFFFF},
      {"product over 2^31", 24, 0x40000000},  // 2^30 x 3
  };
  for (const Case& c : cases) {
    Bytes b = OneRecord();
    Patch(b, c.at, c.value);
    ExpectRefused(b, c.what);
  }
  // Truncated at every byte before the end of the records, both layouts.
  const Bytes full = OneRecord();
  // Byte 52 is where the data begin, so the loop stops there: a container cut within its data
  // still opens, and only reading the tensor fails.
  for (size_t len = 0; len < 52; ++len)
    ExpectRefused(Bytes(full.begin(), full.begin() + len), "magic, cut at " + std::to_string(len));
  wcont::Layout old;
  old.magic = false;
  const Bytes older = wcont::Build({wcont::FloatTensor(7, {2}, {1.f, 2.f})}, old);  // records end at 20
  for (size_t len = 0; len < 20; ++len)
    ExpectRefused(Bytes(older.begin(), older.begin() + len), "older, cut at " + std::to_string(len));
}

TEST(WeightFile, FailedOpenDropsThePreviousTable) {
  const Bytes good = Stored(OneRecord(), 1);
  Bytes badContent = OneRecord();
  // Offset 20 is ndims, and 16 is too many, so the source opens as a stream and is then rejected
  // during parsing.
  Patch(badContent, 20, 16);
  const Bytes bad = Stored(badContent, 1);
  StateDictSource goodSrc = Memory(good), badSrc = Memory(bad);
  ParserPtr p = NewParser();
  ASSERT_EQ(p->OpenSecure(&goodSrc), 0);
  // Failures before the new stream is adopted leave the parser as it was.
  StateDictSource missing = FileSource("no_such_dir/none.kbin");
  StateDictSource empty = Memory(good);
  empty.size = 0;
  EXPECT_EQ(p->OpenSecure(nullptr), -1);
  EXPECT_EQ(p->OpenSecure(&missing), -1);
  EXPECT_EQ(p->OpenSecure(&empty), -1);
  ASSERT_EQ(p->GetTensorCount(), 1);
  float x[6];
  // Reading the data, not just asking the count, shows that the old stream is still usable as
  // well.
  EXPECT_EQ(p->ReadTensor(7, x), 0);
  // A failure while parsing leaves no table.
  EXPECT_EQ(p->OpenSecure(&badSrc), -1);
  EXPECT_EQ(p->GetTensorCount(), 0);
  EXPECT_EQ(p->ReadTensor(7, x), -1);
  EXPECT_EQ(p->GetTensorKey(0), -1);
  // Attach refuses missing pieces and negative offsets.
  KwoSecureAccessBinFile* s = NewStream(1);
  CMenFile f;
  ASSERT_EQ(s->Open(&f, &goodSrc, "rb"), 0);
  EXPECT_EQ(p->Attach(nullptr, s, 0), -1);
  EXPECT_EQ(p->Attach(&f, nullptr, 0), -1);
  EXPECT_EQ(p->Attach(&f, s, -1), -1);
  EXPECT_EQ(p->Attach(&f, s, 100), -1);  // past the end of the block
  EXPECT_EQ(p->GetTensorCount(), 0);
  p.reset();
  s->destroy(1);
}

TEST(WeightFile, OddEntriesOpenAndReadAsStored) {
  // Data past the end, a type the reader cannot size, duplicate keys, the
  // largest element count and bits 8..15 of the version word all open.
  std::vector<wcont::Tensor> ts;
  ts.push_back(wcont::FloatTensor(1, {4}, {1.f, 2.f, 3.f, 4.f}));
  ts.push_back(wcont::FloatTensor(1, {1}, {9.f}));  // duplicate: the first wins
  wcont::Tensor five = wcont::FloatTensor(2, {1}, {0.f});
  five.type = 5;
  ts.push_back(five);
  // 2147483647 x 4 = 8589934588 bytes, a length that needs 64-bit arithmetic; in signed 32 bits it
  // would wrap to -4.
  ts.push_back(wcont::FloatTensor(3, {2147483647}, {}));  // no data at all
  // 12 bytes are promised and 8 stored. It must stay last: with more data behind it, the missing 4
  // bytes could be taken from there and the read would succeed.
  ts.push_back(wcont::FloatTensor(4, {3}, {5.f, 6.f}));   // one element short at the end
  wcont::Layout layout;
  layout.version = 3;
  layout.versionMid = 0xFF;
  Bytes content = wcont::Build(ts, layout);
  for (int mode : {0, 1}) {
    SCOPED_TRACE(mode);
    const Bytes stored = Stored(content, mode);
    StateDictSource src = Memory(stored);
    ParserPtr p = NewParser();
    // Open checks the table only; whether the data are all there is decided by ReadTensor.
    ASSERT_EQ(p->Open(&src, mode), 0);
    ASSERT_EQ(p->GetTensorCount(), 5);
    // By index the duplicate stays visible; by key the lookups below find the first, with 4
    // elements.
    EXPECT_EQ(p->GetTensorKey(1), 1);
    int32_t shape[16];
    ASSERT_EQ(p->GetTensorShape(1, shape), 0);
    EXPECT_EQ(shape[1], 4);
    float v[4];
    ASSERT_EQ(p->ReadTensor(1, v), 0);
    EXPECT_EQ(v[3], 4.f);
    EXPECT_EQ(p->GetTensorType(2), 5);
    EXPECT_EQ(p->ReadTensor(2, v), -1);
    ASSERT_EQ(p->GetTensorShape(3, shape), 0);
    EXPECT_EQ(shape[1], 2147483647);
    // Nothing to read there: refused without touching more than the stream has.
    std::vector<uint8_t> big(stored.size() + 64);
    EXPECT_EQ(p->ReadTensor(3, big.data()), -1);
    EXPECT_EQ(p->ReadTensor(4, big.data()), -1);
    EXPECT_EQ(p->GetTensorDataAddress(1, nullptr), -1);
  }
}

TEST(WeightFile, EmptyParserAnswersAbsent) {
  ParserPtr p = NewParser();
  ASSERT_NE(p, nullptr);
  // The factory must return objects aligned to 64 bytes, more than ordinary new promises by
  // default.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p.get()) % 64, 0u);
  EXPECT_EQ(p->GetTensorCount(), 0);
  EXPECT_EQ(p->GetTensorKey(0), -1);
  float x;
  EXPECT_EQ(p->ReadTensor(0, &x), -1);
  const void* addr;
  EXPECT_EQ(p->GetTensorDataAddress(0, &addr), -1);
  uint8_t info[28];
  EXPECT_EQ(p->GetTensorQuantInfo(0, info), -1);
}

}  // namespace
