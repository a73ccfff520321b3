// Real DFT of lengths that are not powers of two, forward and inverse: both
// of our sets against FFTW (single precision, FFTW_MEASURE plans) on the same
// data in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/tevrin_api.h"
#include "foundation/align_alloc.h"
#include "foundation/prim_dft.h"

#if defined(TEVRIN_HAVE_FFTW3F) && __has_include(<fftw3.h>)
#include <fftw3.h>
#define HAVE_FFTW 1
#endif

namespace {

// Times real transforms of seven lengths in both directions with two of the library's own routines
// and, where the build has it, FFTW. Each benchmark fills its buffers from the same fixed-seed
// signal, and its name is made of direction, routine and length. RatioReporter keeps one time per
// name while the benchmarks run, and Print joins them into a table afterwards. Without FFTW its
// columns and the ratios show 0.
const int kLengths[] = {360, 1000, 1369, 2310, 3888, 4000, 4095};

std::vector<float> Signal(int n) {
  std::mt19937 rng(42);
  std::uniform_real_distribution<float> d(-1.f, 1.f);
  std::vector<float> v(n);
  for (auto& x : v) x = d(rng);
  return v;
}

// Both directions fit this one template because the forward and inverse routines share a function
// type. The spec is made once outside the timed loop and serves either routine set.
template <DFTFwd_RToCCS_f32_t* Fn>
void Ours(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  DFTSpec* spec = nullptr;
  DFTInit_R_f32_CPP(&spec, n, 8);
  // A spectrum has n / 2 + 1 complex values: 1002 floats for n = 1000 and 1370 for n = 1369.
  // Either buffer may hold it, depending on direction, so both get n + 2.
  float* src = static_cast<float*>(AlignedAlloc64(sizeof(float) * (n + 2)));
  float* dst = static_cast<float*>(AlignedAlloc64(sizeof(float) * (n + 2)));
  const auto sig = Signal(n + 2);
  for (int i = 0; i < n + 2; ++i) src[i] = sig[i];
  for (auto _ : state) {
    Fn(src, dst, spec);
    benchmark::DoNotOptimize(dst);
    benchmark::ClobberMemory();
  }
  AlignedFree64(src);
  AlignedFree64(dst);
  DFTFree_R_f32_CPP(spec);
}

void Lengths(benchmark::internal::Benchmark* b) {
  for (int n : kLengths) b->Arg(n);
}
// Print looks these names up with the length appended, so renaming one here means changing it
// there.
BENCHMARK_TEMPLATE(Ours, DFTFwd_RToCCS_f32_SSE2)->Name("fwd_sse2")->Apply(Lengths);
BENCHMARK_TEMPLATE(Ours, DFTFwd_RToCCS_f32_CPP)->Name("fwd_plain")->Apply(Lengths);
BENCHMARK_TEMPLATE(Ours, DFTInv_CCSToR_f32_SSE2)->Name("inv_sse2")->Apply(Lengths);
BENCHMARK_TEMPLATE(Ours, DFTInv_CCSToR_f32_CPP)->Name("inv_plain")->Apply(Lengths);

#ifdef HAVE_FFTW
template <bool kForward>
void Fftw(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  float* re = fftwf_alloc_real(n);
  fftwf_complex* spec = fftwf_alloc_complex(n / 2 + 1);
  // The plan must come before the data is filled in, because FFTW_MEASURE runs trial transforms
  // that overwrite both arrays.
  fftwf_plan plan = kForward ? fftwf_plan_dft_r2c_1d(n, re, spec, FFTW_MEASURE)
                             : fftwf_plan_dft_c2r_1d(n, spec, re, FFTW_MEASURE);
  const auto sig = Signal(n + 2);
  for (int i = 0; i < n; ++i) re[i] = sig[i];
  // Both arrays are filled so that either direction finds input. The last index is 2 * (n / 2) +
  // 1, at most n + 1, hence the n + 2 signal values.
  for (int k = 0; k <= n / 2; ++k) {
    spec[k][0] = sig[2 * k];
    spec[k][1] = sig[2 * k + 1];
  }
  for (auto _ : state) {
    fftwf_execute(plan);
    benchmark::DoNotOptimize(re);
    benchmark::DoNotOptimize(spec);
    benchmark::ClobberMemory();
  }
  fftwf_destroy_plan(plan);
  fftwf_free(re);
  fftwf_free(spec);
}
BENCHMARK_TEMPLATE(Fftw, true)->Name("fwd_fftw")->Apply(Lengths);
BENCHMARK_TEMPLATE(Fftw, false)->Name("inv_fftw")->Apply(Lengths);
#endif

// Console output plus a table of ns per transform and our time over FFTW's.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      const std::string name = r.run_name.str();
      if (r.run_type == Run::RT_Aggregate) {
        if (r.aggregate_name == "median") {
          times_[name] = r.GetAdjustedRealTime();
          median_[name] = true;
        }
      } else if (!median_[name]) {
        times_[name] = r.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Print() const {
    for (const char* dir : {"fwd", "inv"}) {
      std::printf("\n%s  points  sse2 ns  plain ns  fftw ns  sse2/fftw  plain/fftw\n", dir);
      for (int n : kLengths) {
        const std::string a = "/" + std::to_string(n), d = dir;
        const double s = get(d + "_sse2" + a), p = get(d + "_plain" + a), f = get(d + "_fftw" + a);
        // Above 1 means slower than FFTW: 3000 ns against 2000 ns prints 1.50.
        std::printf("     %6d  %7.0f  %8.0f  %7.0f  %9.2f  %10.2f\n", n, s, p, f, f > 0 ? s / f : 0.0,
                    f > 0 ? p / f : 0.0);
      }
    }
  }

 private:
  // Uses find because operator[] would insert and cannot be called in a const method; a benchmark
  // that was filtered out reads as 0.
  double get(const std::string& k) const {
    auto it = times_.find(k);
    return it == times_.end() ? 0.0 : it->second;
  }
  std::map<std::string, double> times_;
  std::map<std::string, bool> median_;
};

}  // namespace

int main(int argc, char** argv) {
  TevrinProcessAttach();
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Has to follow the run, which fills the reporter's times.
  reporter.Print();
  benchmark::Shutdown();
  return 0;
}
