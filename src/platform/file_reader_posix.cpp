/*
 * The POSIX FileReader keeps a plain descriptor in handle_, with -1 meaning none, which the
 * destructor and move assignment skip. Both openers go through open_file_handle: it opens without
 * blocking, checks the file type with fstat, and only then switches back to blocking reads.
 * open_regular adds O_NOFOLLOW so a link as the last name is refused.
 */
#include "platform/file_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include <fmt/format.h>

#include "platform/os_error.h"

namespace corvane::platform {

namespace {

// Opens without waiting and keeps the handle only for a regular file.
Result<int> open_file_handle(const std::filesystem::path& path, int extra_flags) {
  const auto not_regular = [&] { return fail(fmt::format(fmt::runtime(kNotRegularFileMessage), path.string())); };
  int handle = -1;
  do {
    handle = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | extra_flags);
  } while (handle < 0 && errno == EINTR);
  // With O_NOFOLLOW, ELOOP means the name itself is a link, and this is reported like any other
  // file that is not regular.
  if (handle < 0) return errno == ELOOP && (extra_flags & O_NOFOLLOW) != 0 ? not_regular() : fail(last_os_error());
  struct stat st {};
  // Every refusal after a successful open closes the descriptor before returning the error.
  const auto refuse = [&](Error error) {
    ::close(handle);
    return tl::unexpected(std::move(error));
  };
  if (::fstat(handle, &st) != 0) return refuse(last_os_error());
  // A folder gets the OS text for EISDIR, not the "Not a regular file" message.
  if (S_ISDIR(st.st_mode)) return refuse(os_error(EISDIR));
  if (!S_ISREG(st.st_mode)) return refuse(Error(fmt::format(fmt::runtime(kNotRegularFileMessage), path.string())));
  // Reads of a regular file never wait anyway; blocking mode keeps their
  // errors ordinary.
  const int flags = ::fcntl(handle, F_GETFL);
  if (flags < 0 || ::fcntl(handle, F_SETFL, flags & ~O_NONBLOCK) != 0) return refuse(last_os_error());
  return handle;
}

}  // namespace

int FileReader::fd() const { return static_cast<int>(handle_); }

Result<FileReader> FileReader::open(const std::filesystem::path& path) {
  auto handle = open_file_handle(path, 0);
  if (!handle) return fail(std::move(handle.error()));
  return FileReader(*handle);
}

Result<FileReader> FileReader::open_regular(const std::filesystem::path& path) {
  auto handle = open_file_handle(path, O_NOFOLLOW);
  if (!handle) return fail(std::move(handle.error()));
  return FileReader(*handle);
}

FileReader::FileReader(FileReader&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

FileReader& FileReader::operator=(FileReader&& other) noexcept {
  if (this != &other) {
    if (handle_ >= 0) ::close(fd());
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

FileReader::~FileReader() {
  if (handle_ >= 0) ::close(fd());
}

Result<size_t> FileReader::read(char* buffer, size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd(), buffer, size);
    // 0 means end of file; a positive count may be short of `size`.
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return fail(last_os_error());
  }
}

Result<uint64_t> FileReader::size() const {
  struct stat st {};
  if (::fstat(fd(), &st) != 0) return fail(last_os_error());
  return static_cast<uint64_t>(st.st_size);
}

Result<void> FileReader::seek(uint64_t offset) {
  // Larger offsets would turn negative as off_t.
  if (offset > static_cast<uint64_t>(INT64_MAX)) return fail(os_error(EINVAL));
  if (::lseek(fd(), static_cast<off_t>(offset), SEEK_SET) < 0) return fail(last_os_error());
  return {};
}

Result<void> FileReader::read_exact(char* out, size_t count) {
  size_t done = 0;
  while (done < count) {
    auto n = read(out + done, count - done);
    if (!n) return fail(std::move(n.error()));
    // For example, with count 10 and reads of 6 then 0, this fails after 6 bytes have been placed
    // in `out`.
    if (*n == 0) return fail(std::string(kUnexpectedEndOfFile));
    done += *n;
  }
  return {};
}

}  // namespace corvane::platform
