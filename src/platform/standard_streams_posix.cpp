/*
 * SIGPIPE and SIGXFSZ are ignored, so such writes fail with an error instead of killing the
 * process.
 */
#include "platform/standard_streams.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/os_error.h"

namespace corvane::platform {

void prepare_standard_streams() {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

Result<std::string> read_standard_input(size_t max_bytes) {
  // Sized to the limit, then cut back: a limit of 10 with 3 bytes before end of input returns 3.
  std::string bytes(max_bytes, '\0');
  size_t done = 0;
  while (done < max_bytes) {
    const ssize_t n = ::read(STDIN_FILENO, bytes.data() + done, max_bytes - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(last_os_error());
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  bytes.resize(done);
  return bytes;
}

}  // namespace corvane::platform
