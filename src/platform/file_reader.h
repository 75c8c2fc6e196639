// file_reader.h — a file opened for sequential reading in chunks of the
// caller's size, closed on every way out. Open and read failures carry the
// OS error text unchanged; an interrupted read is repeated.
#pragma once

#include <cstddef>
#include <filesystem>

#include "util/error.h"

namespace corvane::platform {

class FileReader {
 public:
  static Result<FileReader> open(const std::filesystem::path& path);

  FileReader(FileReader&& other) noexcept;
  FileReader& operator=(FileReader&& other) noexcept;
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;
  ~FileReader();

  // Up to `size` bytes into `buffer`; 0 at the end of the file.
  Result<size_t> read(char* buffer, size_t size);

 private:
  explicit FileReader(int handle) : handle_(handle) {}
  int handle_ = -1;
};

}  // namespace corvane::platform
