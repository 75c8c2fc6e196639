// file_copy.h — copying a file's bytes into a new file that this call
// creates, so that nothing already at the destination (a link included) is
// ever written through; the caller may see every piece as it is written.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

#include "util/error.h"

namespace corvane::platform {

// Told each piece of the copied bytes, in order, once it is written; what
// it is told is exactly what the new file holds.
using CopiedBytesFn = std::function<void(std::string_view bytes)>;

// Copies `from` (a regular file reached without a link, never a pipe or
// device) into a new file `to`, flushed to disk. Nothing may exist at
// `to` (a link there is an error, never followed); a failed copy removes the
// partial file. The I/O error is returned.
Result<void> copy_to_new_file(const std::filesystem::path& from, const std::filesystem::path& to);

// The same, with every piece written shown to `on_written`: a caller can
// hash the bytes on their one way through instead of reading either file
// again.
Result<void> copy_to_new_file(const std::filesystem::path& from, const std::filesystem::path& to,
                              const CopiedBytesFn& on_written);

}  // namespace corvane::platform
