/*
 * Reads the threshold once and counts finished file operations in a static counter.
 */
#include "platform/crash_point.h"

#if CORVANE_TEST_HOOKS

#include <windows.h>

#include <cstdlib>

namespace corvane::platform {

void file_operation_done() {
  // An unset variable, or text without leading digits, gives 0, which never kills.
  static const long kill_at = [] {
    const char* value = std::getenv("CORVANE_TEST_KILL_AT_FILE_OP");
    return value == nullptr ? 0L : std::strtol(value, nullptr, 10);
  }();
  static long done = 0;
  // TerminateProcess runs no destructors or exit handlers.
  if (kill_at > 0 && ++done == kill_at) TerminateProcess(GetCurrentProcess(), 9);
}

}  // namespace corvane::platform

#endif
