// Retrying a step that another holder can block for a while (a lock, a file
// another process has open). Private to platform/.
#pragma once
#include <cstdint>

#include "platform/platform.h"

namespace plat {

enum class Try { Done, Again, Failed };

// Calls `attempt` until it is Done or Failed, every 2 ms for at most `waitMs`
// after the first call; true when it was Done.
template <class Attempt>
bool PollFor(uint32_t waitMs, Attempt&& attempt) {
  const uint64_t start = MonotonicMicros();
  for (;;) {
    const Try r = attempt();
    if (r != Try::Again) return r == Try::Done;
    if (MonotonicMicros() - start >= uint64_t{waitMs} * 1000) return false;
    SleepMillis(2);
  }
}

}  // namespace plat
