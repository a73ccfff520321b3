// SSE2 exponential, logarithm, sigmoid and tanh against the plain set and a
// C library loop, in elements per second; ratios are printed at the end.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "foundation/cpu_features.h"
#include "foundation/prim_transcendental.h"
#include "foundation/align_alloc.h"

namespace {

using OutFn = PrimStatus(const float*, float*, int);

// Runs each math primitive over an evenly spaced input range at three lengths and compares
// throughput. The capture macros bind a function and its range to a label, RatioReporter stores
// items per second under that label and the length, and PrintRatios rebuilds the same keys to
// divide them. Labels, lengths and the lists in PrintRatios must therefore stay in step.
struct Buffers {
  float* src;
  float* dst;
  explicit Buffers(int n, float lo, float hi) {
    src = static_cast<float*>(AlignedAlloc64(sizeof(float) * n));
    dst = static_cast<float*>(AlignedAlloc64(sizeof(float) * n));
    // Takes the midpoint of each of n equal steps, so the ends of the range are not hit: four
    // values over -10 to 10 are -7.5, -2.5, 2.5 and 7.5.
    for (int i = 0; i < n; ++i) src[i] = lo + (hi - lo) * (static_cast<float>(i) + 0.5f) / n;
  }
  ~Buffers() {
    AlignedFree64(src);
    AlignedFree64(dst);
  }
};

void RunPrim(benchmark::State& st, OutFn* f, float lo, float hi) {
  const int n = static_cast<int>(st.range(0));
  Buffers b(n, lo, hi);
  for (auto _ : st) {
    f(b.src, b.dst, n);
    // Exposes the pointer to the compiler, so that the memory clobber counts as a use of the
    // results and the loop cannot be dropped.
    benchmark::DoNotOptimize(b.dst);
    benchmark::ClobberMemory();
  }
  st.SetItemsProcessed(st.iterations() * n);
}

// The C library's expf / logf, called inline in a plain loop.
void RunLibm(benchmark::State& st, bool log, float lo, float hi) {
  const int n = static_cast<int>(st.range(0));
  Buffers b(n, lo, hi);
  for (auto _ : st) {
    // Tested outside the inner loops, so each of them holds a single library call. The float
    // arguments select the single-precision overloads.
    if (log)
      for (int i = 0; i < n; ++i) b.dst[i] = std::log(b.src[i]);
    else
      for (int i = 0; i < n; ++i) b.dst[i] = std::exp(b.src[i]);
    benchmark::DoNotOptimize(b.dst);
    benchmark::ClobberMemory();
  }
  st.SetItemsProcessed(st.iterations() * n);
}

// These lengths are listed again in PrintRatios; one missing here would be printed there as a
// ratio of 0.
void Lengths(benchmark::internal::Benchmark* b) { b->Arg(160)->Arg(512)->Arg(3000); }

// Remembers items per second by name so the ratios can be printed.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      // SetItemsProcessed creates this counter; a run without it, such as a failed one, is not
      // stored.
      auto it = r.counters.find("items_per_second");
      if (it == r.counters.end()) continue;
      // "RunPrim/Exp_SSE2/160" is kept as "Exp_SSE2/160".
      const std::string name = r.benchmark_name();
      // Dropping everything up to the first slash puts RunPrim and RunLibm results under the same
      // kind of key. A name without a slash is kept whole, since npos + 1 wraps to 0.
      rate_[name.substr(name.find('/') + 1)] = it->second;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintRatios() const {
    const char* fns[] = {"Exp", "Ln", "Sigmoid", "Tanh"};
    std::printf("\nSSE2 speed-up (elements per second ratio):\n");
    for (const char* f : fns) {
      for (int n : {160, 512, 3000}) {
        const std::string suffix = "/" + std::to_string(n);
        const double s = Get(std::string(f) + "_SSE2" + suffix);
        const double p = Get(std::string(f) + "_CPP" + suffix);
        const double c = Get(std::string(f) + "_libm" + suffix);
        // These are rates, so the SSE2 value goes on top: 800 against 200 million per second
        // prints 4.00x. A missing plain run prints 0.00x instead of dividing by zero.
        std::printf("  %-8s n=%-5d vs plain %6.2fx", f, n, p > 0 ? s / p : 0.0);
        // Sigmoid and Tanh have no C library run, so their rate is 0 and the column is left out.
        if (c > 0) std::printf("   vs C library loop %6.2fx", s / c);
        std::printf("\n");
      }
    }
  }

 private:
  // Uses find because a const map has no operator[]; 0 stands for a run that did not take place.
  double Get(const std::string& k) const {
    auto it = rate_.find(k);
    return it == rate_.end() ? 0.0 : it->second;
  }
  std::map<std::string, double> rate_;
};

}  // namespace

// The variants of one function share the same range, so that their rates are measured on the same
// inputs.
BENCHMARK_CAPTURE(RunPrim, Exp_SSE2, Exp_f32_SSE2, -10.f, 10.f)->Apply(Lengths);
BENCHMARK_CAPTURE(RunPrim, Exp_CPP, Exp_f32_CPP, -10.f, 10.f)->Apply(Lengths);
BENCHMARK_CAPTURE(RunLibm, Exp_libm, false, -10.f, 10.f)->Apply(Lengths);
// The range stays above zero, where the logarithm is finite. Spacing is linear, so most inputs are
// well above 1: at n = 160 the first is already about 3.13.
BENCHMARK_CAPTURE(RunPrim, Ln_SSE2, Ln_f32_SSE2, 1e-3f, 1e3f)->Apply(Lengths);
BENCHMARK_CAPTURE(RunPrim, Ln_CPP, Ln_f32_CPP, 1e-3f, 1e3f)->Apply(Lengths);
BENCHMARK_CAPTURE(RunLibm, Ln_libm, true, 1e-3f, 1e3f)->Apply(Lengths);
BENCHMARK_CAPTURE(RunPrim, Sigmoid_SSE2, Sigmoid_f32_SSE2, -12.f, 12.f)->Apply(Lengths);
BENCHMARK_CAPTURE(RunPrim, Sigmoid_CPP, Sigmoid_f32_CPP, -12.f, 12.f)->Apply(Lengths);
BENCHMARK_CAPTURE(RunPrim, Tanh_SSE2, Tanh_f32_SSE2, -6.f, 6.f)->Apply(Lengths);
BENCHMARK_CAPTURE(RunPrim, Tanh_CPP, Tanh_f32_CPP, -6.f, 6.f)->Apply(Lengths);

int main(int argc, char** argv) {
  DspGlobalInit();  // builds the logistic table
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Must come after the runs, which fill the rates.
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
