// file_reader.h — a regular file opened for reading in chunks of the
// caller's size, closed on every way out. Opening never waits (a pipe without
// a writer would block for ever) and refuses anything but a regular file.
// Open and read failures carry the OS error text unchanged; an interrupted
// read is repeated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "util/error.h"

namespace corvane::platform {

// The error text of a read that met the end of the file before it was done.
inline constexpr std::string_view kUnexpectedEndOfFile = "unexpected end of file";
inline constexpr std::string_view kNotRegularFileMessage = "Not a regular file: {}";

class FileReader {
 public:
  // Opens a regular file, a link followed to it: a pipe, socket or device
  // fails with "Not a regular file: {path}" (a folder with the OS error).
  static Result<FileReader> open(const std::filesystem::path& path);
  // Opens only a regular file reached without a link: a link, pipe, socket
  // or device fails with "Not a regular file: {path}" (a folder with the OS
  // error), and opening never waits, as it would for a pipe without a writer.
  static Result<FileReader> open_regular(const std::filesystem::path& path);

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
  int fd() const;         // the POSIX descriptor
  intptr_t handle_ = -1;  // a descriptor, or a Windows HANDLE
};

}  // namespace corvane::platform
