// The detection instance behind the TRD_* exports.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/finite_input.h"
#include "engine/tevrin_api.h"

class FltSRCAPI;

namespace KWO_Tevrin_NS {

class FeatureMFCCAPI;
class CPytorchModelTDNN;
class SpeakerDb;

// The converter to 16 kHz of an instance and its output buffer, which holds
// one call's output and never less than a hop. False when either cannot be
// made; 16 kHz input needs neither.
bool OpenConverterTo16k(uint32_t rate, uint32_t frameSamples, FltSRCAPI** converter, float** buffer,
                        uint32_t* capacity);
void CloseConverter(FltSRCAPI** converter, float** buffer);

// Drives a converter to 16 kHz until all of a block is consumed, handing each
// piece of output to `sink`; stops when a call neither consumes nor produces.
template <class Sink>
void ConvertWholeBlock(FltSRCAPI* converter, const float* samples, uint64_t count, float* buffer,
                       uint32_t capacity, uint32_t maxIn, Sink&& sink);

class TevrinDetect final : public TevrinDetectAPI {
 public:
  TevrinDetect() = default;
  TevrinDetectAPI* destroy(uint32_t flags) override;
  uint32_t Init2(uint32_t sampleRate, uint32_t channels, uint32_t frameSamples, const void* pParam,
                 int32_t nParamSize, const void* pTrainData, uint32_t nTrainDataSize,
                 const wchar_t* modelName) override;
  uint32_t Init(uint32_t sampleRate, uint32_t channels, uint32_t frameSamples,
                const wchar_t* dir) override;
  int32_t GetParam(TrdParam* out) override;
  int32_t SetParam(const TrdParam* in) override;
  void StartRecog() override;
  void Process(const float* samples, int32_t count, int32_t bFlag) override;
  int32_t GetDetectCount() override;
  void GetDetect(int32_t index, uint32_t* id, float* score) override;
  float GetScore(int32_t nId) override;
  void GetEmbedding(float** vector, uint32_t* dim) override;
  void Stop() override;

  int32_t State() const { return nState; }
  // Segments closed and scored since StartRecog, and rows of the open one, for tests.
  int32_t SegmentsClosed() const { return nSegmentsClosed; }
  int32_t SegmentsScored() const { return nSegmentsScored; }
  int32_t OpenSegmentRows() const { return nRingRows; }

 private:
  ~TevrinDetect();
  uint32_t InitCommon(uint32_t rate, uint32_t channels, uint32_t frameSamples, const wchar_t* dir,
                      const void* pParam, int32_t nParamSize, const void* pTrainData,
                      uint32_t nTrainDataSize, const wchar_t* modelName);
  void ReleaseAll();
  void FeedSamples(const float* samples, uint32_t count, int32_t bFlag);
  void FeedBatch(const float* frames, uint32_t nFrames, int32_t bFlag);
  bool FrameStep(const float* frame, int32_t bFlag);  // true when the segment closed
  void CloseSegment(bool scored);
  void ScoreEmbedding();

  int32_t bMemoryMode = 0;
  int32_t nState = 0;
  uint32_t nFrameSamples = 0;
  std::wstring strModelDir;
  TrdParam param{};
  int32_t nWindowHops = 0;
  int32_t nWindowFill = 0;
  int32_t nKeepFrames = 0;
  float* pHopBuffer = nullptr;
  int32_t nHopSize = 160;
  int32_t nHopFill = 0;
  FeatureMFCCAPI* pFeature = nullptr;
  CPytorchModelTDNN* pFrameNet = nullptr;
  CPytorchModelTDNN* pSegmentNet = nullptr;
  int32_t nFrameDim = 0;
  int32_t nXVectorDim = 0;
  int32_t nEmbeddingDim = 0;
  float* pRing = nullptr;
  int32_t nRingCapacity = 0;
  int32_t nRingRows = 0;
  int32_t nRingStart = 0;
  int32_t nShiftCounter = 0;
  float* pWork1 = nullptr;
  float* pWork2 = nullptr;
  float* pWork3 = nullptr;
  int32_t nWorkSize = 0;
  float* pLastEmbedding = nullptr;
  SpeakerDb* pSpeakerDb = nullptr;
  std::vector<SpeakerScore> scoreTable;
  std::vector<SpeakerScore> detections;
  FltSRCAPI* pConverter = nullptr;
  float* pConvertBuffer = nullptr;
  uint32_t nConvertCapacity = 0;
  uint32_t nSampleRate = 0;
  FiniteInput cleanInput;  // what Process reads in place of the host's samples
  // Whether the current batch starts with frames the network has seen.
  bool bBatchHasKept = false;
  bool bLastBatchClosed = true;
  int32_t nSegmentsClosed = 0;
  int32_t nSegmentsScored = 0;
};

}  // namespace KWO_Tevrin_NS

#include "resample/flt_src.h"

namespace KWO_Tevrin_NS {
template <class Sink>
void ConvertWholeBlock(FltSRCAPI* converter, const float* samples, uint64_t count, float* buffer,
                       uint32_t capacity, uint32_t maxIn, Sink&& sink) {
  while (count > 0) {
    uint32_t nIn = count < maxIn ? static_cast<uint32_t>(count) : maxIn;
    uint32_t nOut = converter->GetOutputFrames(nIn);
    if (nOut > capacity) nOut = capacity;
    converter->ProcessInterleaved(const_cast<float*>(samples), &nIn, buffer, &nOut);
    if (nIn == 0 && nOut == 0) return;  // no progress: stop rather than spin
    if (nOut) sink(buffer, nOut);
    samples += nIn;
    count -= nIn;
  }
}
}  // namespace KWO_Tevrin_NS
