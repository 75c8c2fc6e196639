/*
 * POSIX helpers for special files and resource limits: they make named pipes and sparse files,
 * lower the soft data limit for a scope, and run a call on its own thread under a watchdog.
 * Failures are reported through gtest. An ASSERT here returns only from the helper, not from the
 * calling test.
 */
#include "support/special_files.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <future>
#include <string>

#include <gtest/gtest.h>

namespace corvane::test {

void make_fifo(const std::filesystem::path& path) {
  std::filesystem::create_directories(path.parent_path());
  // mkfifo fails when anything already exists at `path`, so an existing entry is never replaced.
  ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0) << path;
}

void make_sparse_file(const std::filesystem::path& path, uint64_t size) {
  std::filesystem::create_directories(path.parent_path());
  // O_TRUNC empties any existing file first, and ftruncate then extends it with a hole. For
  // example, with 6 GiB the size reads as 6 GiB while no data blocks are written.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0) << path;
  ::close(fd);
}

ScopedDataLimit::ScopedDataLimit(uint64_t bytes) {
  if (!kDataLimitsWork) return;
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_DATA, &limit) != 0) ADD_FAILURE() << "getrlimit";
  old_soft_ = limit.rlim_cur;
  // Only the soft limit moves, and it is capped at the hard limit because setrlimit refuses a soft
  // limit above the hard one; keeping the hard limit lets the destructor raise the soft one back.
  limit.rlim_cur = std::min<rlim_t>(bytes, limit.rlim_max);
  if (::setrlimit(RLIMIT_DATA, &limit) != 0) ADD_FAILURE() << "setrlimit";
}

ScopedDataLimit::~ScopedDataLimit() {
  // Mirrors the constructor's early return, so nothing is restored when nothing was lowered.
  if (!kDataLimitsWork) return;
  struct rlimit limit {};
  ::getrlimit(RLIMIT_DATA, &limit);
  limit.rlim_cur = old_soft_;
  ::setrlimit(RLIMIT_DATA, &limit);
}

bool returns_despite_fifos(const std::function<void()>& call, std::initializer_list<std::filesystem::path> fifos,
                           std::chrono::seconds limit) {
  // std::launch::async forces a separate thread, so the watchdog can wait with a timeout while the
  // call blocks.
  auto done = std::async(std::launch::async, call);
  if (done.wait_for(limit) == std::future_status::ready) {
    done.get();
    return true;
  }
  ADD_FAILURE() << "the call was still waiting on a named pipe after " << limit.count() << " s";
  // A reader blocked in open() or read() of a pipe wakes when a writer comes
  // and goes; repeated, since the call may meet several of them.
  while (done.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
    for (const auto& fifo : fifos) {
      // A non-blocking write-only open of a pipe never blocks: it succeeds only while a reader has
      // the pipe open and fails otherwise. The loop therefore wakes just the blocked reader and
      // keeps trying until the call ends.
      const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) ::close(fd);
    }
  }
  // get() rethrows any exception the call threw, in both the timely and the late case.
  done.get();
  return false;
}

}  // namespace corvane::test
