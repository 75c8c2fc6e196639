// clock.h — wall-clock time since 1 January 1970 UTC; 0 when the clock reads earlier.
#pragma once

#include <cstdint>

namespace corvane::platform {

uint64_t now_unix_nanos();
uint64_t now_unix_seconds();

}  // namespace corvane::platform
