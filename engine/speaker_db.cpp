/*
 * Keeps embeddings and their ids in two parallel arrays, indexed by slot, and moves them to and
 * from a packed byte image. Both loads end in LoadImage, which fills a fresh table before dropping
 * the old one; both saves run EmitImage with their own sink. nValidCount must equal the number of
 * non-negative ids, since the image's header and size are derived from it. Saving skips free
 * slots, so slot numbers can change over a save and a load.
 */
#include "engine/speaker_db.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "foundation/align_alloc.h"
#include "platform/platform.h"

namespace KWO_Tevrin_NS {

namespace {

// Both arrays of a table, allocated together or not at all.
struct Table {
  // There is no destructor: whoever copies these pointers out becomes their owner.
  float* vectors = nullptr;
  int32_t* ids = nullptr;

  bool Allocate(size_t slots, size_t dim) {
    vectors = static_cast<float*>(AlignedAlloc64(slots * dim * sizeof(float)));
    ids = static_cast<int32_t*>(AlignedAlloc64(slots * sizeof(int32_t)));
    if (vectors && ids) return true;
    // One of the two allocations may have succeeded and must not leak.
    Free();
    return false;
  }
  void Free() {
    AlignedFree64(vectors);
    AlignedFree64(ids);
    vectors = nullptr;
    ids = nullptr;
  }
};

}  // namespace

SpeakerDb::SpeakerDb(int32_t dim) : nDim(dim) {}

SpeakerDb::~SpeakerDb() { Release(); }

// Leaves an empty but usable database; nDim is kept.
void SpeakerDb::Release() {
  AlignedFree64(pVectors);
  AlignedFree64(pIds);
  pVectors = nullptr;
  pIds = nullptr;
  nSlotCount = 0;
  nValidCount = 0;
}

int32_t SpeakerDb::GetId(int32_t slot) const {
  if (slot < 0 || slot >= nSlotCount) return -1;
  // An image can bring in any negative id, and all of them are reported as -1.
  return pIds[slot] < 0 ? -1 : pIds[slot];
}

float* SpeakerDb::GetVector(int32_t slot) const {
  if (nDim < 1 || slot < 0 || slot >= nSlotCount || pIds[slot] < 0) return nullptr;
  return pVectors + static_cast<size_t>(slot) * static_cast<size_t>(nDim);
}

// Counts occupied slots only: 3 speakers of dimension 200 take 201 * 4 * 3 + 4 = 2416 bytes.
uint32_t SpeakerDb::GetSerializedSize() const {
  return (static_cast<uint32_t>(nDim) + 1u) * 4u * static_cast<uint32_t>(nValidCount) + 4u;
}

int32_t SpeakerDb::MaxSlots() const {
  // Guards the division too: with nDim = -1, RecordBytes() would wrap round to 0. For dimension
  // 200 a record has 804 bytes and the limit is 2670999 slots.
  if (nDim < 1) return 0;
  return static_cast<int32_t>((static_cast<size_t>(INT32_MAX) - 4) / RecordBytes());
}

int32_t SpeakerDb::AddOrUpdate(int32_t id, const float* vector) {
  if (nDim < 1 || id < 0 || !vector) return 0;
  for (int32_t i = 0; i < nDim; ++i)
    if (!std::isfinite(vector[i])) return 0;  // it would turn every later score into NaN
  const size_t dim = static_cast<size_t>(nDim);
  const int32_t held = FindSlot(id);
  // A known id is overwritten in place, so the valid count does not change.
  if (held >= 0) {
    std::memcpy(pVectors + held * dim, vector, dim * sizeof(float));
    return 1;
  }
  if (nValidCount >= nSlotCount) {
    // Capacity runs 64, 128, 256 and so on; the doubling is done in 64 bits because it can pass
    // the int32_t range before the cap applies.
    const int64_t want = nSlotCount == 0 ? 64 : int64_t{2} * nSlotCount;
    const int32_t grown = static_cast<int32_t>(want < MaxSlots() ? want : MaxSlots());
    Table t;
    if (grown > nSlotCount && t.Allocate(static_cast<size_t>(grown), dim)) {
      // All ids start out free and the old ones are then copied over the front, which leaves the
      // added tail for the scan below.
      for (int32_t s = 0; s < grown; ++s) t.ids[s] = -1;
      if (nSlotCount > 0) {
        std::memcpy(t.vectors, pVectors, static_cast<size_t>(nSlotCount) * dim * sizeof(float));
        std::memcpy(t.ids, pIds, static_cast<size_t>(nSlotCount) * sizeof(int32_t));
      }
      // Pointers handed out earlier by GetVector end here.
      AlignedFree64(pVectors);
      AlignedFree64(pIds);
      pVectors = t.vectors;
      pIds = t.ids;
      nSlotCount = grown;
    }
    // Otherwise go on with the slots there are.
  }
  // Takes the lowest free slot. If the table was full and could not grow, nothing is found and the
  // contents stay as they were.
  for (int32_t s = 0; s < nSlotCount; ++s) {
    if (pIds[s] < 0) {
      ++nValidCount;
      std::memcpy(pVectors + s * dim, vector, dim * sizeof(float));
      pIds[s] = id;
      return 1;
    }
  }
  return 0;
}

int32_t SpeakerDb::FindSlot(int32_t id) const {
  // Free slots hold negative ids, so a search for -1 would otherwise match one.
  if (id < 0) return -1;
  for (int32_t s = 0; s < nSlotCount; ++s)
    if (pIds[s] == id) return s;
  return -1;
}

void SpeakerDb::FreeSlot(int32_t slot) {
  if (slot < 0 || slot >= nSlotCount || pIds[slot] < 0) return;
  // Only the id is cleared; other slots keep their numbers and vectors.
  pIds[slot] = -1;
  --nValidCount;
}

bool SpeakerDb::LoadImage(const unsigned char* image, uint64_t size) {
  if (size < 4) return false;
  int32_t count;
  std::memcpy(&count, image, 4);
  // A count below 1 is a valid empty image, so the load succeeds and clears the database.
  if (count < 1) {
    Release();
    return true;
  }
  // Only whole records count, however many the count field claims.
  const uint64_t rec = RecordBytes();
  // With dimension 200, a 2000-byte image claiming 3 records has 1996 / 804 = 2 whole ones, and 2
  // slots are loaded.
  const uint64_t whole = (size - 4) / rec;
  const uint64_t slots = whole < static_cast<uint64_t>(count) ? whole : static_cast<uint64_t>(count);
  if (slots > static_cast<uint64_t>(MaxSlots())) return false;
  if (slots == 0) {
    Release();
    return true;
  }
  Table t;
  const size_t dim = static_cast<size_t>(nDim);
  if (!t.Allocate(static_cast<size_t>(slots), dim)) return false;
  int32_t valid = 0;
  const unsigned char* p = image + 4;
  for (size_t k = 0; k < slots; ++k, p += rec) {
    std::memcpy(&t.ids[k], p, 4);
    std::memcpy(t.vectors + k * dim, p + 4, dim * sizeof(float));
    // A record with a negative id still occupies a slot, but as a free one.
    if (t.ids[k] >= 0) ++valid;
  }
  // Nothing below can fail, so the old contents are given up only now.
  Release();
  pVectors = t.vectors;
  pIds = t.ids;
  nSlotCount = static_cast<int32_t>(slots);
  nValidCount = valid;
  return true;
}

int32_t SpeakerDb::LoadFromMemory(const int32_t* image, uint32_t size) {
  if (nDim < 1 || !image || size < 4) return 0;
  return LoadImage(reinterpret_cast<const unsigned char*>(image), size) ? 1 : 0;
}

int32_t SpeakerDb::LoadFromFile(const wchar_t* path) {
  if (nDim < 1 || !path) return 0;
  FILE* f = plat::OpenFileW(path, "rb");
  if (!f) return 0;
  bool ok = false;
  try {
    std::vector<unsigned char> bytes(4);
    if (std::fread(bytes.data(), 1, 4, f) == 4) {
      int32_t count;
      std::memcpy(&count, bytes.data(), 4);
      // Read no further than the records the count claims (one more than the
      // limit, so that an oversized image is seen), and let the buffer grow
      // with what is really there, not with the count.
      const uint64_t cap = static_cast<uint64_t>(MaxSlots()) + 1;
      // A count below 1 makes want equal 4; the loop is skipped and LoadImage sees an empty image.
      const uint64_t records = count < 1 ? 0 : static_cast<uint64_t>(count) < cap ? count : cap;
      const uint64_t want = 4 + records * RecordBytes();
      uint64_t have = 4;
      ok = true;
      while (have < want) {
        // Grows by 64 KiB up to 1 MiB and then doubles, so a false count costs little memory when
        // the file is short.
        const uint64_t step = have < (uint64_t{1} << 20) ? (uint64_t{1} << 16) : have;
        const uint64_t next = want - have < step ? want : have + step;
        bytes.resize(static_cast<size_t>(next));
        const size_t n = std::fread(bytes.data() + have, 1, static_cast<size_t>(next - have), f);
        have += n;
        // A short read at end of file is accepted, and LoadImage keeps the whole records; a read
        // error fails the load.
        if (have < next) {
          ok = !std::ferror(f);
          break;
        }
      }
      ok = ok && LoadImage(bytes.data(), have);
    }
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  std::fclose(f);
  return ok ? 1 : 0;
}

// The sink takes a pointer and a byte count and returns false to stop. The bytes emitted must add
// up to GetSerializedSize(), which SaveToMemory checks beforehand.
template <class Sink>
bool SpeakerDb::EmitImage(Sink& sink) const {
  if (!sink(&nValidCount, 4)) return false;
  const size_t vecBytes = static_cast<size_t>(nDim) * sizeof(float);
  for (int32_t s = 0; s < nSlotCount; ++s) {
    if (pIds[s] < 0) continue;
    if (!sink(&pIds[s], 4) || !sink(pVectors + static_cast<size_t>(s) * nDim, vecBytes))
      return false;
  }
  return true;
}

int32_t SpeakerDb::SaveToFile(const wchar_t* path) const {
  if (nDim < 1 || !path) return 0;
  plat::AtomicFileWriter w;
  if (!w.Begin(path, /*text=*/false)) return 0;
  auto sink = [&w](const void* p, size_t n) { return w.Write(p, n); };
  // The first failed write ends EmitImage and Commit is not reached.
  return EmitImage(sink) && w.Commit() ? 1 : 0;
}

int32_t SpeakerDb::SaveToMemory(uint32_t* buffer, uint32_t size) const {
  // The size is taken as signed, so a claim of 2 GiB or more is refused.
  if (!buffer || int64_t{static_cast<int32_t>(size)} < int64_t{GetSerializedSize()}) return 0;
  unsigned char* out = reinterpret_cast<unsigned char*>(buffer);
  uint64_t left = size;
  auto sink = [&out, &left](const void* p, size_t n) {
    if (left < n) return false;
    std::memcpy(out, p, n);
    out += n;
    left -= n;
    return true;
  };
  // The result is not needed, because the size check above already covers nValidCount records.
  EmitImage(sink);
  return 1;
}

}  // namespace KWO_Tevrin_NS
