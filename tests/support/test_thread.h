// A joinable thread for tests. The Windows build's C++ library (win32 thread
// model) has no std::thread, so there it is a Win32 thread.
#pragma once
#include <functional>
#include <memory>
#include <utility>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <thread>
#endif

namespace tst {

class Thread {
 public:
  explicit Thread(std::function<void()> body) : state_(new State) {
    state_->body = std::move(body);
#ifdef _WIN32
    state_->handle = CreateThread(nullptr, 0, &Thread::Run, state_.get(), 0, nullptr);
    if (!state_->handle) state_->body();  // no thread to be had: run it here
#else
    state_->thread = std::thread(state_->body);
#endif
  }
  Thread(Thread&&) noexcept = default;
  Thread& operator=(Thread&&) = delete;
  ~Thread() { join(); }

  void join() {
    if (!state_) return;
#ifdef _WIN32
    if (state_->handle) {
      WaitForSingleObject(state_->handle, INFINITE);
      CloseHandle(state_->handle);
      state_->handle = nullptr;
    }
#else
    if (state_->thread.joinable()) state_->thread.join();
#endif
  }

 private:
  struct State {
    std::function<void()> body;
#ifdef _WIN32
    HANDLE handle = nullptr;
#else
    std::thread thread;
#endif
  };
#ifdef _WIN32
  static DWORD WINAPI Run(void* p) {
    static_cast<State*>(p)->body();
    return 0;
  }
#endif
  std::unique_ptr<State> state_;
};

}  // namespace tst
