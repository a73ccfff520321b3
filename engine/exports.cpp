// The 26 exported functions. A null handle never reaches an instance.
#include "TevrinDll.h"

#include "engine/tevrin_api.h"
#include "platform/platform.h"

using KWO_Tevrin_NS::TevrinDetectAPI;
using KWO_Tevrin_NS::TevrinEnrollAPI;

namespace {
TevrinDetectAPI* D(TevrinHandle h) { return static_cast<TevrinDetectAPI*>(h); }
TevrinEnrollAPI* E(TevrinHandle h) { return static_cast<TevrinEnrollAPI*>(h); }

// The pairs that share one body in meaning (same slot, same operation) but take
// different argument types are written once here and exported twice, each
// export with its own correct type.
template <class Api, class Rec>
int32_t GetParamBody(Api* p, Rec* out) {
  return (p && out) ? p->GetParam(out) : 0;
}
template <class Api, class Rec>
int32_t SetParamBody(Api* p, const Rec* in) {
  return (p && in) ? p->SetParam(in) : 0;
}
template <class Api>
void DestroyBody(Api* p) {
  if (p) p->destroy(1);
}
}  // namespace

extern "C" {

TEVRIN_API TevrinHandle TRD_Init(uint32_t sampleRate, uint32_t channels, uint32_t frameSamples) {
  return KWO_Tevrin_NS::TevrinDetectCreate(sampleRate, channels, frameSamples, L"");
}

TEVRIN_API TevrinHandle TRD_Init2(uint32_t sampleRate, uint32_t channels, uint32_t frameSamples,
                                  const void* pParam, int32_t nParamSize, const void* pTrainData,
                                  uint32_t nTrainDataSize, const wchar_t* modelName) {
  return KWO_Tevrin_NS::TevrinDetectCreate2(sampleRate, channels, frameSamples, pParam,
                                            nParamSize, pTrainData, nTrainDataSize, modelName);
}

TEVRIN_API int32_t TRD_GetParam(TevrinHandle h, TrdParam* out) { return GetParamBody(D(h), out); }
TEVRIN_API int32_t TRD_SetParam(TevrinHandle h, const TrdParam* in) {
  return SetParamBody(D(h), in);
}

TEVRIN_API void TRD_StartRecog(TevrinHandle h) {
  if (h) D(h)->StartRecog();
}

TEVRIN_API void TRD_Process(TevrinHandle h, const float* samples, int32_t count) {
  if (h) D(h)->Process(samples, count, 0);
}

TEVRIN_API void TRD_Process2(TevrinHandle h, const float* samples, int32_t count, int32_t bFlag) {
  if (h) D(h)->Process(samples, count, bFlag);
}

TEVRIN_API int32_t TRD_GetDetectCount(TevrinHandle h) { return h ? D(h)->GetDetectCount() : 0; }

TEVRIN_API void TRD_GetDetect(TevrinHandle h, int32_t index, uint32_t* id, float* score) {
  if (h) D(h)->GetDetect(index, id, score);
}

TEVRIN_API float TRD_GetScore(TevrinHandle h, int32_t nId) {
  plat::DebugPrintfW(L"pIns=0x%08X, nId=%d",
                     static_cast<unsigned>(reinterpret_cast<uintptr_t>(h) & 0xFFFFFFFFu), nId);
  return h ? D(h)->GetScore(nId) : -9999.0f;
}

TEVRIN_API void TRD_Stop(TevrinHandle h) {
  if (h) D(h)->Stop();
}

TEVRIN_API void TRD_Destroy(TevrinHandle h) { DestroyBody(D(h)); }

TEVRIN_API TevrinHandle TRE_Init(uint32_t sampleRate, uint32_t channels, uint32_t frameSamples) {
  return KWO_Tevrin_NS::TevrinEnrollCreate(sampleRate, channels, frameSamples, L"");
}

TEVRIN_API TevrinHandle TRE_Init2(uint32_t sampleRate, uint32_t channels, uint32_t frameSamples,
                                  const void* pParam, int32_t nParamSize, const void* pTrainData,
                                  uint32_t nTrainDataSize, const wchar_t* modelName) {
  return KWO_Tevrin_NS::TevrinEnrollCreate2(sampleRate, channels, frameSamples, pParam,
                                            nParamSize, pTrainData, nTrainDataSize, modelName);
}

TEVRIN_API int32_t TRE_GetParam(TevrinHandle h, TreParam* out) { return GetParamBody(E(h), out); }
TEVRIN_API int32_t TRE_SetParam(TevrinHandle h, const TreParam* in) {
  return SetParamBody(E(h), in);
}

TEVRIN_API int32_t TRE_GetTrainIdCount(TevrinHandle h) { return h ? E(h)->GetTrainIdCount() : 0; }

TEVRIN_API int32_t TRE_GetTrainIdByIndex(TevrinHandle h, int32_t index) {
  return h ? E(h)->GetTrainIdByIndex(index) : -1;
}

TEVRIN_API void TRE_StartTrain(TevrinHandle h, int32_t nId) {
  if (h) E(h)->StartTrain(nId);
}

TEVRIN_API void TRE_Process(TevrinHandle h, const float* samples, int32_t count) {
  if (h) E(h)->Process(samples, count, 0);
}

TEVRIN_API void TRE_Process2(TevrinHandle h, const float* samples, int32_t count, int32_t bFlag) {
  if (h) E(h)->Process(samples, count, bFlag);
}

TEVRIN_API void TRE_GetTrainDataReady(TevrinHandle h, uint32_t* out) {
  if (h) E(h)->GetTrainDataReady(out);
}

TEVRIN_API void TRE_Stop(TevrinHandle h) {
  if (h) E(h)->Stop();
}

TEVRIN_API uint32_t TRE_GetOutputTrainDataSize(TevrinHandle h) {
  return h ? E(h)->GetOutputTrainDataSize() : 0;
}

TEVRIN_API int32_t TRE_SaveTrainDataToMemory(TevrinHandle h, uint32_t* buffer, uint32_t size) {
  return h ? E(h)->SaveTrainDataToMemory(buffer, size) : 0;
}

TEVRIN_API void TRE_Destroy(TevrinHandle h) { DestroyBody(E(h)); }

}  // extern "C"
