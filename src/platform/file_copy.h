// file_copy.h — copying a file's bytes into a new file that this call
// creates, so that nothing already at the destination (a link included) is
// ever written through; the caller may see every piece as it is written.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

#include "platform/output_file.h"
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

// A copy whose bytes are all written and on their way to the disk, its file
// still open. The copy counts as made only once flush() succeeded.
class CopyInFlight {
 public:
  CopyInFlight(CopyInFlight&& other) noexcept = default;
  CopyInFlight& operator=(CopyInFlight&& other) noexcept = default;
  CopyInFlight(const CopyInFlight&) = delete;
  CopyInFlight& operator=(const CopyInFlight&) = delete;
  // A copy dropped before its flush is closed and left where it is.
  ~CopyInFlight() = default;

  // Waits until the bytes are on the disk and closes the file; on failure
  // the file is removed and the I/O error returned.
  Result<void> flush();

 private:
  friend Result<CopyInFlight> start_copy_to_new_file(const std::filesystem::path&, const std::filesystem::path&,
                                                     const CopiedBytesFn&);
  CopyInFlight(OutputFile file, std::filesystem::path path) : file_(std::move(file)), path_(std::move(path)) {}
  OutputFile file_;
  std::filesystem::path path_;
};

// copy_to_new_file up to its flush, which is started but not waited for: a
// caller copying many files makes the next copies while the disk writes the
// earlier ones, and flushes each before it relies on it. A failed copy
// removes its partial file.
Result<CopyInFlight> start_copy_to_new_file(const std::filesystem::path& from, const std::filesystem::path& to,
                                            const CopiedBytesFn& on_written);

}  // namespace corvane::platform
