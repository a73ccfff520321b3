#include "engine/tevrin_enroll.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "engine/backend.h"
#include "engine/eng_vad.h"
#include "engine/feature_mfcc.h"
#include "engine/network_model.h"
#include "engine/params.h"
#include "engine/speaker_db.h"
#include "engine/tevrin_detect.h"
#include "foundation/prim_datamove.h"
#include "foundation/prim_table.h"
#include "platform/platform.h"

namespace KWO_Tevrin_NS {

std::wstring NormalisedModelDir(const wchar_t* dir);

namespace {
constexpr uint32_t kInitFailed = 0xC0000001u;
constexpr uint32_t kBadRate = 0x80070057u;
constexpr uint32_t kReadyStored = 1, kReadyEnded = 2;
float* Floats(uint64_t n) { return static_cast<float*>(AlignedAlloc64(static_cast<size_t>(n) * 4)); }
template <class T>
void Free(T*& p) {
  AlignedFree64(p);
  p = nullptr;
}
}  // namespace

TevrinEnroll::~TevrinEnroll() { ReleaseAll(); }

TevrinEnrollAPI* TevrinEnroll::destroy(uint32_t flags) {
  this->~TevrinEnroll();
  if (flags & 1) alignAllocator::operator delete(this);
  return this;
}

void TevrinEnroll::ReleaseAll() {
  if (pFeature) pFeature->destroy(1);
  if (pVad) pVad->destroy(1);
  pFeature = nullptr;
  pVad = nullptr;
  Free(pMfccHop);
  Free(pVadHop);
  if (pFrameNet) pFrameNet->destroy(1);
  if (pSegmentNet) pSegmentNet->destroy(1);
  pFrameNet = pSegmentNet = nullptr;
  Free(pRing);
  Free(pWork1);
  Free(pWork2);
  delete pSpeakerDb;
  pSpeakerDb = nullptr;
  CloseConverter(&pConverter, &pConvertBuffer);
  cleanInput.Close();
  Free(pFrameQueue);
  Free(pDecisions);
  Free(pFedMask);
  std::wstring().swap(strModelDir);
}

uint32_t TevrinEnroll::Init2(uint32_t rate, uint32_t channels, uint32_t frameSamples, const void* pParam,
                             int32_t nParamSize, const void* pTrainData, uint32_t nTrainDataSize,
                             const wchar_t* modelName) {
  return InitCommon(rate, channels, frameSamples, nullptr, pParam, nParamSize, pTrainData, nTrainDataSize,
                    modelName);
}

uint32_t TevrinEnroll::Init(uint32_t rate, uint32_t channels, uint32_t frameSamples, const wchar_t* dir) {
  return InitCommon(rate, channels, frameSamples, dir, nullptr, 0, nullptr, 0, nullptr);
}

uint32_t TevrinEnroll::InitCommon(uint32_t rate, uint32_t channels, uint32_t frameSamples,
                                  const wchar_t* dir, const void* pParam, int32_t nParamSize,
                                  const void* pTrainData, uint32_t nTrainDataSize,
                                  const wchar_t* modelName) {
  if (rate % 16000 != 0 || channels != 1) return kBadRate;
  if (rate == 0) return kInitFailed;  // refused before anything divides by it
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
  if (!bMemoryMode) strModelDir = NormalisedModelDir(dir);
  nHopSize = 160;
  nHopFill = 0;
  pMfccHop = Floats(160);
  pVadHop = Floats(160);
  if (!pMfccHop || !pVadHop) return fail();
  pFeature = CreateFeatureMFCC(100, 16000, 400, 160);
  pVad = CreateEngVAD(16000, 160, 160);
  if (!pFeature || !pVad) return fail();
  std::wstring netName = bMemoryMode ? std::wstring(modelName ? modelName : L"") : strModelDir + L"final.mdl";
  if (bMemoryMode && !modelName) return fail();
  pFrameNet = CreateFrameLevelTDNN(netName.c_str());
  pSegmentNet = pFrameNet ? CreateSegmentLevelTDNN(netName.c_str()) : nullptr;
  if (!pFrameNet || !pSegmentNet) return fail();
  uint32_t c = 0, h = 0, w = 0;
  if (pFrameNet->SetInputShape(30, 1, 1, &c, &h, &w) < 0) return fail();
  const uint64_t frameDim = uint64_t(c) * h * w;
  if (frameDim < 1 || frameDim > (1u << 20)) return fail();
  nFrameDim = static_cast<int32_t>(frameDim);
  if (pSegmentNet->SetInputShape(2 * nFrameDim, 1, 1, &c, &h, &w) < 0) return fail();
  if (uint64_t(c) * h * w != 512) return fail();
  nXVectorDim = 512;
  nEmbeddingDim = 200;
  nRingCapacity = 5000;
  nRingRows = 0;
  pRing = Floats(uint64_t(nFrameDim) * nRingCapacity);
  nWorkSize = std::max(2 * nFrameDim, nXVectorDim);
  if (nXVectorDim + 2 * nEmbeddingDim > nWorkSize) return fail();
  pWork1 = Floats(nWorkSize);
  pWork2 = Floats(nWorkSize);
  pFrameQueue = Floats(uint64_t(kQueueFrames) * 30);
  pDecisions = static_cast<uint8_t*>(AlignedAlloc64(kQueueFrames));
  pFedMask = static_cast<uint8_t*>(AlignedAlloc64(kFedMaskSize));
  pSpeakerDb = new (std::nothrow) SpeakerDb(nEmbeddingDim);
  if (!pRing || !pWork1 || !pWork2 || !pFrameQueue || !pDecisions || !pFedMask || !pSpeakerDb)
    return fail();
  if (bMemoryMode)
    (void)pSpeakerDb->LoadFromMemory(static_cast<const int32_t*>(pTrainData), nTrainDataSize);
  else
    (void)pSpeakerDb->LoadFromFile((strModelDir + L"train.data").c_str());
  if (bMemoryMode) {
    if (!TreParamFromMemory(&param, pParam, nParamSize)) return fail();
  } else if (!LoadTreParamFromFile(&param, (strModelDir + L"tre.param").c_str())) {
    return fail();
  }
  nTrainId = -1;
  nState = 1;
  return 0;
}

int32_t TevrinEnroll::GetParam(TreParam* out) { return GetTreParamInState(nState, param, out); }

int32_t TevrinEnroll::SetParam(const TreParam* in) {
  const std::wstring path = strModelDir + L"tre.param";
  return SetTreParamInState(nState, &param, in, bMemoryMode ? nullptr : path.c_str());
}

int32_t TevrinEnroll::GetTrainIdCount() { return nState == 1 && pSpeakerDb ? pSpeakerDb->GetValidCount() : 0; }

int32_t TevrinEnroll::GetTrainIdByIndex(int32_t index) {
  if (nState != 1 || !pSpeakerDb) return -1;
  int32_t valid = 0;
  for (int32_t j = 0; j < pSpeakerDb->GetSlotCount(); ++j) {
    const int32_t id = pSpeakerDb->GetId(j);
    if (id < 0) continue;
    if (valid >= index) return id;
    ++valid;
  }
  return -1;
}

void TevrinEnroll::StartTrain(int32_t nId) {
  if (nState != 1) return;
  nTrainId = nId;
  nTrainSamples = 0;
  nTrainDataReady = 0;
  nHopFill = 0;
  pFeature->Reset();
  pVad->Reset();
  pFrameNet->ResetDelays();
  nRingRows = 0;
  nHopIndex = nFramesQueued = nFramesDecided = nNextFrame = nFramesFed = 0;
  std::memset(pFedMask, 0, kFedMaskSize);
  if (!bMemoryMode) {
    (void)pSpeakerDb->LoadFromFile((strModelDir + L"train.data").c_str());
    (void)LoadTreParamFromFile(&param, (strModelDir + L"tre.param").c_str());
  }
  nState = 2;
  if (nId < 0) nTrainDataReady = kReadyEnded;  // no embedding can be stored under it
}

int32_t TevrinEnroll::TrainMs() const {
  return static_cast<int32_t>(static_cast<float>(nTrainSamples) * 1000.0f / 16000.0f);
}

void TevrinEnroll::Process(const float* samples, int32_t count, int32_t bFlag) {
  if (nState != 2 || !samples || count < 1 || nTrainDataReady != 0) return;
  // Nothing reads the host's samples but the cleaning copy.
  bool going = true;
  cleanInput.ForEachPiece(samples, static_cast<uint32_t>(count), [&](const float* piece, uint32_t n) {
    if (!pConverter || !pConvertBuffer) return going = FeedSamples(piece, n, bFlag);
    // The converter takes the whole block even when the run ends in it: its
    // stream goes on into the next run.
    ConvertWholeBlock(pConverter, piece, n, pConvertBuffer, nConvertCapacity, cleanInput.PieceSize(),
                      [&](const float* out, uint32_t m) {
                        if (going) going = FeedSamples(out, m, bFlag);
                      });
    return true;
  });
}

bool TevrinEnroll::FeedSamples(const float* samples, uint32_t count, int32_t bFlag) {
  while (count > 0) {
    if (nHopFill < nHopSize) {
      const uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(nHopSize - nHopFill), count);
      PRIM(Copy_32)(samples, pMfccHop + nHopFill, static_cast<int>(n));
      PRIM(Copy_32)(samples, pVadHop + nHopFill, static_cast<int>(n));
      nHopFill += static_cast<int32_t>(n);
      samples += n;
      count -= n;
      if (nTrainSamples <= INT32_MAX - static_cast<int32_t>(n)) nTrainSamples += static_cast<int32_t>(n);
      continue;
    }
    if (TrainMs() > param.nMaxTrainMs) {
      nTrainDataReady = kReadyEnded;
      return false;
    }
    nHopFill = 0;
    float* frames = nullptr;
    uint32_t nFrames = 0, nDim = 0;
    pFeature->Process(pMfccHop, &frames, &nFrames, &nDim);
    int32_t* flags = nullptr;
    uint32_t nFlags = 0;
    pVad->Process(pVadHop, &flags, &nFlags);
    // MFCC frames wait in order for the decision on the same frame.
    if (nFrames > 0 && frames && nDim == 30) {
      for (uint32_t i = 0; i < nFrames; ++i) {
        if (nFramesQueued - nNextFrame >= kQueueFrames) ++nNextFrame;  // cannot happen at this cadence
        PRIM(Copy_32)(frames + uint64_t(i) * 30, pFrameQueue + (nFramesQueued % kQueueFrames) * 30, 30);
        ++nFramesQueued;
      }
    }
    if (flags && nFlags > 0) {
      // the release on the 300th hop covers frames 0..150, each later one frame hop - 149
      const int64_t firstFrame = nFlags == 1 ? nHopIndex - 149 : 0;
      for (uint32_t k = 0; k < nFlags; ++k) {
        const int64_t f = firstFrame + k;
        if (f < nFramesDecided) continue;
        pDecisions[f % kQueueFrames] = flags[k] != 0;
        nFramesDecided = f + 1;
      }
    }
    ++nHopIndex;
    if (FeedDecidedFrames(bFlag)) return false;
  }
  return true;
}

bool TevrinEnroll::FeedDecidedFrames(int32_t bFlag) {
  const int64_t ready = std::min(nFramesQueued, nFramesDecided);
  for (; nNextFrame < ready; ++nNextFrame) {
    if (!pDecisions[nNextFrame % kQueueFrames]) continue;
    if (nNextFrame < kFedMaskSize) pFedMask[nNextFrame] = 1;
    ++nFramesFed;
    if (pFrameNet->Forward(pFrameQueue + (nNextFrame % kQueueFrames) * 30, pWork1) == 0) continue;
    PRIM(Copy_32)(pWork1, pRing + int64_t(nRingRows) * nFrameDim, nFrameDim);
    ++nRingRows;
    // a run finishes only right after a row was appended
    const bool enoughTime = TrainMs() >= param.nMinTrainMs;
    const bool enoughRows = param.nMinDataCount < 0 ? bFlag != 0 : nRingRows >= param.nMinDataCount;
    if (nRingRows >= nRingCapacity || (enoughTime && enoughRows)) {
      ++nNextFrame;
      FinishRun();
      return true;
    }
  }
  return false;
}

void TevrinEnroll::FinishRun() {
  StatsPooling(pRing, nRingCapacity, 0, pWork1, nFrameDim, static_cast<uint32_t>(nRingRows));
  pSegmentNet->Forward(pWork1, pWork2);
  XVectorPostProcess(pWork2, pWork1, pWork2 + nXVectorDim, pWork2 + nXVectorDim + nEmbeddingDim);
  nRingRows = 0;
  // Refused (negative id, non-finite values, no free slot) or not saved: 2.
  const bool stored = bMemoryMode ? pSpeakerDb->AddOrUpdate(nTrainId, pWork1) == 1 : StoreInFile(pWork1);
  nTrainDataReady = stored ? kReadyStored : kReadyEnded;
}

// Enrollments of one directory may run at the same time, in this process or
// in others, each having read train.data at its start. So the store takes the
// directory's save lock, applies this run's entry to the file as it is now and
// saves that; the instance then holds what the file holds. On any failure the
// file and the instance's database stay as they were.
bool TevrinEnroll::StoreInFile(const float* embedding) {
  const std::wstring path = strModelDir + kTrainDataFileName;
  plat::FileLock lock;
  if (!plat::LockTargetForSave(path.c_str(), &lock)) return false;
  std::unique_ptr<SpeakerDb> current(new (std::nothrow) SpeakerDb(nEmbeddingDim));
  if (!current) return false;
  // No file is an empty database (the first enrollment); a file that cannot
  // be read must not be replaced by one without its speakers.
  if (current->LoadFromFile(path.c_str()) != 1 && !plat::IsMissingFileW(path.c_str())) return false;
  if (current->AddOrUpdate(nTrainId, embedding) != 1 || current->SaveToFile(path.c_str()) != 1) return false;
  delete pSpeakerDb;
  pSpeakerDb = current.release();
  return true;
}

void TevrinEnroll::GetTrainDataReady(uint32_t* out) {
  if (out) *out = nTrainDataReady;
}

void TevrinEnroll::Stop() {
  if (nState == 2) nState = 1;
}

uint32_t TevrinEnroll::GetOutputTrainDataSize() { return pSpeakerDb ? pSpeakerDb->GetSerializedSize() : 0; }

int32_t TevrinEnroll::SaveTrainDataToMemory(uint32_t* buffer, uint32_t size) {
  return pSpeakerDb ? pSpeakerDb->SaveToMemory(buffer, size) : 0;
}

}  // namespace KWO_Tevrin_NS
