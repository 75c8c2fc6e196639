// standard_streams.h — the engine's standard streams: raw byte mode, a bounded read of
// standard input, and a closed output pipe that drops lines instead of
// ending the process (as a file-size limit fails a write instead of ending it).
#pragma once

#include <cstddef>
#include <string>

#include "util/error.h"

namespace corvane::platform {

// Binary (untranslated) standard input and output; writing to a closed pipe,
// or past the process's file-size limit (EFBIG), fails the write instead of
// raising a signal, so it ends the run like any other failed write.
void prepare_standard_streams();

// Standard input until its end, but never more than `max_bytes` bytes: bytes
// past the limit stay unread. A failed read gives the OS error.
Result<std::string> read_standard_input(size_t max_bytes);

}  // namespace corvane::platform
