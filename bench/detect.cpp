// Detection end to end: real-time factor of Process on one core for 16 kHz
// and 48 kHz input with 10 enrolled speakers, the share of that time spent in
// the frame network, the memory of one instance and the peak memory of the
// process. (The frame network alone, per kernel level, is in bench_network.)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "TevrinDll.h"
#include "engine/feature_mfcc.h"
#include "engine/network_model.h"
#include "engine/tevrin_api.h"
#include "engine/tevrin_detect.h"
#include "foundation/align_alloc.h"
#include "platform/platform.h"
#include "bench/demo_model.h"

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

using namespace KWO_Tevrin_NS;

namespace {

bool Write(const std::wstring& p, const void* d, size_t n) {
  FILE* f = plat::OpenFileW(p.c_str(), "wb");
  if (!f) return false;
  std::fwrite(d, 1, n, f);
  std::fclose(f);
  return true;
}

const std::wstring& ModelDir() {
  static const std::wstring dir = [] {
    std::wstring d = plat::OwnModuleDirectory() + L"bench_model";
#ifndef _WIN32
    std::string n;
    plat::WideToNarrowPath(d.c_str(), &n);
    mkdir(n.c_str(), 0755);
#endif
    d += plat::PathSeparator();
    const std::vector<uint8_t> w = benchdemo::DemoWeightBytes();
    Write(d + L"final.mdl.kbin", w.data(), w.size());
    const char trd[] = "0\n100\n100\n0\n0\n0.000000\n0\n14\n114\n0\n";
    Write(d + L"trd.param", trd, sizeof trd - 1);
    std::vector<int32_t> db(1 + 10 * 201);
    db[0] = 10;
    for (int s = 0; s < 10; ++s) {
      db[1 + s * 201] = 100 + s;
      for (int i = 0; i < 200; ++i) {
        const float v = std::sin(0.1f * (i + 1) * (s + 1));
        std::memcpy(&db[2 + s * 201 + i], &v, 4);
      }
    }
    Write(d + L"train.data", db.data(), db.size() * 4);
    return d;
  }();
  return dir;
}

std::vector<float> Signal(uint32_t rate, uint32_t seconds) {
  std::vector<float> x(size_t(rate) * seconds);
  for (size_t i = 0; i < x.size(); ++i)
    x[i] = 0.2f * std::sin(2 * 3.14159265f * 150.0f * i / rate) * (0.6f + 0.4f * std::sin(i * 1e-4f));
  return x;
}

void BM_DetectProcess(benchmark::State& state) {
  const uint32_t rate = static_cast<uint32_t>(state.range(0));
  const uint32_t block = rate / 100;  // 10 ms
  TevrinDetectAPI* d = TevrinDetectCreate(rate, 1, block, ModelDir().c_str());
  if (!d) {
    state.SkipWithError("no instance (converter for this rate not built?)");
    return;
  }
  d->StartRecog();
  const std::vector<float> x = Signal(rate, 4);
  size_t at = 0;
  for (auto _ : state) {
    d->Process(&x[at], static_cast<int32_t>(block), 0);
    at = (at + block) % (x.size() - block);
  }
  d->destroy(1);
  // each iteration is 10 ms of audio
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DetectProcess)->Arg(16000)->Arg(48000)->Unit(benchmark::kMicrosecond);

// The batches of frames an instance with the bench parameters (114 hops,
// 14 kept) feeds its frame network for x: converted as Process converts, and
// every batch whole, since each ends with a segment close.
std::vector<std::vector<float>> FrameBatches(const std::vector<float>& x, uint32_t rate) {
  std::vector<float> x16;
  if (rate == 16000) {
    x16 = x;
  } else {
    FltSRCAPI* conv = nullptr;
    float* buf = nullptr;
    uint32_t cap = 0;
    if (!OpenConverterTo16k(rate, rate / 100, &conv, &buf, &cap)) return {};
    ConvertWholeBlock(conv, x.data(), x.size(), buf, cap, rate / 100,
                      [&](const float* out, uint32_t n) { x16.insert(x16.end(), out, out + n); });
    CloseConverter(&conv, &buf);
  }
  std::vector<std::vector<float>> batches;
  FeatureMFCCAPI* mfcc = CreateFeatureMFCC(114, 16000, 400, 160);
  if (!mfcc) return {};
  float hop[160];
  for (size_t at = 0; at + 160 <= x16.size(); at += 160) {
    std::memcpy(hop, &x16[at], sizeof hop);  // the front end scales the hop in place
    float* frames = nullptr;
    uint32_t n = 0, dim = 0;
    mfcc->Process(hop, &frames, &n, &dim);
    if (!n || !frames) continue;
    batches.emplace_back(frames, frames + size_t(n) * dim);
    mfcc->KeepFrames(14);
  }
  mfcc->destroy(1);
  return batches;
}

// Seconds of 10 ms Process calls over x on a fresh instance.
double ProcessSeconds(const std::vector<float>& x, uint32_t rate) {
  TevrinDetectAPI* d = TevrinDetectCreate(rate, 1, rate / 100, ModelDir().c_str());
  if (!d) return 0;
  d->StartRecog();
  const uint64_t t0 = plat::MonotonicMicros();
  for (size_t at = 0; at + rate / 100 <= x.size(); at += rate / 100)
    d->Process(&x[at], static_cast<int32_t>(rate / 100), 0);
  const double t = (plat::MonotonicMicros() - t0) * 1e-6;
  d->destroy(1);
  return t;
}

// Seconds a fresh frame network (made like the instance's) takes for the
// same frames, reset before each batch as the segment close resets it.
double FrameNetworkSeconds(const std::vector<std::vector<float>>& batches, size_t* frames) {
  CPytorchModelTDNN* net = CreateFrameLevelTDNN((ModelDir() + L"final.mdl").c_str());
  uint32_t c, h, w;
  if (!net || net->SetInputShape(30, 1, 1, &c, &h, &w) != 0) return 0;
  std::vector<float> out(1500);
  *frames = 0;
  const uint64_t t0 = plat::MonotonicMicros();
  for (const std::vector<float>& b : batches) {
    net->ResetDelays();
    for (size_t f = 0; f + 30 <= b.size(); f += 30, ++*frames) net->Forward(&b[f], out.data());
  }
  const double t = (plat::MonotonicMicros() - t0) * 1e-6;
  net->destroy(1);
  return t;
}

// Both timed in turns, best of five each, so that a change in the machine's
// load between them does not decide the share.
void ReportFrameNetworkShare() {
  const uint32_t seconds = 10;
  for (uint32_t rate : {16000u, 48000u}) {
    const std::vector<float> x = Signal(rate, seconds);
    const std::vector<std::vector<float>> batches = FrameBatches(x, rate);
    double process = 1e30, network = 1e30;
    size_t frames = 0;
    for (int rep = 0; rep < 5; ++rep) {
      process = std::min(process, ProcessSeconds(x, rate));
      network = std::min(network, FrameNetworkSeconds(batches, &frames));
    }
    if (process <= 0 || network <= 0 || frames == 0) {
      std::printf("frame network share at %u Hz: not measured (no instance, network or frames)\n", rate);
      continue;
    }
    std::printf("frame network share at %u Hz: %u s of audio, Process %.3f s (RTF %.4f), "
                "frame network alone %.3f s for %zu frames (%.3f ms per frame) = %.1f %% of Process\n",
                rate, seconds, process, process / seconds, network, frames, 1e3 * network / double(frames),
                100.0 * network / process);
  }
}

// Bytes the C heap has in use, where the C library can tell.
double HeapInUseMB() {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
  const struct mallinfo2 m = mallinfo2();
  return (double(m.uordblks) + double(m.hblkhd)) / 1e6;
#else
  return -1;
#endif
}
// What one instance takes: the heap blocks the library asks for while it is
// created, started and run for 4 s, and what the heap in use grows by. The
// peak lies between the two, so when they agree there is no passing peak.
void ReportInstanceMemory() {
  for (uint32_t rate : {16000u, 48000u}) {
    const std::vector<float> x = Signal(rate, 4);
    (void)ModelDir();
    const double heap0 = HeapInUseMB();
    const HeapTally t0 = LibraryHeapTally();
    TevrinDetectAPI* d = TevrinDetectCreate(rate, 1, rate / 100, ModelDir().c_str());
    if (!d) continue;
    const HeapTally t1 = LibraryHeapTally();
    d->StartRecog();
    const HeapTally t2 = LibraryHeapTally();
    for (size_t at = 0; at + rate / 100 <= x.size(); at += rate / 100)
      d->Process(&x[at], static_cast<int32_t>(rate / 100), 0);
    const HeapTally t3 = LibraryHeapTally();
    const double heap1 = HeapInUseMB();
    d->destroy(1);
    std::printf("one instance at %u Hz: Init asks for %.2f MB in %llu blocks, StartRecog %.1f kB in %llu, "
                "4 s of Process %.1f kB in %llu",
                rate, (t1.bytes - t0.bytes) / 1e6, static_cast<unsigned long long>(t1.blocks - t0.blocks),
                (t2.bytes - t1.bytes) / 1e3, static_cast<unsigned long long>(t2.blocks - t1.blocks),
                (t3.bytes - t2.bytes) / 1e3, static_cast<unsigned long long>(t3.blocks - t2.blocks));
    if (heap0 >= 0) std::printf("; heap in use +%.2f MB", heap1 - heap0);
    std::printf("\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  TevrinProcessAttach();
  benchmark::Initialize(&argc, argv);
  ReportInstanceMemory();  // first, while the process is still small
  benchmark::RunSpecifiedBenchmarks();
  std::printf("RTF = (time per iteration) / 10 ms\n");
  ReportFrameNetworkShare();
#ifndef _WIN32
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  std::printf("peak resident memory: %.1f MB\n", ru.ru_maxrss / 1024.0);
#endif
  return 0;
}
