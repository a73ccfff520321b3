#include "engine/feature_mfcc.h"

#include <cmath>
#include <new>

#include "foundation/cpu_features.h"
#include "foundation/prim_datamove.h"
#include "foundation/prim_elementwise.h"
#include "foundation/prim_fft.h"
#include "foundation/prim_stats.h"
#include "foundation/prim_table.h"
#include "foundation/prim_threshold.h"
#include "foundation/prim_transcendental.h"

namespace KWO_Tevrin_NS {
namespace {

constexpr uint32_t kWindow = 400;  // the stored window and the pre-emphasis cover 400 samples
constexpr uint32_t kFft = 512;
constexpr uint32_t kBins = 257;
constexpr uint32_t kMel = 30;
constexpr uint32_t kScratch = 780;
constexpr float kPreEmphasis = 0.97f;

struct Tables {
  float window[kWindow];
  float lifter[kMel];
  Tables() {
    const double pi = 3.14159265358979323846;
    for (uint32_t n = 0; n < kWindow; ++n)
      window[n] = static_cast<float>(std::pow(0.5 - 0.5 * std::cos(2.0 * pi * n / 399.0), 0.85));
    for (uint32_t j = 0; j < kMel; ++j) lifter[j] = static_cast<float>(1.0 + 11.0 * std::sin(pi * j / 22.0));
  }
};
const Tables& StoredTables() {
  static const Tables t;
  return t;
}

template <class T>
void FreeBlock(T*& p) {
  AlignedFree64(p);
  p = nullptr;
}
float* Floats(uint64_t n) {
  if (n > (UINT64_MAX >> 3)) return nullptr;
  return static_cast<float*>(AlignedAlloc64(static_cast<size_t>(n * 4)));
}

}  // namespace

const float* FeatureMFCC::WindowTable() { return StoredTables().window; }
const float* FeatureMFCC::LifterTable() { return StoredTables().lifter; }

FeatureMFCC::~FeatureMFCC() { FreeAll(); }

FeatureMFCCAPI* FeatureMFCC::destroy(uint32_t flags) {
  this->~FeatureMFCC();
  if (flags & 1) alignAllocator::operator delete(this);
  return this;
}

void FeatureMFCC::FreeAll() {
  FreeBlock(windowBuffer_);
  FreeBlock(work_);
  FreeBlock(emphasised_);
  FreeBlock(fftInput_);
  if (fftSpec_) PRIM(FFTFree_R_f32)(fftSpec_);
  fftSpec_ = nullptr;
  FreeBlock(ring_);
  FreeBlock(ringRows_);
  FreeBlock(mean_);
  FreeBlock(batch_);
  FreeAlignedFloatRows(&melBank_, kMel);
  FreeAlignedFloatRows(&dct_, kMel);
  FreeBlock(cepstrum_);
  FreeBlock(scratch_);
}

uint32_t FeatureMFCC::Init(uint32_t nFrames, uint32_t sampleRate, uint32_t windowLength,
                           uint32_t hopLength) {
  DspGlobalInit();
  if (sampleRate != 16000) return kFrontEndFailed;
  // Sizes the tables and the batch cadence cannot serve.
  if (nFrames == 0 || windowLength != kWindow || hopLength == 0 || hopLength > kWindow)
    return kFrontEndFailed;
  nFrames_ = nFrames;
  windowLength_ = windowLength;
  hopLength_ = hopLength;
  fftSize_ = kFft;
  nBins_ = kBins;
  preEmphMemory_ = 0;
  nMel_ = nCeps_ = kMel;

  FreeAll();
  windowBuffer_ = Floats(windowLength);
  work_ = Floats(windowLength);
  emphasised_ = Floats(windowLength);
  fftInput_ = Floats(kFft);
  const bool fftOk = PRIM(FFTInit_R_f32)(&fftSpec_, fftOrderOf(kFft), 2, 2) == kPrimOk && fftSpec_;
  const uint64_t ringFloats = uint64_t(nFrames) * kMel;
  ring_ = Floats(ringFloats);
  ringRows_ = static_cast<float**>(AlignedAlloc64(size_t(nFrames) * sizeof(float*)));
  mean_ = Floats(kMel);
  batch_ = Floats(ringFloats);
  const bool rowsOk = AllocAlignedFloatRows(&melBank_, kMel, kBins, MakeAllocTag("MFCC")) &&
                      AllocAlignedFloatRows(&dct_, kMel, kMel, MakeAllocTag("MFCC"));
  cepstrum_ = Floats(kMel);
  scratch_ = Floats(kScratch);
  if (!windowBuffer_ || !work_ || !emphasised_ || !fftInput_ || !fftOk || !ring_ || !ringRows_ ||
      !mean_ || !batch_ || !rowsOk || !cepstrum_ || !scratch_) {
    FreeAll();
    return kFrontEndFailed;
  }
  for (uint32_t i = 0; i < nFrames; ++i) ringRows_[i] = ring_ + uint64_t(i) * kMel;

  sampleRate_ = 16000;
  widthFactor_ = 1.0f;
  lowHz_ = 20;
  highHz_ = 7600;
  BuildMelBank();
  Reset();
  return 0;
}

void FeatureMFCC::MelEdges(float e[32], float* melLow, float* melHigh) {
  // 1 + f/700 in single precision, the logarithm in double
  const float lo = 2595.0f * static_cast<float>(std::log10(static_cast<double>(1.0f + 20.0f / 700.0f)));
  const float hi = 2595.0f * static_cast<float>(std::log10(static_cast<double>(1.0f + 7600.0f / 700.0f)));
  const float range = hi - lo;
  for (int j = 0; j < 32; ++j) {
    const float m = (static_cast<float>(j) / 31.0f * range + lo) / 2595.0f;
    e[j] = 700.0f * static_cast<float>(std::pow(10.0, static_cast<double>(m)) - 1.0);
  }
  *melLow = lo;
  *melHigh = hi;
}

void FeatureMFCC::BuildMelBank() {
  float* f = scratch_;          // bin frequencies
  float* e = scratch_ + 260;    // edge frequencies
  float* tmp = scratch_ + 520;  // filter work
  for (uint32_t k = 0; k < kBins; ++k) f[k] = static_cast<float>(k);
  PRIM(MulC_f32_I)(16000.0f / 512.0f, f, kBins);
  float lo, hi;
  MelEdges(e, &lo, &hi);
  for (uint32_t m = 0; m < kMel; ++m) {
    const float c = e[m + 1];
    const float l = c + (e[m] - c) * widthFactor_;
    const float r = c + (e[m + 2] - c) * widthFactor_;
    float* row = melBank_[m];
    PRIM(SubC_f32)(f, l, row, kBins);  // rising edge
    PRIM(DivC_f32_I)(c - l, row, kBins);
    PRIM(SubCRev_f32)(f, r, tmp, kBins);  // falling edge
    PRIM(DivC_f32_I)(r - c, tmp, kBins);
    PRIM(MinEvery_f32_I)(tmp, row, kBins);
    PRIM(Threshold_LT_f32_I)(row, kBins, 0.0f);
  }
  float* angle = tmp + kMel;
  for (uint32_t k = 0; k < kMel; ++k) angle[k] = static_cast<float>(2 * k + 1);
  PRIM(DivC_f32_I)(2.0f * 30.0f / 3.1415927f, angle, kMel);
  const float scale = static_cast<float>(std::sqrt(2.0 / 30.0));
  for (uint32_t j = 0; j < kMel; ++j) {
    PRIM(MulC_f32)(angle, static_cast<float>(j), tmp, kMel);
    PRIM(Cos_f32)(tmp, dct_[j], kMel);
    PRIM(MulC_f32_I)(scale, dct_[j], kMel);
  }
}

void FeatureMFCC::Reset() {
  PRIM(Zero_32)(windowBuffer_, windowLength_);
  PRIM(Zero_32)(work_, windowLength_);
  PRIM(Zero_32)(emphasised_, windowLength_);
  PRIM(Zero_32)(fftInput_, kFft);
  PRIM(Zero_32)(mean_, kMel);
  PRIM(Zero_32)(cepstrum_, kMel);
  // ring and batch may pass the primitives' 2^31-byte limit: clear in pieces
  for (uint32_t i = 0; i < nFrames_; ++i) {
    PRIM(Zero_32)(ringRows_[i], kMel);
    PRIM(Zero_32)(batch_ + uint64_t(i) * kMel, kMel);
  }
  hopCount_ = ringIndex_ = 0;
}

int32_t FeatureMFCC::Process(float* hop, float** batch, uint32_t* frameCount, uint32_t* dim) {
  if (batch) *batch = nullptr;
  if (frameCount) *frameCount = 0;
  if (dim) *dim = kMel;
  if (!hop || !batch || !frameCount) return 0;
  const uint32_t W = windowLength_, H = hopLength_;
  PRIM(MulC_f32_I)(32768.0f, hop, H);
  PRIM(Copy_32)(hop, windowBuffer_ + (W - H), H);
  PRIM(Copy_32)(windowBuffer_, work_, W);
  float mean = 0.0f;
  meanOf(work_, W, &mean, 2);
  PRIM(SubC_f32_I)(mean, work_, W);
  float logE = 0.0f;
  PRIM(DotProd_f32)(work_, work_, W, &logE);
  PRIM(Ln_f32_I)(&logE, 1);

  // pre-emphasis; the carried sample stands before this window's first one
  emphasised_[0] = work_[0] - kPreEmphasis * preEmphMemory_;
  PRIM(MulC_f32)(work_, kPreEmphasis, emphasised_ + 1, W - 1);
  PRIM(Sub_f32)(emphasised_ + 1, work_ + 1, emphasised_ + 1, W - 1);
  preEmphMemory_ = work_[W - 1];
  PRIM(Mul_f32)(StoredTables().window, emphasised_, fftInput_, W);

  // scratch: FFT output [0, 514), power [514, 771); later mel energies [0, 30)
  float* spectrum = scratch_;
  float* power = scratch_ + 514;
  PRIM(FFTFwd_RToCCS_f32)(fftInput_, spectrum, fftSpec_);
  PRIM(Magnitude_cf32)(spectrum, power, kBins);
  PRIM(Sqr_f32_I)(power, kBins);
  float* logMel = scratch_;
  for (uint32_t m = 0; m < kMel; ++m) PRIM(DotProd_f32)(power, melBank_[m], kBins, &logMel[m]);
  PRIM(Ln_f32_I)(logMel, kMel);

  float* c = cepstrum_;
  c[0] = logE;
  for (uint32_t j = 1; j < kMel; ++j) PRIM(DotProd_f32)(logMel, dct_[j], kMel, &c[j]);
  PRIM(Mul_f32_I)(StoredTables().lifter, c, kMel);

  PRIM(Copy_32)(c, ringRows_[ringIndex_], kMel);
  ringIndex_ = ringIndex_ + 1 == nFrames_ ? 0 : ringIndex_ + 1;
  float* scaled = scratch_ + kMel;
  PRIM(MulC_f32)(c, 1.0f / static_cast<float>(nFrames_), scaled, kMel);
  PRIM(Add_f32_I)(scaled, mean_, kMel);

  int32_t handed = 0;
  if (hopCount_ % nFrames_ == nFrames_ - 1) {
    for (uint32_t i = 0; i < nFrames_; ++i)
      PRIM(Sub_f32)(mean_, ringRows_[i], batch_ + uint64_t(i) * kMel, kMel);
    *frameCount = nFrames_;
    *batch = batch_;
    PRIM(Zero_32)(mean_, kMel);
    handed = 1;
  }
  if (W > H) PRIM(Copy_32)(windowBuffer_ + H, windowBuffer_, W - H);
  hopCount_ = (hopCount_ + 1) % nFrames_;
  return handed;
}

void FeatureMFCC::KeepFrames(uint32_t keep) {
  if (keep < 1 || keep >= nFrames_) return;
  for (uint32_t i = 0; i < keep; ++i) PRIM(Copy_32)(ringRows_[nFrames_ - keep + i], ringRows_[i], kMel);
  for (uint32_t i = keep; i < nFrames_; ++i) PRIM(Zero_32)(ringRows_[i], kMel);
  const float inv = 1.0f / static_cast<float>(nFrames_);
  PRIM(Zero_32)(mean_, kMel);
  float* t = scratch_;
  for (uint32_t i = 0; i < keep; ++i) {
    PRIM(MulC_f32)(ringRows_[i], inv, t, kMel);
    PRIM(Add_f32_I)(t, mean_, kMel);
  }
  hopCount_ = ringIndex_ = keep;
}

FeatureMFCCAPI* CreateFeatureMFCC(uint32_t nFrames, uint32_t sampleRate, uint32_t windowLength,
                                  uint32_t hopLength) {
  void* mem = FeatureMFCC::operator new(sizeof(FeatureMFCC), 0, MakeAllocTag("MFCC"), 64);
  if (!mem) return nullptr;
  FeatureMFCC* f = ::new (mem) FeatureMFCC();
  if (f->Init(nFrames, sampleRate, windowLength, hopLength) != 0) {
    f->destroy(1);
    return nullptr;
  }
  return f;
}

}  // namespace KWO_Tevrin_NS
