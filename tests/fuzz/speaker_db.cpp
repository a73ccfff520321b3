// Database images from memory: a load either succeeds with whole records or
// keeps the previous contents, and a loaded database saves and reloads to the
// same image.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/speaker_db.h"
#include "engine/tevrin_api.h"

using namespace KWO_Tevrin_NS;

namespace {

std::vector<unsigned char> SaveImage(const SpeakerDb& db) {
  std::vector<unsigned char> b(db.GetSerializedSize());
  if (db.SaveToMemory(reinterpret_cast<uint32_t*>(b.data()), static_cast<uint32_t>(b.size())) != 1)
    std::abort();
  return b;
}

void Check(int32_t dim, const unsigned char* image, size_t size) {
  SpeakerDb db(dim);
  std::vector<float> v(static_cast<size_t>(dim), 0.25f);
  if (db.AddOrUpdate(12345, v.data()) != 1) std::abort();
  const std::vector<unsigned char> before = SaveImage(db);

  const int32_t ok = db.LoadFromMemory(reinterpret_cast<const int32_t*>(image),
                                       static_cast<uint32_t>(size));
  if (!ok) {
    if (SaveImage(db) != before || db.GetSlotCount() != 64) std::abort();
    return;
  }
  const uint64_t rec = 4 + 4 * static_cast<uint64_t>(dim);
  if (static_cast<uint64_t>(db.GetSlotCount()) > (size - 4) / rec) std::abort();
  if (db.GetValidCount() > db.GetSlotCount()) std::abort();
  for (int32_t s = 0; s < db.GetSlotCount(); ++s)
    if ((db.GetId(s) >= 0) != (db.GetVector(s) != nullptr)) std::abort();

  const std::vector<unsigned char> saved = SaveImage(db);
  SpeakerDb again(dim);
  if (again.LoadFromMemory(reinterpret_cast<const int32_t*>(saved.data()),
                           static_cast<uint32_t>(saved.size())) != 1)
    std::abort();
  if (again.GetValidCount() != db.GetValidCount() || SaveImage(again) != saved) std::abort();
  // The loaded table still takes updates and new ids.
  db.AddOrUpdate(7, v.data());
  db.AddOrUpdate(0x7FFFFFFF, v.data());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool attached = (TevrinProcessAttach(), true);
  (void)attached;
  // An exact-size, unaligned copy, so that any read past the end is caught.
  unsigned char* raw = static_cast<unsigned char*>(std::malloc(size + 1));
  if (!raw) return 0;
  std::memcpy(raw + 1, data, size);
  Check(kEmbeddingDim, raw + 1, size);
  Check(2, raw + 1, size);  // short records, so that small inputs hold many
  std::free(raw);
  return 0;
}
