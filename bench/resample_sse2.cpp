// The SSE2 converters at 2, 4, 6 and 8 channels against the plain class of
// the same channel count (interleaved and planar) and against multi-channel
// libsoxr and speexdsp (black boxes, interleaved float32), in 1024-frame and
// 10 ms blocks, one thread, creation timed apart. Peers run at their default
// and "matched": their cheapest setting whose measured passband edge and
// stopband are at least ours (measured on one channel with the same tones).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/report_time.h"
#include "engine/tevrin_api.h"
#include "resample/flt_src.h"
#include "resample/halfband.h"
#include "resample/halfband_sse2.h"
#include "resample/polyphase.h"
#include "resample/polyphase_sse2.h"

#ifdef TEVRIN_HAVE_SOXR
#include <soxr.h>
#endif
#ifdef TEVRIN_HAVE_SPEEXDSP
#include <speex/speex_resampler.h>
#endif

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Pair {
  uint32_t in, out;
};
const Pair kPairs[] = {{48000, 96000}, {96000, 48000}, {192000, 48000}, {16000, 48000}, {48000, 16000},
                       {32000, 48000}, {48000, 32000}, {64000, 48000}, {96000, 16000}};

class Resampler {
 public:
  virtual ~Resampler() = default;
  // Interleaved (or, where planar, channel runs of `stride` floats) frames.
  virtual size_t Process(float* in, size_t nIn, float* out, size_t room) = 0;
};

// One of our converters, made directly so that the plain class can run at
// even channel counts too.
class Ours : public Resampler {
 public:
  Ours(FltSRCAPI* s, int32_t ch, bool planar, size_t inCap, size_t outCap)
      : s_(s), ch_(ch), planar_(planar), inCap_(inCap), outCap_(outCap) {}
  ~Ours() override {
    if (s_) s_->destroy(1);
  }
  size_t Process(float* in, size_t nIn, float* out, size_t room) override {
    uint32_t ni = uint32_t(nIn), no = std::min<uint32_t>(uint32_t(room), s_->GetOutputFrames(ni));
    if (!planar_) {
      s_->ProcessInterleaved(in, &ni, out, &no);
      return no;
    }
    float* ip[8];
    float* op[8];
    for (int32_t c = 0; c < ch_; ++c) {
      ip[c] = in + size_t(c) * inCap_;
      op[c] = out + size_t(c) * outCap_;
    }
    s_->ProcessPlanar(ip, &ni, op, &no);
    return no;
  }

 private:
  FltSRCAPI* s_;
  int32_t ch_;
  bool planar_;
  size_t inCap_, outCap_;
};

#ifdef TEVRIN_HAVE_SOXR
class Soxr : public Resampler {
 public:
  Soxr(Pair p, int32_t ch, unsigned long recipe) {
    soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    soxr_quality_spec_t q = soxr_quality_spec(recipe, 0);
    soxr_error_t err = nullptr;
    s_ = soxr_create(p.in, p.out, unsigned(ch), &err, &io, &q, nullptr);
  }
  ~Soxr() override { soxr_delete(s_); }
  size_t Process(float* in, size_t nIn, float* out, size_t room) override {
    size_t idone = 0, odone = 0;
    soxr_process(s_, in, nIn, &idone, out, room, &odone);
    return odone;
  }

 private:
  soxr_t s_;
};
#endif

#ifdef TEVRIN_HAVE_SPEEXDSP
class Speex : public Resampler {
 public:
  Speex(Pair p, int32_t ch, int quality) {
    int err = 0;
    s_ = speex_resampler_init(spx_uint32_t(ch), p.in, p.out, quality, &err);
  }
  ~Speex() override { speex_resampler_destroy(s_); }
  size_t Process(float* in, size_t nIn, float* out, size_t room) override {
    spx_uint32_t ni = spx_uint32_t(nIn), no = spx_uint32_t(room);
    speex_resampler_process_interleaved_float(s_, in, &ni, out, &no);
    return no;
  }

 private:
  SpeexResamplerState* s_;
};
#endif

template <class S, class P>
FltSRCAPI* Pick(bool sse2) {
  return sse2 ? static_cast<FltSRCAPI*>(NewFltSRC<S>()) : static_cast<FltSRCAPI*>(NewFltSRC<P>());
}

// Our class for the ratio, plain or SSE2, made directly.
FltSRCAPI* MakeOurs(Pair p, int32_t ch, bool sse2) {
  uint32_t M = 0, L = 0;
  reduceRatio(int32_t(p.in), int32_t(p.out), &M, &L);
  FltSRCAPI* s = nullptr;
  switch (FltSRCKindFor(int32_t(M), int32_t(L))) {
    case FltSRCKind::kUpPow2: s = Pick<FltUpPow2RatioSRCSSE2, FltUpPow2RatioSRC>(sse2); break;
    case FltSRCKind::kDownPow2: s = Pick<FltDownPow2RatioSRCSSE2, FltDownPow2RatioSRC>(sse2); break;
    case FltSRCKind::kUp3: s = Pick<FltUp3SRCSSE2, FltUp3SRC>(sse2); break;
    case FltSRCKind::kDown3: s = Pick<FltDown3SRCSSE2, FltDown3SRC>(sse2); break;
    case FltSRCKind::kUp3Down2: s = Pick<FltUp3Down2SRCSSE2, FltUp3Down2SRC>(sse2); break;
    case FltSRCKind::kUp2Down3: s = Pick<FltUp2Down3SRCSSE2, FltUp2Down3SRC>(sse2); break;
    default: s = Pick<FltUpMDownNSRCGenSSE2, FltUpMDownNSRCGen>(sse2); break;
  }
  if (s && s->Init(p.in, p.out, ch) != 1) {
    s->destroy(1);
    s = nullptr;
  }
  return s;
}

struct Setting {
  std::string peer, name;
  bool isDefault;
  std::function<std::unique_ptr<Resampler>(Pair, int32_t, size_t, size_t)> make;
};

std::vector<Setting> Settings() {
  std::vector<Setting> v;
  for (int k = 0; k < 4; ++k) {
    const bool sse2 = k < 2, planar = k % 2 == 1;
    v.push_back({sse2 ? "ours-sse2" : "ours-plain", planar ? "planar" : "interleaved", true,
                 [sse2, planar](Pair p, int32_t ch, size_t inCap, size_t outCap) {
                   return std::unique_ptr<Resampler>(new Ours(MakeOurs(p, ch, sse2), ch, planar, inCap, outCap));
                 }});
  }
#ifdef TEVRIN_HAVE_SOXR
  const struct {
    const char* n;
    unsigned long q;
  } sq[] = {{"QQ", SOXR_QQ}, {"LQ", SOXR_LQ}, {"MQ", SOXR_MQ}, {"HQ", SOXR_HQ}, {"VHQ", SOXR_VHQ}};
  for (auto& q : sq) {
    const unsigned long recipe = q.q;
    v.push_back({"soxr", q.n, recipe == SOXR_HQ, [recipe](Pair p, int32_t ch, size_t, size_t) {
                   return std::unique_ptr<Resampler>(new Soxr(p, ch, recipe));
                 }});
  }
#endif
#ifdef TEVRIN_HAVE_SPEEXDSP
  for (int q = 0; q <= 10; ++q)
    v.push_back({"speexdsp", "q" + std::to_string(q), q == SPEEX_RESAMPLER_QUALITY_DEFAULT,
                 [q](Pair p, int32_t ch, size_t, size_t) { return std::unique_ptr<Resampler>(new Speex(p, ch, q)); }});
#endif
  return v;
}

// One channel through a setting, 1024-frame blocks.
std::vector<float> ConvertMono(const Setting& s, Pair p, std::vector<float> x) {
  auto r = s.make(p, 1, 1024, 8192);
  std::vector<float> y, out(8192);
  for (size_t pos = 0; pos < x.size(); pos += 1024) {
    const size_t n = std::min<size_t>(1024, x.size() - pos);
    const size_t got = r->Process(&x[pos], n, out.data(), out.size());
    y.insert(y.end(), out.begin(), out.begin() + long(got));
  }
  return y;
}

// Level (dB) of the part of the output at f and of everything else, for a
// unit tone of f Hz, over a window late in one second of output: a peer that
// holds back its first output must not have silence inside the window, which
// would read as a loud "everything else".
void ToneLevels(const Setting& s, Pair p, double f, double* atF, double* rest) {
  const size_t N = size_t(p.in);
  std::vector<float> x(N);
  for (size_t n = 0; n < N; ++n) x[n] = float(std::sin(2 * kPi * f * double(n) / p.in));
  const std::vector<float> y = ConvertMono(s, p, x);
  const size_t a = y.size() / 2, b = y.size() * 7 / 8;
  // least-squares fit of a cos + b sin at f (exact for any window length);
  // everything the fit leaves is "the rest"
  const double w = 2 * kPi * f / p.out;
  double cc = 0, ss = 0, cs = 0, yc = 0, ys = 0, e = 0;
  for (size_t t = a; t < b; ++t) {
    const double c = std::cos(w * double(t)), sn = std::sin(w * double(t)), v = y[t];
    cc += c * c, ss += sn * sn, cs += c * sn, yc += v * c, ys += v * sn, e += v * v;
  }
  const double det = cc * ss - cs * cs;
  const bool fit = f < p.out / 2.0 && det > 0;
  const double ca = fit ? (yc * ss - ys * cs) / det : 0, sa = fit ? (ys * cc - yc * cs) / det : 0;
  const double n = double(std::max<size_t>(b - a, 1));
  const double amp = std::sqrt(ca * ca + sa * sa);
  const double left = std::max(e - (ca * yc + sa * ys), 0.0) / n;  // residual power
  *atF = 20 * std::log10(std::max(amp, 1e-12));
  *rest = 10 * std::log10(std::max(left * 2, 1e-24));  // as an amplitude
}

struct Quality {
  double edgeHz, stopDb;
};

// Passband edge: highest tone within 1 dB (steps of 1/80 of the lower
// Nyquist frequency). Stopband: strongest image or alias left by tones in
// the lower band, and for rate down the output of tones from 1.21x the
// output Nyquist frequency to the input's.
Quality Measure(const Setting& s, Pair p) {
  const double nyq = std::min(p.in, p.out) / 2.0;
  Quality q{0, -300};
  for (double f = nyq * 0.2; f < nyq; f += nyq / 80) {
    double at = 0, rest = 0;
    ToneLevels(s, p, f, &at, &rest);
    if (std::fabs(at) > 1.0) break;
    q.edgeHz = f;
  }
  for (double f = nyq * 0.1; f < nyq * 0.8; f += nyq * 0.1) {
    double at = 0, rest = 0;
    ToneLevels(s, p, f, &at, &rest);
    q.stopDb = std::max(q.stopDb, rest);
  }
  if (p.out < p.in)
    for (double f = 1.21 * nyq; f < p.in / 2.0; f += (p.in / 2.0 - 1.21 * nyq) / 12) {
      double at = 0, rest = 0;
      ToneLevels(s, p, f, &at, &rest);
      q.stopDb = std::max(q.stopDb, rest);
    }
  return q;
}

double g_reportSeconds = 0.05;  // per timing in the report

// ns per output frame streaming `block` input frames per call; creation is
// timed apart (ns per make).
double NsPerFrame(const Setting& s, Pair p, int32_t ch, size_t block, double* makeNs) {
  const size_t outCap = block * p.out / p.in + 64;
  const auto m0 = std::chrono::steady_clock::now();
  auto r = s.make(p, ch, block, outCap);
  *makeNs = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - m0).count();
  std::vector<float> x(block * size_t(ch)), out(outCap * size_t(ch));
  for (size_t i = 0; i < x.size(); ++i) x[i] = float(std::sin(0.01 * double(i)));
  size_t frames = 0;
  const auto t0 = std::chrono::steady_clock::now();
  double sec = 0;
  do {
    for (int k = 0; k < 32; ++k) frames += r->Process(x.data(), block, out.data(), outCap);
    sec = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  } while (sec < g_reportSeconds);
  benchmark::DoNotOptimize(out.data());
  return sec * 1e9 / double(std::max<size_t>(frames, 1));
}

void Report() {
  const std::vector<Setting> settings = Settings();
  const size_t kRef = 2;  // quality of our filters, measured on the plain class at one channel
  for (const Pair& p : kPairs) {
    std::printf("\n== %u -> %u Hz float32 (ns per output frame / per sample; blocks 1024 and 10 ms)\n", p.in,
                p.out);
    std::vector<Quality> q(settings.size());
    for (size_t i = 0; i < settings.size(); ++i)
      if (i == kRef || settings[i].peer.rfind("ours", 0) != 0) q[i] = Measure(settings[i], p);
    // The peers shown: each one's default and its matched setting.
    std::vector<size_t> shown = {0, 1, 2, 3};
    std::vector<std::string> label = {"ours-sse2 interleaved", "ours-sse2 planar", "ours-plain interleaved",
                                      "ours-plain planar"};
    for (const char* peer : {"soxr", "speexdsp"}) {
      int best = -1;
      double bestNs = 1e300;
      for (size_t i = 4; i < settings.size(); ++i) {
        if (settings[i].peer != peer) continue;
        if (settings[i].isDefault) {
          shown.push_back(i);
          label.push_back(std::string(peer) + " " + settings[i].name + " (default)");
        }
        if (q[i].stopDb > q[kRef].stopDb || q[i].edgeHz < q[kRef].edgeHz) continue;
        double mk = 0;
        const double ns = NsPerFrame(settings[i], p, 2, 1024, &mk);
        if (ns < bestNs) best = int(i), bestNs = ns;
      }
      if (best >= 0) {
        shown.push_back(size_t(best));
        label.push_back(std::string(peer) + " " + settings[size_t(best)].name + " (matched)");
      } else {
        std::printf("matched %s: no setting reaches our edge %.0f Hz and stopband %.1f dB\n", peer,
                    q[kRef].edgeHz, q[kRef].stopDb);
      }
    }
    std::printf("ours: edge %.0f Hz, stopband %.1f dB\n", q[kRef].edgeHz, q[kRef].stopDb);
    for (size_t k = 4; k < shown.size(); ++k)
      std::printf("%s: edge %.0f Hz, stopband %.1f dB\n", label[k].c_str(), q[shown[k]].edgeHz, q[shown[k]].stopDb);
    std::printf("%-30s", "converter");
    for (int ch : {2, 4, 6, 8}) std::printf(" | %dch 1024   10ms  make us", ch);
    std::printf("\n");
    std::vector<std::vector<double>> t(shown.size(), std::vector<double>(8));
    for (size_t k = 0; k < shown.size(); ++k) {
      std::printf("%-30s", label[k].c_str());
      for (int ci = 0; ci < 4; ++ci) {
        const int32_t ch = 2 * (ci + 1);
        double mk = 0, mk2 = 0;
        t[k][2 * ci] = NsPerFrame(settings[shown[k]], p, ch, 1024, &mk);
        t[k][2 * ci + 1] = NsPerFrame(settings[shown[k]], p, ch, p.in / 100, &mk2);
        std::printf(" | %6.1f %6.1f %7.1f", t[k][2 * ci], t[k][2 * ci + 1], mk / 1000);
      }
      std::printf("\n");
    }
    std::printf("%-30s", "ns per sample");
    for (int ch : {2, 4, 6, 8}) std::printf(" | %6s %6s", (std::to_string(ch) + "ch 1k").c_str(), "10ms");
    std::printf("\n");
    for (size_t k = 0; k < shown.size(); ++k) {
      std::printf("%-30s", label[k].c_str());
      for (int ci = 0; ci < 4; ++ci)
        std::printf(" | %6.2f %6.2f", t[k][2 * ci] / (2 * (ci + 1)), t[k][2 * ci + 1] / (2 * (ci + 1)));
      std::printf("\n");
    }
    for (size_t k = 2; k < shown.size(); ++k) {  // planar SSE2 against planar plain
      std::printf("%-30s", ("sse2 / " + label[k]).c_str());
      for (int ci = 0; ci < 4; ++ci) {
        const size_t own = label[k].find("planar") != std::string::npos ? 1 : 0;
        std::printf(" | %5.2f %5.2f        ", t[own][2 * ci] / t[k][2 * ci], t[own][2 * ci + 1] / t[k][2 * ci + 1]);
      }
      std::printf("\n");
    }
  }
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  g_reportSeconds = benchutil::ReportSeconds(&argc, argv, g_reportSeconds);
  TevrinProcessAttach();
  if (g_reportSeconds > 0) Report();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
