#include "engine/tevrin_detect.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "engine/backend.h"
#include "engine/feature_mfcc.h"
#include "engine/network_model.h"
#include "engine/params.h"
#include "engine/speaker_db.h"
#include "foundation/prim_datamove.h"
#include "foundation/prim_table.h"
#include "platform/platform.h"

namespace KWO_Tevrin_NS {
namespace {
constexpr uint32_t kInitFailed = 0xC0000001u;
constexpr float kUnscored = -9999.9f;
constexpr float kNoScore = -9999.0f;
constexpr float kSmallestNormal = 1.17549435e-38f;

float* Floats(uint64_t n) { return static_cast<float*>(AlignedAlloc64(static_cast<size_t>(n) * 4)); }
template <class T>
void Free(T*& p) {
  AlignedFree64(p);
  p = nullptr;
}
bool EndsWithSeparator(const std::wstring& s) {
  if (s.empty()) return false;
  const wchar_t c = s.back();
  return c == plat::PathSeparator() || c == L'\\' || c == L'/';
}
}  // namespace

bool OpenConverterTo16k(uint32_t rate, uint32_t frameSamples, FltSRCAPI** converter, float** buffer,
                        uint32_t* capacity) {
  if (rate == 16000) return true;
  *converter = CreateFltSRC(rate, 16000, 1);
  if (!*converter) return false;
  const uint64_t cap = uint64_t(frameSamples) * 16000 / rate + 1;
  *capacity = static_cast<uint32_t>(cap < 160 ? 160 : cap > (1u << 24) ? (1u << 24) : cap);
  *buffer = Floats(*capacity);
  return *buffer != nullptr;
}

void CloseConverter(FltSRCAPI** converter, float** buffer) {
  if (*converter) (*converter)->destroy(1);
  *converter = nullptr;
  Free(*buffer);
}

// The model directory of file mode ("x" when none is given), ending in a separator.
std::wstring NormalisedModelDir(const wchar_t* dir) {
  std::wstring d = dir ? dir : L"";
  if (d.empty()) d = L"x";
  if (!EndsWithSeparator(d)) d += plat::PathSeparator();
  return d;
}

TevrinDetect::~TevrinDetect() { ReleaseAll(); }

TevrinDetectAPI* TevrinDetect::destroy(uint32_t flags) {
  this->~TevrinDetect();
  if (flags & 1) alignAllocator::operator delete(this);
  return this;
}

void TevrinDetect::ReleaseAll() {
  if (pFeature) pFeature->destroy(1);
  pFeature = nullptr;
  Free(pHopBuffer);
  if (pFrameNet) pFrameNet->destroy(1);
  if (pSegmentNet) pSegmentNet->destroy(1);
  pFrameNet = pSegmentNet = nullptr;
  Free(pRing);
  Free(pWork1);
  Free(pWork2);
  Free(pWork3);
  Free(pLastEmbedding);
  delete pSpeakerDb;
  pSpeakerDb = nullptr;
  CloseConverter(&pConverter, &pConvertBuffer);
  cleanInput.Close();
  std::vector<SpeakerScore>().swap(detections);
  std::vector<SpeakerScore>().swap(scoreTable);
  std::wstring().swap(strModelDir);
}

uint32_t TevrinDetect::Init2(uint32_t rate, uint32_t channels, uint32_t frameSamples, const void* pParam,
                             int32_t nParamSize, const void* pTrainData, uint32_t nTrainDataSize,
                             const wchar_t* modelName) {
  return InitCommon(rate, channels, frameSamples, nullptr, pParam, nParamSize, pTrainData, nTrainDataSize,
                    modelName);
}

uint32_t TevrinDetect::Init(uint32_t rate, uint32_t channels, uint32_t frameSamples, const wchar_t* dir) {
  return InitCommon(rate, channels, frameSamples, dir, nullptr, 0, nullptr, 0, nullptr);
}

uint32_t TevrinDetect::InitCommon(uint32_t rate, uint32_t channels, uint32_t frameSamples,
                                  const wchar_t* dir, const void* pParam, int32_t nParamSize,
                                  const void* pTrainData, uint32_t nTrainDataSize,
                                  const wchar_t* modelName) {
  // a rate of 0 would pass the multiple test and then divide by zero
  if (rate == 0 || rate % 16000 != 0 || channels != 1) return kInitFailed;
  ReleaseAll();
  auto fail = [this] {
    ReleaseAll();
    return kInitFailed;
  };
  bMemoryMode = (pParam && nParamSize >= 1) ? 1 : 0;
  if (!OpenConverterTo16k(rate, frameSamples, &pConverter, &pConvertBuffer, &nConvertCapacity)) return fail();
  if (!cleanInput.Open(frameSamples)) return fail();
  nSampleRate = rate;
  nFrameSamples = frameSamples;
  std::wstring netName;
  if (bMemoryMode) {
    if (!TrdParamFromMemory(&param, pParam, nParamSize)) return fail();
    if (modelName) netName = modelName;
  } else {
    strModelDir = NormalisedModelDir(dir);
    if (!LoadTrdParamFromFile(&param, (strModelDir + L"trd.param").c_str())) return fail();
    netName = strModelDir + L"final.mdl";
  }
  nHopSize = 160;
  nWindowHops = param.nFeatureInFrames;
  nWindowFill = 0;
  nKeepFrames = param.nFEInOverlapFrames;
  if (nKeepFrames < 0 || nKeepFrames >= nWindowHops) return fail();
  param.nMinDataCount = param.nMaxDataCount = param.nFeatureInFrames - 14;
  pHopBuffer = Floats(160);
  nHopFill = 0;
  if (!pHopBuffer) return fail();
  pFeature = CreateFeatureMFCC(static_cast<uint32_t>(nWindowHops), 16000, 400, 160);
  if (!pFeature) return fail();
  if (bMemoryMode && !modelName) return fail();
  pFrameNet = CreateFrameLevelTDNN(netName.c_str());
  if (!pFrameNet) return fail();
  uint32_t c = 0, h = 0, w = 0;
  if (pFrameNet->SetInputShape(30, 1, 1, &c, &h, &w) < 0) return fail();
  if (uint64_t(c) * h * w != 1500) return fail();
  nFrameDim = 1500;
  pSegmentNet = CreateSegmentLevelTDNN(netName.c_str());
  if (!pSegmentNet) return fail();
  if (pSegmentNet->SetInputShape(2 * nFrameDim, 1, 1, &c, &h, &w) < 0) return fail();
  if (uint64_t(c) * h * w != 512) return fail();
  nXVectorDim = 512;
  nEmbeddingDim = 200;
  nRingCapacity = 5000;
  nRingRows = nRingStart = 0;
  pRing = Floats(uint64_t(nRingCapacity) * nFrameDim);
  nWorkSize = 2 * nFrameDim;  // the largest of 3000, 512, 912 and 600
  pWork1 = Floats(nWorkSize);
  pWork2 = Floats(nWorkSize);
  pWork3 = Floats(nWorkSize);
  pLastEmbedding = Floats(nEmbeddingDim);
  pSpeakerDb = new (std::nothrow) SpeakerDb(nEmbeddingDim);
  if (!pRing || !pWork1 || !pWork2 || !pWork3 || !pLastEmbedding || !pSpeakerDb) return fail();
  try {
    detections.reserve(1);
  } catch (...) {
    return fail();
  }
  if (bMemoryMode)  // a null or short image leaves the database empty
    (void)pSpeakerDb->LoadFromMemory(static_cast<const int32_t*>(pTrainData), nTrainDataSize);
  nState = 1;
  return 0;
}

int32_t TevrinDetect::GetParam(TrdParam* out) { return GetTrdParamInState(nState, param, out); }

int32_t TevrinDetect::SetParam(const TrdParam* in) {
  const std::wstring path = strModelDir + L"trd.param";
  return SetTrdParamInState(nState, &param, in, bMemoryMode ? nullptr : path.c_str());
}

void TevrinDetect::StartRecog() {
  if (nState != 1) return;
  nHopFill = 0;
  pFeature->Reset();
  if (pFrameNet) pFrameNet->ResetDelays();
  nRingRows = nRingStart = 0;
  nWindowFill = 0;
  bBatchHasKept = false;
  bLastBatchClosed = true;
  nSegmentsClosed = nSegmentsScored = 0;
  if (!bMemoryMode) (void)pSpeakerDb->LoadFromFile((strModelDir + L"train.data").c_str());
  scoreTable.clear();
  try {
    const int32_t n = pSpeakerDb->GetSlotCount();
    scoreTable.reserve(static_cast<size_t>(n));
    for (int32_t j = 0; j < n; ++j) scoreTable.push_back(SpeakerScore{pSpeakerDb->GetId(j), kUnscored});
  } catch (...) {
    scoreTable.clear();  // consistent and empty: nothing is scored
  }
  nShiftCounter = param.nShiftDataCount;
  detections.clear();
  nState = 2;
}

void TevrinDetect::Stop() {
  if (nState == 2) nState = 1;
}

void TevrinDetect::Process(const float* samples, int32_t count, int32_t bFlag) {
  if (nState != 2 || !samples || count < 1) return;
  // Nothing reads the host's samples but the cleaning copy. The converter
  // keeps its stream across pieces, and every input sample is converted,
  // however large the block.
  cleanInput.ForEachPiece(samples, static_cast<uint32_t>(count), [&](const float* piece, uint32_t n) {
    if (pConverter && pConvertBuffer)
      ConvertWholeBlock(pConverter, piece, n, pConvertBuffer, nConvertCapacity, cleanInput.PieceSize(),
                        [&](const float* out, uint32_t m) { FeedSamples(out, m, bFlag); });
    else
      FeedSamples(piece, n, bFlag);
    return true;
  });
}

void TevrinDetect::FeedSamples(const float* samples, uint32_t count, int32_t bFlag) {
  while (count > 0) {
    if (nWindowFill >= nWindowHops) {
      if (nKeepFrames > 0) {
        pFeature->KeepFrames(static_cast<uint32_t>(nKeepFrames));
        bBatchHasKept = true;
      }
      nWindowFill = nKeepFrames;
    }
    if (nHopFill < nHopSize) {
      const uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(nHopSize - nHopFill), count);
      PRIM(Copy_32)(samples, pHopBuffer + nHopFill, static_cast<int>(n));
      nHopFill += static_cast<int32_t>(n);
      samples += n;
      count -= n;
      continue;
    }
    if (nWindowFill < nWindowHops) ++nWindowFill;
    nHopFill = 0;
    float* frames = nullptr;
    uint32_t nFrames = 0, nDim = 0;
    pFeature->Process(pHopBuffer, &frames, &nFrames, &nDim);
    if (nFrames > 0 && frames && nDim == 30) FeedBatch(frames, nFrames, bFlag);
  }
}

void TevrinDetect::FeedBatch(const float* frames, uint32_t nFrames, int32_t bFlag) {
  // Frames kept from the previous batch were already seen by the network
  // unless a segment close reset it at that batch's end.
  uint32_t first = 0;
  if (bBatchHasKept && !bLastBatchClosed) first = std::min<uint32_t>(static_cast<uint32_t>(nKeepFrames), nFrames);
  bool closed = false;
  for (uint32_t i = first; i < nFrames; ++i) closed = FrameStep(frames + uint64_t(i) * 30, bFlag);
  bLastBatchClosed = closed;
}

bool TevrinDetect::FrameStep(const float* frame, int32_t bFlag) {
  if (pFrameNet->Forward(frame, pWork1) == 0) return false;
  int64_t index = int64_t(nRingStart) + nRingRows;
  if (index >= nRingCapacity) index -= nRingCapacity;
  PRIM(Copy_32)(pWork1, pRing + index * nFrameDim, nFrameDim);
  ++nRingRows;
  const bool flagMode = param.nMinDataCount < 0;
  bool close = flagMode ? bFlag != 0 : nRingRows >= param.nMinDataCount;
  // a full ring closes the segment whatever the rule (rows never leave it)
  if (nRingRows >= nRingCapacity) close = true;
  if (!close) return false;
  bool scored = true;
  if (!flagMode && param.nShiftDataCount > 0) {
    if (nShiftCounter >= param.nShiftDataCount) {
      nShiftCounter = 0;
    } else {
      ++nShiftCounter;
      scored = false;
    }
  }
  CloseSegment(scored);
  return true;
}

void TevrinDetect::CloseSegment(bool scored) {
  StatsPooling(pRing, nRingCapacity, nRingStart, pWork1, nFrameDim, static_cast<uint32_t>(nRingRows));
  pSegmentNet->Forward(pWork1, pWork2);
  XVectorPostProcess(pWork2, pWork1, pWork2 + nXVectorDim, pWork2 + nXVectorDim + nEmbeddingDim);
  PRIM(Copy_32)(pWork1, pWork1 + nEmbeddingDim, nEmbeddingDim);
  pFrameNet->ResetDelays();
  nRingRows = nRingStart = 0;
  ++nSegmentsClosed;
  if (scored) ScoreEmbedding();
}

void TevrinDetect::ScoreEmbedding() {
  ++nSegmentsScored;
  const int32_t n = pSpeakerDb->GetSlotCount();
  int32_t bestId = -1;
  float best = kSmallestNormal;
  for (int32_t j = 0; j < n; ++j) {
    const float* v = pSpeakerDb->GetVector(j);
    if (!v) continue;
    PRIM(Copy_32)(v, pWork2, nEmbeddingDim);
    PRIM(Copy_32)(pWork1 + nEmbeddingDim, pWork1, nEmbeddingDim);
    PRIM(Copy_32)(pWork1, pLastEmbedding, nEmbeddingDim);
    const float s = param.nScoreMethod == 1
                        ? PldaScore(pWork2, pWork1, pWork3, pWork3 + 200, pWork3 + 400, nEmbeddingDim)
                        : CosineScore(pWork2, pWork1, nEmbeddingDim);
    if (static_cast<size_t>(j) < scoreTable.size()) scoreTable[j].fScore = s;
    // a non-finite score never becomes a detection; ties go to the later slot
    if (std::isfinite(s) && s >= param.fScoreThreshold && s >= best) {
      best = s;
      bestId = pSpeakerDb->GetId(j);
    }
  }
  detections.clear();
  if (bestId >= 0) detections.push_back(SpeakerScore{bestId, best});  // capacity reserved at Init
}

int32_t TevrinDetect::GetDetectCount() { return static_cast<int32_t>(detections.size()); }

void TevrinDetect::GetDetect(int32_t index, uint32_t* id, float* score) {
  if (index < 0 || !id || !score || static_cast<size_t>(index) >= detections.size()) return;
  *id = static_cast<uint32_t>(detections[index].nId);
  *score = detections[index].fScore;
}

float TevrinDetect::GetScore(int32_t nId) {
  if (nState != 2) return kNoScore;
  const size_t n = std::min(scoreTable.size(), static_cast<size_t>(pSpeakerDb->GetSlotCount()));
  for (size_t j = 0; j < n; ++j)
    if (scoreTable[j].nId == nId) return scoreTable[j].fScore;
  return kNoScore;
}

void TevrinDetect::GetEmbedding(float** vector, uint32_t* dim) {
  if (!vector || !dim) return;
  if (pLastEmbedding) {
    *vector = pLastEmbedding;
    *dim = static_cast<uint32_t>(nEmbeddingDim);
  } else {
    *vector = nullptr;
    *dim = 0;
  }
}

}  // namespace KWO_Tevrin_NS
