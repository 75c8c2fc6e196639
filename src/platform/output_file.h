// output_file.h — a new file written front to back: created exclusively (an
// entry already at the path, a link included, is an error and never followed),
// flushed to disk on request, closed by its owner or when it goes away. Its
// creation, writes and flushes pass the fault seam.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <utility>

#include "util/error.h"

namespace corvane::platform {

namespace fs = std::filesystem;

class OutputFile {
 public:
  // Fails with the OS error when anything already exists at `path`.
  static Result<OutputFile> create_new(const fs::path& path);

  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&& other) noexcept;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  // Writes all of `bytes`, retrying short and interrupted writes.
  Result<void> write(std::string_view bytes);

  // Asks the OS to start writing the data written so far to the disk and
  // returns without waiting for it; flush_to_disk() must still follow before
  // the data counts as there. Advice only, so it never fails: where the OS
  // has no such request nothing happens.
  void start_flush();

  // Flushes the written data to the disk.
  Result<void> flush_to_disk();

  // Closes the file; the close's own failure is reported.
  Result<void> close();

 private:
  OutputFile(intptr_t handle, fs::path path) : handle_(handle), path_(std::move(path)) {}
  intptr_t handle_ = -1;
  fs::path path_;  // what the fault seam matches its writes against
};

}  // namespace corvane::platform
