// Builds weight files (keyed tensor containers) in memory, for the
// weight_writer tool and for tests. Not part of the library, which only reads
// these files.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "engine/weight_file.h"
#include "platform/platform.h"

namespace wcont {

struct Tensor {
  int32_t key = 0;
  std::vector<int32_t> dims;   // empty: a scalar
  int32_t type = 1;            // 1 = f32 (4 bytes), 2 = 2 bytes, 3 = 1 byte, 4 = 4 bytes
  std::vector<uint8_t> info;   // 28 bytes, or 4 (one float); empty: 4 zero bytes
  int32_t extra = 0;           // versions 2 and 3
  std::vector<uint8_t> data;   // the elements as stored
};

struct Layout {
  bool magic = true;           // false: the older layout, count first
  int version = 2;             // 1..3, with magic only
  uint32_t versionHigh = 1;    // bits 16..31 of the version word
  uint32_t versionMid = 0;     // bits 8..15, not examined by the reader
};

inline size_t ElementSize(int32_t type) { return type == 2 ? 2 : type == 3 ? 1 : 4; }

inline Tensor FloatTensor(int32_t key, std::vector<int32_t> dims, const std::vector<float>& v) {
  Tensor t;
  t.key = key;
  t.dims = std::move(dims);
  t.data.resize(v.size() * 4);
  if (!v.empty()) std::memcpy(t.data.data(), v.data(), t.data.size());
  return t;
}

inline void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The container's bytes as content (not scrambled). The data of each tensor
// follow the records, in order; dataOffset counts from the container's start.
inline std::vector<uint8_t> Build(const std::vector<Tensor>& tensors, const Layout& layout) {
  std::vector<uint8_t> out;
  if (layout.magic) {
    out.insert(out.end(), 8, 'B');
    Put32(out, (layout.versionHigh << 16) | ((layout.versionMid & 0xFF) << 8) |
                   (static_cast<uint32_t>(layout.version) & 0xFF));
  }
  Put32(out, static_cast<uint32_t>(tensors.size()));
  std::vector<size_t> offsetAt;  // where each dataOffset field sits
  for (const Tensor& t : tensors) {
    Put32(out, static_cast<uint32_t>(t.key));
    Put32(out, static_cast<uint32_t>(t.dims.size()));
    for (int32_t d : t.dims) Put32(out, static_cast<uint32_t>(d));
    if (layout.magic) {
      Put32(out, static_cast<uint32_t>(t.type));
      std::vector<uint8_t> info = t.info.empty() ? std::vector<uint8_t>(4, 0) : t.info;
      Put32(out, static_cast<uint32_t>(info.size()));
      out.insert(out.end(), info.begin(), info.end());
      if (layout.version >= 2) Put32(out, static_cast<uint32_t>(t.extra));
    }
    offsetAt.push_back(out.size());
    Put32(out, 0);
  }
  for (size_t i = 0; i < tensors.size(); ++i) {
    uint32_t off = static_cast<uint32_t>(out.size());
    std::memcpy(out.data() + offsetAt[i], &off, 4);
    out.insert(out.end(), tensors[i].data.begin(), tensors[i].data.end());
  }
  return out;
}

// Stored form of a whole stream for mode 1: every 8-byte block from the
// stream's first byte, and a short last block, through the block permutation.
inline std::vector<uint8_t> Scramble(const std::vector<uint8_t>& content) {
  std::vector<uint8_t> stored(content.size());
  for (size_t b = 0; b < content.size(); b += 8) {
    int n = content.size() - b < 8 ? static_cast<int>(content.size() - b) : 8;
    KWO_NNModel_NS::ScrambleBlock(content.data() + b, stored.data() + b, n);
  }
  return stored;
}

// splitmix64: a few lines of our own, so that a seed gives the same numbers
// with every compiler and standard library.
struct SplitMix64 {
  uint64_t state;
  uint64_t Next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
};

// Reproducible uniform floats between lo and hi: the top 24 bits of each draw
// scaled in double and rounded once to float.
inline std::vector<float> Uniform(size_t n, uint32_t seed, float lo, float hi) {
  SplitMix64 g{seed};
  std::vector<float> v(n);
  for (float& x : v) {
    const double u = static_cast<double>(g.Next() >> 40) * (1.0 / 16777216.0);
    x = static_cast<float>(lo + (static_cast<double>(hi) - lo) * u);
  }
  return v;
}

// Seed of the demo weight file that the build generates (weight_writer --demo);
// tests, benchmarks and the demo all read that one file.
constexpr uint32_t kDemoSeed = 17;

// The tensors of both speaker networks: affine layers (key, outputs, inputs)
// with fields 1 weights (outputs x inputs, row-major) and 2 biases; batch
// normalisation layers (key, size) with fields 1..4 gamma, beta, mean, variance.
// Weights within +-0.05 and variances near 1 keep the activations in a sane
// range through all 18 layers (neither all zero nor exploding).
inline void AddNetworkTensors(uint32_t seed, const std::set<int32_t>& skip, std::vector<Tensor>* out) {
  struct Affine { int32_t layer, outputs, inputs; };
  struct Norm { int32_t layer, size; };
  static const Affine kAffine[] = {{2, 512, 150}, {6, 512, 1536}, {10, 512, 1536},
                                   {13, 512, 512}, {16, 1500, 512}, {1, 512, 3000}};
  static const Norm kNorm[] = {{4, 512}, {8, 512}, {12, 512}, {15, 512}, {18, 1500}};
  auto add = [&](int32_t key, std::vector<int32_t> dims, std::vector<float> v) {
    if (!skip.count(key)) out->push_back(FloatTensor(key, std::move(dims), v));
  };
  for (const Affine& a : kAffine) {
    const size_t weights = static_cast<size_t>(a.outputs) * a.inputs;
    add(a.layer << 16 | 1, {a.outputs, a.inputs}, Uniform(weights, seed++, -0.05f, 0.05f));
    add(a.layer << 16 | 2, {a.outputs}, Uniform(a.outputs, seed++, -0.05f, 0.05f));
  }
  for (const Norm& b : kNorm) {
    add(b.layer << 16 | 1, {b.size}, Uniform(b.size, seed++, 0.5f, 1.5f));
    add(b.layer << 16 | 2, {b.size}, Uniform(b.size, seed++, -0.1f, 0.1f));
    add(b.layer << 16 | 3, {b.size}, Uniform(b.size, seed++, -0.1f, 0.1f));
    add(b.layer << 16 | 4, {b.size}, Uniform(b.size, seed++, 0.5f, 1.5f));
  }
}

// A whole file's bytes (a weight file, say); empty when it cannot be read.
inline std::vector<uint8_t> ReadFileBytes(const std::wstring& path) {
  std::vector<uint8_t> v;
  FILE* f = plat::OpenFileW(path.c_str(), "rb");
  if (!f) return v;
  unsigned char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) v.insert(v.end(), buf, buf + n);
  std::fclose(f);
  return v;
}

}  // namespace wcont
