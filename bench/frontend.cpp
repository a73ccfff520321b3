// MFCC and voice-activity front ends, hops per second and real-time factor,
// with the FFT and the 30 mel dot products alone in the same run to show
// their share.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "engine/eng_vad.h"
#include "engine/feature_mfcc.h"
#include "engine/tevrin_api.h"
#include "foundation/prim_fft.h"
#include "foundation/prim_stats.h"
#include "foundation/prim_table.h"

using namespace KWO_Tevrin_NS;

namespace {

std::vector<float> Audio() {
  std::vector<float> x(16000);
  for (size_t i = 0; i < x.size(); ++i) x[i] = 0.3f * std::sin(0.07f * i) + 0.05f * std::sin(1.3f * i);
  return x;
}

// Each iteration handles one hop, 10 ms of audio. rtf is the one-core
// real-time factor, CPU time over audio time, printed as seconds per second of
// audio (rtf=500us means 0.0005); for the FFT and the mel dot products alone it
// is their part of the same budget.
void Rates(benchmark::State& state) {
  const double hops = double(state.iterations());
  state.counters["hops/s"] = benchmark::Counter(hops, benchmark::Counter::kIsRate);
  state.counters["rtf"] = benchmark::Counter(hops * 0.010, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_MfccProcess(benchmark::State& state) {
  FeatureMFCCAPI* m = CreateFeatureMFCC(100, 16000, 400, 160);
  const std::vector<float> x = Audio();
  std::vector<float> hop(160);
  size_t at = 0;
  for (auto _ : state) {
    std::copy(&x[at], &x[at] + 160, hop.begin());
    at = (at + 160) % (x.size() - 160);
    float* batch;
    uint32_t n, dim;
    m->Process(hop.data(), &batch, &n, &dim);
  }
  m->destroy(1);
  Rates(state);
}
BENCHMARK(BM_MfccProcess);

void BM_VadProcess(benchmark::State& state) {
  EngVADAPI* v = CreateEngVAD(16000, 160, 160);
  const std::vector<float> x = Audio();
  std::vector<float> hop(160);
  size_t at = 0;
  for (auto _ : state) {
    std::copy(&x[at], &x[at] + 160, hop.begin());
    at = (at + 160) % (x.size() - 160);
    int32_t* d;
    uint32_t n;
    v->Process(hop.data(), &d, &n);
  }
  v->destroy(1);
  Rates(state);
}
BENCHMARK(BM_VadProcess);

void BM_Fft512Alone(benchmark::State& state) {
  FFTSpec* spec = nullptr;
  PRIM(FFTInit_R_f32)(&spec, 9, 2, 2);
  std::vector<float> in(512, 0.25f), out(514);
  for (auto _ : state) PRIM(FFTFwd_RToCCS_f32)(in.data(), out.data(), spec);
  PRIM(FFTFree_R_f32)(spec);
  Rates(state);
}
BENCHMARK(BM_Fft512Alone);

void BM_MelDotProductsAlone(benchmark::State& state) {
  std::vector<float> power(257, 1.0f), bank(30 * 257, 0.5f), mel(30);
  for (auto _ : state)
    for (int m = 0; m < 30; ++m) PRIM(DotProd_f32)(power.data(), &bank[m * 257], 257, &mel[m]);
  Rates(state);
}
BENCHMARK(BM_MelDotProductsAlone);

}  // namespace

int main(int argc, char** argv) {
  TevrinProcessAttach();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
