/*
 * Checks the byte layout, slot handling and failure behaviour of SpeakerDb from the outside.
 * Images are built by hand, loaded from memory or from a file, and compared with what the queries
 * and the two save routes give back. Embeddings are regenerated from a seed, normally the id, so a
 * slot can be checked without keeping a copy. Tests of refused calls first put a known database in
 * place and then check that it is unchanged.
 */
#include "engine/speaker_db.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "save_checks.h"
#include "test_util.h"

using namespace KWO_Tevrin_NS;

namespace {

// One record is a 4-byte id and 200 floats of 4 bytes: 4 + 800 = 804.
constexpr size_t kRec = 804;

// An embedding whose values tell its owner apart.
std::vector<float> Emb(int32_t seed) { return tst::RandomFloats(kEmbeddingDim, 1000 + seed); }

// The image built by hand: count, then { id, 200 floats } per record.
tst::Bytes Image(int32_t count, const std::vector<int32_t>& ids) {
  // The count is written as given and not checked against the ids, so tests can claim more or
  // fewer records than the bytes hold.
  tst::Bytes b(4);
  std::memcpy(b.data(), &count, 4);
  for (int32_t id : ids) {
    const size_t at = b.size();
    b.resize(at + kRec);
    std::memcpy(&b[at], &id, 4);
    const std::vector<float> e = Emb(id);
    std::memcpy(&b[at + 4], e.data(), 800);
  }
  return b;
}

// Copies only the first size bytes, so a smaller size gives a truncated image. It must not exceed
// image.size(); size 0 still allocates one byte, so the pointer passed on is a real one.
int32_t Load(SpeakerDb& db, const tst::Bytes& image, size_t size) {
  tst::Buffer<unsigned char> buf(size ? size : 1, 3);  // unaligned, with guards
  std::memcpy(buf.data(), image.data(), size);
  return db.LoadFromMemory(reinterpret_cast<const int32_t*>(buf.data()), static_cast<uint32_t>(size));
}

tst::Bytes Saved(const SpeakerDb& db) {
  tst::Bytes b(db.GetSerializedSize());
  EXPECT_EQ(db.SaveToMemory(reinterpret_cast<uint32_t*>(b.data()), static_cast<uint32_t>(b.size())), 1);
  return b;
}

std::vector<int32_t> Ids(const SpeakerDb& db) {
  std::vector<int32_t> ids;
  for (int32_t s = 0; s < db.GetSlotCount(); ++s) ids.push_back(db.GetId(s));
  return ids;
}

// Compares bytes, not floats, so the vector must come back bit for bit. The null test covers free
// and out-of-range slots.
bool HoldsEmbedding(const SpeakerDb& db, int32_t slot, int32_t seed) {
  const float* v = db.GetVector(slot);
  return v && std::memcmp(v, Emb(seed).data(), 800) == 0;
}

// A database with id 99 in its only valid slot, to see whether a load kept it.
void FillPrevious(SpeakerDb& db) {
  // Loading a zero count first drops every slot, so the add must allocate anew and lands in slot 0
  // whatever the database held before.
  const int32_t empty = 0;
  ASSERT_EQ(db.LoadFromMemory(&empty, 4), 1);
  ASSERT_EQ(db.AddOrUpdate(99, Emb(99).data()), 1);
}
// Expects 64 slots because the first add to an empty database makes that many; a failed load that
// emptied or resized it would show here.
bool HoldsPrevious(const SpeakerDb& db) {
  return db.GetSlotCount() == 64 && db.GetValidCount() == 1 && db.GetId(0) == 99 &&
         HoldsEmbedding(db, 0, 99);
}

TEST(SpeakerDbImage, LoadsAndSavesTheImageLayout) {
  SpeakerDb db(kEmbeddingDim);
  // The negative id -5 takes up a slot but counts as free: it reads back as -1 with no vector.
  ASSERT_EQ(Load(db, Image(3, {7, -5, 9}), 4 + 3 * kRec), 1);
  EXPECT_EQ(db.GetSlotCount(), 3);
  EXPECT_EQ(db.GetValidCount(), 2);
  EXPECT_EQ(Ids(db), (std::vector<int32_t>{7, -1, 9}));
  EXPECT_EQ(db.GetVector(1), nullptr);
  EXPECT_TRUE(HoldsEmbedding(db, 2, 9));
  EXPECT_EQ(db.GetSerializedSize(), 1612u);
  EXPECT_EQ(Saved(db), Image(2, {7, 9}));  // free slots are not written

  ASSERT_EQ(Load(db, Image(0, {}), 4), 1);
  EXPECT_EQ(db.GetSlotCount(), 0);
  EXPECT_EQ(Saved(db), tst::Bytes(4, 0));
  // A negative count is accepted as an empty image. It replaces the previous contents, and the
  // record behind it yields no slot.
  for (int32_t count : {-1, INT32_MIN}) {
    FillPrevious(db);
    EXPECT_EQ(Load(db, Image(count, {1}), 4 + kRec), 1);
    EXPECT_EQ(db.GetSlotCount(), 0);
  }
  // Out-of-range queries.
  ASSERT_EQ(Load(db, Image(1, {4}), 4 + kRec), 1);
  for (int32_t slot : {-1, 1, INT32_MAX, INT32_MIN}) {
    EXPECT_EQ(db.GetId(slot), -1);
    EXPECT_EQ(db.GetVector(slot), nullptr);
  }
}

TEST(SpeakerDbImage, TruncatedImagesLoadOnlyWholeRecords) {
  const tst::Bytes full = Image(3, {1, 2, 3});
  SpeakerDb db(kEmbeddingDim);
  // Tries every length from 0 to 2416 bytes. Under 4 bytes the count itself is incomplete, so the
  // load fails and the old contents stay; from 4 on it succeeds, even with no whole record.
  for (size_t cut = 0; cut <= full.size(); ++cut) {
    SCOPED_TRACE(cut);
    FillPrevious(db);
    if (cut < 4) {
      EXPECT_EQ(Load(db, full, cut), 0);
      EXPECT_TRUE(HoldsPrevious(db));
      continue;
    }
    ASSERT_EQ(Load(db, full, cut), 1);
    // Integer division drops the partial record: a cut at 1611 gives 1607 / 804 = 1, a cut at 1612
    // gives 1608 / 804 = 2.
    const int32_t whole = static_cast<int32_t>((cut - 4) / kRec);
    ASSERT_EQ(db.GetSlotCount(), whole);
    EXPECT_EQ(db.GetValidCount(), whole);
    for (int32_t s = 0; s < whole; ++s) EXPECT_TRUE(HoldsEmbedding(db, s, s + 1));
  }
  // A count far beyond the bytes present yields the records present.
  tst::Bytes huge = Image(INT32_MAX, {5, 6});
  ASSERT_EQ(Load(db, huge, huge.size()), 1);
  EXPECT_EQ(Ids(db), (std::vector<int32_t>{5, 6}));
  huge.resize(4 + kRec + 100);
  ASSERT_EQ(Load(db, huge, huge.size()), 1);
  EXPECT_EQ(Ids(db), (std::vector<int32_t>{5}));
  // Bytes after the counted records are ignored.
  tst::Bytes extra = Image(1, {8, 9});
  ASSERT_EQ(Load(db, extra, extra.size()), 1);
  EXPECT_EQ(Ids(db), (std::vector<int32_t>{8}));

  FillPrevious(db);
  EXPECT_EQ(db.LoadFromMemory(nullptr, 1000), 0);
  EXPECT_TRUE(HoldsPrevious(db));
}

TEST(SpeakerDbImage, SaveToMemoryNeedsTheWholeSize) {
  SpeakerDb db(kEmbeddingDim);
  ASSERT_EQ(db.AddOrUpdate(3, Emb(3).data()), 1);
  ASSERT_EQ(db.AddOrUpdate(4, Emb(4).data()), 1);
  const uint32_t need = db.GetSerializedSize();
  ASSERT_EQ(need, 4 + 2 * kRec);
  // One byte too few, nothing, and two sizes with the top bit set. The last two exceed the need
  // and are still refused; read as signed 32-bit integers they are negative.
  for (uint32_t size : {need - 1, 0u, 0x80000000u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(size);
    tst::Buffer<unsigned char> buf(need, 1, 0x5A);
    std::memset(buf.data(), 0x5A, need);
    EXPECT_EQ(db.SaveToMemory(reinterpret_cast<uint32_t*>(buf.data()), size), 0);
    for (size_t i = 0; i < need; ++i) ASSERT_EQ(buf[i], 0x5A);
    EXPECT_TRUE(buf.GuardsIntact());
  }
  tst::Buffer<unsigned char> buf(need, 1);
  ASSERT_EQ(db.SaveToMemory(reinterpret_cast<uint32_t*>(buf.data()), need), 1);
  EXPECT_TRUE(buf.GuardsIntact());
  EXPECT_EQ(tst::Bytes(buf.data(), buf.data() + need), Image(2, {3, 4}));
  EXPECT_EQ(db.SaveToMemory(nullptr, need), 0);
}

TEST(SpeakerDbUpdate, AddsReplacesAndGrows) {
  SpeakerDb db(kEmbeddingDim);
  EXPECT_EQ(db.GetSlotCount(), 0);
  // Ids are three times their slot, so code that mixes up the two fails: id 3 sits in slot 1.
  for (int32_t id = 0; id < 64; ++id) ASSERT_EQ(db.AddOrUpdate(id * 3, Emb(id * 3).data()), 1);
  EXPECT_EQ(db.GetSlotCount(), 64);
  // Kept only to compare addresses. Growth moves the vectors, so a pointer from GetVector must not
  // be used after an add that grows the database.
  const float* before = db.GetVector(0);
  ASSERT_EQ(db.AddOrUpdate(1000, Emb(1000).data()), 1);  // the 65th id
  EXPECT_EQ(db.GetSlotCount(), 128);
  EXPECT_EQ(db.GetValidCount(), 65);
  EXPECT_NE(db.GetVector(0), before);
  for (int32_t s = 0; s < 64; ++s) {
    ASSERT_EQ(db.GetId(s), s * 3);
    ASSERT_TRUE(HoldsEmbedding(db, s, s * 3));
  }
  EXPECT_EQ(db.GetId(64), 1000);
  EXPECT_EQ(db.GetId(65), -1);
  // An update keeps the slot and the count.
  ASSERT_EQ(db.AddOrUpdate(3, Emb(77).data()), 1);
  EXPECT_TRUE(HoldsEmbedding(db, 1, 77));
  EXPECT_EQ(db.GetValidCount(), 65);
  EXPECT_EQ(db.GetSerializedSize(), 4 + 65 * kRec);

  // Free slots of an image are taken first; duplicates stay, the first is updated.
  ASSERT_EQ(Load(db, Image(4, {2, -1, 2, -3}), 4 + 4 * kRec), 1);
  EXPECT_EQ(db.GetValidCount(), 2);
  ASSERT_EQ(db.AddOrUpdate(2, Emb(50).data()), 1);
  EXPECT_TRUE(HoldsEmbedding(db, 0, 50));
  EXPECT_TRUE(HoldsEmbedding(db, 2, 2));
  ASSERT_EQ(db.AddOrUpdate(6, Emb(6).data()), 1);
  ASSERT_EQ(db.AddOrUpdate(8, Emb(8).data()), 1);
  EXPECT_EQ(Ids(db), (std::vector<int32_t>{2, 6, 2, 8}));
  ASSERT_EQ(db.AddOrUpdate(10, Emb(10).data()), 1);  // full: 4 -> 8 slots
  EXPECT_EQ(db.GetSlotCount(), 8);
  EXPECT_EQ(db.GetId(4), 10);

  // A freed slot leaves the count and the image and is taken again first;
  // freeing a free or missing slot changes nothing.
  EXPECT_EQ(db.FindSlot(2), 0);
  EXPECT_EQ(db.FindSlot(8), 3);
  EXPECT_EQ(db.FindSlot(7), -1);
  EXPECT_EQ(db.FindSlot(-1), -1);  // free slots hold no id
  // Slot 1 is freed once, its second turn and the free slot 5 do nothing, and -1 and 8 lie outside
  // 0 to 7. The valid count goes from 5 to 4.
  for (int32_t s : {1, 1, 5, -1, 8}) db.FreeSlot(s);
  EXPECT_EQ(db.GetValidCount(), 4);
  EXPECT_EQ(db.GetSerializedSize(), 4 + 4 * kRec);
  EXPECT_EQ(db.FindSlot(6), -1);
  ASSERT_EQ(db.AddOrUpdate(12, Emb(12).data()), 1);
  EXPECT_EQ(Ids(db), (std::vector<int32_t>{2, 12, 2, 8, 10, -1, -1, -1}));
}

TEST(SpeakerDbUpdate, RefusesWhatItCannotHold) {
  SpeakerDb db(kEmbeddingDim);
  FillPrevious(db);
  // The bad values sit last, first and in the middle, so a check of only part of the vector fails.
  std::vector<float> nan = Emb(1), inf = Emb(1), ninf = Emb(1);
  nan[199] = NAN;
  inf[0] = INFINITY;
  ninf[100] = -INFINITY;
  EXPECT_EQ(db.AddOrUpdate(-1, Emb(1).data()), 0);
  EXPECT_EQ(db.AddOrUpdate(1, nullptr), 0);
  for (const auto* v : {&nan, &inf, &ninf}) {
    EXPECT_EQ(db.AddOrUpdate(1, v->data()), 0);
    EXPECT_EQ(db.AddOrUpdate(99, v->data()), 0);  // an update neither
  }
  EXPECT_TRUE(HoldsPrevious(db));

  // A database of dimension 0 refuses adds, loads and saves alike.
  SpeakerDb none(0);
  const tst::Bytes img = Image(1, {1});
  EXPECT_EQ(none.AddOrUpdate(1, Emb(1).data()), 0);
  EXPECT_EQ(none.LoadFromMemory(reinterpret_cast<const int32_t*>(img.data()), 4 + kRec), 0);
  EXPECT_EQ(none.GetVector(0), nullptr);
  EXPECT_EQ(none.SaveToFile(L"never_written.data"), 0);
  // The image of the largest database still fits in 2^31 - 1 bytes.
  const int64_t most = db.MaxSlots();
  // 64-bit arithmetic keeps the second product from overflowing. The two bounds leave one possible
  // value: 2670999 slots make 2147483200 bytes, and one more would make 2147484004.
  EXPECT_LE(4 + 804 * most, INT32_MAX);
  EXPECT_GT(4 + 804 * (most + 1), INT32_MAX);
}

class SpeakerDbFiles : public ::testing::Test {
 protected:
  tst::ScratchDir dir{L"speaker_db_files"};
  // Members are initialised in declaration order, so dir must stay above path, which calls it.
  const std::wstring path = dir.File(kTrainDataFileName);
};

TEST_F(SpeakerDbFiles, FileHoldsTheSameBytesAsMemory) {
  SpeakerDb db(kEmbeddingDim);
  ASSERT_EQ(Load(db, Image(3, {7, -5, 9}), 4 + 3 * kRec), 1);
  ASSERT_EQ(db.SaveToFile(path.c_str()), 1);
  EXPECT_EQ(tst::ReadFileBytes(path), Saved(db));
  SpeakerDb back(kEmbeddingDim);
  ASSERT_EQ(back.LoadFromFile(path.c_str()), 1);
  // Saving writes valid records only, so the free middle slot is gone after the reload and id 9
  // moves from slot 2 to slot 1.
  EXPECT_EQ(Ids(back), (std::vector<int32_t>{7, 9}));
  EXPECT_EQ(Saved(back), Saved(db));
  SpeakerDb empty(kEmbeddingDim);
  ASSERT_EQ(empty.SaveToFile(path.c_str()), 1);
  EXPECT_EQ(tst::ReadFileBytes(path), tst::Bytes(4, 0));
  EXPECT_EQ(db.SaveToFile(nullptr), 0);
  EXPECT_EQ(db.SaveToFile(dir.File(L"no_dir/train.data").c_str()), 0);
}

TEST_F(SpeakerDbFiles, TruncatedFilesLoadWholeRecordsOrKeepTheDatabase) {
  const tst::Bytes full = Image(3, {1, 2, 3});
  SpeakerDb db(kEmbeddingDim);
  // Every cut inside the count and the second record, and the record ends.
  std::vector<size_t> cuts;
  for (size_t c = 0; c <= 4 + 2 * kRec; ++c)
    if (c < 4 || c >= 4 + kRec) cuts.push_back(c);
  cuts.push_back(full.size() - 1);
  cuts.push_back(full.size());
  for (size_t cut : cuts) {
    SCOPED_TRACE(cut);
    tst::WriteFileBytes(path, full.data(), cut);
    FillPrevious(db);
    if (cut < 4) {
      EXPECT_EQ(db.LoadFromFile(path.c_str()), 0);
      EXPECT_TRUE(HoldsPrevious(db));
      continue;
    }
    ASSERT_EQ(db.LoadFromFile(path.c_str()), 1);
    const int32_t whole = static_cast<int32_t>((cut - 4) / kRec);
    ASSERT_EQ(db.GetSlotCount(), whole);
    for (int32_t s = 0; s < whole; ++s) EXPECT_TRUE(HoldsEmbedding(db, s, s + 1));
  }
  const tst::Bytes huge = Image(INT32_MAX, {5});
  tst::WriteFileBytes(path, huge.data(), huge.size());
  ASSERT_EQ(db.LoadFromFile(path.c_str()), 1);
  EXPECT_EQ(Ids(db), (std::vector<int32_t>{5}));

  FillPrevious(db);
  EXPECT_EQ(db.LoadFromFile(dir.File(L"absent.data").c_str()), 0);
  EXPECT_EQ(db.LoadFromFile(nullptr), 0);
  EXPECT_TRUE(HoldsPrevious(db));
}

TEST_F(SpeakerDbFiles, FailedSaveStepsKeepTheOldFile) {
  tst::ExpectFailedStepsKeepOldFile(dir, path, [&](bool fresh) {
    // Each call builds its own database. With fresh set it saves two records instead of one, so
    // the two files differ in size as well as content.
    SpeakerDb db(kEmbeddingDim);
    db.AddOrUpdate(1, Emb(1).data());
    if (fresh) db.AddOrUpdate(2, Emb(2).data());
    return db.SaveToFile(path.c_str());
  });
}

#ifndef _WIN32
TEST_F(SpeakerDbFiles, KilledSaveLeavesOldOrNewFile) {
  SpeakerDb small(kEmbeddingDim), big(kEmbeddingDim);
  // The two images share no ids and differ widely in length, 2416 against 241204 bytes, so a
  // mixture of both can match neither. They are built up front so the callback does nothing but
  // save.
  for (int32_t id = 0; id < 300; ++id) {
    big.AddOrUpdate(id, Emb(id).data());
    if (id < 3) small.AddOrUpdate(id + 500, Emb(id).data());
  }
  tst::ExpectKilledSavesLeaveOldOrNew(dir, path, [&](bool fresh) {
    return (fresh ? big : small).SaveToFile(path.c_str());
  });
}
#endif

}  // namespace
