// Forced into every C++ GoogleTest compile of the Windows build. The win32
// thread model's C++ library has no std::mutex or std::condition_variable,
// which GoogleTest's Notification (its start-up gate for the threads of its
// own thread tests, which these tests never use) is built on; this one waits
// on an atomic flag.
#pragma once
#include <atomic>

#define GTEST_HAS_NOTIFICATION_ 1

namespace testing {
namespace internal {

class Notification {
 public:
  Notification() = default;
  Notification(const Notification&) = delete;
  Notification& operator=(const Notification&) = delete;
  void Notify() { notified_.store(true, std::memory_order_release); }
  void WaitForNotification() {
    while (!notified_.load(std::memory_order_acquire)) {
    }
  }

 private:
  std::atomic<bool> notified_{false};
};

}  // namespace internal
}  // namespace testing
