// Detection end to end: real-time factor of Process on one core for 16 kHz
// and 48 kHz input with 10 enrolled speakers, and peak memory of the process
// holding one instance. (The frame network alone is in bench_network.)
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "TevrinDll.h"
#include "engine/tevrin_api.h"
#include "platform/platform.h"
#include "tools/weight_container.h"

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>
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
    std::vector<wcont::Tensor> t;
    wcont::AddNetworkTensors(5, {}, &t);
    const std::vector<uint8_t> w = wcont::Scramble(wcont::Build(t, wcont::Layout{}));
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

void BM_DetectProcess(benchmark::State& state) {
  const uint32_t rate = static_cast<uint32_t>(state.range(0));
  const uint32_t block = rate / 100;  // 10 ms
  TevrinDetectAPI* d = TevrinDetectCreate(rate, 1, block, ModelDir().c_str());
  if (!d) {
    state.SkipWithError("no instance (converter for this rate not built?)");
    return;
  }
  d->StartRecog();
  std::vector<float> x(rate * 4);
  for (size_t i = 0; i < x.size(); ++i)
    x[i] = 0.2f * std::sin(2 * 3.14159265f * 150.0f * i / rate) * (0.6f + 0.4f * std::sin(i * 1e-4f));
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

}  // namespace

int main(int argc, char** argv) {
  TevrinProcessAttach();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  std::printf("RTF = (time per iteration) / 10 ms\n");
#ifndef _WIN32
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  std::printf("peak resident memory: %.1f MB\n", ru.ru_maxrss / 1024.0);
#endif
  return 0;
}
