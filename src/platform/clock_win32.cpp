/*
 * Reads the precise system time as a FILETIME and converts it through filetime_to_unix_nanos.
 */
#include "platform/clock.h"

#include <windows.h>

#include "platform/files.h"

namespace corvane::platform {

uint64_t now_unix_nanos() {
  FILETIME now{};
  GetSystemTimePreciseAsFileTime(&now);
  // The two 32-bit halves join into one count of 100-nanosecond intervals since 1601.
  return filetime_to_unix_nanos((uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime);
}

uint64_t now_unix_seconds() { return now_unix_nanos() / 1'000'000'000ULL; }

}  // namespace corvane::platform
