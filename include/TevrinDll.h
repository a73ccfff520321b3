/* TevrinDll: speaker enrollment and detection. Public C interface. */
#ifndef TEVRIN_DLL_H
#define TEVRIN_DLL_H

#include <stddef.h>
#include <stdint.h>
#include <wchar.h>

#if defined(_WIN32)
#define TEVRIN_API
#else
#define TEVRIN_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* An instance of the detection (TRD_) or enrollment (TRE_) family; pass a
   handle only to the functions of its own family. Null stands for none. */
typedef void* TevrinHandle;

/* Detection parameters: 40 bytes, little-endian fields in this order. */
typedef struct TrdParam {
  int32_t nFeatureDataDropMs;
  int32_t nMinDataCount;
  int32_t nMaxDataCount;
  int32_t nShiftDataCount;
  int32_t nLowDataCount;
  float fScoreThreshold;
  int32_t nScoreMethod;
  int32_t nFEInOverlapFrames;
  int32_t nFeatureInFrames;
  int32_t nUseTrt;
} TrdParam;

/* Enrollment parameters: 12 bytes. */
typedef struct TreParam {
  int32_t nMinDataCount;
  int32_t nMinTrainMs;
  int32_t nMaxTrainMs;
} TreParam;

/* One speaker's score. */
typedef struct SpeakerScore {
  int32_t nId;
  float fScore;
} SpeakerScore;

#if defined(__cplusplus)
static_assert(sizeof(TrdParam) == 40, "TrdParam is 40 bytes");
static_assert(sizeof(TreParam) == 12, "TreParam is 12 bytes");
static_assert(sizeof(SpeakerScore) == 8, "SpeakerScore is 8 bytes");
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
_Static_assert(sizeof(TrdParam) == 40, "TrdParam is 40 bytes");
_Static_assert(sizeof(TreParam) == 12, "TreParam is 12 bytes");
_Static_assert(sizeof(SpeakerScore) == 8, "SpeakerScore is 8 bytes");
#endif

/* ---- detection ---- */
TEVRIN_API TevrinHandle TRD_Init(uint32_t sampleRate, uint32_t channels, uint32_t frameSamples);
TEVRIN_API TevrinHandle TRD_Init2(uint32_t sampleRate, uint32_t channels, uint32_t frameSamples,
                                  const void* pParam, int32_t nParamSize, const void* pTrainData,
                                  uint32_t nTrainDataSize, const wchar_t* modelName);
TEVRIN_API int32_t TRD_GetParam(TevrinHandle h, TrdParam* out);
TEVRIN_API int32_t TRD_SetParam(TevrinHandle h, const TrdParam* in);
TEVRIN_API void TRD_StartRecog(TevrinHandle h);
TEVRIN_API void TRD_Process(TevrinHandle h, const float* samples, int32_t count);
TEVRIN_API void TRD_Process2(TevrinHandle h, const float* samples, int32_t count, int32_t bFlag);
TEVRIN_API int32_t TRD_GetDetectCount(TevrinHandle h);
TEVRIN_API void TRD_GetDetect(TevrinHandle h, int32_t index, uint32_t* id, float* score);
TEVRIN_API float TRD_GetScore(TevrinHandle h, int32_t nId);
TEVRIN_API void TRD_Stop(TevrinHandle h);
TEVRIN_API void TRD_Destroy(TevrinHandle h);

/* ---- enrollment ---- */
TEVRIN_API TevrinHandle TRE_Init(uint32_t sampleRate, uint32_t channels, uint32_t frameSamples);
TEVRIN_API TevrinHandle TRE_Init2(uint32_t sampleRate, uint32_t channels, uint32_t frameSamples,
                                  const void* pParam, int32_t nParamSize, const void* pTrainData,
                                  uint32_t nTrainDataSize, const wchar_t* modelName);
TEVRIN_API int32_t TRE_GetParam(TevrinHandle h, TreParam* out);
TEVRIN_API int32_t TRE_SetParam(TevrinHandle h, const TreParam* in);
TEVRIN_API int32_t TRE_GetTrainIdCount(TevrinHandle h);
TEVRIN_API int32_t TRE_GetTrainIdByIndex(TevrinHandle h, int32_t index);
TEVRIN_API void TRE_StartTrain(TevrinHandle h, int32_t nId);
TEVRIN_API void TRE_Process(TevrinHandle h, const float* samples, int32_t count);
TEVRIN_API void TRE_Process2(TevrinHandle h, const float* samples, int32_t count, int32_t bFlag);
TEVRIN_API void TRE_GetTrainDataReady(TevrinHandle h, uint32_t* out);
TEVRIN_API void TRE_Stop(TevrinHandle h);
TEVRIN_API uint32_t TRE_GetOutputTrainDataSize(TevrinHandle h);
TEVRIN_API int32_t TRE_SaveTrainDataToMemory(TevrinHandle h, uint32_t* buffer, uint32_t size);
TEVRIN_API void TRE_Destroy(TevrinHandle h);

#ifdef __cplusplus
}
#endif

#endif
