#include "platform/file_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <utility>

#include "platform/os_error.h"

namespace corvane::platform {
namespace {

int fd_of(intptr_t handle) { return static_cast<int>(handle); }

}  // namespace

Result<FileReader> FileReader::open(const std::filesystem::path& path) {
  int handle = -1;
  do {
    handle = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (handle < 0 && errno == EINTR);
  if (handle < 0) return fail(last_os_error());
  return FileReader(handle);
}

FileReader::FileReader(FileReader&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

FileReader& FileReader::operator=(FileReader&& other) noexcept {
  if (this != &other) {
    if (handle_ >= 0) ::close(fd_of(handle_));
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

FileReader::~FileReader() {
  if (handle_ >= 0) ::close(fd_of(handle_));
}

Result<size_t> FileReader::read(char* buffer, size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd_of(handle_), buffer, size);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return fail(last_os_error());
  }
}

Result<uint64_t> FileReader::size() const {
  struct stat st {};
  if (::fstat(fd_of(handle_), &st) != 0) return fail(last_os_error());
  return static_cast<uint64_t>(st.st_size);
}

Result<void> FileReader::seek(uint64_t offset) {
  if (offset > static_cast<uint64_t>(INT64_MAX)) return fail(os_error(EINVAL));
  if (::lseek(fd_of(handle_), static_cast<off_t>(offset), SEEK_SET) < 0) return fail(last_os_error());
  return {};
}

Result<void> FileReader::read_exact(char* out, size_t count) {
  size_t done = 0;
  while (done < count) {
    const ssize_t n = ::read(fd_of(handle_), out + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(last_os_error());
    }
    if (n == 0) return fail(std::string(kUnexpectedEndOfFile));
    done += static_cast<size_t>(n);
  }
  return {};
}

}  // namespace corvane::platform
