/*
 * Builds networks layer by layer from weight files and compares their output with the same
 * arithmetic done here in double precision. Known tensors feed both sides: the network reads them
 * from a file, the reference gets them from memory and multiplies, clips and normalizes by hand. A
 * network is opened, given its layers, shaped, fed one frame at a time and then destroyed. Frames
 * fed before the delay layers are full give no output, so the tests check when the first result
 * comes as well as its values. Other tests pass bad arguments, shapes and tensors and expect an
 * error code or a null network.
 */
#include "engine/network_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/weight_file.h"
#include "nnkernels/nn_table.h"
#include "platform/platform.h"
#include "engine_fixture.h"
#include "nn_levels.h"
#include "test_util.h"
#include "tools/weight_container.h"

using namespace KWO_Tevrin_NS;

namespace {

bool KernelsReady() {
  for (int s : {NNS_xa_nn_matXvec_batch_f32xf32_f32, NNS_xa_nn_vec_relu_f32_f32, NNS_xa_nn_batch_normalize_prepare_f32,
                NNS_xa_nn_batch_normalize_f32, NNS_xa_nn_delay_getsize, NNS_xa_nn_delay_init, NNS_xa_nn_delay_f32})
    if (!NNKernelTable[s]) return false;
  return true;
}
// FAIL() returns from the function it stands in, so this belongs directly in a test body, ahead of
// the first call that needs a kernel.
#define NEED_KERNELS() \
  if (!KernelsReady()) FAIL() << "needs the matrix-vector, activation, batch-norm and delay kernels"

// A weight file in the test directory; the model name is the path without ".kbin".
struct WeightFile {
  std::wstring name;
  // Callers pass `name`, without the ending, to the network. A failed open is recorded as a test
  // failure and the write is skipped.
  WeightFile(const std::wstring& stem, const std::vector<wcont::Tensor>& tensors, bool scrambled = true) {
    name = tst::ExeDirectory() + stem;
    std::vector<uint8_t> bytes = wcont::Build(tensors, wcont::Layout{});
    if (scrambled) bytes = wcont::Scramble(bytes);
    const std::wstring file = name + L".kbin";
    FILE* f = plat::OpenFileW(file.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    if (f) {
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
  }
  // Removes the file at the end of the scope, so the object has to live until the networks have
  // been built from it.
  ~WeightFile() { plat::RemoveFileW((name + L".kbin").c_str()); }
};

CPytorchModelTDNN* NewModel() {
  // The class declares its own operator new, which hides the ordinary placement form, so ::new is
  // needed to run the constructor in this memory. Tests end the object with destroy(1), not with
  // delete.
  void* m = CPytorchModelTDNN::operator new(sizeof(CPytorchModelTDNN), 0, MakeAllocTag("TEST"), 64);
  return ::new (m) CPytorchModelTDNN();
}

// Tensor keys hold a layer number in the upper 16 bits and the tensor's number within that layer
// in the lower: 4 << 16 | 3 is the mean of layer 4. Weights lie row by row, 8 outputs of 12
// inputs.
struct SmallNet {
  std::vector<float> W = tst::RandomFloats(8 * 12, 1), b = tst::RandomFloats(8, 2);
  std::vector<float> gamma = tst::RandomFloats(8, 3, 0.5f, 1.5f), beta = tst::RandomFloats(8, 4);
  std::vector<float> mean = tst::RandomFloats(8, 5), var = tst::RandomFloats(8, 6, 0.2f, 2.f);
  std::vector<wcont::Tensor> Tensors() const {
    return {wcont::FloatTensor(2 << 16 | 1, {8, 12}, W), wcont::FloatTensor(2 << 16 | 2, {8}, b),
            wcont::FloatTensor(4 << 16 | 1, {8}, gamma), wcont::FloatTensor(4 << 16 | 2, {8}, beta),
            wcont::FloatTensor(4 << 16 | 3, {8}, mean), wcont::FloatTensor(4 << 16 | 4, {8}, var)};
  }
  // delay (6 -> 12, frames t-2 and t) + affine 12 -> 8 + ReLU + batch norm;
  // further ReLUs before the batch norm change nothing but the layer count
  CPytorchModelTDNN* Build(const std::wstring& name, int moreRelus = 0) const {
    CPytorchModelTDNN* m = NewModel();
    // These checks are EXPECT because ASSERT cannot be used in a function that returns a value.
    // Mask 0x5 has bits 0 and 2 set, for frames t and t-2, and two frames of 6 values make the 12
    // inputs of the affine layer.
    EXPECT_EQ(m->OpenWeights(0, name.c_str()), 0);
    EXPECT_EQ(m->AddDelay(6, 12, 0x5), 0);
    EXPECT_EQ(m->AddAffine(12, 8, L"tdnn1.affine"), 0);
    // Runs moreRelus + 1 times. With the delay, the affine layer and the batch norm that makes 4
    // layers for 0 and 134 for 130.
    for (int i = 0; i <= moreRelus; ++i) EXPECT_EQ(m->AddRelu(), 0);
    EXPECT_EQ(m->AddBatchNorm(8, L"tdnn1.batchnorm"), 0);
    EXPECT_EQ(m->LayerCount(), 4 + moreRelus);
    return m;
  }
  std::vector<double> Reference(const float* older, const float* now) const {
    std::vector<double> out(8);
    for (int r = 0; r < 8; ++r) {
      double s = b[r];
      // Columns 0 to 5 belong to the older frame and 6 to 11 to the current one, which is the
      // order the delay layer has to deliver.
      for (int c = 0; c < 6; ++c) s += double(W[r * 12 + c]) * older[c] + double(W[r * 12 + 6 + c]) * now[c];
      s = std::max(s, 0.0);
      out[r] = (s - mean[r]) * gamma[r] / std::sqrt(double(var[r]) + 1e-5) + beta[r];
    }
    return out;
  }
};

TEST(NetworkModel, SmallNetworkMatchesADirectComputationAtEveryLevel) {
  NEED_KERNELS();
  const SmallNet net;
  WeightFile file(L"net_small", net.Tensors());
  const std::vector<float> x = tst::RandomFloats(6 * 12, 9, -2.f, 2.f);
  // with 130 more ReLUs the layer arrays grow twice (64, 128, 256) and must
  // carry every earlier layer's type, shape and buffers over
  for (int moreRelus : {0, 130}) {
    for (int level = 0; level < tst::RunnableLevels(); ++level) {
      SCOPED_TRACE(moreRelus);
      tst::LevelTable table(level);  // batch-norm preparation runs while building
      CPytorchModelTDNN* m = net.Build(file.name, moreRelus);
      uint32_t c = 0, h = 0, w = 0;
      ASSERT_EQ(m->SetInputShape(6, 1, 1, &c, &h, &w), 0);
      EXPECT_EQ(c, 8u);
      EXPECT_EQ(h, 1u);
      for (int t = 0; t < 12; ++t) {
        // -7 marks the buffer: a call that returns 0 must leave it untouched.
        float out[8] = {-7, -7, -7, -7, -7, -7, -7, -7};
        const int32_t ready = m->Forward(&x[t * 6], out);
        EXPECT_EQ(ready, t >= 2 ? 1 : 0) << "frame " << t;
        if (!ready) {
          for (float v : out) EXPECT_EQ(v, -7.0f);
          continue;
        }
        // For t = 5 the reference reads from x[18] and x[30]. Frames 0 and 1 have no partner two
        // frames back, hence the first output at t = 2.
        const auto want = net.Reference(&x[(t - 2) * 6], &x[t * 6]);
        for (int r = 0; r < 8; ++r)
          EXPECT_NEAR(out[r], want[r], 4e-4 * (1 + std::fabs(want[r]))) << "level " << level << " frame " << t;
      }
      m->ResetDelays();
      float out[8];
      EXPECT_EQ(m->Forward(&x[0], out), 0);  // the delay line fills again
      m->destroy(1);
    }
  }
}

TEST(NetworkModel, ShapesAndArgumentsAreChecked) {
  NEED_KERNELS();
  const SmallNet net;
  WeightFile file(L"net_shapes", net.Tensors());
  CPytorchModelTDNN* m = NewModel();
  ASSERT_EQ(m->OpenWeights(0, file.name.c_str()), 0);
  float in[12] = {}, out[8] = {};
  uint32_t c, h, w;
  EXPECT_EQ(m->SetInputShape(6, 1, 1, &c, &h, &w), kNetBadArg);  // no layer yet
  EXPECT_NE(m->AddDelay(6, 10, 0x5), 0);                           // 10 != 6 x 2: not added
  EXPECT_EQ(m->LayerCount(), 0);
  EXPECT_EQ(m->AddAffine(0, 8, L"tdnn1.affine"), kNetBadArg);
  EXPECT_EQ(m->AddAffine(12, 8, nullptr), kNetBadArg);
  EXPECT_EQ(m->AddBatchNorm(0, L"tdnn1.batchnorm"), kNetBadArg);
  EXPECT_EQ(m->AddAffine(12, 8, L"tdnn1.batchnorm"), kNetBadArg);  // not an affine name
  EXPECT_EQ(m->AddAffine(12, 8, L"tdnn1.affine"), 0);
  EXPECT_EQ(m->Forward(in, out), 0);  // before a successful shaping
  EXPECT_EQ(m->SetInputShape(0, 1, 1, &c, &h, &w), kNetBadArg);
  EXPECT_EQ(m->SetInputShape(6, 1, 1, &c, &h, &w), kNetFail);  // affine wants 12
  // The failed shaping leaves the network usable: another layer can be added and a fitting shape
  // set.
  EXPECT_EQ(m->AddBatchNorm(8, L"tdnn1.batchnorm"), 0);
  ASSERT_EQ(m->SetInputShape(12, 1, 1, &c, &h, &w), 0);
  ASSERT_EQ(m->SetInputShape(12, 1, 1, &c, &h, &w), 0);  // again: no leak
  {
    // Capture starts after building and shaping, so the text holds just what Forward writes. A
    // null output buffer must return 0 before a layer logs anything. With no delay layer, the next
    // call is ready at once.
    tst::DebugCapture cap;
    EXPECT_EQ(m->Forward(in, nullptr), 0);
    EXPECT_TRUE(cap.text().empty());
    EXPECT_EQ(m->Forward(in, out), 1);
    EXPECT_EQ(cap.text(),
              L"xa_nn_matXvec_batch_f32xf32_f32 is called\nready to do rest things\nsize2=8,1,1\n"
              L"xa_nn_batch_normalize_f32 is called\nready to do rest things\nsize2=8,1,1\n");
  }
  m->destroy(1);
  // a batch norm whose channel count differs from the incoming shape
  CPytorchModelTDNN* b = NewModel();
  ASSERT_EQ(b->OpenWeights(0, file.name.c_str()), 0);
  ASSERT_EQ(b->AddBatchNorm(8, L"tdnn1.batchnorm"), 0);
  // 4 x 1 x 2 is 8 values, the right total, so what is refused is the channel count of 4.
  EXPECT_EQ(b->SetInputShape(4, 1, 2, &c, &h, &w), kNetFail);
  b->destroy(1);
  // a delay that keeps no frame is added (0 x 6 values) but cannot be shaped
  CPytorchModelTDNN* d = NewModel();
  ASSERT_EQ(d->AddDelay(6, 0, 0), 0);
  EXPECT_EQ(d->LayerCount(), 1);
  EXPECT_EQ(d->SetInputShape(6, 1, 1, &c, &h, &w), kNetFail);
  EXPECT_EQ(d->Forward(in, out), 0);
  d->destroy(1);
}

std::vector<wcont::Tensor> NetworkTensors(std::set<int32_t> skip = {}) {
  std::vector<wcont::Tensor> t;
  wcont::AddNetworkTensors(wcont::kDemoSeed, skip, &t);
  return t;
}

TEST(SpeakerNetworks, MalformedWeightFilesGiveNoNetwork) {
  NEED_KERNELS();
  using Tensors = std::vector<wcont::Tensor>;
  // Captures by copy, since key and type are gone once retype returns. The data start as 4-byte
  // floats, so size / 4 is the element count: 2048 bytes of variances become 512 elements of the
  // new type's size.
  auto retype = [](int32_t key, int32_t type) {  // same element count, another type
    return [=](Tensors& t) {
      for (auto& x : t)
        if (x.key == key) {
          x.type = type;
          x.data.resize(x.data.size() / 4 * wcont::ElementSize(type));
        }
    };
  };
  struct Case {
    const char* what;
    std::function<void(Tensors&)> change;
    // Both networks read the same file but use different layers, so a bad tensor must stop just
    // the one that needs it.
    bool frame, segment;  // which network still builds
  };
  const Case cases[] = {
      {"no tdnn4.batchnorm gamma and beta",
       [](Tensors& t) {
         t = NetworkTensors({15 << 16 | 1, 15 << 16 | 2});
       },
       false, true},
      {"tdnn6 weights one row short",
       [](Tensors& t) {
         for (auto& x : t)
           if (x.key == (1 << 16 | 1)) {
             // Dims and data shrink together, so the tensor agrees with itself and merely lacks
             // the last of the 512 rows.
             x.dims = {511, 3000};
             x.data.resize(size_t(511) * 3000 * 4);
           }
       },
       true, false},
      {"tdnn6 bias as 32-bit integers", retype(1 << 16 | 2, 4), true, false},
      {"tdnn3.batchnorm variance as 16-bit values", retype(12 << 16 | 4, 2), false, true},
      {"tdnn1.affine weights as bytes", retype(2 << 16 | 1, 3), false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Fresh tensors for each case, so that changes do not add up. The file name can be reused
    // because each round's WeightFile removes its file.
    Tensors t = NetworkTensors();
    c.change(t);
    WeightFile file(L"net_bad", t);
    CPytorchModelTDNN* frame = CreateFrameLevelTDNN(file.name.c_str());
    CPytorchModelTDNN* seg = CreateSegmentLevelTDNN(file.name.c_str());
    EXPECT_EQ(frame != nullptr, c.frame);
    EXPECT_EQ(seg != nullptr, c.segment);
    if (frame) frame->destroy(1);
    if (seg) seg->destroy(1);
  }
  EXPECT_EQ(CreateFrameLevelTDNN((tst::ExeDirectory() + L"no_such_model").c_str()), nullptr);
  // Address 7 is not null but holds no readable string; a null network is expected, not a crash.
  EXPECT_EQ(CreateFrameLevelTDNN(reinterpret_cast<const wchar_t*>(uintptr_t{7})), nullptr);
  EXPECT_EQ(CreateSegmentLevelTDNN(nullptr), nullptr);
}

// Double-precision frame network over a whole sequence of frames.
struct RefNet {
  std::map<int32_t, std::vector<float>> t;
  explicit RefNet(const std::vector<wcont::Tensor>& ts) {
    for (const auto& x : ts) {
      std::vector<float> v(x.data.size() / 4);
      std::memcpy(v.data(), x.data.data(), x.data.size());
      t[x.key] = v;
    }
  }
  // One affine, ReLU and batch-norm step. The input's length serves as the row stride of W, so it
  // must equal the layer's width. Both layer numbers must be in the map, as operator[] would put
  // in an empty vector for an unknown key.
  std::vector<double> Block(const std::vector<double>& in, int aff, int bn, int out) {
    const auto& W = t[aff << 16 | 1];
    const auto& b = t[aff << 16 | 2];
    const int cols = static_cast<int>(in.size());
    std::vector<double> y(out);
    for (int r = 0; r < out; ++r) {
      double s = b[r];
      for (int c = 0; c < cols; ++c) s += double(W[size_t(r) * cols + c]) * in[c];
      s = std::max(s, 0.0);
      y[r] = (s - t[bn << 16 | 3][r]) * t[bn << 16 | 1][r] / std::sqrt(double(t[bn << 16 | 4][r]) + 1e-5) +
             t[bn << 16 | 2][r];
    }
    return y;
  }
  static std::vector<double> Splice(const std::vector<std::vector<double>>& s, std::initializer_list<int> at) {
    std::vector<double> v;
    for (int j : at) v.insert(v.end(), s[j].begin(), s[j].end());
    return v;
  }
};

TEST(SpeakerNetworks, FrameNetworkCadenceAndSplicing) {
  NEED_KERNELS();
  // the demo weight file; the reference takes the same values from the writer
  // (the weight-file tests check that the file holds exactly those)
  const std::vector<wcont::Tensor> tensors = NetworkTensors();
  const std::wstring model = tst::DemoModelName();
  CPytorchModelTDNN* net = CreateFrameLevelTDNN(model.c_str());
  ASSERT_NE(net, nullptr);
  EXPECT_EQ(net->LayerCount(), 18);
  uint32_t c, h, w;
  ASSERT_EQ(net->SetInputShape(30, 1, 1, &c, &h, &w), 0);
  EXPECT_EQ(c, 1500u);
  const int N = 20;
  const std::vector<float> x = tst::RandomFloats(30 * N, 31, -3.f, 3.f);
  RefNet ref(tensors);
  std::vector<std::vector<double>> xin(N), l1(N), l2(N), l3(N);
  for (int j = 0; j < N; ++j) xin[j].assign(x.begin() + j * 30, x.begin() + j * 30 + 30);
  // Each layer starts where its oldest input exists: 4 frames in, then 4 more, then 6 more, 14 in
  // all. Earlier entries stay empty and are not read. The input widths are 5 x 30 = 150, then 3 x
  // 512 = 1536.
  for (int j = 4; j < N; ++j) l1[j] = ref.Block(RefNet::Splice(xin, {j - 4, j - 3, j - 2, j - 1, j}), 2, 4, 512);
  for (int j = 8; j < N; ++j) l2[j] = ref.Block(RefNet::Splice(l1, {j - 4, j - 2, j}), 6, 8, 512);
  for (int j = 14; j < N; ++j) l3[j] = ref.Block(RefNet::Splice(l2, {j - 6, j - 3, j}), 10, 12, 512);
  int rows = 0;
  std::vector<float> out(1500);
  for (int j = 0; j < N; ++j) {
    const int32_t ready = net->Forward(&x[j * 30], out.data());
    ASSERT_EQ(ready, j >= 14 ? 1 : 0) << "frame " << j;
    if (!ready) continue;
    ++rows;
    // The last two blocks take no context, so they add no delay and need l3[j] alone.
    const std::vector<double> want = ref.Block(ref.Block(l3[j], 13, 15, 512), 16, 18, 1500);
    double worst = 0, scale = 0;
    for (int i = 0; i < 1500; ++i) {
      worst = std::max(worst, std::fabs(out[i] - want[i]));
      scale = std::max(scale, std::fabs(want[i]));
    }
    EXPECT_LT(worst, 1e-3 * (1 + scale)) << "frame " << j;
    EXPECT_GT(scale, 1e-2);  // activations neither vanish nor explode
    EXPECT_LT(scale, 1e3);
  }
  EXPECT_EQ(rows, N - 14);
  net->ResetDelays();
  // After the reset 14 frames must pass again before frame 14 is ready; history left in a delay
  // line would give a result sooner.
  for (int j = 0; j < 14; ++j) EXPECT_EQ(net->Forward(&x[j * 30], out.data()), 0);
  EXPECT_EQ(net->Forward(&x[14 * 30], out.data()), 1);
  net->destroy(1);

  CPytorchModelTDNN* seg = CreateSegmentLevelTDNN(model.c_str());
  ASSERT_NE(seg, nullptr);
  ASSERT_EQ(seg->SetInputShape(3000, 1, 1, &c, &h, &w), 0);
  EXPECT_EQ(c, 512u);
  std::vector<float> stats = tst::RandomFloats(3000, 41), xv(512);
  // Ready on the first call, as this network waits for no earlier input. Its values are not
  // compared here.
  EXPECT_EQ(seg->Forward(stats.data(), xv.data()), 1);
  seg->destroy(1);
}

}  // namespace
