// Weight-file reader: a stream over a file or a memory block, the mode-1
// descrambling filter on top of it, and the keyed tensor container parser.
//
// Like the instance interfaces, slot 0 of every virtual table here is an
// ordinary virtual function `destroy(flags)` (bit 0: release the memory too),
// not a C++ destructor, so each table holds exactly the listed slots.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "foundation/align_alloc.h"

namespace KWO_NNModel_NS {

// ---- block permutation (mode 1) ---------------------------------------------
// A stream is cut into 8-byte blocks from its first byte; a short last block of
// n bytes (n < 8) uses the table for n. Stored byte j of a block holds content
// byte kBlockPerm[n][j]:
//   n = 8: stored = content[5 2 7 0 3 6 1 4]
//   n = 7: stored = content[3 6 0 5 1 4 2]
//   n = 6: stored = content[2 5 0 4 1 3]
//   n = 5: stored = content[3 0 4 1 2]
//   n = 4: stored = content[2 0 3 1]
//   n = 3: stored = content[2 0 1]
//   n = 2: stored = content[1 0]
//   n = 1: stored = content[0]
// For n >= 3 none of them is its own inverse, so applying the scrambling map
// where the unscrambling one belongs gives wrong bytes. Changing any entry
// makes every existing weight file unreadable.
extern const uint8_t kBlockPerm[9][8];
// content -> stored, and stored -> content, for one block of n bytes (1..8);
// in and out must not overlap.
void ScrambleBlock(const uint8_t* content, uint8_t* stored, int n);
void UnscrambleBlock(const uint8_t* stored, uint8_t* content, int n);

// ---- stream position ------------------------------------------------------
class CMenFile {
 public:
  virtual CMenFile* destroy(uint32_t flags);  // 0: releases with free, never closes
  // Heap objects come from malloc (zeroed) and go back through free.
  static void* operator new(size_t size) noexcept;
  static void operator delete(void* p) noexcept;
  CMenFile() = default;
  CMenFile(const CMenFile&) = default;
  CMenFile& operator=(const CMenFile&) = default;
  ~CMenFile() = default;  // not virtual: destroy() is the table's only slot

  int32_t kind = 0;               // 0 = C library file, 1 = memory block
  FILE* handle = nullptr;         // kind 0
  const uint8_t* base = nullptr;  // kind 1
  int32_t size = 0;               // kind 1
  int32_t position = 0;           // kind 1
};

size_t MenFileRead(void* buffer, size_t elementSize, size_t count, CMenFile* file);
// origin 0 = start, 1 = current position, 2 = end. 0 or -1.
int32_t MenFileSeek(CMenFile* file, int32_t offset, int32_t origin);
int32_t MenFileTell(CMenFile* file);  // -1 for a missing file
int32_t MenFileKind(const CMenFile* file);
const uint8_t* MenFileBase(const CMenFile* file);  // kind 1 only, else null

// What to open. A memory block is read in place: it must stay alive and
// unchanged as long as a parser reads from it.
struct StateDictSource {
  int32_t kind = 0;               // 1 = memory block, anything else = file
  const char* path = nullptr;     // UTF-8
  const uint8_t* base = nullptr;  // kind 1
  int32_t size = 0;               // kind 1
};

// ---- read filter --------------------------------------------------------------
class KwoSecureAccessBinFile : public alignAllocator {
 public:
  explicit KwoSecureAccessBinFile(int32_t mode);  // 1 = secure
  virtual KwoSecureAccessBinFile* destroy(uint32_t flags);  // 0

  int32_t Open(CMenFile* file, const StateDictSource* source, const char* mode);
  // Whole elements read; the buffer receives the content (unscrambled in mode 1).
  size_t Read(void* buffer, size_t bufferSize, size_t elementSize, size_t count, CMenFile* file);
  int32_t Close(CMenFile* file);

  int32_t secure = 0;
  CMenFile* file = nullptr;
  int32_t writeMode = 0;
  uint8_t* blockBuffer = nullptr;
  int32_t blockSize = 8;
  int32_t heldCount = 0;

 protected:
  ~KwoSecureAccessBinFile();

 private:
  bool ReadEdgeBlock(CMenFile* file, int32_t blockStart, uint8_t* block, int* got);
};

// ---- tensor container --------------------------------------------------------
struct TensorEntry {
  int32_t key;
  int32_t ndims;
  int32_t dims[15];
  int32_t type;
  uint8_t info[28];
  int32_t extra;
  int32_t elementCount;
  int32_t dataOffset;
};

class StateDictBinParserAPI : public alignAllocator {
 public:
  virtual StateDictBinParserAPI* destroy(uint32_t flags) = 0;                          // 0
  virtual int32_t Attach(CMenFile* file, KwoSecureAccessBinFile* stream,
                         int32_t baseOffset) = 0;                                      // 1
  virtual int32_t Open(const StateDictSource* source, uint32_t mode) = 0;              // 2
  virtual int32_t OpenSecure(const StateDictSource* source) = 0;                       // 3
  virtual int32_t GetTensorCount() = 0;                                                // 4
  virtual int32_t GetTensorKey(int32_t index) = 0;                                     // 5
  virtual int32_t GetTensorShape(int32_t key, int32_t out[16]) = 0;                    // 6
  virtual int32_t GetTensorType(int32_t key) = 0;                                      // 7
  virtual int32_t GetTensorQuantInfo(int32_t key, uint8_t out[28]) = 0;                // 8
  virtual int32_t GetTensorExtra(int32_t key) = 0;                                     // 9
  virtual int32_t ReadTensor(int32_t key, void* destination) = 0;                      // 10
  virtual int32_t GetTensorDataAddress(int32_t key, const void** out) = 0;             // 11

 protected:
  ~StateDictBinParserAPI() = default;  // objects end through destroy()
};

class CPytorchStateDictBinParser final : public StateDictBinParserAPI {
 public:
  CPytorchStateDictBinParser() = default;
  StateDictBinParserAPI* destroy(uint32_t flags) override;
  int32_t Attach(CMenFile* file, KwoSecureAccessBinFile* stream, int32_t baseOffset) override;
  int32_t Open(const StateDictSource* source, uint32_t mode) override;
  int32_t OpenSecure(const StateDictSource* source) override;
  int32_t GetTensorCount() override;
  int32_t GetTensorKey(int32_t index) override;
  int32_t GetTensorShape(int32_t key, int32_t out[16]) override;
  int32_t GetTensorType(int32_t key) override;
  int32_t GetTensorQuantInfo(int32_t key, uint8_t out[28]) override;
  int32_t GetTensorExtra(int32_t key) override;
  int32_t ReadTensor(int32_t key, void* destination) override;
  int32_t GetTensorDataAddress(int32_t key, const void** out) override;

  int32_t borrowed = 0;
  KwoSecureAccessBinFile* stream = nullptr;
  CMenFile file;
  int32_t baseOffset = 0;
  TensorEntry* table = nullptr;
  int32_t count = 0;

 private:
  ~CPytorchStateDictBinParser();
  void ReleaseOwned();
  void DropTable();
  int32_t ParseContainer();
  int32_t ReadI32(int32_t* v);
  const TensorEntry* Find(int32_t key) const;
  bool SeekToData(const TensorEntry* e);
};

// A new, empty parser (64-byte aligned), or null.
StateDictBinParserAPI* CreateStateDictBinParser();

}  // namespace KWO_NNModel_NS
