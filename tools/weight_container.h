// Builds weight files (keyed tensor containers) in memory, for the
// weight_writer tool and for tests. Not part of the library, which only reads
// these files.
#pragma once
#include <cstdint>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/weight_file.h"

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

// Reproducible uniform floats in [lo, hi).
inline std::vector<float> Uniform(size_t n, uint32_t seed, float lo, float hi) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(lo, hi);
  std::vector<float> v(n);
  for (float& x : v) x = d(rng);
  return v;
}

// The tensors of both speaker networks: affine layers (key, outputs, inputs)
// with fields 1 weights (outputs x inputs, row-major) and 2 biases; batch
// normalisation layers (key, size) with fields 1..4 gamma, beta, mean, variance.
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

}  // namespace wcont
