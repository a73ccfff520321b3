// Opens the input as a weight file held in memory, plainly and in mode 1, and
// through Attach at a base offset, then reads every listed tensor.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/tevrin_api.h"
#include "engine/weight_file.h"

using namespace KWO_NNModel_NS;

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

size_t ElementBytes(int32_t type) {
  return type == 1 || type == 4 ? 4 : type == 2 ? 2 : type == 3 ? 1 : 0;
}

void ReadEverything(StateDictBinParserAPI* p, int32_t opened, const uint8_t* data, size_t size) {
  const int32_t n = p->GetTensorCount();
  if (opened != 0) Check(n == 0);
  Check(p->GetTensorKey(n) == -1);
  std::vector<uint8_t> buf;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t key = p->GetTensorKey(i);
    int32_t shape[16];
    uint8_t info[28];
    Check(p->GetTensorShape(key, shape) == 0);
    Check(shape[0] >= 0 && shape[0] <= 15);
    int64_t elements = 1;
    for (int d = 0; d < shape[0]; ++d) elements *= shape[1 + d];
    Check(elements >= 1 && elements <= INT32_MAX);
    Check(p->GetTensorQuantInfo(key, info) == 0);
    (void)p->GetTensorExtra(key);
    // A read never delivers more than the stream holds, so that much room is
    // enough even where the listed size is absurd.
    const uint64_t want = static_cast<uint64_t>(elements) * ElementBytes(p->GetTensorType(key));
    buf.assign(static_cast<size_t>(want < size ? want : size) + 1, 0);
    if (p->ReadTensor(key, buf.data()) == 0) Check(want <= size);
    const void* addr = nullptr;
    if (p->GetTensorDataAddress(key, &addr) == 0) {
      const uint8_t* a = static_cast<const uint8_t*>(addr);
      Check(a >= data && a < data + size);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool attached = (TevrinProcessAttach(), true);
  (void)attached;
  if (size > (1u << 24)) return 0;
  StateDictSource src;
  src.kind = 1;
  src.base = data;
  src.size = static_cast<int32_t>(size);
  for (uint32_t mode : {0u, 1u}) {
    StateDictBinParserAPI* p = CreateStateDictBinParser();
    if (!p) return 0;
    int32_t rc = p->Open(&src, mode);
    ReadEverything(p, rc, data, size);
    p->destroy(1);
  }
  if (size > 0) {
    // The first byte picks the mode and a base offset, which need not be a
    // multiple of the block size.
    KwoSecureAccessBinFile* s = new (0, MakeAllocTag("FUZZ"), 64) KwoSecureAccessBinFile(data[0] & 1);
    if (!s) return 0;
    CMenFile f;
    StateDictBinParserAPI* p = CreateStateDictBinParser();
    if (p && s->Open(&f, &src, "rb") == 0) {
      int32_t rc = p->Attach(&f, s, data[0] >> 1);
      ReadEverything(p, rc, data, size);
    }
    if (p) p->destroy(1);
    s->Close(&f);
    s->destroy(1);
  }
  return 0;
}
