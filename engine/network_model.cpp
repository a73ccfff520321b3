#include "engine/network_model.h"

#include <cstring>
#include <cwchar>
#include <new>
#include <string>

#include "engine/weight_file.h"
#include "nnkernels/nn_activation.h"
#include "nnkernels/nn_batchnorm_delay.h"
#include "nnkernels/nn_matxvec.h"
#include "nnkernels/nn_table.h"
#include "platform/platform.h"

namespace KWO_Tevrin_NS {
namespace {

struct NamedKey {
  const wchar_t* name;
  int32_t key;
  bool affine;
};
const NamedKey kLayerKeys[] = {
    {L"tdnn1.affine", 2, true},     {L"tdnn1.batchnorm", 4, false}, {L"tdnn2.affine", 6, true},
    {L"tdnn2.batchnorm", 8, false}, {L"tdnn3.affine", 10, true},    {L"tdnn3.batchnorm", 12, false},
    {L"tdnn4.affine", 13, true},    {L"tdnn4.batchnorm", 15, false}, {L"tdnn5.affine", 16, true},
    {L"tdnn5.batchnorm", 18, false}, {L"tdnn6.affine", 1, true},
};

int32_t KeyOf(const wchar_t* name, bool affine) {
  if (!name) return -1;
  for (const NamedKey& k : kLayerKeys)
    if (k.affine == affine && std::wcscmp(k.name, name) == 0) return k.key;
  return -1;
}

float* Floats(int64_t n) { return static_cast<float*>(AlignedAlloc64(static_cast<size_t>(n) * 4)); }
float* WordFloats(const LayerWeights& w, int i) { return reinterpret_cast<float*>(w.word[i]); }
void FreeWord(LayerWeights& w, int i) {
  AlignedFree64(reinterpret_cast<void*>(w.word[i]));
  w.word[i] = 0;
}

int PopCount(uint32_t m) {
  int n = 0;
  for (; m; m &= m - 1) ++n;
  return n;
}

const wchar_t* const kKernelLines[8] = {
    nullptr,
    L"xa_nn_batch_normalize_f32 is called\n",
    L"xa_nn_vec_relu_f32_f32 is called\n",
    L"xa_nn_maxpool_f32 is called\n",
    L"xa_nn_elu_f32 is called\n",
    L"xa_nn_avgpool_f32 is called\n",
    L"xa_nn_matXvec_batch_f32xf32_f32 is called\n",
    L"xa_nn_delay_f32 is called\n",
};

}  // namespace

int32_t NetworkLayerKey(const wchar_t* name) {
  const int32_t k = KeyOf(name, true);
  return k >= 0 ? k : KeyOf(name, false);
}

CPytorchModelTDNN::~CPytorchModelTDNN() { ReleaseLayers(); }

CPytorchModelTDNN* CPytorchModelTDNN::destroy(uint32_t flags) {
  this->CPytorchModelTDNN::~CPytorchModelTDNN();  // not virtual: destroy is the one virtual slot
  if (flags & 1) alignAllocator::operator delete(this);
  return this;
}

void CPytorchModelTDNN::FreeShapeBuffers() {
  AlignedFree64(scratch_);
  AlignedFree64(work_[0]);
  AlignedFree64(work_[1]);
  scratch_ = work_[0] = work_[1] = nullptr;
  shaped_ = false;
}

void CPytorchModelTDNN::ReleaseLayers() {
  for (int32_t i = 0; i < layerCount_; ++i) {
    LayerWeights& w = layerWeights_[i];
    switch (layerTypes_[i]) {
      case kLayerConv: FreeWord(w, 1); FreeWord(w, 2); break;
      case kLayerBatchNorm: for (int k = 1; k <= 5; ++k) FreeWord(w, k); break;
      case kLayerAffine: FreeWord(w, 1); FreeWord(w, 3); break;
      case kLayerDelay: FreeWord(w, 1); break;
      default: break;
    }
  }
  AlignedFree64(layerTypes_);
  AlignedFree64(layerShapes_);
  AlignedFree64(layerWeights_);
  layerTypes_ = nullptr;
  layerShapes_ = nullptr;
  layerWeights_ = nullptr;
  layerCount_ = layerCapacity_ = 0;
  FreeShapeBuffers();
  if (parser_) parser_->destroy(1);
  parser_ = nullptr;
}

int32_t CPytorchModelTDNN::GrowLayers() {
  if (layerCount_ < layerCapacity_) return kNetOk;
  if (layerCapacity_ > (1 << 24)) return kNetNoMemory;
  const int32_t cap = layerCapacity_ == 0 ? 64 : layerCapacity_ * 2;
  auto* types = static_cast<int32_t*>(AlignedAlloc64(size_t(cap) * sizeof(int32_t)));
  auto* shapes = static_cast<LayerShape*>(AlignedAlloc64(size_t(cap) * sizeof(LayerShape)));
  auto* weights = static_cast<LayerWeights*>(AlignedAlloc64(size_t(cap) * sizeof(LayerWeights)));
  if (!types || !shapes || !weights) {
    AlignedFree64(types);
    AlignedFree64(shapes);
    AlignedFree64(weights);
    return kNetNoMemory;
  }
  if (layerCount_) {
    std::memcpy(types, layerTypes_, size_t(layerCount_) * sizeof(int32_t));
    std::memcpy(shapes, layerShapes_, size_t(layerCount_) * sizeof(LayerShape));
    std::memcpy(weights, layerWeights_, size_t(layerCount_) * sizeof(LayerWeights));
  }
  AlignedFree64(layerTypes_);
  AlignedFree64(layerShapes_);
  AlignedFree64(layerWeights_);
  layerTypes_ = types;
  layerShapes_ = shapes;
  layerWeights_ = weights;
  layerCapacity_ = cap;
  return kNetOk;
}

int32_t CPytorchModelTDNN::NewLayer(int32_t type) {
  if (GrowLayers() != kNetOk) return -1;
  const int32_t i = layerCount_;
  layerTypes_[i] = type;
  std::memset(&layerShapes_[i], 0, sizeof(LayerShape));
  std::memset(&layerWeights_[i], 0, sizeof(LayerWeights));
  return i;
}

bool CPytorchModelTDNN::ReadExact(int32_t key, float* dst, int64_t count) {
  if (!parser_) return false;
  int32_t shape[16] = {};
  if (parser_->GetTensorShape(key, shape) != 0 || parser_->GetTensorType(key) != 1) return false;
  if (shape[0] < 0 || shape[0] > 15) return false;
  int64_t n = 1;
  for (int32_t d = 1; d <= shape[0]; ++d) {
    if (shape[d] < 0 || (shape[d] && n > INT64_MAX / shape[d])) return false;
    n *= shape[d];
  }
  return n == count && parser_->ReadTensor(key, dst) == 0;
}

int32_t CPytorchModelTDNN::OpenWeights(uint64_t, const wchar_t* modelName) {
  ReleaseLayers();
  std::wstring name;
  // a small integer would name a string resource; this library holds none
  if (modelName && reinterpret_cast<uintptr_t>(modelName) > 0xFFFF) name = modelName;
  name += L".kbin";
  std::string path;
  if (!plat::WideToNarrowPath(name.c_str(), &path)) path.clear();
  parser_ = KWO_NNModel_NS::CreateStateDictBinParser();
  if (!parser_) return kNetNoMemory;
  KWO_NNModel_NS::StateDictSource src;
  src.kind = 0;
  src.path = path.c_str();
  return parser_->OpenSecure(&src) < 0 ? kNetFail : kNetOk;
}

int32_t CPytorchModelTDNN::AddAffine(int32_t in, int32_t out, const wchar_t* name) {
  const int32_t key = KeyOf(name, true);
  if (in < 1 || out < 1 || !name || key < 0) return kNetBadArg;
  const int64_t count = int64_t(in) * out;
  if (count > INT32_MAX) return kNetBadArg;
  const int32_t i = NewLayer(kLayerAffine);
  if (i < 0) return kNetNoMemory;
  LayerShape& s = layerShapes_[i];
  LayerWeights& w = layerWeights_[i];
  s.p[0] = in;
  s.p[1] = out;
  w.word[0] = static_cast<intptr_t>(count);
  w.word[1] = reinterpret_cast<intptr_t>(Floats(count));
  w.word[2] = out;
  w.word[3] = reinterpret_cast<intptr_t>(Floats(out));
  if (!w.word[1] || !w.word[3]) {
    FreeWord(w, 1);
    FreeWord(w, 3);
    return kNetNoMemory;
  }
  // a network with a missing or mis-sized tensor is broken, not zero-weighted
  if (!ReadExact((key << 16) | 1, WordFloats(w, 1), count) ||
      !ReadExact((key << 16) | 2, WordFloats(w, 3), out)) {
    FreeWord(w, 1);
    FreeWord(w, 3);
    return kNetFail;
  }
  ++layerCount_;
  return kNetOk;
}

int32_t CPytorchModelTDNN::AddBatchNorm(int32_t n, const wchar_t* name) {
  const int32_t key = KeyOf(name, false);
  if (n < 1 || !name || key < 0) return kNetBadArg;
  const int32_t i = NewLayer(kLayerBatchNorm);
  if (i < 0) return kNetNoMemory;
  LayerWeights& w = layerWeights_[i];
  layerShapes_[i].p[0] = n;
  w.word[0] = n;
  auto fail = [&](int32_t code) {
    for (int k = 1; k <= 5; ++k) FreeWord(w, k);
    return code;
  };
  for (int k = 1; k <= 5; ++k) {
    w.word[k] = reinterpret_cast<intptr_t>(Floats(n));
    if (!w.word[k]) return fail(kNetNoMemory);
  }
  for (int field = 1; field <= 4; ++field)
    if (!ReadExact((key << 16) | field, WordFloats(w, field), n)) return fail(kNetFail);
  if (NNK(xa_nn_batch_normalize_prepare_f32)(WordFloats(w, 5), WordFloats(w, 4), WordFloats(w, 1), n,
                                             1e-5f) != 0)
    return fail(kNetFail);
  ++layerCount_;
  return kNetOk;
}

int32_t CPytorchModelTDNN::AddRelu() {
  if (NewLayer(kLayerRelu) < 0) return kNetNoMemory;
  ++layerCount_;
  return kNetOk;
}

int32_t CPytorchModelTDNN::AddDelay(int32_t frameLen, int32_t outLen, uint32_t mask) {
  const int32_t i = NewLayer(kLayerDelay);
  if (i < 0) return kNetNoMemory;
  if (int64_t(outLen) != int64_t(frameLen) * PopCount(mask)) return kNetBadArg;
  const int32_t bytes = NNK(xa_nn_delay_getsize)(frameLen, outLen, mask);
  if (bytes < 0) return kNetBadArg;
  LayerWeights& w = layerWeights_[i];
  w.word[0] = bytes;
  w.word[1] = reinterpret_cast<intptr_t>(AlignedAlloc64(static_cast<size_t>(bytes)));
  if (!w.word[1]) return kNetNoMemory;
  LayerShape& s = layerShapes_[i];
  s.p[0] = frameLen;
  s.p[1] = outLen;
  s.p[2] = static_cast<int32_t>(mask);
  ++layerCount_;
  return kNetOk;
}

int32_t CPytorchModelTDNN::SetInputShape(int32_t c, int32_t h, int32_t w, uint32_t* outC,
                                         uint32_t* outH, uint32_t* outW) {
  if (c < 1 || h < 1 || w < 1 || layerCount_ == 0) return kNetBadArg;
  FreeShapeBuffers();  // a second shaping starts afresh
  inC_ = c;
  inH_ = h;
  inW_ = w;
  int64_t C = c, H = h, W = w, largest = 0;
  for (int32_t i = 0; i < layerCount_; ++i) {
    LayerShape& s = layerShapes_[i];
    switch (layerTypes_[i]) {
      case kLayerAffine:
        if (C != s.p[0] || H != 1 || W != 1) return kNetFail;
        C = s.p[1];
        break;
      case kLayerDelay:
        if (s.p[2] == 0 || s.p[0] != C * H * W) return kNetFail;
        C = int64_t(s.p[1] / s.p[0]) * C;
        break;
      case kLayerBatchNorm:
        if (s.p[0] != C) return kNetFail;  // one scale per incoming channel
        break;
      case kLayerRelu:
        break;
      default:
        return kNetFail;  // no operation adds the other layer types
    }
    if (C * H * W > INT32_MAX) return kNetFail;
    s.outC = static_cast<int32_t>(C);
    s.outH = static_cast<int32_t>(H);
    s.outW = static_cast<int32_t>(W);
    if (C * H * W > largest) largest = C * H * W;
  }
  if (outC) *outC = static_cast<uint32_t>(C);
  if (outH) *outH = static_cast<uint32_t>(H);
  if (outW) *outW = static_cast<uint32_t>(W);
  scratch_ = static_cast<float*>(AlignedAlloc64(0));
  work_[0] = Floats(largest);
  work_[1] = Floats(largest);
  if (!scratch_ || !work_[0] || !work_[1]) {
    FreeShapeBuffers();
    return kNetNoMemory;
  }
  ResetDelays();
  shaped_ = true;
  return kNetOk;
}

void CPytorchModelTDNN::ResetDelays() {
  for (int32_t i = 0; i < layerCount_; ++i)
    if (layerTypes_[i] == kLayerDelay) {
      const LayerShape& s = layerShapes_[i];
      NNK(xa_nn_delay_init)(s.p[0], s.p[1], static_cast<uint32_t>(s.p[2]),
                            reinterpret_cast<NNDelayState*>(layerWeights_[i].word[1]));
    }
}

int32_t CPytorchModelTDNN::Forward(const float* input, float* output) {
  if (!input || !output || !shaped_) return 0;
  int32_t ready = 1;
  int32_t C = inC_, H = inH_, W = inW_;
  const bool log = plat::DebugOutputEnabled();
  for (int32_t i = 0; i < layerCount_; ++i) {
    if (!ready) return 0;
    const float* src = i == 0 ? input : work_[i % 2];
    float* dst = i == layerCount_ - 1 ? output : work_[(i + 1) % 2];
    const LayerShape& s = layerShapes_[i];
    const LayerWeights& w = layerWeights_[i];
    const int32_t type = layerTypes_[i];
    switch (type) {
      case kLayerBatchNorm:
        NNK(xa_nn_batch_normalize_f32)(dst, src, WordFloats(w, 3), WordFloats(w, 5), WordFloats(w, 2),
                                       H * W, s.p[0], 0);
        break;
      case kLayerRelu:
        NNK(xa_nn_vec_relu_f32_f32)(dst, src, 3.4028235e38f, C * H * W);
        break;
      case kLayerAffine: {
        float* outs[1] = {dst};
        float* ins[1] = {const_cast<float*>(src)};
        NNK(xa_nn_matXvec_batch_f32xf32_f32)(outs, WordFloats(w, 1), ins, WordFloats(w, 3), s.p[0],
                                             s.p[1], 1);
        break;
      }
      case kLayerDelay:
        NNK(xa_nn_delay_f32)(dst, src, reinterpret_cast<NNDelayState*>(w.word[1]), s.p[0], s.p[1],
                             static_cast<uint32_t>(s.p[2]), &ready);
        break;
      default:
        break;
    }
    if (log) {
      if (type >= 1 && type <= 7) plat::DebugOutputW(kKernelLines[type]);
      plat::DebugOutputW(L"ready to do rest things\n");
      plat::DebugPrintfW(L"size2=%d,%d,%d\n", s.outC, s.outH, s.outW);
    }
    C = s.outC;
    H = s.outH;
    W = s.outW;
  }
  return ready;
}

namespace {
CPytorchModelTDNN* NewModel(const wchar_t* modelName, const char (&tag)[5]) {
  if (!modelName) return nullptr;
  void* mem = CPytorchModelTDNN::operator new(sizeof(CPytorchModelTDNN), 0, MakeAllocTag(tag), 64);
  if (!mem) return nullptr;
  CPytorchModelTDNN* m = ::new (mem) CPytorchModelTDNN();
  if (m->OpenWeights(0, modelName) < 0) {
    m->destroy(1);
    return nullptr;
  }
  return m;
}
CPytorchModelTDNN* Finish(CPytorchModelTDNN* m, bool ok) {
  if (ok) return m;
  m->destroy(1);
  return nullptr;
}
}  // namespace

CPytorchModelTDNN* CreateFrameLevelTDNN(const wchar_t* modelName) {
  CPytorchModelTDNN* m = NewModel(modelName, "TDN1");
  if (!m) return nullptr;
  struct Block { int32_t frameLen, outLen; uint32_t mask; int32_t in, out; const wchar_t* affine; const wchar_t* bn; };
  const Block blocks[] = {
      {30, 150, 0x1F, 150, 512, L"tdnn1.affine", L"tdnn1.batchnorm"},
      {512, 1536, 0x15, 1536, 512, L"tdnn2.affine", L"tdnn2.batchnorm"},
      {512, 1536, 0x49, 1536, 512, L"tdnn3.affine", L"tdnn3.batchnorm"},
      {0, 0, 0, 512, 512, L"tdnn4.affine", L"tdnn4.batchnorm"},
      {0, 0, 0, 512, 1500, L"tdnn5.affine", L"tdnn5.batchnorm"},
  };
  bool ok = true;
  for (const Block& b : blocks) {
    if (ok && b.frameLen) ok = m->AddDelay(b.frameLen, b.outLen, b.mask) == kNetOk;
    ok = ok && m->AddAffine(b.in, b.out, b.affine) == kNetOk;
    ok = ok && m->AddRelu() == kNetOk;
    ok = ok && m->AddBatchNorm(b.out, b.bn) == kNetOk;
  }
  return Finish(m, ok);
}

CPytorchModelTDNN* CreateSegmentLevelTDNN(const wchar_t* modelName) {
  CPytorchModelTDNN* m = NewModel(modelName, "TDN2");
  if (!m) return nullptr;
  return Finish(m, m->AddAffine(3000, 512, L"tdnn6.affine") == kNetOk);
}

}  // namespace KWO_Tevrin_NS
