// Frame-level network per frame at each kernel level, with and without a
// listener on the debug channel, and the same layers computed with OpenBLAS
// sgemv (one thread) as a peer. RTF = processing time over 10 ms of audio.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "engine/network_model.h"
#include "engine/tevrin_api.h"
#include "nnkernels/nn_table.h"
#include "platform/platform.h"
#include "tools/weight_container.h"

#if defined(TEVRIN_HAVE_OPENBLAS) && __has_include(<cblas.h>)
#include <cblas.h>
#define HAVE_CBLAS 1
#elif defined(TEVRIN_HAVE_OPENBLAS) && __has_include(<openblas/cblas.h>)
#include <openblas/cblas.h>
#define HAVE_CBLAS 1
#endif

using namespace KWO_Tevrin_NS;

namespace {

constexpr double kWeightBytesPerFrame = 4.0 * (150 * 512 + 2 * 1536 * 512 + 512 * 512 + 512 * 1500);

std::vector<wcont::Tensor>& Tensors() {
  static std::vector<wcont::Tensor> t = [] {
    std::vector<wcont::Tensor> v;
    wcont::AddNetworkTensors(5, {}, &v);
    return v;
  }();
  return t;
}

const std::wstring& ModelName() {
  static const std::wstring name = [] {
    const std::wstring n = plat::OwnModuleDirectory() + L"bench_network_model";
    const std::vector<uint8_t> bytes = wcont::Scramble(wcont::Build(Tensors(), wcont::Layout{}));
    FILE* f = plat::OpenFileW((n + L".kbin").c_str(), "wb");
    if (f) {
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
    return n;
  }();
  return name;
}

void DiscardSink(void*, const wchar_t*) {}

void BM_FrameNetwork(benchmark::State& state) {
  const int level = static_cast<int>(state.range(0));
  if (level > NNKernelLevelInstalled()) {
    state.SkipWithError("this processor lacks the level");
    return;
  }
  const bool listener = state.range(1) != 0;
  NNFn saved[kNNSlotCount];
  std::memcpy(saved, NNKernelTable, sizeof saved);
  NNKernelFillInto(NNKernelTable, level);
  CPytorchModelTDNN* net = CreateFrameLevelTDNN(ModelName().c_str());
  uint32_t c, h, w;
  if (!net || net->SetInputShape(30, 1, 1, &c, &h, &w) != 0) {
    state.SkipWithError("no network");
    return;
  }
  if (listener) plat::SetDebugSink(&DiscardSink, nullptr);
  std::vector<float> in(30), out(1500);
  for (int i = 0; i < 30; ++i) in[i] = std::sin(0.3f * i);
  for (int i = 0; i < 20; ++i) net->Forward(in.data(), out.data());
  for (auto _ : state) {
    net->Forward(in.data(), out.data());
    benchmark::DoNotOptimize(out.data());
  }
  plat::SetDebugSink(nullptr, nullptr);
  net->destroy(1);
  std::memcpy(NNKernelTable, saved, sizeof saved);
  state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["weight GB/s"] =
      benchmark::Counter(kWeightBytesPerFrame * state.iterations() / 1e9, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FrameNetwork)->ArgsProduct({{0, 1, 2, 3}, {0, 1}})->ArgNames({"level", "debug_listener"});

void BM_SegmentNetwork(benchmark::State& state) {
  CPytorchModelTDNN* net = CreateSegmentLevelTDNN(ModelName().c_str());
  uint32_t c, h, w;
  if (!net || net->SetInputShape(3000, 1, 1, &c, &h, &w) != 0) {
    state.SkipWithError("no network");
    return;
  }
  std::vector<float> in(3000, 0.1f), out(512);
  for (auto _ : state) net->Forward(in.data(), out.data());
  net->destroy(1);
}
BENCHMARK(BM_SegmentNetwork);

#ifdef HAVE_CBLAS
// The same frame network with sgemv per affine layer and plain loops for the
// rest, delay lines as rings of frames.
struct BlasNet {
  struct Affine { std::vector<float> w, b; int rows, cols; };
  struct Norm { std::vector<float> scale, shift; };
  std::vector<Affine> aff;
  std::vector<Norm> bn;
  std::vector<std::vector<float>> ring1, ring2, ring3;
  int t = 0;
  BlasNet() {
    std::map<int32_t, std::vector<float>> m;
    for (const auto& x : Tensors()) {
      std::vector<float> v(x.data.size() / 4);
      std::memcpy(v.data(), x.data.data(), x.data.size());
      m[x.key] = v;
    }
    const int a[5][3] = {{2, 512, 150}, {6, 512, 1536}, {10, 512, 1536}, {13, 512, 512}, {16, 1500, 512}};
    const int n[5] = {4, 8, 12, 15, 18};
    for (int i = 0; i < 5; ++i) {
      aff.push_back({m[a[i][0] << 16 | 1], m[a[i][0] << 16 | 2], a[i][1], a[i][2]});
      Norm z;
      const int k = n[i];
      for (size_t j = 0; j < m[k << 16 | 1].size(); ++j) {
        const float s = m[k << 16 | 1][j] / std::sqrt(m[k << 16 | 4][j] + 1e-5f);
        z.scale.push_back(s);
        z.shift.push_back(m[k << 16 | 2][j] - m[k << 16 | 3][j] * s);
      }
      bn.push_back(z);
    }
    ring1.assign(5, std::vector<float>(30));
    ring2.assign(5, std::vector<float>(512));
    ring3.assign(7, std::vector<float>(512));
  }
  void Layer(int i, const float* x, float* y) {
    const Affine& A = aff[i];
    std::memcpy(y, A.b.data(), A.rows * 4);
    cblas_sgemv(CblasRowMajor, CblasNoTrans, A.rows, A.cols, 1.f, A.w.data(), A.cols, x, 1, 1.f, y, 1);
    for (int r = 0; r < A.rows; ++r) y[r] = std::max(y[r], 0.f) * bn[i].scale[r] + bn[i].shift[r];
  }
  void Forward(const float* in, float* out) {
    float s1[150], s2[1536], a[1536], b[1536];
    std::memcpy(ring1[t % 5].data(), in, 30 * 4);
    for (int k = 0; k < 5; ++k) std::memcpy(s1 + 30 * k, ring1[(t + 1 + k) % 5].data(), 30 * 4);
    Layer(0, s1, a);
    std::memcpy(ring2[t % 5].data(), a, 512 * 4);
    const int o2[3] = {0, 2, 4};
    for (int k = 0; k < 3; ++k) std::memcpy(s2 + 512 * k, ring2[(t + 1 + o2[k]) % 5].data(), 512 * 4);
    Layer(1, s2, b);
    std::memcpy(ring3[t % 7].data(), b, 512 * 4);
    const int o3[3] = {0, 3, 6};
    for (int k = 0; k < 3; ++k) std::memcpy(s2 + 512 * k, ring3[(t + 1 + o3[k]) % 7].data(), 512 * 4);
    Layer(2, s2, a);
    Layer(3, a, b);
    Layer(4, b, out);
    ++t;
  }
};

void BM_FrameNetworkOpenBLAS(benchmark::State& state) {
  openblas_set_num_threads(1);
  BlasNet net;
  std::vector<float> in(30, 0.2f), out(1500);
  for (auto _ : state) {
    net.Forward(in.data(), out.data());
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["weight GB/s"] =
      benchmark::Counter(kWeightBytesPerFrame * state.iterations() / 1e9, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FrameNetworkOpenBLAS);
#endif

}  // namespace

int main(int argc, char** argv) {
  TevrinProcessAttach();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  std::printf("RTF = 100 / (frames/s): one frame is 10 ms of audio; %.1f MB of weights per frame\n",
              kWeightBytesPerFrame / 1e6);
  return 0;
}
