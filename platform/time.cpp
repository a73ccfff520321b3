#include "platform/platform.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <chrono>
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

}  // namespace plat
