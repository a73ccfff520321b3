// An array whose last element sits right before an inaccessible page, so a
// read past its end faults. Its start is the page end minus n elements (so
// its alignment follows from n); `lead` readable spare elements lie in front.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "platform/platform.h"
#include "test_util.h"

namespace tst {

template <class T>
class GuardPageArray {
 public:
  explicit GuardPageArray(size_t n, size_t lead = 0) : n_(n), bytes_((n + lead) * sizeof(T)) {
    raw_ = plat::AllocBeforeGuardPage(bytes_);
    if (!raw_) throw std::bad_alloc();
    p_ = static_cast<T*>(raw_) + lead;
  }
  ~GuardPageArray() { plat::FreeBeforeGuardPage(raw_, bytes_); }
  GuardPageArray(const GuardPageArray&) = delete;
  GuardPageArray& operator=(const GuardPageArray&) = delete;
  T* data() { return p_; }
  const T* data() const { return p_; }
  size_t size() const { return n_; }
  T& operator[](size_t i) { return p_[i]; }
  const T& operator[](size_t i) const { return p_[i]; }
  void Fill(const T* src) { std::memcpy(p_, src, n_ * sizeof(T)); }

 private:
  size_t n_, bytes_;
  void* raw_;
  T* p_;
};

// A copy of `v` placed for one run: when `offset` is 0 it ends right before an
// inaccessible page (its alignment then follows from its length); otherwise it
// starts `offset` bytes past a 64-byte boundary with guard bytes around it, so
// runs at different alignments can be compared.
template <class T>
class PlacedCopy {
 public:
  PlacedCopy(const std::vector<T>& v, size_t offset) {
    if (offset == 0)
      page_ = std::make_unique<GuardPageArray<T>>(v.size());
    else
      buf_ = std::make_unique<Buffer<T>>(v.size(), offset, 0xFF);
    std::copy(v.begin(), v.end(), data());
  }
  T* data() { return page_ ? page_->data() : buf_->data(); }
  bool GuardsIntact() const { return page_ || buf_->GuardsIntact(); }

 private:
  std::unique_ptr<GuardPageArray<T>> page_;
  std::unique_ptr<Buffer<T>> buf_;
};

}  // namespace tst
