// The two instance interfaces behind the exports. Their virtual tables are a
// binary contract: a host may call an operation by its slot number, so each
// table holds exactly these slots in this order (slot 0 is an ordinary
// virtual function, not a C++ destructor, which some ABIs lay out twice).
#pragma once
#include <cstdint>

#include "TevrinDll.h"
#include "foundation/align_alloc.h"

namespace KWO_Tevrin_NS {

class TevrinDetectAPI : public alignAllocator {
 public:
  // Bit 0 of flags: release the memory too. Returns the object.
  virtual TevrinDetectAPI* destroy(uint32_t flags) = 0;                            // 0
  virtual uint32_t Init2(uint32_t sampleRate, uint32_t channels, uint32_t frameSamples,
                         const void* pParam, int32_t nParamSize, const void* pTrainData,
                         uint32_t nTrainDataSize, const wchar_t* modelName) = 0;   // 1
  virtual uint32_t Init(uint32_t sampleRate, uint32_t channels, uint32_t frameSamples,
                        const wchar_t* dir) = 0;                                    // 2
  virtual int32_t GetParam(TrdParam* out) = 0;                                      // 3
  virtual int32_t SetParam(const TrdParam* in) = 0;                                 // 4
  virtual void StartRecog() = 0;                                                    // 5
  virtual void Process(const float* samples, int32_t count, int32_t bFlag) = 0;     // 6
  virtual int32_t GetDetectCount() = 0;                                             // 7
  virtual void GetDetect(int32_t index, uint32_t* id, float* score) = 0;            // 8
  virtual float GetScore(int32_t nId) = 0;                                          // 9
  virtual void GetEmbedding(float** vector, uint32_t* dim) = 0;                     // 10
  virtual void Stop() = 0;                                                          // 11

 protected:
  ~TevrinDetectAPI() = default;  // objects end through destroy()
};

class TevrinEnrollAPI : public alignAllocator {
 public:
  virtual TevrinEnrollAPI* destroy(uint32_t flags) = 0;                             // 0
  virtual uint32_t Init2(uint32_t sampleRate, uint32_t channels, uint32_t frameSamples,
                         const void* pParam, int32_t nParamSize, const void* pTrainData,
                         uint32_t nTrainDataSize, const wchar_t* modelName) = 0;   // 1
  virtual uint32_t Init(uint32_t sampleRate, uint32_t channels, uint32_t frameSamples,
                        const wchar_t* dir) = 0;                                    // 2
  virtual int32_t GetParam(TreParam* out) = 0;                                      // 3
  virtual int32_t SetParam(const TreParam* in) = 0;                                 // 4
  virtual int32_t GetTrainIdCount() = 0;                                            // 5
  virtual int32_t GetTrainIdByIndex(int32_t index) = 0;                             // 6
  virtual void StartTrain(int32_t nId) = 0;                                         // 7
  virtual void Process(const float* samples, int32_t count, int32_t bFlag) = 0;     // 8
  virtual void GetTrainDataReady(uint32_t* out) = 0;                                // 9
  virtual void Stop() = 0;                                                          // 10
  virtual uint32_t GetOutputTrainDataSize() = 0;                                    // 11
  virtual int32_t SaveTrainDataToMemory(uint32_t* buffer, uint32_t size) = 0;       // 12

 protected:
  ~TevrinEnrollAPI() = default;
};

// Factories: allocate (alignment 64, tags "TEVD" / "TEVE"), construct, Init;
// a failed Init destroys the object and yields null.
TevrinDetectAPI* TevrinDetectCreate(uint32_t rate, uint32_t channels, uint32_t frameSamples,
                                    const wchar_t* dir);
TevrinDetectAPI* TevrinDetectCreate2(uint32_t rate, uint32_t channels, uint32_t frameSamples,
                                     const void* pParam, int32_t nParamSize,
                                     const void* pTrainData, uint32_t nTrainDataSize,
                                     const wchar_t* modelName);
TevrinEnrollAPI* TevrinEnrollCreate(uint32_t rate, uint32_t channels, uint32_t frameSamples,
                                    const wchar_t* dir);
TevrinEnrollAPI* TevrinEnrollCreate2(uint32_t rate, uint32_t channels, uint32_t frameSamples,
                                     const void* pParam, int32_t nParamSize,
                                     const void* pTrainData, uint32_t nTrainDataSize,
                                     const wchar_t* modelName);

// The common steps of the four factories, for any instance class T built by
// its default constructor; `init` calls T's Init or Init2.
template <class T, class InitCall>
T* CreateInstance(int32_t tag, InitCall init) {
  void* mem = T::operator new(sizeof(T), 0, tag, 64);
  if (!mem) return nullptr;
  T* obj = ::new (mem) T();
  if (init(obj) != 0) {
    obj->destroy(1);
    return nullptr;
  }
  return obj;
}

}  // namespace KWO_Tevrin_NS

// Process attach: foundation start-up, then the kernel table.
extern "C" void TevrinProcessAttach();
int TevrinProcessAttachCount();
