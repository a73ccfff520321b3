#include "platform/platform.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <chrono>
#include <thread>
#endif

namespace plat {

uint64_t MonotonicMicros() {
#ifdef _WIN32
  // The win32 thread model's steady_clock is the wall clock; the performance
  // counter is monotonic.
  LARGE_INTEGER c, f;
  QueryPerformanceCounter(&c);
  QueryPerformanceFrequency(&f);
  const uint64_t n = static_cast<uint64_t>(c.QuadPart), hz = static_cast<uint64_t>(f.QuadPart);
  return n / hz * 1000000u + n % hz * 1000000u / hz;
#else
  using namespace std::chrono;
  return static_cast<uint64_t>(
      duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
#endif
}

void SleepMillis(uint32_t ms) {
#ifdef _WIN32
  Sleep(ms);
#else
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
#endif
}

}  // namespace plat
