// Small helpers shared by the tests.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace tst {

// A buffer whose data pointer sits `offset` bytes past a 64-byte boundary, with
// guard bytes on both sides so that a write outside the range is seen.
template <class T>
class Buffer {
 public:
  explicit Buffer(size_t n, size_t offset = 0, unsigned char guard = 0xA5)
      : n_(n), off_(offset), guard_(guard), raw_(Bytes(n, offset), guard) {
    uintptr_t base = reinterpret_cast<uintptr_t>(raw_.data());
    start_ = (64 - base % 64) % 64 + 64;
    std::memset(raw_.data() + start_ + off_, 0, n_ * sizeof(T));
  }
  T* data() { return reinterpret_cast<T*>(raw_.data() + start_ + off_); }
  const T* data() const { return reinterpret_cast<const T*>(raw_.data() + start_ + off_); }
  size_t size() const { return n_; }
  T& operator[](size_t i) { return data()[i]; }
  const T& operator[](size_t i) const { return data()[i]; }
  // True while nothing outside [data, data + n) has changed.
  bool GuardsIntact() const {
    for (size_t i = 0; i < start_ + off_; ++i)
      if (raw_[i] != guard_) return false;
    for (size_t i = start_ + off_ + n_ * sizeof(T); i < raw_.size(); ++i)
      if (raw_[i] != guard_) return false;
    return true;
  }

 private:
  // Throws rather than wrap around (GCC warns about the memset otherwise).
  static size_t Bytes(size_t n, size_t offset) {
    if (n > (SIZE_MAX / 2 - offset) / sizeof(T)) throw std::length_error("tst::Buffer");
    return 64 + offset + n * sizeof(T) + 64 + 64;
  }
  size_t n_, off_;
  unsigned char guard_;
  std::vector<unsigned char> raw_;
  size_t start_ = 0;
};

// The bits of a float and back, for exact comparisons (NaN payloads, signed
// zeros) and for building values bit by bit.
inline uint32_t Bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}
inline float FromBits(uint32_t u) {
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}
inline std::vector<uint32_t> Bits(const std::vector<float>& v) {
  std::vector<uint32_t> b(v.size());
  if (!v.empty()) std::memcpy(b.data(), v.data(), v.size() * 4);
  return b;
}

// Reproducible pseudo-random floats in [lo, hi).
inline std::vector<float> RandomFloats(size_t n, uint32_t seed, float lo = -1.f, float hi = 1.f) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(lo, hi);
  std::vector<float> v(n);
  for (auto& x : v) x = d(rng);
  return v;
}

// Collects what the library writes to its debugger output channel.
class DebugCapture {
 public:
  DebugCapture();
  ~DebugCapture();
  const std::wstring& text() const { return text_; }
  void clear() { text_.clear(); }

 private:
  static void Sink(void* ctx, const wchar_t* text);
  std::wstring text_;
};

// Directory (with separator) of the running test executable.
std::wstring ExeDirectory();

}  // namespace tst
