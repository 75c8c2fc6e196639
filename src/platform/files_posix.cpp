/*
 * Implements the per-system calls of files.h for POSIX with stat and lstat, open, fsync, rename,
 * opendir and std::filesystem. Each call that writes, renames, creates or removes asks the
 * fault-injection seam first and returns its error before touching the disk; removals ask only
 * when the entry exists. replace_file_via combines the others: it writes and fsyncs the temporary
 * file, uses rename_over to move it onto the target, and calls remove_entry on the temporary file
 * when any step fails. EntryInfo comes from stat fields, with its time converted by
 * unix_nanos_to_filetime.
 */
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "platform/fault_injection.h"
#include "platform/os_error.h"
#include "platform/write_all_posix.h"
#include "util/utf8.h"

namespace corvane::platform {
namespace {

// Owns one descriptor and closes it when it goes out of scope, so early returns do not leak it; a
// negative value from a failed open is never closed.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Size, write time and the read-only bit as a stat shows them; the kind for
// folders and regular files (links are for the caller to judge).
EntryInfo info_from_stat(const struct stat& st) {
  // `kind` stays Other for anything that is neither a folder nor a regular file.
  EntryInfo info;
  if (S_ISDIR(st.st_mode))
    info.kind = EntryKind::Directory;
  else if (S_ISREG(st.st_mode))
    info.kind = EntryKind::File;
  // Read-only means no write bit is set for owner, group or others.
  info.read_only = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
  info.size = static_cast<uint64_t>(st.st_size);
  // Unix nanoseconds of the modification time: 1 s and 5 ns give 1000000005.
  const uint64_t nanos =
      static_cast<uint64_t>(st.st_mtim.tv_sec) * 1'000'000'000ULL + static_cast<uint64_t>(st.st_mtim.tv_nsec);
  info.last_write_filetime = unix_nanos_to_filetime(nanos);
  return info;
}

// The seam's answer for removing `path`, asked only when something is there
// to remove: a missing entry gives the OS's own "not found".
std::optional<Error> removal_fault(const fs::path& path) {
  // When the seam is not armed, no stat call is made at all.
  if (!fault_armed()) return std::nullopt;
  struct stat st {};
  // lstat, so a link counts as present even when its target does not exist.
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return injected_fault(FaultOp::Remove, path);
}

}  // namespace

Result<EntryInfo> entry_info(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return fail(last_os_error());
  EntryInfo info = info_from_stat(st);
  // lstat describes the link, so size and time above are the link's own.
  if (S_ISLNK(st.st_mode)) {
    info.is_reparse_point = true;
    info.is_name_surrogate = true;
    // Like Windows, a link to a folder reports the folder attribute.
    struct stat target {};
    // A dangling link, whose stat fails, is reported as a file.
    info.kind =
        (::stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) ? EntryKind::Directory : EntryKind::File;
  }
  return info;
}

Result<fs::path> canonical_path(const fs::path& path) {
  std::error_code ec;
  fs::path canonical = fs::canonical(path, ec);
  // Fails when any component of the path does not exist.
  if (ec) return fail(os_error(ec.value()));
  return canonical;
}

Result<void> sync_file(const fs::path& path) {
  if (auto fault = injected_fault(FaultOp::Write, path)) return fail(std::move(*fault));
  // A read-only descriptor is enough for fsync.
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return fail(last_os_error());
  if (::fsync(fd.get()) != 0) return fail(last_os_error());
  return {};
}

Result<void> rename_over(const fs::path& from, const fs::path& to) {
  if (auto fault = injected_fault(FaultOp::Rename, from, to)) return fail(std::move(*fault));
  if (::rename(from.c_str(), to.c_str()) != 0) return fail(last_os_error());
  return {};
}

Result<void> replace_file_via(const fs::path& target, const fs::path& temp, std::string_view bytes) {
  auto written = [&]() -> Result<void> {
    // The seam is asked before the open, before the write and before the flush, so a test can fail
    // each step on its own.
    if (auto fault = injected_fault(FaultOp::Write, temp)) return fail(std::move(*fault));
    Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (fd.get() < 0) return fail(last_os_error());
    if (auto fault = injected_fault(FaultOp::Write, temp)) return fail(std::move(*fault));
    if (auto ok = write_all(fd.get(), bytes); !ok) return ok;
    if (auto fault = injected_fault(FaultOp::Write, temp)) return fail(std::move(*fault));
    if (::fsync(fd.get()) != 0) return fail(last_os_error());
    return {};
  }();
  // The rename runs only after the write and the flush have succeeded.
  if (written) written = rename_over(temp, target);
  // Any failure, the rename's included, removes the temporary file; that removal's own error is
  // dropped, so the first error is what returns.
  if (!written) (void)remove_entry(temp);
  return written;
}

fs::path temp_directory() {
  std::error_code ec;
  fs::path dir = fs::temp_directory_path(ec);
  // Falls back to /tmp when the standard lookup fails.
  return ec ? fs::path("/tmp") : dir;
}

Result<std::vector<fs::path>> list_directory(const fs::path& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return fail(last_os_error());
  std::vector<fs::path> entries;
  // Entries come in readdir's order, and the loop ends when readdir returns null.
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    entries.push_back(folder / entry->d_name);
  }
  ::closedir(dir);
  return entries;
}

Result<EntryInfo> target_info(const fs::path& path) {
  struct stat st {};
  // stat follows links, unlike entry_info.
  if (::stat(path.c_str(), &st) != 0) return fail(last_os_error());
  return info_from_stat(st);
}

Result<bool> create_new_file(const fs::path& path) {
  if (auto fault = injected_fault(FaultOp::Write, path)) return fail(std::move(*fault));
  // O_EXCL makes the existence check and the creation one step.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (errno == EEXIST) return false;
    return fail(last_os_error());
  }
  ::close(fd);
  return true;
}

Result<void> remove_file(const fs::path& path) {
  if (auto fault = removal_fault(path)) return fail(std::move(*fault));
  if (::unlink(path.c_str()) != 0) return fail(last_os_error());
  return {};
}

Result<void> remove_entry(const fs::path& path) {
  if (auto fault = removal_fault(path)) return fail(std::move(*fault));
  // remove handles files, links and empty folders; ENOENT counts as done.
  if (::remove(path.c_str()) != 0 && errno != ENOENT) return fail(last_os_error());
  return {};
}

Result<void> create_folders(const fs::path& folder) {
  std::error_code ec;
  if (fault_armed()) {
    // Each missing level is one folder creation, the outermost made first, so
    // that an injected failure leaves the levels above it made.
    std::vector<fs::path> missing;
    struct stat st {};
    // Climbs while the level is missing: for a/b/c with only a present, `missing` holds a/b/c and
    // a/b, and creation then runs a/b before a/b/c.
    for (fs::path level = folder; !level.empty() && ::lstat(level.c_str(), &st) != 0 && errno == ENOENT;
         level = level.parent_path()) {
      missing.push_back(level);
      // At a root, parent_path returns the same path, so the walk would never end without this
      // check.
      if (level == level.parent_path()) break;
    }
    for (auto level = missing.rbegin(); level != missing.rend(); ++level) {
      if (auto fault = injected_fault(FaultOp::Mkdir, *level)) return fail(std::move(*fault));
      fs::create_directory(*level, ec);
      if (ec) return fail(os_error(ec.value()));
    }
  }
  // Makes whatever is still missing, and does nothing when the loop above already made every
  // level.
  fs::create_directories(folder, ec);
  if (ec) return fail(os_error(ec.value()));
  return {};
}

Result<bool> create_new_directory(const fs::path& path) {
  if (auto fault = injected_fault(FaultOp::Mkdir, path)) return fail(std::move(*fault));
  // 0755 before the process umask is applied.
  if (::mkdir(path.c_str(), 0755) == 0) return true;
  if (errno == EEXIST) return false;
  return fail(last_os_error());
}

Result<void> create_directory(const fs::path& path) {
  if (auto fault = injected_fault(FaultOp::Mkdir, path)) return fail(std::move(*fault));
  if (::mkdir(path.c_str(), 0755) != 0) return fail(last_os_error());
  return {};
}

Result<void> remove_tree(const fs::path& path) {
  if (auto fault = removal_fault(path)) return fail(std::move(*fault));
  std::error_code ec;
  // remove_all treats a missing path as success and removes links rather than their targets.
  fs::remove_all(path, ec);
  if (ec) return fail(os_error(ec.value()));
  return {};
}

Result<size_t> count_directory_entries(const fs::path& folder, size_t stop_at) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return fail(last_os_error());
  size_t count = 0;
  // Counting stops once stop_at is reached, so a stop_at of 0 returns 0 without reading any entry.
  while (count < stop_at) {
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) break;
    const std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    ++count;
  }
  ::closedir(dir);
  return count;
}

}  // namespace corvane::platform
