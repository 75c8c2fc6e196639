// write_all_posix.h — the one loop that writes a whole buffer to a POSIX file
// descriptor; shared by the POSIX implementations in this folder only.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "platform/os_error.h"
#include "util/error.h"

namespace corvane::platform {

// Writes all of `bytes`, retrying short and interrupted writes; the OS error
// of the first failed write.
inline Result<void> write_all(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(last_os_error());
    }
    done += static_cast<size_t>(n);
  }
  return {};
}

}  // namespace corvane::platform
