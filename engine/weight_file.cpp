#include "engine/weight_file.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/platform.h"

namespace KWO_NNModel_NS {

// Row n: the permutation of a block of n bytes (see the header).
const uint8_t kBlockPerm[9][8] = {
    {0, 0, 0, 0, 0, 0, 0, 0},  // unused
    {0},
    {1, 0},
    {2, 0, 1},
    {2, 0, 3, 1},
    {3, 0, 4, 1, 2},
    {2, 5, 0, 4, 1, 3},
    {3, 6, 0, 5, 1, 4, 2},
    {5, 2, 7, 0, 3, 6, 1, 4},
};

void ScrambleBlock(const uint8_t* content, uint8_t* stored, int n) {
  for (int j = 0; j < n; ++j) stored[j] = content[kBlockPerm[n][j]];
}

void UnscrambleBlock(const uint8_t* stored, uint8_t* content, int n) {
  for (int j = 0; j < n; ++j) content[kBlockPerm[n][j]] = stored[j];
}

// ---- CMenFile -------------------------------------------------------------------

CMenFile* CMenFile::destroy(uint32_t flags) {
  this->CMenFile::~CMenFile();
  if (flags & 1) operator delete(this);
  return this;
}

void* CMenFile::operator new(size_t size) noexcept { return callocZeroed(1, size); }
void CMenFile::operator delete(void* p) noexcept { freeIfSet(p); }

size_t MenFileRead(void* buffer, size_t elementSize, size_t count, CMenFile* file) {
  if (!buffer || !file || elementSize == 0 || count == 0) return 0;
  if (file->kind != 1) return file->handle ? std::fread(buffer, elementSize, count, file->handle) : 0;
  if (!file->base || file->position < 0 || file->position >= file->size) return 0;
  size_t left = static_cast<size_t>(file->size - file->position);
  size_t whole = left / elementSize < count ? left / elementSize : count;
  size_t bytes = whole * elementSize;
  std::memcpy(buffer, file->base + file->position, bytes);
  file->position += static_cast<int32_t>(bytes);
  return whole;
}

int32_t MenFileSeek(CMenFile* file, int32_t offset, int32_t origin) {
  if (!file || origin < 0 || origin > 2) return -1;
  if (file->kind != 1) {
    if (!file->handle) return -1;
    static const int kWhence[3] = {SEEK_SET, SEEK_CUR, SEEK_END};
    return std::fseek(file->handle, offset, kWhence[origin]) == 0 ? 0 : -1;
  }
  int64_t from = origin == 0 ? 0 : origin == 1 ? file->position : file->size;
  int64_t target = from + offset;
  if (target < 0 || target >= file->size) return -1;
  file->position = static_cast<int32_t>(target);
  return 0;
}

int32_t MenFileTell(CMenFile* file) {
  if (!file) return -1;
  if (file->kind == 1) return file->position;
  if (!file->handle) return -1;
  long p = std::ftell(file->handle);
  return p < 0 || p > INT32_MAX ? -1 : static_cast<int32_t>(p);
}

int32_t MenFileKind(const CMenFile* file) { return file ? file->kind : -1; }

const uint8_t* MenFileBase(const CMenFile* file) {
  return file && file->kind == 1 ? file->base : nullptr;
}

namespace {

// Length of the stream in bytes, or -1; the position is kept.
int64_t MenFileLength(CMenFile* file) {
  if (file->kind == 1) return file->size;
  if (!file->handle) return -1;
  long here = std::ftell(file->handle);
  if (here < 0 || std::fseek(file->handle, 0, SEEK_END) != 0) return -1;
  long end = std::ftell(file->handle);
  if (std::fseek(file->handle, here, SEEK_SET) != 0) return -1;
  return end;
}

}  // namespace

// ---- KwoSecureAccessBinFile --------------------------------------------------------

KwoSecureAccessBinFile::KwoSecureAccessBinFile(int32_t mode) {
  if (mode == 1) {
    blockBuffer = static_cast<uint8_t*>(AlignedAlloc64(8));
    secure = blockBuffer ? 1 : 0;
  }
}

KwoSecureAccessBinFile::~KwoSecureAccessBinFile() {
  if (blockBuffer) AlignedFree64(blockBuffer);
  blockBuffer = nullptr;
}

KwoSecureAccessBinFile* KwoSecureAccessBinFile::destroy(uint32_t flags) {
  this->KwoSecureAccessBinFile::~KwoSecureAccessBinFile();
  if (flags & 1) alignAllocator::operator delete(this);
  return this;
}

int32_t KwoSecureAccessBinFile::Open(CMenFile* f, const StateDictSource* source, const char* mode) {
  if (mode && std::strstr(mode, "wb")) writeMode = 1;
  file = f;
  if (!f || !source) return -1;
  if (source->kind == 1) {
    if (!source->base || source->size < 1) return -1;
    f->kind = 1;
    f->handle = nullptr;
    f->base = source->base;
    f->size = source->size;
    f->position = 0;
    return 0;
  }
  f->kind = 0;
  f->handle = plat::OpenFileUtf8(source->path, mode);
  return f->handle ? 0 : -1;
}

// Reads the stored block at blockStart (up to 8 bytes) and unscrambles it by
// the permutation of the count obtained.
bool KwoSecureAccessBinFile::ReadEdgeBlock(CMenFile* f, int32_t blockStart, uint8_t* block,
                                           int* got) {
  uint8_t stored[8];
  if (MenFileSeek(f, blockStart, 0) != 0) return false;
  *got = static_cast<int>(MenFileRead(stored, 1, 8, f));
  if (*got < 1) return false;
  UnscrambleBlock(stored, block, *got);
  return true;
}

// Kept out of line: inlined into the parser with its small fixed buffers, the
// compiler warns about block writes on paths that cannot run.
[[gnu::noinline]] size_t KwoSecureAccessBinFile::Read(void* buffer, size_t bufferSize, size_t elementSize,
                                    size_t count, CMenFile* f) {
  if (writeMode) return 0;
  if (!secure) return MenFileRead(buffer, elementSize, count, f);
  if (!buffer || !f || elementSize == 0 || count == 0) return 0;
  if (count > bufferSize / elementSize) return 0;
  // The range comes from the position before the read: fread consumes the
  // bytes of a partial last element, so the position after it may lie past
  // the whole elements delivered.
  const int32_t startPos = MenFileTell(f);
  if (startPos < 0) return 0;
  size_t got = MenFileRead(buffer, elementSize, count, f);
  size_t n = got * elementSize;
  if (n == 0) return 0;
  const int64_t start = startPos;
  const int64_t end = start + static_cast<int64_t>(n);
  if (end > INT32_MAX) return 0;
  const int32_t endPos = static_cast<int32_t>(end);
  uint8_t* out = static_cast<uint8_t*>(buffer);

  for (size_t o = static_cast<size_t>((8 - start % 8) % 8); o + 8 <= n; o += 8) {
    uint8_t stored[8];
    for (int j = 0; j < 8; ++j) stored[j] = out[o + j];
    UnscrambleBlock(stored, out + o, 8);
  }

  // A head or tail block that the buffer holds only in part is read again
  // whole, since its permutation mixes bytes from outside the buffer.
  bool edge = false, ok = true;
  const int64_t headBlock = start & ~int64_t{7};
  const int64_t tailBlock = end & ~int64_t{7};
  int m = 0;
  if (start % 8 != 0) {
    edge = true;
    size_t off = static_cast<size_t>(start - headBlock);
    size_t want = 8 - off < n ? 8 - off : n;
    if (ReadEdgeBlock(f, static_cast<int32_t>(headBlock), blockBuffer, &m) &&
        static_cast<size_t>(m) >= off + want)
      std::memcpy(out, blockBuffer + off, want);
    else
      ok = false;
  }
  if (ok && end % 8 != 0 && !(edge && tailBlock <= headBlock)) {
    edge = true;
    size_t off = static_cast<size_t>(tailBlock - start);
    size_t want = n - off;
    if (ReadEdgeBlock(f, static_cast<int32_t>(tailBlock), blockBuffer, &m) &&
        static_cast<size_t>(m) >= want)
      std::memcpy(out + off, blockBuffer, want);
    else
      ok = false;
  }
  // Refused, and harmless, at the very end of a memory block.
  if (edge) MenFileSeek(f, endPos, 0);
  // A stream that changed under us cannot be unscrambled: report nothing read
  // rather than hand back scrambled bytes.
  return ok ? got : 0;
}

int32_t KwoSecureAccessBinFile::Close(CMenFile* f) {
  if (!f) return -1;
  if (writeMode && blockBuffer) {
    for (int32_t i = heldCount - 1; i >= 0; --i) {
      if (f->kind != 1) {
        if (f->handle) std::fputc(blockBuffer[i], f->handle);
      } else if (f->position < f->size) {
        const_cast<uint8_t*>(f->base)[f->position++] = blockBuffer[i];
      }
    }
  }
  if (f->kind != 1 && f->handle) {
    std::fclose(f->handle);
    f->handle = nullptr;
  }
  return 0;
}

// ---- CPytorchStateDictBinParser --------------------------------------------------

namespace {
constexpr int32_t kStreamTag = MakeAllocTag("KSAF");
constexpr int32_t kParserTag = MakeAllocTag("SDBP");
constexpr int32_t kTableTag = MakeAllocTag("SDBT");

// Smallest record of each layout: key, ndims and dataOffset, plus type,
// infoSize and a 4-byte info block, plus extra from version 2 on.
int64_t MinRecordBytes(bool magic, int version) {
  return !magic ? 12 : version >= 2 ? 28 : 24;
}
}  // namespace

CPytorchStateDictBinParser::~CPytorchStateDictBinParser() {
  ReleaseOwned();
  DropTable();
}

StateDictBinParserAPI* CPytorchStateDictBinParser::destroy(uint32_t flags) {
  this->~CPytorchStateDictBinParser();
  if (flags & 1) alignAllocator::operator delete(this);
  return this;
}

void CPytorchStateDictBinParser::ReleaseOwned() {
  if (!borrowed && stream) {
    stream->Close(&file);
    stream->destroy(1);
  }
  stream = nullptr;
}

void CPytorchStateDictBinParser::DropTable() {
  if (table) AlignedFree64(table);
  table = nullptr;
  count = 0;
}

int32_t CPytorchStateDictBinParser::ReadI32(int32_t* v) {
  uint8_t b[4];
  if (stream->Read(b, 4, 4, 1, &file) != 1) return -1;
  std::memcpy(v, b, 4);  // little-endian file, little-endian machine
  return 0;
}

int32_t CPytorchStateDictBinParser::ParseContainer() {
  // Any failure leaves no table behind: every key is then absent.
  uint8_t head[8];
  bool magic = false;
  int version = 0;
  int32_t n = 0;
  if (baseOffset > 0 && MenFileSeek(&file, baseOffset, 0) != 0) goto fail;
  if (stream->Read(head, 8, 1, 8, &file) != 8) goto fail;
  magic = std::memcmp(head, "BBBBBBBB", 8) == 0;
  if (magic) {
    int32_t word;
    if (ReadI32(&word) != 0) goto fail;
    uint32_t w = static_cast<uint32_t>(word);
    if ((w >> 16) != 1 || (w & 0xFF) < 1 || (w & 0xFF) > 3) goto fail;
    version = static_cast<int>(w & 0xFF);
  } else if (MenFileSeek(&file, baseOffset, 0) != 0) {
    goto fail;
  }
  if (ReadI32(&n) != 0 || n < 1) goto fail;
  {
    // The count cannot exceed what the rest of the stream could hold.
    int64_t length = MenFileLength(&file);
    int32_t here = MenFileTell(&file);
    if (length < 0 || here < 0 || (length - here) / MinRecordBytes(magic, version) < n) goto fail;
  }
  table = static_cast<TensorEntry*>(
      AlignedAlloc64Tagged(static_cast<size_t>(n) * sizeof(TensorEntry), 0, kTableTag));
  if (!table) goto fail;
  std::memset(table, 0, static_cast<size_t>(n) * sizeof(TensorEntry));
  count = n;
  for (int32_t i = 0; i < n; ++i) {
    TensorEntry& e = table[i];
    if (ReadI32(&e.key) != 0 || ReadI32(&e.ndims) != 0 || e.ndims < 0 || e.ndims > 15) goto fail;
    int64_t product = 1;
    for (int32_t d = 0; d < e.ndims; ++d) {
      if (ReadI32(&e.dims[d]) != 0 || e.dims[d] < 1) goto fail;
      product *= e.dims[d];
      if (product > INT32_MAX) goto fail;
    }
    if (magic) {
      int32_t infoSize;
      if (ReadI32(&e.type) != 0 || e.type < 0 || ReadI32(&infoSize) != 0) goto fail;
      if (infoSize == 28) {
        if (stream->Read(e.info, 28, 1, 28, &file) != 28) goto fail;
      } else if (infoSize == 4) {
        if (stream->Read(e.info + 4, 4, 1, 4, &file) != 4) goto fail;
      } else {
        goto fail;
      }
      if (version >= 2 && (ReadI32(&e.extra) != 0 || e.extra < 0)) goto fail;
    } else {
      e.type = 1;
    }
    if (ReadI32(&e.dataOffset) != 0 || e.dataOffset < 1) goto fail;
    e.elementCount = static_cast<int32_t>(product);
  }
  return 0;
fail:
  DropTable();
  return -1;
}

int32_t CPytorchStateDictBinParser::Open(const StateDictSource* source, uint32_t mode) {
  if (!source) return -1;
  const int32_t secureMode = mode == 1 ? 1 : 0;
  KwoSecureAccessBinFile* s = new (0, kStreamTag, 64) KwoSecureAccessBinFile(secureMode);
  if (!s) return -1;
  // Without its block buffer a mode-1 stream would read scrambled bytes as
  // plain ones.
  if (secureMode && !s->secure) {
    s->destroy(1);
    return -1;
  }
  CMenFile fresh;
  if (s->Open(&fresh, source, "rb") != 0) {
    s->Close(&fresh);
    s->destroy(1);
    return -1;
  }
  ReleaseOwned();
  DropTable();
  stream = s;
  file = fresh;
  s->file = &file;
  baseOffset = 0;
  borrowed = 0;
  return ParseContainer();
}

int32_t CPytorchStateDictBinParser::OpenSecure(const StateDictSource* source) {
  return Open(source, 1);
}

int32_t CPytorchStateDictBinParser::Attach(CMenFile* f, KwoSecureAccessBinFile* s,
                                           int32_t base) {
  if (!f || !s || base < 0) return -1;
  ReleaseOwned();
  DropTable();
  stream = s;
  file = *f;
  baseOffset = base;
  borrowed = 1;
  return ParseContainer();
}

int32_t CPytorchStateDictBinParser::GetTensorCount() { return count; }

int32_t CPytorchStateDictBinParser::GetTensorKey(int32_t index) {
  return index < 0 || index >= count ? -1 : table[index].key;
}

const TensorEntry* CPytorchStateDictBinParser::Find(int32_t key) const {
  for (int32_t i = 0; i < count; ++i)
    if (table[i].key == key) return &table[i];
  return nullptr;
}

int32_t CPytorchStateDictBinParser::GetTensorShape(int32_t key, int32_t out[16]) {
  const TensorEntry* e = Find(key);
  if (!e || !out) return -1;
  out[0] = e->ndims;
  std::memcpy(out + 1, e->dims, sizeof e->dims);
  return 0;
}

int32_t CPytorchStateDictBinParser::GetTensorType(int32_t key) {
  const TensorEntry* e = Find(key);
  return e ? e->type : 0;
}

int32_t CPytorchStateDictBinParser::GetTensorQuantInfo(int32_t key, uint8_t out[28]) {
  const TensorEntry* e = Find(key);
  if (!e || !out) return -1;
  std::memcpy(out, e->info, sizeof e->info);
  return 0;
}

int32_t CPytorchStateDictBinParser::GetTensorExtra(int32_t key) {
  const TensorEntry* e = Find(key);
  return e ? e->extra : 0;
}

bool CPytorchStateDictBinParser::SeekToData(const TensorEntry* e) {
  int64_t target = static_cast<int64_t>(baseOffset) + e->dataOffset;
  return target <= INT32_MAX && MenFileSeek(&file, static_cast<int32_t>(target), 0) == 0;
}

int32_t CPytorchStateDictBinParser::ReadTensor(int32_t key, void* destination) {
  if (!stream || count < 1) return -1;
  const TensorEntry* e = Find(key);
  if (!e || e->elementCount < 1 || !SeekToData(e)) return -1;
  size_t elementSize;
  switch (e->type) {
    case 1:
    case 4: elementSize = 4; break;
    case 2: elementSize = 2; break;
    case 3: elementSize = 1; break;
    default: return -1;
  }
  size_t n = static_cast<size_t>(e->elementCount);
  return stream->Read(destination, n * elementSize, elementSize, n, &file) == n ? 0 : -1;
}

int32_t CPytorchStateDictBinParser::GetTensorDataAddress(int32_t key, const void** out) {
  if (!stream || file.kind != 1 || !out || count < 1) return -1;
  const TensorEntry* e = Find(key);
  if (!e || e->elementCount < 1 || !SeekToData(e)) return -1;
  *out = file.base + file.position;
  return 0;
}

StateDictBinParserAPI* CreateStateDictBinParser() {
  void* mem = CPytorchStateDictBinParser::operator new(sizeof(CPytorchStateDictBinParser), 0,
                                                       kParserTag, 64);
  if (!mem) return nullptr;
  return ::new (mem) CPytorchStateDictBinParser();
}

}  // namespace KWO_NNModel_NS
