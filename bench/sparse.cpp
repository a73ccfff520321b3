// Block-sparse int8 x int16 product at several densities: its time should
// follow the number of nonzero weights plus one mask test per 4 x 8 block.
// The dense int8 x int16 product of levels 0 and 2 on the same matrix runs
// beside it when its slot is filled; ratios are printed at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/tevrin_api.h"
#include "nnkernels/nn_sparse.h"

namespace {

using Dense8x16 = int32_t(float*, const NNQuantTensor*, const NNQuantTensor*, const float*,
                          int32_t, int32_t);

constexpr int kRows = 512, kCols = 1536;
const int kPercents[] = {0, 5, 25, 50, 100};

struct Data {
  std::vector<int8_t> dense, values;
  std::vector<uint32_t> masks;
  std::vector<int16_t> vec;
  std::vector<float> bias, out;
  NNSparseMatrix8 sparse{};
  NNQuantTensor mat{}, v{};
  explicit Data(int percent)
      : dense(size_t(kRows) * kCols), masks(size_t((kRows + 3) / 4) * ((kCols + 7) / 8)),
        vec(kCols), bias(kRows, 0.25f), out(kRows) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> pick(0, 99), val(1, 127), w(-32768, 32767);
    for (auto& x : dense) x = static_cast<int8_t>(pick(rng) < percent ? val(rng) : 0);
    for (auto& x : vec) x = static_cast<int16_t>(w(rng));
    uint32_t n = 0;
    NNK(xa_nn_count_nonzero_8)(&n, dense.data(), static_cast<int32_t>(dense.size()));
    values.resize(n + 1);
    sparse = {values.data(), masks.data(), 0};
    mat = {dense.data(), 0.01f, 0, 0};
    v = {vec.data(), 0.001f, 0, 0};
    NNK(xa_nn_sparse_pack_8)(&sparse, &mat, kCols, kRows);
  }
};

void BM_Sparse(benchmark::State& st, int percent) {
  Data d(percent);
  for (auto _ : st) {
    NNK(xa_nn_sparse_matXvec_8x16_f32)(d.out.data(), &d.sparse, &d.v, d.bias.data(), kCols, kRows);
    benchmark::DoNotOptimize(d.out.data());
  }
  st.counters["nonzero"] = static_cast<double>(d.values.size() - 1);
}

void BM_Dense(benchmark::State& st, int level, int percent) {
  NNFn table[kNNSlotCount] = {};
  NNKernelFillInto(table, level);
  auto* dense = reinterpret_cast<Dense8x16*>(table[NNS_xa_nn_matXvec_8x16_f32]);
  if (!dense) {
    st.SkipWithError("dense int8 x int16 product not in the table");
    return;
  }
  Data d(percent);
  for (auto _ : st) {
    dense(d.out.data(), &d.mat, &d.v, d.bias.data(), kCols, kRows);
    benchmark::DoNotOptimize(d.out.data());
  }
}

// Collects each run's real time per iteration for the ratio lines.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs)
      if (!r.error_occurred && r.iterations > 0) times_[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void Ratios() const {
    for (int p : kPercents) {
      const auto s = times_.find("sparse/" + std::to_string(p));
      if (s == times_.end()) continue;
      for (int level : {0, 2}) {
        const auto d = times_.find("dense_L" + std::to_string(level) + "/" + std::to_string(p));
        if (d != times_.end())
          std::printf("density %3d %%: sparse / dense level %d = %.3f\n", p, level,
                      s->second / d->second);
      }
      const auto full = times_.find("sparse/100");
      if (full != times_.end())
        std::printf("density %3d %%: sparse time / sparse at 100 %% = %.3f\n", p,
                    s->second / full->second);
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  TevrinProcessAttach();
  for (int p : kPercents) {
    benchmark::RegisterBenchmark(("sparse/" + std::to_string(p)).c_str(), BM_Sparse, p);
    for (int level : {0, 2})
      benchmark::RegisterBenchmark(
          ("dense_L" + std::to_string(level) + "/" + std::to_string(p)).c_str(), BM_Dense, level, p);
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.Ratios();
  benchmark::Shutdown();
  return 0;
}
