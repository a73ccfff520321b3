// Checking a call through a table slot against a plain double-precision model
// of the operation: the call must succeed (status 0) and every value must lie
// within tol of its model, relative to the model's size above 1.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace tst {

using Model = std::vector<double>;

// The model of n values, value i being f(i).
template <class F>
Model ModelOf(size_t n, F f) {
  Model m(n);
  for (size_t i = 0; i < n; ++i) m[i] = f(i);
  return m;
}

template <class T>
::testing::AssertionResult Near(int32_t status, const T* got, const Model& want, double tol = 1e-5) {
  if (status != 0) return ::testing::AssertionFailure() << "status " << status;
  for (size_t i = 0; i < want.size(); ++i) {
    const double g = static_cast<double>(got[i]);
    if (!(std::fabs(g - want[i]) <= tol * std::max(1.0, std::fabs(want[i]))))
      return ::testing::AssertionFailure() << "value " << i << ": " << g << ", model " << want[i];
  }
  return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult Succeeded(int32_t status) {
  if (status != 0) return ::testing::AssertionFailure() << "status " << status;
  return ::testing::AssertionSuccess();
}

// The first failure of two checks.
inline ::testing::AssertionResult Both(const ::testing::AssertionResult& a,
                                       const ::testing::AssertionResult& b) {
  return a ? b : a;
}

// Reproducible integers in [lo, hi].
template <class T>
std::vector<T> RandomInts(size_t n, uint32_t seed, int64_t lo, int64_t hi) {
  std::mt19937 g(seed);
  std::vector<T> v(n);
  for (auto& x : v) x = static_cast<T>(lo + static_cast<int64_t>(g() % static_cast<uint64_t>(hi - lo + 1)));
  return v;
}

}  // namespace tst
