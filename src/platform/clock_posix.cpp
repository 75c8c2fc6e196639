/*
 * Reads system_clock, clamping a time before 1970 to 0.
 */
#include "platform/clock.h"

#include <chrono>

namespace corvane::platform {

uint64_t now_unix_nanos() {
  using namespace std::chrono;
  const auto nanos = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
  return nanos < 0 ? 0 : static_cast<uint64_t>(nanos);
}

// Truncates, so 1,999,999,999 ns gives 1 s.
uint64_t now_unix_seconds() { return now_unix_nanos() / 1'000'000'000ULL; }

}  // namespace corvane::platform
