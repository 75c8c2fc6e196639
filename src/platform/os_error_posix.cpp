/*
 * Words errno values for POSIX: permission failures get fixed text, so rules that match on text
 * work the same as on Windows; every other value takes strerror's wording.
 */
#include "platform/os_error.h"

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace corvane::platform {

std::string os_error_text(int error_number) {
  if (error_number == EACCES || error_number == EPERM) {
    return fmt::format("Access is denied. (os error {})", error_number);
  }
  return fmt::format("{} (os error {})", std::strerror(error_number), error_number);
}

Error os_error(int error_number) { return Error(os_error_text(error_number)); }

Error last_os_error() { return os_error(errno); }

}  // namespace corvane::platform
