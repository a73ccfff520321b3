// An array whose last element sits right before an inaccessible page, so a
// read past its end faults. Its start is the page end minus n elements (so
// its alignment follows from n); `lead` readable spare elements lie in front.
#pragma once
#include <cstddef>
#include <cstring>
#include <new>

#include "platform/platform.h"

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

}  // namespace tst
