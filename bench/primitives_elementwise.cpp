// Plain against SSE2 set for the data-movement and element-wise primitives
// the other subsystems call most, on 64-byte aligned and on unaligned buffers.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "foundation/align_alloc.h"
#include "foundation/prim_datamove.h"
#include "foundation/prim_elementwise.h"
#include "foundation/prim_families.h"

namespace {

// Times each primitive from two function tables, one plain and one SSE2, on shared float buffers.
// Every combination of operation, alignment and set is registered during static initialisation,
// before main runs. RatioReporter then cuts the set out of each run name, so that the two runs of
// a pair share one key, and prints their time ratio at the end.
struct Sets {
  PrimFn t[2][kPrimSlotCount] = {};
  Sets() {
    // Index 0 is the plain set and index 1 the SSE2 set; the same numbers are used at registration
    // and in the run names.
    PrimTableFillInto(t[0], 1, false);
    PrimTableFillInto(t[1], 2, false);
  }
};
// Filled on the first call and only read afterwards.
const Sets& sets() {
  static const Sets s;
  return s;
}

// The cast is unchecked, so F must be the exact function type of the slot; a mismatch would be
// undefined behaviour.
template <class F>
F* fn(int set, int slot) {
  return reinterpret_cast<F*>(sets().t[set][slot]);
}

// Three float buffers of 4096 + 16 floats; `skew` floats past the 64-byte start.
struct Work {
  float* a;
  float* b;
  float* d;
  // With skew 1 each pointer lies 4 bytes past a 64-byte boundary, and the 16 spare floats leave
  // room for the shift. The stored pointers are not the allocated addresses when skew is not 0.
  explicit Work(int skew) {
    for (float** p : {&a, &b, &d}) {
      *p = static_cast<float*>(AlignedAlloc64(sizeof(float) * (4096 + 16))) + skew;
      // The values run from 1.0 to about 5.1, so the division benchmark never starts with a zero
      // divisor.
      for (int i = 0; i < 4096; ++i) (*p)[i] = 1.0f + 0.001f * i;
    }
  }
};

using Body = std::function<void(int set, Work& w, int n)>;

void run(benchmark::State& state, int set, int skew, const Body& body) {
  static std::map<int, Work*> works;
  // One set of buffers per skew is made on first use and kept until exit, so an operation finds in
  // them what earlier runs wrote.
  if (!works[skew]) works[skew] = new Work(skew);
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    // The call through std::function and the table lookup are timed too. They cost both sets about
    // the same, which pulls the ratio towards 1 at short lengths.
    body(set, *works[skew], n);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

const std::vector<std::pair<std::string, Body>>& bodies() {
  // Static because the registered lambdas keep references to these entries and run long after
  // registration. Calls are sized to stay within n floats: the complex multiply takes n / 2 pairs,
  // and the overlapping move shifts n - 3 values up by 3.
  static const std::vector<std::pair<std::string, Body>> b = {
      {"Add_f32", [](int s, Work& w, int n) { fn<Add_f32_t>(s, PS_Add_f32)(w.a, w.b, w.d, n); }},
      {"Mul_f32_I", [](int s, Work& w, int n) { fn<Mul_f32_I_t>(s, PS_Mul_f32_I)(w.a, w.d, n); }},
      {"MulC_f32", [](int s, Work& w, int n) { fn<MulC_f32_t>(s, PS_MulC_f32)(w.a, 0.999f, w.d, n); }},
      {"Div_f32", [](int s, Work& w, int n) { fn<Div_f32_t>(s, PS_Div_f32)(w.a, w.b, w.d, n); }},
      {"Mul_cf32", [](int s, Work& w, int n) { fn<Mul_cf32_t>(s, PS_Mul_cf32)(w.a, w.b, w.d, n / 2); }},
      {"Copy_32", [](int s, Work& w, int n) { fn<Copy_32_t>(s, PS_Copy_32)(w.a, w.d, n); }},
      {"Move_32_up", [](int s, Work& w, int n) { fn<Move_32_t>(s, PS_Move_32)(w.d, w.d + 3, n - 3); }},
      {"Zero_32", [](int s, Work& w, int n) { fn<Zero_32_t>(s, PS_Zero_32)(w.d, n); }},
      {"Deinterleave_32_2ch",
       [](int s, Work& w, int n) {
         // n floats in a are split into two channels of n / 2 each; the interleave below does the
         // reverse.
         void* out[2] = {w.b, w.d};
         fn<Deinterleave_32_t>(s, PS_Deinterleave_32)(w.a, 2, n / 2, out);
       }},
      {"Interleave_32_2ch",
       [](int s, Work& w, int n) {
         const void* in[2] = {w.a, w.b};
         fn<Interleave_32_t>(s, PS_Interleave_32)(in, 2, n / 2, w.d);
       }},
  };
  return b;
}

const int kRegistered = [] {
  for (const auto& [name, body] : bodies())
    for (int skew : {0, 1})
      for (int set : {0, 1}) {
        const std::string full = name + (skew ? "/unaligned/" : "/aligned/") + (set ? "sse2" : "plain");
        // The length 1027 is 4 x 256 + 3, so it leaves a tail after whole four-float vectors,
        // unlike 64 and 4096.
        benchmark::RegisterBenchmark(full.c_str(), [set, skew, &body = body](benchmark::State& st) {
          run(st, set, skew, body);
        })->Arg(64)->Arg(1027)->Arg(4096);
      }
  return 0;
}();

// Prints plain time / SSE2 time for each operation and length.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      std::string name = r.benchmark_name();
      const size_t slash = name.find("/plain/");
      const size_t sse = name.find("/sse2/");
      // Six characters remove "/plain" and five remove "/sse2", leaving the next slash:
      // "Add_f32/aligned/plain/64" and its SSE2 twin both become "Add_f32/aligned/64".
      if (slash != std::string::npos) plain_[name.erase(slash, 6)] = r.GetAdjustedRealTime();
      if (sse != std::string::npos) sse2_[name.erase(sse, 5)] = r.GetAdjustedRealTime();
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\nplain / sse2 time\n");
    // A pair with one side filtered out is skipped. A plain time of 100 ns against 25 ns prints
    // 4.00.
    for (const auto& [k, v] : sse2_)
      if (plain_.count(k) && v > 0) std::printf("  %-40s %6.2f\n", k.c_str(), plain_[k] / v);
  }

 private:
  std::map<std::string, double> plain_, sse2_;
};

}  // namespace

int main(int argc, char** argv) {
  (void)kRegistered;
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
