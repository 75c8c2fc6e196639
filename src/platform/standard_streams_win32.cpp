#include "platform/standard_streams.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>

#include "platform/os_error.h"

namespace corvane::platform {

// Windows raises no signal for a failed write: one to a closed pipe just fails.
void prepare_standard_streams() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

Result<std::string> read_standard_input(size_t max_bytes) {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  std::string bytes(max_bytes, '\0');
  size_t done = 0;
  // No standard input at all reads as an empty one.
  while (input != nullptr && input != INVALID_HANDLE_VALUE && done < max_bytes) {
    const DWORD want = static_cast<DWORD>(std::min<size_t>(max_bytes - done, 1 << 20));
    DWORD got = 0;
    if (!ReadFile(input, bytes.data() + done, want, &got, nullptr)) {
      // The writer closing its end of a pipe is the end of the input.
      if (GetLastError() == ERROR_BROKEN_PIPE) break;
      return fail(last_os_error());
    }
    if (got == 0) break;
    done += got;
  }
  bytes.resize(done);
  return bytes;
}

}  // namespace corvane::platform
