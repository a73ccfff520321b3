// The frame network per frame and the segment network per segment at each
// kernel level, the frame network also with a listener on the debug channel,
// one debug line alone, and the same networks computed with OpenBLAS sgemv per
// layer (one thread) as a peer. All read the demo weight file. After the runs a
// summary gives each one's one-core real-time factor (processing time over
// audio time: a frame is 10 ms, a segment 1 s) and weight GB/s.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/demo_model.h"
#include "engine/network_model.h"
#include "engine/tevrin_api.h"
#include "engine/weight_file.h"
#include "nnkernels/nn_table.h"
#include "platform/platform.h"

#if defined(TEVRIN_HAVE_OPENBLAS) && __has_include(<cblas.h>)
#include <cblas.h>
// Times the library's frame and segment networks, and BlasNet, which rebuilds both from the
// tensors of the same weight file. Rates turns iteration counts into the counters on the console,
// while Collector stores seconds per iteration by run name. PrintSummary then picks the audio
// length and weight size by name prefix and looks up some runs by their full name, so benchmark
// and argument names are part of the contract. The debug sink outlives a single run, so each
// benchmark that sets it clears it again at the end.
#define HAVE_CBLAS 1
#elif defined(TEVRIN_HAVE_OPENBLAS) && __has_include(<openblas/cblas.h>)
#include <openblas/cblas.h>
#define HAVE_CBLAS 1
#endif

using namespace KWO_Tevrin_NS;
using tst::LevelTable;
using benchdemo::kFrameWeightBytes;
using benchdemo::kSegmentWeightBytes;

namespace {

void DiscardSink(void*, const wchar_t*) {}

void Rates(benchmark::State& state, double weightBytes) {
  state.counters["items/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  // A plain rate only divides by time, so the bytes are multiplied by the iterations first. The
  // divisor is CPU time by default, while Collector stores wall time, so this figure can differ
  // from the one in the summary.
  state.counters["weight GB/s"] =
      benchmark::Counter(weightBytes * state.iterations() / 1e9, benchmark::Counter::kIsRate);
}

void BM_FrameNetwork(benchmark::State& state) {
  const int level = static_cast<int>(state.range(0));
  // Leaving here avoids building a network for a level the processor cannot run. The run is marked
  // as an error, which also keeps it out of the summary.
  if (level > NNKernelLevelInstalled()) {
    state.SkipWithError("this processor lacks the level");
    return;
  }
  const bool listener = state.range(1) != 0;
  LevelTable table(level);  // batch-norm preparation runs while building
  CPytorchModelTDNN* net = CreateFrameLevelTDNN(benchdemo::DemoModelName().c_str());
  uint32_t c, h, w;
  // The short circuit keeps SetInputShape from being called on a null network. Both failures share
  // this branch, hence the null test before destroy.
  if (!net || net->SetInputShape(30, 1, 1, &c, &h, &w) != 0) {
    state.SkipWithError("no network (bin/demo.mdl.kbin missing?)");
    if (net) net->destroy(1);
    return;
  }
  // Installed only after the network is built, so the sink receives lines from the warm-up and
  // timed frames but none from loading.
  if (listener) plat::SetDebugSink(&DiscardSink, nullptr);
  std::vector<float> in(30), out(1500);
  for (int i = 0; i < 30; ++i) in[i] = std::sin(0.3f * i);
  // Untimed warm-up so that timing starts with filled delay lines. Going by the rings in BlasNet,
  // an output depends on 1 + 4 + 4 + 6 = 15 frames, so 20 are enough.
  for (int i = 0; i < 20; ++i) net->Forward(in.data(), out.data());
  for (auto _ : state) {
    net->Forward(in.data(), out.data());
    benchmark::DoNotOptimize(out.data());
  }
  // Cleared whether or not a listener was set, so that the next run starts without one.
  plat::SetDebugSink(nullptr, nullptr);
  net->destroy(1);
  Rates(state, kFrameWeightBytes);
}
// Gives eight runs, four levels with and without the listener. The argument names become part of
// the run name, such as "level:2/debug_listener:1", which PrintSummary spells out again.
BENCHMARK(BM_FrameNetwork)->ArgsProduct({{0, 1, 2, 3}, {0, 1}})->ArgNames({"level", "debug_listener"});

void BM_SegmentNetwork(benchmark::State& state) {
  const int level = static_cast<int>(state.range(0));
  if (level > NNKernelLevelInstalled()) {
    state.SkipWithError("this processor lacks the level");
    return;
  }
  LevelTable table(level);
  CPytorchModelTDNN* net = CreateSegmentLevelTDNN(benchdemo::DemoModelName().c_str());
  uint32_t c, h, w;
  if (!net || net->SetInputShape(3000, 1, 1, &c, &h, &w) != 0) {
    state.SkipWithError("no network (bin/demo.mdl.kbin missing?)");
    if (net) net->destroy(1);
    return;
  }
  std::vector<float> in(3000), out(512);
  for (int i = 0; i < 3000; ++i) in[i] = 0.1f * std::sin(0.01f * i);
  for (auto _ : state) {
    net->Forward(in.data(), out.data());
    benchmark::DoNotOptimize(out.data());
  }
  net->destroy(1);
  Rates(state, kSegmentWeightBytes);
}
BENCHMARK(BM_SegmentNetwork)->DenseRange(0, 3)->ArgName("level");

// One debug line through the discarding sink: 0 the fixed kernel line, 1 the
// formatted size line.
void BM_DebugLine(benchmark::State& state) {
  // On Linux the lines are skipped when nobody listens, so the sink is needed for the loop to time
  // a delivered line.
  plat::SetDebugSink(&DiscardSink, nullptr);
  const bool formatted = state.range(0) != 0;
  for (auto _ : state) {
    if (formatted)
      plat::DebugPrintfW(L"size2=%d,%d,%d\n", 512, 1, 1);
    else
      plat::DebugOutputW(L"xa_nn_matXvec_batch_f32xf32_f32 is called\n");
  }
  plat::SetDebugSink(nullptr, nullptr);
}
BENCHMARK(BM_DebugLine)->Arg(0)->Arg(1)->ArgName("formatted");

#ifdef HAVE_CBLAS
// Every float tensor of the demo weight file, by key.
std::map<int32_t, std::vector<float>> DemoTensors() {
  std::map<int32_t, std::vector<float>> m;
  std::string path;
  // An empty map is returned on a failed conversion or open; BlasNet then finds its tensors
  // missing and clears ok.
  if (!plat::WideToNarrowPath((benchdemo::DemoModelName() + L".kbin").c_str(), &path)) return m;
  KWO_NNModel_NS::StateDictBinParserAPI* p = KWO_NNModel_NS::CreateStateDictBinParser();
  KWO_NNModel_NS::StateDictSource src;
  src.kind = 0;
  // src.path points into the local string, so path must stay unchanged and alive while the file is
  // being opened.
  src.path = path.c_str();
  if (p && p->OpenSecure(&src) == 0) {
    for (int32_t i = 0; i < p->GetTensorCount(); ++i) {
      const int32_t key = p->GetTensorKey(i);
      // Element 0 receives the number of dimensions and the sizes follow, so there is room for 15.
      // A shape of {2, 512, 150} gives n = 76800.
      int32_t shape[16] = {};
      if (p->GetTensorType(key) != 1 || p->GetTensorShape(key, shape) != 0) continue;
      size_t n = 1;
      for (int32_t d = 1; d <= shape[0]; ++d) n *= static_cast<size_t>(shape[d]);
      std::vector<float> v(n);
      // A tensor that cannot be read is left out, so it shows up later as a missing key instead of
      // as wrong data.
      if (p->ReadTensor(key, v.data()) == 0) m[key] = std::move(v);
    }
  }
  if (p) p->destroy(1);
  return m;
}

// The networks with sgemv per affine layer and plain loops for the rest,
// delay lines as rings of frames.
struct BlasNet {
  // The weights are row-major, rows x cols, with one bias per row.
  struct Affine { std::vector<float> w, b; int rows, cols; };
  struct Norm { std::vector<float> scale, shift; };
  std::vector<Affine> aff;
  std::vector<Norm> bn;
  Affine seg;
  std::vector<std::vector<float>> ring1, ring2, ring3;
  // Frames processed so far; all three rings take their slots from it, each modulo its own length.
  int t = 0;
  bool ok = true;
  BlasNet() {
    std::map<int32_t, std::vector<float>> m = DemoTensors();
    // On a missing key or wrong size this clears ok and returns zeros of the expected length. The
    // constructor can then finish without reading past a vector, and callers must test ok before
    // using the weights.
    auto at = [&](int32_t key, size_t n) {
      auto it = m.find(key);
      if (it == m.end() || it->second.size() != n) {
        ok = false;
        return std::vector<float>(n);
      }
      return it->second;
    };
    // Each row is the layer number in the file, then rows and columns. The key holds the layer
    // number in the upper 16 bits and the part below, 1 for weights and 2 for bias: layer 2 has
    // its weights at 131073. The column counts follow from the splicing in Forward: 150 = 5 x 30
    // and 1536 = 3 x 512.
    const int a[5][3] = {{2, 512, 150}, {6, 512, 1536}, {10, 512, 1536}, {13, 512, 512}, {16, 1500, 512}};
    const int n[5] = {4, 8, 12, 15, 18};
    for (int i = 0; i < 5; ++i) {
      const int rows = a[i][1], cols = a[i][2];
      aff.push_back({at(a[i][0] << 16 | 1, size_t(rows) * cols), at(a[i][0] << 16 | 2, rows), rows, cols});
      const int k = n[i];
      const std::vector<float> g = at(k << 16 | 1, rows), be = at(k << 16 | 2, rows), mu = at(k << 16 | 3, rows),
                               var = at(k << 16 | 4, rows);
      Norm z;
      for (int j = 0; j < rows; ++j) {
        // Folds the batch norm g * (y - mu) / sqrt(var + 1e-5) + be into one scale and one shift.
        // With g = 2, var = 4, mu = 1 and be = 0.5 the scale is about 1 and the shift about -0.5,
        // so y = 3 gives 2.5 either way.
        const float s = g[j] / std::sqrt(var[j] + 1e-5f);
        z.scale.push_back(s);
        z.shift.push_back(be[j] - mu[j] * s);
      }
      bn.push_back(z);
    }
    seg = {at(1 << 16 | 1, size_t(512) * 3000), at(1 << 16 | 2, 512), 512, 3000};
    // The rings start as zeros, so the first frames see silence as their past. Each length is the
    // span a layer looks back over plus the current frame.
    ring1.assign(5, std::vector<float>(30));
    ring2.assign(5, std::vector<float>(512));
    ring3.assign(7, std::vector<float>(512));
  }
  static void Gemv(const Affine& A, const float* x, float* y) {
    std::memcpy(y, A.b.data(), A.rows * 4);
    cblas_sgemv(CblasRowMajor, CblasNoTrans, A.rows, A.cols, 1.f, A.w.data(), A.cols, x, 1, 1.f, y, 1);
  }
  void Layer(int i, const float* x, float* y) {
    Gemv(aff[i], x, y);
    // Rectification comes before the normalisation, so a negative y ends up as just the shift, and
    // outputs can still be negative. Swapping the two would change the network.
    for (int r = 0; r < aff[i].rows; ++r) y[r] = std::max(y[r], 0.f) * bn[i].scale[r] + bn[i].shift[r];
  }
  void Forward(const float* in, float* out) {
    float s1[150], s2[1536], a[1536], b[1536];
    // The new frame overwrites the oldest slot, which makes (t + 1) % 5 the oldest one left. At t
    // = 7 slot 2 is written and slots 3, 4, 0, 1, 2 are read, which are frames 3 to 7 in time
    // order.
    std::memcpy(ring1[t % 5].data(), in, 30 * 4);
    for (int k = 0; k < 5; ++k) std::memcpy(s1 + 30 * k, ring1[(t + 1 + k) % 5].data(), 30 * 4);
    Layer(0, s1, a);
    std::memcpy(ring2[t % 5].data(), a, 512 * 4);
    // Offsets from the oldest slot: 0, 2 and 4 pick frames t-4, t-2 and t.
    const int o2[3] = {0, 2, 4};
    for (int k = 0; k < 3; ++k) std::memcpy(s2 + 512 * k, ring2[(t + 1 + o2[k]) % 5].data(), 512 * 4);
    Layer(1, s2, b);
    std::memcpy(ring3[t % 7].data(), b, 512 * 4);
    // The same scheme with a wider stride picks frames t-6, t-3 and t. At t = 10 these are slots
    // 4, 0 and 3, holding frames 4, 7 and 10.
    const int o3[3] = {0, 3, 6};
    for (int k = 0; k < 3; ++k) std::memcpy(s2 + 512 * k, ring3[(t + 1 + o3[k]) % 7].data(), 512 * 4);
    Layer(2, s2, a);
    // a and b swap roles from layer to layer because sgemv must not write over its own input. The
    // last layer writes its 1500 values directly to out.
    Layer(3, a, b);
    Layer(4, b, out);
    // Advanced only after all three rings have been written and read, as they must agree on the
    // current frame.
    ++t;
  }
};

void BM_FrameNetworkOpenBLAS(benchmark::State& state) {
  openblas_set_num_threads(1);
  // Building the object reads the weight file, so it stays outside the timed loop. No warm-up is
  // needed to fill the rings, since the same copies and products run whatever they hold.
  BlasNet net;
  if (!net.ok) {
    state.SkipWithError("no weights (bin/demo.mdl.kbin missing?)");
    return;
  }
  std::vector<float> in(30), out(1500);
  for (int i = 0; i < 30; ++i) in[i] = std::sin(0.3f * i);
  for (auto _ : state) {
    net.Forward(in.data(), out.data());
    benchmark::DoNotOptimize(out.data());
  }
  Rates(state, kFrameWeightBytes);
}
BENCHMARK(BM_FrameNetworkOpenBLAS);

void BM_SegmentNetworkOpenBLAS(benchmark::State& state) {
  openblas_set_num_threads(1);
  BlasNet net;
  if (!net.ok) {
    state.SkipWithError("no weights (bin/demo.mdl.kbin missing?)");
    return;
  }
  std::vector<float> in(3000), out(512);
  for (int i = 0; i < 3000; ++i) in[i] = 0.1f * std::sin(0.01f * i);
  for (auto _ : state) {
    // The segment network is a single affine layer here, so Gemv is called directly, without
    // rectification or normalisation.
    BlasNet::Gemv(net.seg, in.data(), out.data());
    benchmark::DoNotOptimize(out.data());
  }
  Rates(state, kSegmentWeightBytes);
}
BENCHMARK(BM_SegmentNetworkOpenBLAS);
#endif

// Passes every run on to the console and keeps its time per iteration for
// the summary.
class Collector : public benchmark::ConsoleReporter {
 public:
  Collector() : ConsoleReporter(OO_Tabular) {}  // no colour codes in saved logs
  std::vector<std::pair<std::string, double>> runs;  // name, seconds per item
  void ReportRuns(const std::vector<Run>& reports) override {
    // Failed runs and aggregates such as means are left out, and the iteration test guards the
    // division.
    for (const Run& r : reports)
      if (!r.error_occurred && r.run_type == Run::RT_Iteration && r.iterations > 0)
        runs.emplace_back(r.benchmark_name(), r.real_accumulated_time / double(r.iterations));
    // This reporter replaces the default one, so nothing would reach the console without passing
    // the runs on.
    ConsoleReporter::ReportRuns(reports);
  }
};

void PrintSummary(const Collector& c) {
  std::printf("\nOne core; RTF = processing time / audio time (a frame is 10 ms, a segment 1 s);\n"
              "GB/s = weight matrices streamed (%.1f MB per frame, %.1f MB per segment)\n",
              kFrameWeightBytes / 1e6, kSegmentWeightBytes / 1e6);
  std::printf("%-48s %12s %10s %10s\n", "run", "us/item", "RTF", "GB/s");
  std::map<std::string, double> at;
  for (const auto& r : c.runs) {
    // Repetitions share a name, so the last one wins in the map, though each still gets its own
    // table row.
    at[r.first] = r.second;
    // A search limited to position 0 is a prefix test, so the OpenBLAS runs are also treated as
    // frames or segments. Debug lines match neither and print only their time.
    const bool frame = r.first.rfind("BM_FrameNetwork", 0) == 0;
    const bool segment = r.first.rfind("BM_SegmentNetwork", 0) == 0;
    if (!frame && !segment) {
      std::printf("%-48s %12.4f\n", r.first.c_str(), r.second * 1e6);
      continue;
    }
    // A frame that takes 50 us gives 0.00005 / 0.010 = 0.005.
    const double audio = frame ? benchdemo::kFrameAudioSeconds : benchdemo::kSegmentAudioSeconds;
    const double bytes = frame ? kFrameWeightBytes : kSegmentWeightBytes;
    std::printf("%-48s %12.2f %10.5f %10.2f\n", r.first.c_str(), r.second * 1e6, r.second / audio,
                bytes / r.second / 1e9);
  }
  // what the debug lines add to a frame: measured with the listener, and as
  // the lines per frame times one line
  const double fixedLine = at.count("BM_DebugLine/formatted:0") ? at["BM_DebugLine/formatted:0"] : 0;
  const double sizeLine = at.count("BM_DebugLine/formatted:1") ? at["BM_DebugLine/formatted:1"] : 0;
  // The lines come in groups of three, two fixed and one formatted; dividing by 3.0 avoids integer
  // division. If the single-line runs were filtered out, their times are 0 and the estimate prints
  // as too low or zero.
  const double perFrame = benchdemo::kFrameDebugLines / 3.0 * (2 * fixedLine + sizeLine);
  for (int level = 0; level < 4; ++level) {
    char off[96], on[96];
    std::snprintf(off, sizeof off, "BM_FrameNetwork/level:%d/debug_listener:0", level);
    std::snprintf(on, sizeof on, "BM_FrameNetwork/level:%d/debug_listener:1", level);
    // Both runs of a level are needed for the difference; levels the processor lacks were never
    // collected and drop out here.
    if (!at.count(off) || !at.count(on)) continue;
    std::printf("level %d: the %d debug lines per frame add %.2f us (%.1f %% of a frame) with the discarding "
                "sink; %d lines x one line alone = %.2f us\n",
                level, benchdemo::kFrameDebugLines, (at[on] - at[off]) * 1e6, 100 * (at[on] - at[off]) / at[off],
                benchdemo::kFrameDebugLines, perFrame * 1e6);
  }
}

}  // namespace

int main(int argc, char** argv) {
  TevrinProcessAttach();
  benchmark::Initialize(&argc, argv);
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  PrintSummary(collector);
  return 0;
}
