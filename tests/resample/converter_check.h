// Stream drivers and measurements shared by the converter tests.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <memory>
#include <random>
#include <vector>

#include "foundation/prim_table.h"
#include "resample/flt_src.h"

namespace cvt {

constexpr double kPi = 3.14159265358979323846;

struct Destroy {
  void operator()(FltSRCAPI* p) const {
    if (p) p->destroy(1);
  }
};
using Owned = std::unique_ptr<FltSRCAPI, Destroy>;

// A plain class made directly, Init run with the given rates.
template <class T>
std::unique_ptr<T, Destroy> Make(uint32_t inRate, uint32_t outRate, int32_t ch) {
  T* s = NewFltSRC<T>();
  EXPECT_NE(s, nullptr);
  EXPECT_EQ(s->Init(inRate, outRate, ch), 1u) << inRate << "->" << outRate;
  return std::unique_ptr<T, Destroy>(s);
}

// True when every listed slot is filled.
inline bool Filled(std::initializer_list<int> slots) {
  for (int s : slots)
    if (!PrimTable[s]) return false;
  return true;
}

// A test that needs primitive slots fails, never skips, while one is empty.
#define CVT_REQUIRE_SLOTS(...) \
  if (!cvt::Filled({__VA_ARGS__})) FAIL() << "primitive slots not filled: " #__VA_ARGS__

// One process call over interleaved frames, as interleaved or planar data;
// returns the interleaved output and leaves the counts in nIn / nOut.
inline std::vector<float> Call(FltSRCAPI* s, const float* x, int32_t ch, uint32_t* nIn, uint32_t* nOut,
                               bool planar) {
  std::vector<float> y(size_t(*nOut) * size_t(ch));
  if (!planar) {
    s->ProcessInterleaved(const_cast<float*>(x), nIn, y.data(), nOut);
  } else {
    std::vector<std::vector<float>> pi(size_t(ch), std::vector<float>(*nIn + 1)),
        po(size_t(ch), std::vector<float>(*nOut + 1));
    std::vector<float*> ip, op;
    for (int32_t c = 0; c < ch; ++c) {
      for (uint32_t t = 0; t < *nIn; ++t) pi[size_t(c)][t] = x[size_t(t) * size_t(ch) + size_t(c)];
      ip.push_back(pi[size_t(c)].data());
      op.push_back(po[size_t(c)].data());
    }
    s->ProcessPlanar(ip.data(), nIn, op.data(), nOut);
    for (int32_t c = 0; c < ch; ++c)
      for (uint32_t t = 0; t < *nOut; ++t) y[size_t(t) * size_t(ch) + size_t(c)] = po[size_t(c)][t];
  }
  y.resize(size_t(*nOut) * size_t(ch));
  return y;
}

// The whole stream in one call, with room for every output.
inline std::vector<float> OneCall(FltSRCAPI* s, const std::vector<float>& x, int32_t ch, bool planar) {
  uint32_t nIn = uint32_t(x.size() / size_t(ch)), nOut = s->GetOutputFrames(nIn);
  const uint32_t asked = nIn;
  std::vector<float> y = Call(s, x.data(), ch, &nIn, &nOut, planar);
  EXPECT_EQ(nIn, asked);
  return y;
}

// The stream in blocks of random nIn and nOut (0 to maxBlock), frames a call
// did not consume passed again, then one call with no input for what is
// still owed. In place: input and output share one buffer (interleaved).
inline std::vector<float> Blocks(FltSRCAPI* s, const std::vector<float>& x, int32_t ch, bool planar,
                                 bool inPlace, uint32_t seed, uint32_t maxBlock) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<uint32_t> d(0, maxBlock);
  const size_t frames = x.size() / size_t(ch);
  std::vector<float> y;
  size_t pos = 0;
  for (int guard = 0; pos < frames && guard < 1000000; ++guard) {
    uint32_t nIn = uint32_t(std::min<size_t>(d(rng), frames - pos)), nOut = d(rng);
    const uint32_t askedIn = nIn, askedOut = nOut;
    std::vector<float> got;
    if (inPlace) {
      std::vector<float> buf(size_t(std::max(nIn, nOut)) * size_t(ch) + 1);
      std::copy(x.begin() + long(pos * size_t(ch)), x.begin() + long((pos + nIn) * size_t(ch)), buf.begin());
      s->ProcessInterleaved(buf.data(), &nIn, buf.data(), &nOut);
      got.assign(buf.begin(), buf.begin() + long(size_t(nOut) * size_t(ch)));
    } else {
      got = Call(s, &x[pos * size_t(ch)], ch, &nIn, &nOut, planar);
    }
    EXPECT_LE(nIn, askedIn);
    EXPECT_LE(nOut, askedOut);
    pos += nIn;
    y.insert(y.end(), got.begin(), got.end());
  }
  uint32_t nIn = 0, nOut = 1000;
  const float dummy = 0.f;
  const std::vector<float> rest = Call(s, &dummy, ch, &nIn, &nOut, planar);
  y.insert(y.end(), rest.begin(), rest.end());
  return y;
}

// Amplitude of the component at `cycles` cycles per sample in y[a .. a + n),
// n spanning whole periods of every tone present (no leakage between them).
inline double Amplitude(const std::vector<float>& y, size_t a, size_t n, double cycles) {
  double re = 0, im = 0;
  for (size_t t = 0; t < n; ++t) {
    const double w = 2 * kPi * cycles * double(t);
    re += double(y[a + t]) * std::cos(w);
    im += double(y[a + t]) * std::sin(w);
  }
  return 2 * std::sqrt(re * re + im * im) / double(n);
}

// A unit sine of f Hz at `rate` Hz, n frames.
inline std::vector<float> Tone(double f, double rate, size_t n) {
  std::vector<float> x(n);
  for (size_t t = 0; t < n; ++t) x[t] = float(std::sin(2 * kPi * f * double(t) / rate));
  return x;
}

// Through a mono converter: the amplitude that a unit tone at f Hz leaves at
// `at` Hz of the output, over `window` outputs after `skip` settling ones.
inline double ToneThrough(FltSRCAPI* s, double inRate, double outRate, double f, double at,
                          size_t skip, size_t window) {
  const size_t nIn = size_t(double(skip + window + 64) * inRate / outRate) + 64;
  const std::vector<float> y = OneCall(s, Tone(f, inRate, nIn), 1, false);
  EXPECT_GE(y.size(), skip + window);
  if (y.size() < skip + window) return 1e9;
  return Amplitude(y, skip, window, at / outRate);
}

}  // namespace cvt
