// A small layered network engine run one frame at a time through the kernel
// table; both speaker networks are instances of it.
#pragma once
#include <cstdint>

#include "foundation/align_alloc.h"

namespace KWO_NNModel_NS {
class StateDictBinParserAPI;
}

namespace KWO_Tevrin_NS {

constexpr int32_t kNetOk = 0;
constexpr int32_t kNetFail = static_cast<int32_t>(0x80004005u);
constexpr int32_t kNetNoMemory = static_cast<int32_t>(0x8007000Eu);
constexpr int32_t kNetBadArg = static_cast<int32_t>(0x80070057u);

enum LayerType : int32_t {
  kLayerConv = 0,
  kLayerBatchNorm = 1,
  kLayerRelu = 2,
  kLayerMaxPool = 3,
  kLayerElu = 4,
  kLayerAvgPool = 5,
  kLayerAffine = 6,
  kLayerDelay = 7,
};

struct LayerShape {
  int32_t p[8];
  int32_t outC, outH, outW;
};
// Six pointer-sized words; word 0 holds a count where the type needs one.
struct LayerWeights {
  intptr_t word[6];
};

class CPytorchModelTDNN : public alignAllocator {
 public:
  CPytorchModelTDNN() = default;
  // The one virtual operation: bit 0 of flags releases the object.
  virtual CPytorchModelTDNN* destroy(uint32_t flags);

  int32_t OpenWeights(uint64_t reserved, const wchar_t* modelName);
  int32_t AddAffine(int32_t in, int32_t out, const wchar_t* name);
  int32_t AddBatchNorm(int32_t n, const wchar_t* name);
  int32_t AddRelu();
  // 0 when the layer was added; a failure code otherwise (the builders stop).
  int32_t AddDelay(int32_t frameLen, int32_t outLen, uint32_t mask);

  int32_t SetInputShape(int32_t c, int32_t h, int32_t w, uint32_t* outC, uint32_t* outH,
                        uint32_t* outW);
  int32_t Forward(const float* input, float* output);
  void ResetDelays();

  int32_t LayerCount() const { return layerCount_; }
  int32_t LayerTypeAt(int32_t i) const { return layerTypes_[i]; }

 private:
  ~CPytorchModelTDNN();
  void ReleaseLayers();
  void FreeShapeBuffers();
  int32_t GrowLayers();
  // Reads one float tensor of exactly `count` elements; false when the file
  // lacks it, holds another type or size, or the read fails.
  bool ReadExact(int32_t key, float* dst, int64_t count);
  int32_t NewLayer(int32_t type);  // index of the slot to fill, or -1

  int32_t layerCount_ = 0;
  int32_t layerCapacity_ = 0;
  int32_t* layerTypes_ = nullptr;
  LayerShape* layerShapes_ = nullptr;
  LayerWeights* layerWeights_ = nullptr;
  float* scratch_ = nullptr;
  float* work_[2] = {nullptr, nullptr};
  int32_t inC_ = 0, inH_ = 0, inW_ = 0;
  KWO_NNModel_NS::StateDictBinParserAPI* parser_ = nullptr;
  bool shaped_ = false;
};

CPytorchModelTDNN* CreateFrameLevelTDNN(const wchar_t* modelName);
CPytorchModelTDNN* CreateSegmentLevelTDNN(const wchar_t* modelName);

// The layer key a weight-file layer name selects, or -1.
int32_t NetworkLayerKey(const wchar_t* name);

}  // namespace KWO_Tevrin_NS
