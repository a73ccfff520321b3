// Float matrix-vector product (one vector) at every level on the network's
// layer shapes, against OpenBLAS sgemv (one thread) and Eigen on the same data.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/time_collector.h"
#include "engine/tevrin_api.h"
#include "foundation/align_alloc.h"
#include "nnkernels/nn_matxvec.h"

#if defined(HAVE_OPENBLAS)
#include <cblas.h>
#endif
#if defined(HAVE_EIGEN)
#include <Eigen/Dense>
#endif

namespace {

// Measures the batched float matrix-vector kernel with one vector at each installed level, and the
// same product through whichever peer libraries are compiled in. Every run builds its own Data
// from one fixed seed, so all contenders for a shape multiply the same numbers. main registers the
// runs under names made by Name, the collector keeps times under those names, and the ratio table
// finds them by rebuilding the same strings. A change to the name format must therefore reach both
// places.
struct Shape {
  int rows, cols;
};
const Shape kShapes[] = {{512, 150}, {512, 1536}, {512, 512}, {1500, 512}, {512, 3000}};

struct Data {
  float *mat, *vec, *bias, *out;
  int rows, cols;
  explicit Data(const Shape& s) : rows(s.rows), cols(s.cols) {
    mat = static_cast<float*>(AlignedAlloc64(sizeof(float) * size_t(rows) * cols));
    vec = static_cast<float*>(AlignedAlloc64(sizeof(float) * cols));
    bias = static_cast<float*>(AlignedAlloc64(sizeof(float) * rows));
    out = static_cast<float*>(AlignedAlloc64(sizeof(float) * rows));
    uint32_t x = 12345;
    // Unsigned overflow wraps, so the sequence is well defined and repeats in every Data. The
    // shift leaves 24 bits, which a float holds exactly, and the result lies in [-0.5, 0.5): a
    // shifted value of 8388608 gives 0.
    auto rnd = [&x] { x = x * 1664525u + 1013904223u; return float(x >> 8) / 16777216.f - 0.5f; };
    for (size_t i = 0; i < size_t(rows) * cols; ++i) mat[i] = rnd();
    for (int i = 0; i < cols; ++i) vec[i] = rnd();
    for (int i = 0; i < rows; ++i) bias[i] = rnd();
  }
  ~Data() {
    AlignedFree64(mat);
    AlignedFree64(vec);
    AlignedFree64(bias);
    AlignedFree64(out);
  }
};

void Counters(benchmark::State& st, const Shape& s) {
  // Each weight costs one multiply and one add and is read as 4 bytes: 512x150 gives 153600
  // operations and 307200 bytes. The vectors are not counted.
  const double flops = 2.0 * s.rows * s.cols, bytes = 4.0 * s.rows * s.cols;
  // This counter kind multiplies by the iteration count itself, so the value passed must be the
  // amount for one iteration.
  st.counters["GFLOP/s"] = benchmark::Counter(flops * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
  st.counters["GB/s"] = benchmark::Counter(bytes * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Level(benchmark::State& st, int level, Shape s) {
  NNFn table[kNNSlotCount] = {};
  NNKernelFillInto(table, level);
  auto k = reinterpret_cast<xa_nn_matXvec_batch_f32xf32_f32_t*>(table[NNS_xa_nn_matXvec_batch_f32xf32_f32]);
  Data d(s);
  // The kernel takes arrays of pointers, one per vector of the batch. The batch size of 1 in the
  // call must match these one-entry arrays.
  float* outs[1] = {d.out};
  float* vecs[1] = {d.vec};
  for (auto _ : st) {
    k(outs, d.mat, vecs, d.bias, s.cols, s.rows, 1);
    benchmark::DoNotOptimize(d.out[0]);
    benchmark::ClobberMemory();
  }
  Counters(st, s);
}

#if defined(HAVE_OPENBLAS)
void BM_OpenBLAS(benchmark::State& st, Shape s) {
  openblas_set_num_threads(1);
  Data d(s);
  for (auto _ : st) {
    // With beta 1 sgemv adds to what the output holds, so the bias is copied in afresh each time;
    // otherwise the results would pile up over the iterations.
    std::memcpy(d.out, d.bias, sizeof(float) * s.rows);
    cblas_sgemv(CblasRowMajor, CblasNoTrans, s.rows, s.cols, 1.f, d.mat, s.cols, d.vec, 1, 1.f, d.out, 1);
    benchmark::DoNotOptimize(d.out[0]);
    benchmark::ClobberMemory();
  }
  Counters(st, s);
}
#endif

#if defined(HAVE_EIGEN)
void BM_Eigen(benchmark::State& st, Shape s) {
  using RowMat = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
  Data d(s);
  Eigen::Map<const RowMat> m(d.mat, s.rows, s.cols);
  Eigen::Map<const Eigen::VectorXf> x(d.vec, s.cols), b(d.bias, s.rows);
  Eigen::Map<Eigen::VectorXf> y(d.out, s.rows);
  for (auto _ : st) {
    y = b;
    // noalias lets Eigen add straight into y without a temporary, which is valid because y
    // overlaps neither m nor x.
    y.noalias() += m * x;
    benchmark::DoNotOptimize(d.out[0]);
    benchmark::ClobberMemory();
  }
  Counters(st, s);
}
#endif

std::string Name(const char* who, const Shape& s) {
  return std::string(who) + "/" + std::to_string(s.rows) + "x" + std::to_string(s.cols);
}
}  // namespace

int main(int argc, char** argv) {
  TevrinProcessAttach();
  // Indexed by level number, so the installed level may not exceed 3.
  const char* levels[4] = {"level0", "level1", "level2", "level3"};
  for (const Shape& s : kShapes) {
    for (int l = 0; l <= NNKernelLevelInstalled(); ++l)  // levels this processor runs
      benchmark::RegisterBenchmark(Name(levels[l], s).c_str(), BM_Level, l, s);
#if defined(HAVE_OPENBLAS)
    benchmark::RegisterBenchmark(Name("openblas", s).c_str(), BM_OpenBLAS, s);
#endif
#if defined(HAVE_EIGEN)
    benchmark::RegisterBenchmark(Name("eigen", s).c_str(), BM_Eigen, s);
#endif
  }
  benchmark::Initialize(&argc, argv);
  benchutil::TimeCollector rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  const int top = NNKernelLevelInstalled();
  std::printf("\nspeed ratio (peer time / level-%d time; above 1 means level %d is faster)\n", top, top);
  for (const Shape& s : kShapes) {
    // A shape left out by a command-line filter has no entry; the lookup then yields 0 and the row
    // is skipped before the division.
    const double l3 = rep.ns[Name(levels[top], s)];
    if (l3 <= 0) continue;
    std::printf("%5dx%-5d", s.rows, s.cols);
    for (const char* peer : {"openblas", "eigen", "level2", "level1", "level0"}) {
      if (peer == levels[top]) continue;
      auto it = rep.ns.find(Name(peer, s));
      // A peer at 300 ns against 100 ns for the top level prints 3.00.
      if (it != rep.ns.end()) std::printf("  %s %.2f", peer, it->second / l3);
    }
    std::printf("\n");
  }
  return 0;
}
