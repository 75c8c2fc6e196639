// file_reader.h — a file opened for reading, closed on every way out: reads in
// chunks of the caller's size, or exact reads at chosen positions. Open and
// read failures carry the OS error text unchanged; an interrupted read is
// repeated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "util/error.h"

namespace corvane::platform {

// The error text of a read that met the end of the file before it was done.
inline constexpr std::string_view kUnexpectedEndOfFile = "unexpected end of file";

class FileReader {
 public:
  // Fails with the operating system's error.
  static Result<FileReader> open(const std::filesystem::path& path);

  FileReader(FileReader&& other) noexcept;
  FileReader& operator=(FileReader&& other) noexcept;
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;
  ~FileReader();

  // Up to `size` bytes into `buffer`; 0 at the end of the file.
  Result<size_t> read(char* buffer, size_t size);

  // The file's size from its metadata.
  Result<uint64_t> size() const;
  Result<void> seek(uint64_t offset);
  // Exactly `count` bytes from the current position; a file that ends
  // first fails with kUnexpectedEndOfFile.
  Result<void> read_exact(char* out, size_t count);

 private:
  explicit FileReader(intptr_t handle) : handle_(handle) {}
  intptr_t handle_ = -1;
};

}  // namespace corvane::platform
