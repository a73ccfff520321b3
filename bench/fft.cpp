// Real forward FFT of 256, 512 and 1024 points: both of our sets against
// FFTW (single precision, FFTW_MEASURE plan) on the same data in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/tevrin_api.h"
#include "foundation/align_alloc.h"
#include "foundation/prim_fft.h"
#include "foundation/prim_table.h"

#if __has_include(<fftw3.h>)
#include <fftw3.h>
#define HAVE_FFTW 1
#endif

namespace {

// Times forward real transforms of 256, 512 and 1024 points with two of the library's own routines
// and, if its header is found, FFTW. Every benchmark draws its input from this fixed-seed
// generator, so all routines get the same values for a given size. The benchmark argument is the
// order, the power of two, and it ends the benchmark's name. RatioReporter collects one time per
// name during the run, and Print, called after it, looks them up to form the ratios.
std::vector<float> Signal(int n) {
  std::mt19937 rng(42);
  std::uniform_real_distribution<float> d(-1.f, 1.f);
  std::vector<float> v(n);
  for (auto& x : v) x = d(rng);
  return v;
}

template <FFTFwd_RToCCS_f32_t* Fn>
void Ours(benchmark::State& state) {
  // Order 8 means 256 points.
  const int order = static_cast<int>(state.range(0)), n = 1 << order;
  FFTSpec* spec = nullptr;
  FFTInit_R_f32_CPP(&spec, order, 8, 2);
  float* src = static_cast<float*>(AlignedAlloc64(sizeof(float) * n));
  // The output needs two floats more than the input: 256 real values give 129 complex ones, or 258
  // floats.
  float* dst = static_cast<float*>(AlignedAlloc64(sizeof(float) * (n + 2)));
  const auto sig = Signal(n);
  for (int i = 0; i < n; ++i) src[i] = sig[i];
  for (auto _ : state) {
    Fn(src, dst, spec);
    benchmark::DoNotOptimize(dst);
    benchmark::ClobberMemory();
  }
  AlignedFree64(src);
  AlignedFree64(dst);
  FFTFree_R_f32_CPP(spec);
}
BENCHMARK_TEMPLATE(Ours, FFTFwd_RToCCS_f32_SSE2)->Name("sse2")->Arg(8)->Arg(9)->Arg(10);
BENCHMARK_TEMPLATE(Ours, FFTFwd_RToCCS_f32_CPP)->Name("plain")->Arg(8)->Arg(9)->Arg(10);

#ifdef HAVE_FFTW
void Fftw(benchmark::State& state) {
  const int n = 1 << state.range(0);
  float* in = fftwf_alloc_real(n);
  fftwf_complex* out = fftwf_alloc_complex(n / 2 + 1);
  // Planning with FFTW_MEASURE overwrites the arrays, so the input is filled only after this.
  fftwf_plan plan = fftwf_plan_dft_r2c_1d(n, in, out, FFTW_MEASURE);
  const auto sig = Signal(n);
  for (int i = 0; i < n; ++i) in[i] = sig[i];
  for (auto _ : state) {
    fftwf_execute(plan);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
  // The plan refers to both arrays, so it goes first.
  fftwf_destroy_plan(plan);
  fftwf_free(in);
  fftwf_free(out);
}
BENCHMARK(Fftw)->Name("fftw")->Arg(8)->Arg(9)->Arg(10);
#endif

// Console output plus a table of ns per transform and our time over FFTW's.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // One time per benchmark: the median when repetitions are asked for.
    for (const Run& r : runs) {
      // run_name leaves out the aggregate suffix, so the median and the single runs of a benchmark
      // share one key.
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
    std::printf("\norder  points  sse2 ns  plain ns  fftw ns  sse2/fftw  plain/fftw\n");
    for (int order : {8, 9, 10}) {
      // Must match the suffix the benchmark library adds for Arg, as in sse2/8.
      const std::string a = "/" + std::to_string(order);
      const double s = get("sse2" + a), p = get("plain" + a), f = get("fftw" + a);
      std::printf("%5d  %6d  %7.1f  %8.1f  %7.1f  %9.2f  %10.2f\n", order, 1 << order, s, p, f,
                  f > 0 ? s / f : 0.0, f > 0 ? p / f : 0.0);
    }
  }

 private:
  // Returns 0 for a benchmark that did not run, which Print's f > 0 test turns into a ratio of 0
  // instead of a division by zero.
  double get(const std::string& k) const {
    auto it = times_.find(k);
    return it == times_.end() ? 0.0 : it->second;
  }
  std::map<std::string, double> times_;
  // Names whose entry in times_ is already a median and must not be replaced by a single run.
  std::map<std::string, bool> median_;
};

}  // namespace

int main(int argc, char** argv) {
  TevrinProcessAttach();
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.Print();
  benchmark::Shutdown();
  return 0;
}
