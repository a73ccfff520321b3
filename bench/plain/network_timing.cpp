// Plain timing of the frame network, without a benchmark library so that it
// also builds for Windows and runs under Wine: Forward per frame at each kernel
// level this processor has, and one debug line alone.
//
//   network_timing [--frames N] [--lines N]
//
// On Windows every debug line goes to OutputDebugStringW (the real channel);
// on Linux the lines are skipped without a listener, so the frames are timed
// without one and with a discarding sink.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/demo_model.h"
#include "engine/network_model.h"
#include "engine/tevrin_api.h"
#include "nnkernels/nn_table.h"
#include "platform/platform.h"

using namespace KWO_Tevrin_NS;

namespace {

#ifndef _WIN32
void DiscardSink(void*, const wchar_t*) {}
#endif

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Best of five rounds of `n` calls of f, in seconds per call.
template <class F>
double BestPerCall(long n, F f) {
  double best = 1e30;
  for (int round = 0; round < 5; ++round) {
    const double t0 = Now();
    for (long i = 0; i < n; ++i) f();
    best = std::min(best, (Now() - t0) / double(n));
  }
  return best;
}

// Seconds per frame at one level, or a negative value without a network.
double FrameSeconds(int level, long frames) {
  tst::LevelTable table(level);
  CPytorchModelTDNN* net = CreateFrameLevelTDNN(benchdemo::DemoModelName().c_str());
  uint32_t c, h, w;
  if (!net || net->SetInputShape(30, 1, 1, &c, &h, &w) != 0) {
    if (net) net->destroy(1);
    return -1;
  }
  std::vector<float> in(30), out(1500);
  for (int i = 0; i < 30; ++i) in[i] = std::sin(0.3f * i);
  for (int i = 0; i < 20; ++i) net->Forward(in.data(), out.data());
  float sink = 0;
  const double s = BestPerCall(frames, [&] {
    net->Forward(in.data(), out.data());
    sink += out[7];
  });
  net->destroy(1);
  if (sink == 12345.f) std::printf(" ");  // keeps the outputs alive
  return s;
}

void PrintFrame(const char* what, int level, double s) {
  std::printf("frame network, level %d, %s: %9.2f us per frame, RTF %.5f, %.2f GB/s of weights\n", level, what,
              s * 1e6, s / benchdemo::kFrameAudioSeconds, benchdemo::kFrameWeightBytes / s / 1e9);
}

}  // namespace

int main(int argc, char** argv) {
  long frames = 400, lines = 20000;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--frames")) frames = std::max(1L, std::atol(argv[i + 1]));
    if (!std::strcmp(argv[i], "--lines")) lines = std::max(1L, std::atol(argv[i + 1]));
  }
  TevrinProcessAttach();
#ifdef _WIN32
  const char* channel = "OutputDebugStringW";
#else
  const char* channel = "discarding sink";
#endif
  std::printf("%ld frames x 5 rounds per level, %ld lines x 5 rounds, best round; debug lines: %s\n", frames,
              lines, channel);

  // one line alone: the fixed kernel line and the formatted size line
#ifndef _WIN32
  plat::SetDebugSink(&DiscardSink, nullptr);
#endif
  const double fixedLine =
      BestPerCall(lines, [] { plat::DebugOutputW(L"xa_nn_matXvec_batch_f32xf32_f32 is called\n"); });
  const double sizeLine = BestPerCall(lines, [] { plat::DebugPrintfW(L"size2=%d,%d,%d\n", 512, 1, 1); });
  // per layer: the kernel line, "ready to do rest things" and the size line
  const double linesPerFrame = benchdemo::kFrameDebugLines / 3.0 * (2 * fixedLine + sizeLine);
  std::printf("one debug line: %.3f us fixed text, %.3f us formatted; %d lines per frame = %.2f us\n",
              fixedLine * 1e6, sizeLine * 1e6, benchdemo::kFrameDebugLines, linesPerFrame * 1e6);

  for (int level = 0; level <= NNKernelLevelInstalled(); ++level) {
#ifdef _WIN32
    const double with = FrameSeconds(level, frames);
    if (with < 0) {
      std::printf("no frame network: bin/demo.mdl.kbin missing?\n");
      return 1;
    }
    PrintFrame("with its debug lines", level, with);
    std::printf("  the debug lines are %.1f %% of it\n", 100 * linesPerFrame / with);
#else
    plat::SetDebugSink(nullptr, nullptr);
    const double without = FrameSeconds(level, frames);
    plat::SetDebugSink(&DiscardSink, nullptr);
    const double with = FrameSeconds(level, frames);
    if (without < 0 || with < 0) {
      std::printf("no frame network: bin/demo.mdl.kbin missing?\n");
      return 1;
    }
    PrintFrame("no listener", level, without);
    PrintFrame("discarding sink", level, with);
    std::printf("  the debug lines add %.2f us (%.1f %%)\n", (with - without) * 1e6, 100 * (with - without) / without);
#endif
  }
  plat::SetDebugSink(nullptr, nullptr);
  return 0;
}
