// The polyphase and interpolating converters against libsoxr, libsamplerate
// and speexdsp (black boxes) on the engine's conversions to 16 kHz: 48 kHz
// (fixed /3 table), 96 and 192 kHz (designed filters), 208 kHz (filtered
// interpolation) and 44.1 kHz (filtered interpolation). Mono float32 in
// 10 ms and 1024-frame blocks, one thread. Quality is measured with the same
// signals for every converter: passband edge (highest frequency within
// -1 dB), stopband (strongest tone or alias for inputs from 1.21 x 8 kHz to
// the input Nyquist frequency), alias energy (mean power over those inputs)
// and latency (impulse peak, in output samples). Each peer is also reported
// at its cheapest setting whose stopband and edge are at least ours.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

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
// The band limits in Measure use 8000, half of this, as a literal, and the report heading spells
// out 16000; all of them have to change together.
constexpr uint32_t kOutRate = 16000;

struct Converter {
  // Candidates are handed out as unique_ptr<Converter>, so the library state is released only
  // because deletion through this base reaches the derived destructor.
  virtual ~Converter() = default;
  // Takes a block, returns the frames written.
  virtual size_t Run(const float* in, size_t nIn, float* out, size_t room) = 0;
};

using Maker = std::function<std::unique_ptr<Converter>(uint32_t rate)>;

// One row of the report: a library at one setting. make can be called any number of times, and
// each call gives a converter with empty history, as the measurements need.
struct Candidate {
  std::string peer, setting;
  Maker make;
};

struct OursConverter : Converter {
  FltSRCAPI* s;
  explicit OursConverter(uint32_t rate) : s(CreateFltSRC(rate, kOutRate, 1)) {}
  ~OursConverter() override {
    if (s) s->destroy(1);
  }
  size_t Run(const float* in, size_t nIn, float* out, size_t room) override {
    // The converter is asked how many frames ni can produce, and that figure is capped by the
    // caller's room. After the call the same variable holds the frames written.
    uint32_t ni = uint32_t(nIn), no = std::min<uint32_t>(uint32_t(room), s->GetOutputFrames(ni));
    s->ProcessInterleaved(const_cast<float*>(in), &ni, out, &no);
    return no;
  }
};

// Entry 0 has to be ours, because Report compares the others with it. The peer wrappers are local
// classes, reachable from outside only through make.
std::vector<Candidate> Candidates() {
  std::vector<Candidate> v;
  v.push_back({"ours", "factory", [](uint32_t r) { return std::unique_ptr<Converter>(new OursConverter(r)); }});
#ifdef TEVRIN_HAVE_SOXR
  struct SoxrConverter : Converter {
    soxr_t s;
    SoxrConverter(uint32_t rate, unsigned long recipe) {
      soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
      soxr_quality_spec_t q = soxr_quality_spec(recipe, 0);
      soxr_error_t err = nullptr;
      s = soxr_create(rate, kOutRate, 1, &err, &io, &q, nullptr);
    }
    ~SoxrConverter() override { soxr_delete(s); }
    size_t Run(const float* in, size_t nIn, float* out, size_t room) override {
      size_t idone = 0, odone = 0;
      soxr_process(s, in, nIn, &idone, out, room, &odone);
      return odone;
    }
  };
  const std::pair<const char*, unsigned long> soxrRecipes[] = {
      {"QQ", SOXR_QQ}, {"LQ", SOXR_LQ}, {"MQ", SOXR_MQ}, {"HQ", SOXR_HQ}, {"VHQ", SOXR_VHQ}};
  for (const auto& q : soxrRecipes) {
    // The lambda outlives this loop and the recipe table, so it captures a plain copy of the
    // value.
    const unsigned long recipe = q.second;
    v.push_back({"soxr", q.first, [recipe](uint32_t r) { return std::unique_ptr<Converter>(new SoxrConverter(r, recipe)); }});
  }
#endif
#ifdef TEVRIN_HAVE_SAMPLERATE
  struct SrcConverter : Converter {
    SRC_STATE* s;
    double ratio;
    SrcConverter(uint32_t rate, int type) : ratio(double(kOutRate) / rate) {
      int err = 0;
      s = src_new(type, 1, &err);
    }
    ~SrcConverter() override { src_delete(s); }
    size_t Run(const float* in, size_t nIn, float* out, size_t room) override {
      // All fields start at zero, including end_of_input: the stream is never declared finished,
      // so filter state carries over between blocks.
      SRC_DATA d{};
      d.data_in = in;
      d.data_out = out;
      d.input_frames = long(nIn);
      d.output_frames = long(room);
      d.src_ratio = ratio;
      src_process(s, &d);
      return size_t(d.output_frames_gen);
    }
  };
  const std::pair<const char*, int> srcTypes[] = {{"LINEAR", SRC_LINEAR},
                                                  {"SINC_FASTEST", SRC_SINC_FASTEST},
                                                  {"SINC_MEDIUM", SRC_SINC_MEDIUM_QUALITY},
                                                  {"SINC_BEST", SRC_SINC_BEST_QUALITY}};
  for (const auto& t : srcTypes) {
    const int type = t.second;
    v.push_back({"libsamplerate", t.first, [type](uint32_t r) { return std::unique_ptr<Converter>(new SrcConverter(r, type)); }});
  }
#endif
#ifdef TEVRIN_HAVE_SPEEXDSP
  struct SpeexConverter : Converter {
    SpeexResamplerState* s;
    SpeexConverter(uint32_t rate, int quality) {
      int err = 0;
      s = speex_resampler_init(1, rate, kOutRate, quality, &err);
    }
    ~SpeexConverter() override { speex_resampler_destroy(s); }
    size_t Run(const float* in, size_t nIn, float* out, size_t room) override {
      // speex treats both counts as limits on entry and overwrites them with the frames consumed
      // and written, so the result is valid only after the call.
      spx_uint32_t ni = spx_uint32_t(nIn), no = spx_uint32_t(room);
      speex_resampler_process_float(s, 0, in, &ni, out, &no);
      return no;
    }
  };
  for (int q = 0; q <= 10; ++q)
    v.push_back({"speexdsp", "q" + std::to_string(q), [q](uint32_t r) { return std::unique_ptr<Converter>(new SpeexConverter(r, q)); }});
#endif
  return v;
}

std::vector<float> Through(const Candidate& c, uint32_t rate, const std::vector<float>& x) {
  auto r = c.make(rate);
  std::vector<float> y, out(4096);
  for (size_t pos = 0; pos < x.size(); pos += 1024) {
    // The final block takes what is left, for example 160 of 36000 samples after 35 full blocks.
    // Samples still inside the converter at the end are not drawn out, so y comes up slightly
    // short.
    const size_t got = r->Run(&x[pos], std::min<size_t>(1024, x.size() - pos), out.data(), out.size());
    y.insert(y.end(), out.begin(), out.begin() + long(got));
  }
  return y;
}

// Works on output power alone, so it serves both bands: below 8 kHz it reads the passband gain,
// above it whatever leaks through. Only the middle half of the output counts, about samples 3000
// to 9000 of 12000, which skips the start-up.
double GainDb(const Candidate& c, uint32_t rate, double f) {
  std::vector<float> x(size_t(rate) * 3 / 4);
  for (size_t n = 0; n < x.size(); ++n) x[n] = float(std::sin(2 * kPi * f * double(n) / rate));
  const std::vector<float> y = Through(c, rate, x);
  const size_t a = y.size() / 4, b = y.size() * 3 / 4;
  double e = 0;
  for (size_t t = a; t < b; ++t) e += double(y[t]) * y[t];
  // Twice the mean square of a sine is its amplitude squared, so an unchanged unit tone reads 0
  // dB. The inner max guards an empty window, the outer one limits silence to -180 dB.
  return 20 * std::log10(std::max(std::sqrt(2 * e / double(std::max<size_t>(1, b - a))), 1e-9));
}

struct Quality {
  double edgeHz, stopDb, aliasDb, latency;
};

Quality Measure(const Candidate& c, uint32_t rate) {
  // Filled by position, so the field order of Quality matters. The -300 lies below anything GainDb
  // returns and gives way to the first stopband tone.
  Quality q{0, -300, 0, 0};
  // The gain test is part of the loop condition, so the first failing tone ends the scan and the
  // edge keeps the previous one: a failure at 7400 Hz leaves 7350.
  for (double f = 2000; f < 8000 && GainDb(c, rate, f) >= -1.0; f += 50) q.edgeHz = f;
  double power = 0;
  int count = 0;
  // At 48 kHz this runs from 9680 Hz in steps of 300 and gives 48 tones; at 208 kHz the step is
  // 1300 and there are 73.
  for (double f = 1.21 * 8000; f < rate / 2.0; f += rate / 160.0, ++count) {
    const double g = GainDb(c, rate, f);
    q.stopDb = std::max(q.stopDb, g);
    power += std::pow(10.0, g / 10);
  }
  q.aliasDb = 10 * std::log10(std::max(power / std::max(1, count), 1e-30));
  std::vector<float> x(size_t(rate) / 4, 0.f);
  // 0.1 s of zeros goes ahead of the impulse and 0.15 s follows to push the response out. At 44.1
  // kHz this is sample 4410, which maps to exactly 1600 in the output.
  const size_t at = size_t(rate) / 10;
  x[at] = 1.f;
  const std::vector<float> y = Through(c, rate, x);
  size_t peak = 0;
  for (size_t t = 0; t < y.size(); ++t)
    if (std::fabs(y[t]) > std::fabs(y[peak])) peak = t;
  q.latency = double(peak) - double(at) * kOutRate / rate;
  return q;
}

// ns per output sample, `block` input frames per call.
double NsPerOutput(const Candidate& c, uint32_t rate, size_t block) {
  auto r = c.make(rate);
  std::vector<float> x(block), out(block + 64);
  for (size_t i = 0; i < block; ++i) x[i] = float(std::sin(0.01 * double(i)));
  size_t outputs = 0;
  double sec = 0;
  const auto t0 = std::chrono::steady_clock::now();
  do {
    // Timing in batches of 64 calls keeps clock reads from weighing on 10 ms blocks, which are
    // only 441 frames at 44.1 kHz.
    for (int k = 0; k < 64; ++k) outputs += r->Run(x.data(), block, out.data(), out.size());
    sec = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  } while (sec < 0.2);
  benchmark::DoNotOptimize(out.data());
  return sec * 1e9 / double(std::max<size_t>(outputs, 1));
}

const uint32_t kRates[] = {48000, 96000, 192000, 208000, 44100};

void Report(const std::vector<Candidate>& all) {
  for (uint32_t rate : kRates) {
    std::printf("\n== %u -> 16000 Hz mono float32\n", rate);
    std::printf("%-14s %-13s %8s %9s %9s %8s %11s %11s\n", "converter", "setting", "edge Hz", "stop dB",
                "alias dB", "latency", "ns/out 10ms", "ns/out 1024");
    std::vector<Quality> q(all.size());
    std::vector<double> t10(all.size()), t1k(all.size());
    for (size_t i = 0; i < all.size(); ++i) {
      q[i] = Measure(all[i], rate);
      t10[i] = NsPerOutput(all[i], rate, rate / 100);
      t1k[i] = NsPerOutput(all[i], rate, 1024);
      std::printf("%-14s %-13s %8.0f %9.2f %9.2f %8.1f %11.2f %11.2f\n", all[i].peer.c_str(),
                  all[i].setting.c_str(), q[i].edgeHz, q[i].stopDb, q[i].aliasDb, q[i].latency, t10[i], t1k[i]);
    }
    double fastest10 = 0, fastest1k = 0;
    for (const char* peer : {"soxr", "libsamplerate", "speexdsp"}) {
      int best = -1;
      for (size_t i = 1; i < all.size(); ++i) {
        // A setting qualifies only if its stopband figure is no higher and its edge no lower than
        // ours. Among those, the 10 ms time alone decides which is cheapest.
        if (all[i].peer != peer || q[i].stopDb > q[0].stopDb || q[i].edgeHz < q[0].edgeHz) continue;
        if (best < 0 || t10[i] < t10[size_t(best)]) best = int(i);
      }
      if (best < 0) {
        std::printf("matched %-14s none of its settings reaches our stopband and edge\n", peer);
        continue;
      }
      const size_t b = size_t(best);
      // Both figures come from the one peer that is fastest at 10 ms, even if another is faster at
      // 1024 frames. Zero means that no peer has matched yet.
      if (fastest10 == 0 || t10[b] < fastest10) fastest10 = t10[b], fastest1k = t1k[b];
      std::printf("matched %-14s %-13s ours/peer: %.2f (10 ms), %.2f (1024)\n", peer, all[b].setting.c_str(),
                  t10[0] / t10[b], t1k[0] / t1k[b]);
    }
    if (fastest10 > 0)
      std::printf("ours / fastest matched peer: %.2f (10 ms), %.2f (1024)%s\n", t10[0] / fastest10,
                  t1k[0] / fastest1k, rate == 48000 ? "; target 1.5" : "");
  }
  std::printf("\n");
}

// Creation and the input signal stay outside the timed loop. The same block is fed each time into
// one converter, whose history carries on between iterations.
void BM_Convert(benchmark::State& state, Candidate c, uint32_t rate, size_t block) {
  auto r = c.make(rate);
  std::vector<float> x(block), out(block + 64);
  for (size_t i = 0; i < block; ++i) x[i] = float(std::sin(0.01 * double(i)));
  size_t outputs = 0;
  for (auto _ : state) {
    outputs += r->Run(x.data(), block, out.data(), out.size());
    benchmark::DoNotOptimize(out.data());
  }
  // Rate and invert together give elapsed seconds over samples, so 2 million samples in 10 ms come
  // out as 5e-9.
  state.counters["ns_per_out"] =
      benchmark::Counter(double(outputs), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

int main(int argc, char** argv) {
  TevrinProcessAttach();
  const std::vector<Candidate> all = Candidates();
  // Runs before argv is parsed, so benchmark options do not affect it. With all 21 candidates, the
  // timings alone take at least 21 * 5 * 2 * 0.2 = 42 s.
  Report(all);
  for (const Candidate& c : all)
    for (uint32_t rate : kRates) {
      for (size_t block : {size_t(rate / 100), size_t(1024)}) {
        const std::string name = c.peer + "/" + c.setting + "/" + std::to_string(rate) + "/" + std::to_string(block);
        benchmark::RegisterBenchmark(name.c_str(), BM_Convert, c, rate, block);
      }
    }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
