// file_reader.h — a file opened for reading in pieces of the caller's size,
// so that files of any length can be hashed through one fixed buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "util/error.h"

namespace corvane::platform {

class FileReader {
 public:
  // Opens an existing file for reading; the OS error when that fails.
  static Result<FileReader> open(const std::filesystem::path& path);

  FileReader(FileReader&& other) noexcept;
  FileReader& operator=(FileReader&& other) noexcept;
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;
  ~FileReader();

  // Up to `size` bytes into `buffer`; 0 at the end of the file. A read the
  // OS reports as interrupted is repeated.
  Result<size_t> read(char* buffer, size_t size);

 private:
  explicit FileReader(intptr_t handle) : handle_(handle) {}
  void close();

  intptr_t handle_ = -1;
};

}  // namespace corvane::platform
