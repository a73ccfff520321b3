// Sample-rate converters against libsoxr, libsamplerate and speexdsp (black
// boxes) on the engine's conversions to 16 kHz: the halfband cascades (32, 64
// and 128 kHz), the fixed /3 table (48 kHz), designed filters (96 and
// 192 kHz) and filtered interpolation (208 and 44.1 kHz). Mono float32, in
// 10 ms and 1024-frame blocks, one thread. Every converter's quality is
// measured here with the same signals: passband edge (highest frequency still
// within -1 dB), stopband attenuation (strongest tone or alias for inputs from
// 1.21 x 8 kHz to the input Nyquist frequency), alias energy (mean power over
// those inputs) and latency (impulse peak, in output samples). Each peer is
// reported at its default and at its cheapest setting whose stopband
// attenuation and passband edge are at least ours ("matched").
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/report_time.h"
#include "engine/tevrin_api.h"
#include "foundation/prim_table.h"
#include "resample/flt_src.h"

#ifdef TEVRIN_HAVE_SOXR
#include <soxr.h>
#endif
#ifdef TEVRIN_HAVE_SAMPLERATE
#include <samplerate.h>
#endif
#ifdef TEVRIN_HAVE_SPEEXDSP
#include <speex/speex_resampler.h>
#endif

namespace {

constexpr double kPi = 3.14159265358979323846;

// Measure writes half of this, 8000 Hz, as a literal and the report heading prints 16000 as text,
// so a change here has to reach both.
constexpr uint32_t kOutRate = 16000;

// One streaming converter: takes a block, returns the frames written.
class Resampler {
 public:
  virtual ~Resampler() = default;
  // Lengths are in frames, equal to samples here because every converter is made with one channel.
  // A result of 0 is valid while a filter still fills.
  virtual size_t Process(const float* in, size_t nIn, float* out, size_t room) = 0;
};

class Ours : public Resampler {
 public:
  explicit Ours(uint32_t rate) : s_(CreateFltSRC(rate, kOutRate, 1)) {}
  ~Ours() override {
    if (s_) s_->destroy(1);
  }
  bool ok() const { return s_ != nullptr; }
  size_t Process(const float* in, size_t nIn, float* out, size_t room) override {
    // Both counts go in by address. The output count enters as the smaller of the caller's room
    // and the converter's own figure for ni frames, and is read back as the frames written.
    uint32_t ni = uint32_t(nIn), no = std::min<uint32_t>(uint32_t(room), s_->GetOutputFrames(ni));
    s_->ProcessInterleaved(const_cast<float*>(in), &ni, out, &no);
    return no;
  }

 private:
  FltSRCAPI* s_;
};

#ifdef TEVRIN_HAVE_SOXR
class Soxr : public Resampler {
 public:
  Soxr(uint32_t rate, unsigned long recipe) {
    soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    soxr_quality_spec_t q = soxr_quality_spec(recipe, 0);
    soxr_error_t err = nullptr;
    s_ = soxr_create(rate, kOutRate, 1, &err, &io, &q, nullptr);
  }
  ~Soxr() override { soxr_delete(s_); }
  size_t Process(const float* in, size_t nIn, float* out, size_t room) override {
    size_t idone = 0, odone = 0;
    soxr_process(s_, in, nIn, &idone, out, room, &odone);
    return odone;
  }

 private:
  soxr_t s_;
};
#endif

#ifdef TEVRIN_HAVE_SAMPLERATE
class Libsamplerate : public Resampler {
 public:
  // libsamplerate takes output over input, so 48000 gives 0.333. Without the cast to double the
  // integer division would yield 0.
  Libsamplerate(uint32_t rate, int type) : ratio_(double(kOutRate) / rate) {
    int err = 0;
    s_ = src_new(type, 1, &err);
  }
  ~Libsamplerate() override { src_delete(s_); }
  size_t Process(const float* in, size_t nIn, float* out, size_t room) override {
    // Zeroing the struct leaves end_of_input at 0, which tells the library that more blocks
    // follow; otherwise it would flush its tail in mid-stream.
    SRC_DATA d{};
    d.data_in = in;
    d.data_out = out;
    d.input_frames = long(nIn);
    d.output_frames = long(room);
    d.src_ratio = ratio_;
    src_process(s_, &d);
    return size_t(d.output_frames_gen);
  }

 private:
  SRC_STATE* s_;
  double ratio_;
};
#endif

#ifdef TEVRIN_HAVE_SPEEXDSP
class Speex : public Resampler {
 public:
  Speex(uint32_t rate, int quality) {
    int err = 0;
    s_ = speex_resampler_init(1, rate, kOutRate, quality, &err);
  }
  ~Speex() override { speex_resampler_destroy(s_); }
  size_t Process(const float* in, size_t nIn, float* out, size_t room) override {
    spx_uint32_t ni = spx_uint32_t(nIn), no = spx_uint32_t(room);
    speex_resampler_process_float(s_, 0, in, &ni, out, &no);
    return no;
  }

 private:
  SpeexResamplerState* s_;
};
#endif

// Every measurement and timing calls make for a fresh converter, so no filter history passes from
// one signal to the next.
struct Setting {
  std::string peer, name;
  bool isDefault;
  std::function<std::unique_ptr<Resampler>(uint32_t)> make;
};

// Ours must stay first: Report takes entry 0 as the reference and searches for peers from index 1.
// A library that is not compiled in adds no entries; with all three there are 1 + 5 + 4 + 11 = 21.
std::vector<Setting> Settings() {
  std::vector<Setting> v;
  v.push_back({"ours", "factory", false,
               [](uint32_t r) { return std::unique_ptr<Resampler>(new Ours(r)); }});
#ifdef TEVRIN_HAVE_SOXR
  const struct {
    const char* n;
    unsigned long q;
  } sq[] = {{"QQ", SOXR_QQ}, {"LQ", SOXR_LQ}, {"MQ", SOXR_MQ}, {"HQ", SOXR_HQ}, {"VHQ", SOXR_VHQ}};
  for (auto& q : sq) {
    const unsigned long recipe = q.q;
    v.push_back({"soxr", q.n, recipe == SOXR_HQ,
                 [recipe](uint32_t r) { return std::unique_ptr<Resampler>(new Soxr(r, recipe)); }});
  }
#endif
#ifdef TEVRIN_HAVE_SAMPLERATE
  const struct {
    const char* n;
    int t;
  } lq[] = {{"LINEAR", SRC_LINEAR}, {"SINC_FASTEST", SRC_SINC_FASTEST},
            {"SINC_MEDIUM", SRC_SINC_MEDIUM_QUALITY}, {"SINC_BEST", SRC_SINC_BEST_QUALITY}};
  for (auto& q : lq) {
    const int type = q.t;
    // libsamplerate has no default converter; its best one is listed as such.
    v.push_back({"libsamplerate", q.n, type == SRC_SINC_BEST_QUALITY,
                 [type](uint32_t r) { return std::unique_ptr<Resampler>(new Libsamplerate(r, type)); }});
  }
#endif
#ifdef TEVRIN_HAVE_SPEEXDSP
  for (int q = 0; q <= 10; ++q)
    v.push_back({"speexdsp", "q" + std::to_string(q), q == SPEEX_RESAMPLER_QUALITY_DEFAULT,
                 [q](uint32_t r) { return std::unique_ptr<Resampler>(new Speex(r, q)); }});
#endif
  return v;
}

// Runs a whole signal through a new converter in 1024-frame blocks.
std::vector<float> Convert(const Setting& s, uint32_t rate, const std::vector<float>& x) {
  auto r = s.make(rate);
  std::vector<float> y;
  // The rates in kRates are at least twice 16 kHz, so 1024 frames average 512 or fewer out; the
  // rest is slack for converters that release output in bursts.
  std::vector<float> out(4096);
  for (size_t pos = 0; pos < x.size(); pos += 1024) {
    // The last block may be short: 36000 samples make 35 blocks of 1024 and one of 160. Nothing is
    // flushed afterwards, so the filter's tail never reaches y.
    const size_t n = std::min<size_t>(1024, x.size() - pos);
    const size_t got = r->Process(&x[pos], n, out.data(), out.size());
    y.insert(y.end(), out.begin(), out.begin() + got);
  }
  return y;
}

// Takes the gain of a unit sine from the total output power, at whatever frequency it appears. A
// tone above 8 kHz therefore reads as the strength of its alias: 9680 Hz folds to 16000 - 9680 =
// 6320 Hz.
double ToneGainDb(const Setting& s, uint32_t rate, double f) {
  const size_t N = size_t(rate) * 3 / 4;  // 0.75 s
  std::vector<float> x(N);
  for (size_t n = 0; n < N; ++n) x[n] = float(std::sin(2.0 * kPi * f * double(n) / rate));
  const std::vector<float> y = Convert(s, rate, x);
  // the middle of the output: away from start-up and from what is still inside
  const size_t a = y.size() / 4, b = y.size() * 3 / 4;
  double e = 0.0;
  for (size_t t = a; t < b; ++t) e += double(y[t]) * y[t];
  // A sine of amplitude A has mean square A*A/2, so doubling before the root gives A: a mean of
  // 0.5 reads as 1, or 0 dB. An empty window divides by 1, and the floor in the next step turns
  // silence into -180 dB, not minus infinity.
  const double g = std::sqrt(2.0 * e / double(std::max<size_t>(1, b - a)));
  return 20.0 * std::log10(std::max(g, 1e-9));
}

struct Quality {
  double edgeHz, stopDb, aliasDb, latency;
};

Quality Measure(const Setting& s, uint32_t rate) {
  Quality q{};
  q.edgeHz = 0;
  for (double f = 2000; f < 8000; f += 50) {
    // Stops at the first tone below -1 dB, so a later recovery of the response does not count. The
    // edge lies on a 50 Hz grid up to 7950 and stays 0 if 2000 Hz already fails.
    if (ToneGainDb(s, rate, f) < -1.0) break;
    q.edgeHz = f;
  }
  q.stopDb = -300;
  double power = 0;
  int count = 0;
  // The step grows with the rate to limit the number of tones: 200 Hz and 32 tones at 32 kHz, 1200
  // Hz and 72 tones at 192 kHz.
  for (double f = 1.21 * 8000; f < rate / 2.0; f += rate / 160.0) {
    const double g = ToneGainDb(s, rate, f);
    q.stopDb = std::max(q.stopDb, g);
    // Averaging is done on power, not decibels, so loud aliases dominate: tones at -60 and -100 dB
    // average to about -63 dB, not -80.
    power += std::pow(10.0, g / 10.0);
    ++count;
  }
  q.aliasDb = 10.0 * std::log10(std::max(power / std::max(1, count), 1e-30));
  std::vector<float> x(size_t(rate) / 4, 0.f);
  const size_t at = size_t(rate) / 10;
  x[at] = 1.f;
  const std::vector<float> y = Convert(s, rate, x);
  size_t peak = 0;
  for (size_t t = 0; t < y.size(); ++t)
    if (std::fabs(y[t]) > std::fabs(y[peak])) peak = t;
  // The impulse sits 0.1 s in, which is output sample 1600 at each of these rates; a peak at 1616
  // is thus a latency of 16. Of equal peaks the earliest counts.
  q.latency = double(peak) - double(at) * kOutRate / rate;
  return q;
}

double g_reportSeconds = 0.2;  // per timing in the report

// ns per output sample, streaming `block` input frames per call.
double NsPerOutput(const Setting& s, uint32_t rate, size_t block) {
  auto r = s.make(rate);
  std::vector<float> x(block), out(block + 64);
  for (size_t i = 0; i < block; ++i) x[i] = float(std::sin(0.01 * double(i)));
  size_t outputs = 0;
  const auto t0 = std::chrono::steady_clock::now();
  double sec = 0;
  int calls = 0;
  do {
    // The clock is read once per 64 calls, which keeps its cost out of short blocks. One such
    // batch runs however small the time limit is.
    for (int k = 0; k < 64; ++k, ++calls) outputs += r->Process(x.data(), block, out.data(), out.size());
    sec = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  } while (sec < g_reportSeconds);
  benchmark::DoNotOptimize(out.data());
  return sec * 1e9 / double(std::max<size_t>(outputs, 1));
}

// The speed target (1.5x the fastest matched peer) holds for the halfband
// cascades and for 48 kHz, the most common input rate.
const struct {
  uint32_t rate;
  bool target;
} kRates[] = {{32000, true}, {64000, true}, {128000, true}, {48000, true},
              {96000, false}, {192000, false}, {208000, false}, {44100, false}};

void Report() {
  const std::vector<Setting> settings = Settings();
  for (const auto& r : kRates) {
    const uint32_t rate = r.rate;
    std::printf("\n== %u -> 16000 Hz mono float32\n", rate);
    std::printf("%-14s %-17s %8s %9s %9s %8s %11s %11s\n", "converter", "setting", "edge Hz",
                "stop dB", "alias dB", "latency", "ns/out 10ms", "ns/out 1024");
    std::vector<Quality> q(settings.size());
    std::vector<double> t10(settings.size()), t1k(settings.size());
    for (size_t i = 0; i < settings.size(); ++i) {
      q[i] = Measure(settings[i], rate);
      t10[i] = NsPerOutput(settings[i], rate, rate / 100);
      t1k[i] = NsPerOutput(settings[i], rate, 1024);
      std::printf("%-14s %-17s %8.0f %9.2f %9.2f %8.1f %11.2f %11.2f%s\n", settings[i].peer.c_str(),
                  settings[i].name.c_str(), q[i].edgeHz, q[i].stopDb, q[i].aliasDb, q[i].latency,
                  t10[i], t1k[i], settings[i].isDefault ? "  (default)" : "");
    }
    // Matched: each peer's cheapest (fastest at 10 ms) setting at least as good.
    double fastest10 = 1e300, fastest1k = 1e300;
    for (const char* peer : {"soxr", "libsamplerate", "speexdsp"}) {
      int best = -1;
      for (size_t i = 1; i < settings.size(); ++i) {
        if (settings[i].peer != peer) continue;
        // Lower stopband figures are better: with ours at -95 dB, a peer at -90 is dropped and one
        // at -100 stays. Equal figures count as matched.
        if (q[i].stopDb > q[0].stopDb || q[i].edgeHz < q[0].edgeHz) continue;
        if (best < 0 || t10[i] < t10[size_t(best)]) best = int(i);
      }
      if (best < 0) {
        std::printf("matched %-14s none of its settings reaches our stopband and edge\n", peer);
        continue;
      }
      const size_t b = size_t(best);
      // The two minima are taken separately, so the 10 ms and 1024-frame figures may come from
      // different peers.
      fastest10 = std::min(fastest10, t10[b]);
      fastest1k = std::min(fastest1k, t1k[b]);
      std::printf("matched %-14s %-17s ours/peer: %.2f (10 ms), %.2f (1024)\n", peer,
                  settings[b].name.c_str(), t10[0] / t10[b], t1k[0] / t1k[b]);
    }
    if (fastest10 < 1e300)
      std::printf("ours / fastest matched peer: %.2f (10 ms), %.2f (1024)%s\n", t10[0] / fastest10,
                  t1k[0] / fastest1k, r.target ? "; target 1.5" : "");
  }
  std::printf("\n");
}

// Takes the setting by value because main's list is gone by the time the benchmarks run. The
// converter is made outside the timed loop and keeps its state across iterations, so steady
// streaming is measured.
void BM_Convert(benchmark::State& state, Setting s, uint32_t rate, size_t block) {
  auto r = s.make(rate);
  std::vector<float> x(block), out(block + 64);
  for (size_t i = 0; i < block; ++i) x[i] = float(std::sin(0.01 * double(i)));
  size_t outputs = 0;
  for (auto _ : state) {
    outputs += r->Process(x.data(), block, out.data(), out.size());
    benchmark::DoNotOptimize(out.data());
  }
  // The rate flag divides the count by the measured time and the invert flag flips that into
  // seconds per sample: a million samples in 5 ms give 5e-9, which is 5 ns.
  state.counters["ns_per_out"] =
      benchmark::Counter(double(outputs), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

int main(int argc, char** argv) {
  g_reportSeconds = benchutil::ReportSeconds(&argc, argv, g_reportSeconds);
  TevrinProcessAttach();
  if (g_reportSeconds > 0) Report();
  for (const Setting& s : Settings())
    for (const auto& r : kRates)
      for (size_t block : {size_t(r.rate / 100), size_t(1024)}) {
        const std::string name = s.peer + "/" + s.name + "/" + std::to_string(r.rate) + "/" + std::to_string(block);
        benchmark::RegisterBenchmark(name.c_str(), BM_Convert, s, r.rate, block);
      }
  // Registration has to come before the run, which selects among the registered names with the
  // filter that Initialize reads from argv.
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
