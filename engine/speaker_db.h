// The enrolled speakers: per slot an id (negative = free) and one embedding.
// Exchanged as an image, the same bytes in "train.data" and in memory:
//   i32 count, then count records of { i32 id, nDim x f32 }, little-endian.
#pragma once
#include <cstddef>
#include <cstdint>

namespace KWO_Tevrin_NS {

constexpr const wchar_t* kTrainDataFileName = L"train.data";
constexpr int32_t kEmbeddingDim = 200;

class SpeakerDb {
 public:
  explicit SpeakerDb(int32_t dim);
  virtual ~SpeakerDb();
  SpeakerDb(const SpeakerDb&) = delete;
  SpeakerDb& operator=(const SpeakerDb&) = delete;

  int32_t GetSlotCount() const { return nSlotCount; }
  int32_t GetValidCount() const { return nValidCount; }
  // -1 for a slot out of range or free.
  int32_t GetId(int32_t slot) const;
  // Null when nDim < 1, the slot is out of range or free.
  float* GetVector(int32_t slot) const;
  // Bytes of the image a save writes.
  uint32_t GetSerializedSize() const;
  // The most slots a database may hold, so that its image stays below 2^31.
  int32_t MaxSlots() const;

  // Replaces the vector of the first slot with this id, or takes a free slot
  // (growing the table when none is left). Refuses negative ids and vectors
  // with NaN or infinity.
  int32_t AddOrUpdate(int32_t id, const float* vector);

  // First slot holding this id; -1 for a negative id or none.
  int32_t FindSlot(int32_t id) const;
  // Frees a slot that holds an id; never allocates, so it can undo a store.
  void FreeSlot(int32_t slot);

  // Loads replace the contents only when they succeed; a truncated image
  // yields its whole records.
  int32_t LoadFromFile(const wchar_t* path);
  int32_t LoadFromMemory(const int32_t* image, uint32_t size);
  // Replaces the file whole or leaves it as it was.
  int32_t SaveToFile(const wchar_t* path) const;
  int32_t SaveToMemory(uint32_t* buffer, uint32_t size) const;

 private:
  size_t RecordBytes() const { return 4 + 4 * static_cast<size_t>(nDim); }
  bool LoadImage(const unsigned char* image, uint64_t size);
  void Release();
  template <class Sink>
  bool EmitImage(Sink& sink) const;

  int32_t nDim;
  int32_t nSlotCount = 0;
  int32_t nValidCount = 0;
  float* pVectors = nullptr;  // nSlotCount x nDim, 64-byte aligned
  int32_t* pIds = nullptr;    // nSlotCount, 64-byte aligned
};

}  // namespace KWO_Tevrin_NS
