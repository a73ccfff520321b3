#include "engine/tevrin_api.h"
#include "engine/tevrin_detect.h"
#include "engine/tevrin_enroll.h"

namespace KWO_Tevrin_NS {

TevrinDetectAPI* TevrinDetectCreate(uint32_t rate, uint32_t channels, uint32_t frameSamples, const wchar_t* dir) {
  return CreateInstance<TevrinDetect>(MakeAllocTag("TEVD"), [&](TevrinDetect* o) {
    return o->Init(rate, channels, frameSamples, dir);
  });
}

TevrinDetectAPI* TevrinDetectCreate2(uint32_t rate, uint32_t channels, uint32_t frameSamples,
                                     const void* pParam, int32_t nParamSize, const void* pTrainData,
                                     uint32_t nTrainDataSize, const wchar_t* modelName) {
  return CreateInstance<TevrinDetect>(MakeAllocTag("TEVD"), [&](TevrinDetect* o) {
    return o->Init2(rate, channels, frameSamples, pParam, nParamSize, pTrainData, nTrainDataSize, modelName);
  });
}

TevrinEnrollAPI* TevrinEnrollCreate(uint32_t rate, uint32_t channels, uint32_t frameSamples, const wchar_t* dir) {
  return CreateInstance<TevrinEnroll>(MakeAllocTag("TEVE"), [&](TevrinEnroll* o) {
    return o->Init(rate, channels, frameSamples, dir);
  });
}

TevrinEnrollAPI* TevrinEnrollCreate2(uint32_t rate, uint32_t channels, uint32_t frameSamples,
                                     const void* pParam, int32_t nParamSize, const void* pTrainData,
                                     uint32_t nTrainDataSize, const wchar_t* modelName) {
  return CreateInstance<TevrinEnroll>(MakeAllocTag("TEVE"), [&](TevrinEnroll* o) {
    return o->Init2(rate, channels, frameSamples, pParam, nParamSize, pTrainData, nTrainDataSize, modelName);
  });
}

}  // namespace KWO_Tevrin_NS
