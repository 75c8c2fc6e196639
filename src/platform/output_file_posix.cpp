/*
 * POSIX side of OutputFile: a descriptor from an exclusive, link-refusing open, written through
 * write_all and synced with fsync. Each create, write and flush first asks the fault seam, which
 * can fail it by path before the OS is touched. Moves hand the descriptor over and leave -1
 * behind, so it is closed once.
 */
#include "platform/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/fault_injection.h"
#include "platform/os_error.h"
#include "platform/write_all_posix.h"

namespace corvane::platform {

Result<OutputFile> OutputFile::create_new(const fs::path& path) {
  if (auto fault = injected_fault(FaultOp::Write, path)) return fail(std::move(*fault));
  // O_EXCL with O_CREAT fails on any existing entry, and O_NOFOLLOW refuses a link; the 0644 mode
  // is further narrowed by the process umask.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return fail(last_os_error());
  return OutputFile(fd, path);
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), path_(std::move(other.path_)) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    (void)close();
    handle_ = std::exchange(other.handle_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

OutputFile::~OutputFile() { (void)close(); }

Result<void> OutputFile::write(std::string_view bytes) {
  if (auto fault = injected_fault(FaultOp::Write, path_)) return fail(std::move(*fault));
  return write_all(static_cast<int>(handle_), bytes);
}

void OutputFile::start_flush() {
#ifdef __linux__
  // Write-back of the whole file begins; a later fsync waits only for what
  // is left of it.
  if (handle_ >= 0) (void)::sync_file_range(static_cast<int>(handle_), 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
}

Result<void> OutputFile::flush_to_disk() {
  if (auto fault = injected_fault(FaultOp::Write, path_)) return fail(std::move(*fault));
  if (::fsync(static_cast<int>(handle_)) != 0) return fail(last_os_error());
  return {};
}

Result<void> OutputFile::close() {
  if (handle_ < 0) return {};
  const int fd = static_cast<int>(std::exchange(handle_, -1));
  // An interrupted close counts as done; handle_ is already -1, so it is never tried again.
  if (::close(fd) != 0 && errno != EINTR) return fail(last_os_error());
  return {};
}

}  // namespace corvane::platform
