// file_copy.h — copying a file's bytes into a new file that this call
// creates, so that nothing already at the destination (a link included) is
// ever written through.
#pragma once

#include <filesystem>

#include "util/error.h"

namespace corvane::platform {

// Copies `from` (a regular file reached without a link, never a pipe or
// device) into a new file `to`, flushed to disk. Nothing may exist at
// `to` (a link there is an error, never followed); a failed copy removes the
// partial file. The I/O error is returned.
Result<void> copy_to_new_file(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace corvane::platform
