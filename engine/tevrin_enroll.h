// The enrollment instance behind the TRE_* exports.
#pragma once
#include <cstdint>
#include <string>

#include "engine/finite_input.h"
#include "engine/tevrin_api.h"

class FltSRCAPI;

namespace KWO_Tevrin_NS {

class FeatureMFCCAPI;
class EngVADAPI;
class CPytorchModelTDNN;
class SpeakerDb;

class TevrinEnroll final : public TevrinEnrollAPI {
 public:
  TevrinEnroll() = default;
  TevrinEnrollAPI* destroy(uint32_t flags) override;
  uint32_t Init2(uint32_t sampleRate, uint32_t channels, uint32_t frameSamples, const void* pParam,
                 int32_t nParamSize, const void* pTrainData, uint32_t nTrainDataSize,
                 const wchar_t* modelName) override;
  uint32_t Init(uint32_t sampleRate, uint32_t channels, uint32_t frameSamples,
                const wchar_t* dir) override;
  int32_t GetParam(TreParam* out) override;
  int32_t SetParam(const TreParam* in) override;
  int32_t GetTrainIdCount() override;
  int32_t GetTrainIdByIndex(int32_t index) override;
  void StartTrain(int32_t nId) override;
  void Process(const float* samples, int32_t count, int32_t bFlag) override;
  void GetTrainDataReady(uint32_t* out) override;
  void Stop() override;
  uint32_t GetOutputTrainDataSize() override;
  int32_t SaveTrainDataToMemory(uint32_t* buffer, uint32_t size) override;

  // Frames fed to the frame network in this run, in order, for tests.
  int64_t FramesFed() const { return nFramesFed; }
  const uint8_t* FedMask() const { return pFedMask; }  // per frame index, first kFedMaskSize frames
  static constexpr int kFedMaskSize = 4096;

 private:
  ~TevrinEnroll();
  uint32_t InitCommon(uint32_t rate, uint32_t channels, uint32_t frameSamples, const wchar_t* dir,
                      const void* pParam, int32_t nParamSize, const void* pTrainData,
                      uint32_t nTrainDataSize, const wchar_t* modelName);
  void ReleaseAll();
  // false once the run has ended (finished or timed out)
  bool FeedSamples(const float* samples, uint32_t count, int32_t bFlag);
  int32_t TrainMs() const;
  bool FeedDecidedFrames(int32_t bFlag);  // true when the run finished
  void FinishRun();
  bool StoreInFile(const float* embedding);

  int32_t bMemoryMode = 0;
  int32_t nState = 0;
  uint32_t nFrameSamples = 0;
  std::wstring strModelDir;
  TreParam param{};
  int32_t nTrainId = -1;
  int32_t nTrainSamples = 0;
  uint32_t nTrainDataReady = 0;
  float* pMfccHop = nullptr;
  float* pVadHop = nullptr;
  int32_t nHopSize = 160;
  int32_t nHopFill = 0;
  FeatureMFCCAPI* pFeature = nullptr;
  EngVADAPI* pVad = nullptr;
  CPytorchModelTDNN* pFrameNet = nullptr;
  CPytorchModelTDNN* pSegmentNet = nullptr;
  int32_t nFrameDim = 0;
  int32_t nXVectorDim = 0;
  int32_t nEmbeddingDim = 0;
  float* pRing = nullptr;
  int32_t nRingCapacity = 0;
  int32_t nRingRows = 0;
  float* pWork1 = nullptr;
  float* pWork2 = nullptr;
  int32_t nWorkSize = 0;
  SpeakerDb* pSpeakerDb = nullptr;
  FltSRCAPI* pConverter = nullptr;
  float* pConvertBuffer = nullptr;
  uint32_t nConvertCapacity = 0;
  uint32_t nSampleRate = 0;
  FiniteInput cleanInput;  // what Process reads in place of the host's samples

  // MFCC frames wait here until the detector has decided on the same frame.
  static constexpr int32_t kQueueFrames = 512;
  float* pFrameQueue = nullptr;    // kQueueFrames x 30
  uint8_t* pDecisions = nullptr;   // kQueueFrames, by frame index
  int64_t nHopIndex = 0;           // hops handed to both front ends in this run
  int64_t nFramesQueued = 0;       // MFCC frames received
  int64_t nFramesDecided = 0;      // frames whose decision is known (in order)
  int64_t nNextFrame = 0;          // next frame to hand to the network
  int64_t nFramesFed = 0;
  uint8_t* pFedMask = nullptr;
};

}  // namespace KWO_Tevrin_NS
