// Soak: continuous detection over looping speech-like audio for a given length
// of audio (--minutes=N, 60 by default) with two enrolled speakers, at 16 kHz
// or 48 kHz (--rate=). Prints, for every minute of audio, the real-time factor
// of that minute and the resident memory; memory must stay flat. Not a CI test.
//
//   bench_soak [--minutes=60] [--rate=16000] [benchmark options]
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "TevrinDll.h"
#include "engine/tevrin_api.h"
#include "platform/platform.h"
#include "bench/demo_model.h"

#include <unistd.h>

using namespace KWO_Tevrin_NS;

namespace {

int g_minutes = 60;
uint32_t g_rate = 16000;

double ResidentMB() {
  long pages = 0, resident = 0;
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
  std::fclose(f);
  return resident * (sysconf(_SC_PAGESIZE) / 1048576.0);
}

// Voiced syllables of one pitch with pauses: enough for the energy detector
// of the enrollment and for the networks to see something speech-like.
std::vector<float> Voice(double seconds, uint32_t rate, double pitch) {
  std::vector<float> s(static_cast<size_t>(seconds * rate));
  const double pi = 3.14159265358979323846;
  uint32_t noise = 12345;
  for (size_t i = 0; i < s.size(); ++i) {
    const double t = double(i) / rate;
    double env = std::fmod(t, 2.0) > 1.7 ? 0.0 : 0.5 + 0.5 * std::sin(2 * pi * 3.1 * t);
    double v = 0;
    for (int h = 1; h <= 6; ++h) v += std::sin(2 * pi * pitch * h * t + h) / h;
    noise = noise * 1664525u + 1013904223u;
    s[i] = static_cast<float>(0.2 * env * env * v + 0.002 * ((noise >> 8) / 8388608.0 - 1.0));
  }
  return s;
}

// The demo weight file's model name (without ".kbin"); stops when it is missing.
std::wstring WeightFile() {
  const std::wstring name = benchdemo::DemoModelName();
  FILE* f = plat::OpenFileW((name + L".kbin").c_str(), "rb");
  if (!f) {
    std::fprintf(stderr, "bench_soak: no demo weight file (bin/demo.mdl.kbin)\n");
    std::exit(1);
  }
  std::fclose(f);
  return name;
}

// Enrolls two voices in memory mode and returns the database image.
std::vector<uint32_t> EnrollTwo(const std::wstring& model, uint32_t block) {
  const TreParam tp = {300, 3000, 30000};
  TevrinEnrollAPI* e = TevrinEnrollCreate2(g_rate, 1, block, &tp, sizeof tp, nullptr, 0,
                                           model.c_str());
  if (!e) return {};
  const double pitches[2] = {110.0, 210.0};
  for (int id = 0; id < 2; ++id) {
    const std::vector<float> x = Voice(12.0, g_rate, pitches[id]);
    e->StartTrain(id + 1);
    uint32_t ready = 0;
    for (size_t at = 0; at + block <= x.size() && ready == 0; at += block) {
      e->Process(&x[at], static_cast<int32_t>(block), 0);
      e->GetTrainDataReady(&ready);
    }
    e->Stop();
    if (ready != 1) std::fprintf(stderr, "enrollment of id %d did not finish (%u)\n", id + 1, ready);
  }
  std::vector<uint32_t> image((e->GetOutputTrainDataSize() + 3) / 4);
  if (!e->SaveTrainDataToMemory(image.data(), static_cast<uint32_t>(image.size() * 4))) image.clear();
  e->destroy(1);
  return image;
}

void BM_Soak(benchmark::State& state) {
  const uint32_t block = g_rate / 10;  // 100 ms a call, as the sample host does
  const std::wstring model = WeightFile();
  const std::vector<uint32_t> db = EnrollTwo(model, block);
  if (db.empty()) {
    state.SkipWithError("enrollment failed (no converter for this rate?)");
    return;
  }
  TrdParam p = {};
  p.fScoreThreshold = 0.0f;
  p.nScoreMethod = 1;
  p.nFEInOverlapFrames = 14;
  p.nFeatureInFrames = 114;
  TevrinDetectAPI* d = TevrinDetectCreate2(g_rate, 1, block, &p, sizeof p, db.data(),
                                           static_cast<uint32_t>(db.size() * 4), model.c_str());
  if (!d) {
    state.SkipWithError("no detection instance");
    return;
  }
  // 40 s loop: the two enrolled voices and a third one, 13.3 s each
  std::vector<float> loop;
  for (double pitch : {112.0, 205.0, 160.0}) {
    std::vector<float> v = Voice(40.0 / 3, g_rate, pitch);
    loop.insert(loop.end(), v.begin(), v.end());
  }
  loop.resize(loop.size() / block * block);
  const int64_t blocksPerMinute = 60LL * g_rate / block;
  const int64_t total = blocksPerMinute * g_minutes;
  double rssFirst = 0, rssLast = 0, rssMax = 0, busy = 0;
  int64_t detections = 0;
  for (auto _ : state) {
    using clock = std::chrono::steady_clock;
    size_t at = 0;
    auto minuteStart = clock::now();
    for (int64_t b = 0; b < total; ++b) {
      // a new recognition run every five minutes of audio
      if (b % (5 * blocksPerMinute) == 0) {
        d->Stop();
        d->StartRecog();
      }
      d->Process(&loop[at], static_cast<int32_t>(block), 0);
      detections += d->GetDetectCount();
      at += block;
      if (at >= loop.size()) at = 0;
      if ((b + 1) % blocksPerMinute == 0) {
        const double sec = std::chrono::duration<double>(clock::now() - minuteStart).count();
        busy += sec;
        const double rss = ResidentMB();
        if (rssFirst == 0) rssFirst = rss;
        rssLast = rss;
        if (rss > rssMax) rssMax = rss;
        std::fprintf(stderr, "minute %3lld: real-time factor %.4f, resident %.1f MB\n",
                     static_cast<long long>((b + 1) / blocksPerMinute), sec / 60.0, rss);
        minuteStart = clock::now();
      }
    }
  }
  d->Stop();
  d->destroy(1);
  state.counters["rtf"] = busy / (60.0 * g_minutes);
  state.counters["rss_first_MB"] = rssFirst;
  state.counters["rss_last_MB"] = rssLast;
  state.counters["rss_growth_MB"] = rssMax - rssFirst;
  state.counters["detections"] = static_cast<double>(detections);
}
BENCHMARK(BM_Soak)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // our own options first; the rest goes to Google Benchmark
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--minutes=", 10) == 0) {
      g_minutes = std::atoi(argv[i] + 10);
    } else if (std::strncmp(argv[i], "--rate=", 7) == 0) {
      g_rate = static_cast<uint32_t>(std::atoi(argv[i] + 7));
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  if (g_minutes < 1 || g_rate < 16000 || g_rate % 16000 != 0 || g_rate > 192000) {
    std::fprintf(stderr, "bench_soak: --minutes takes 1 or more, --rate a multiple of 16000\n");
    return 2;
  }
  TevrinProcessAttach();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  std::printf("memory flat when rss_growth_MB stays near 0 (pages touched after the first minute)\n");
  return 0;
}
