#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <vector>

#include <fmt/format.h>

#include "platform/fault_injection.h"
#include "platform/os_error.h"
#include "platform/write_all_posix.h"
#include "util/utf8.h"

namespace corvane::platform {
namespace {

// 100 ns ticks between 1601-01-01 and 1970-01-01.
constexpr uint64_t kFiletimeUnixOffset = 116444736000000000ULL;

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
  EntryInfo info;
  if (S_ISDIR(st.st_mode))
    info.kind = EntryKind::Directory;
  else if (S_ISREG(st.st_mode))
    info.kind = EntryKind::File;
  info.read_only = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
  info.size = static_cast<uint64_t>(st.st_size);
  const uint64_t nanos =
      static_cast<uint64_t>(st.st_mtim.tv_sec) * 1'000'000'000ULL + static_cast<uint64_t>(st.st_mtim.tv_nsec);
  info.last_write_filetime = unix_nanos_to_filetime(nanos);
  return info;
}

// The seam's answer for removing `path`, asked only when something is there
// to remove: a missing entry gives the OS's own "not found".
std::optional<Error> removal_fault(const fs::path& path) {
  if (!fault_armed()) return std::nullopt;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return injected_fault(FaultOp::Remove, path);
}

}  // namespace

uint64_t unix_nanos_to_filetime(uint64_t unix_nanos) { return unix_nanos / 100 + kFiletimeUnixOffset; }

uint64_t filetime_to_unix_nanos(uint64_t filetime) {
  return filetime < kFiletimeUnixOffset ? 0 : (filetime - kFiletimeUnixOffset) * 100;
}

Result<EntryInfo> entry_info(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return fail(last_os_error());
  EntryInfo info = info_from_stat(st);
  if (S_ISLNK(st.st_mode)) {
    info.is_reparse_point = true;
    info.is_name_surrogate = true;
    // Like Windows, a link to a folder reports the folder attribute.
    struct stat target {};
    info.kind =
        (::stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) ? EntryKind::Directory : EntryKind::File;
  }
  return info;
}

Result<fs::path> canonical_path(const fs::path& path) {
  std::error_code ec;
  fs::path canonical = fs::canonical(path, ec);
  if (ec) return fail(os_error(ec.value()));
  return canonical;
}

Result<std::string> read_file_range(const fs::path& path, uint64_t offset, uint64_t max_bytes) {
  auto file = FileReader::open(path);
  if (!file) return fail(std::move(file.error()));
  auto size = file->size();
  if (!size) return fail(std::move(size.error()));
  if (offset >= *size) return std::string();
  if (auto sought = file->seek(offset); !sought) return fail(std::move(sought.error()));
  std::string out;
  // Sized from the metadata, so a limit far beyond the file costs nothing.
  out.reserve(static_cast<size_t>(std::min<uint64_t>({max_bytes, *size - offset, kScanPieceBytes})));
  char buffer[65536];
  while (out.size() < max_bytes) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(sizeof buffer, max_bytes - out.size()));
    auto n = file->read(buffer, want);
    if (!n) return fail(std::move(n.error()));
    if (*n == 0) break;
    out.append(buffer, *n);
  }
  return out;
}

Result<std::string> read_file(const fs::path& path, uint64_t max_bytes) {
  std::string out;
  auto scanned = scan_file(path, max_bytes, [&](std::string_view piece) {
    out.append(piece);
    return true;
  });
  if (!scanned) return fail(std::move(scanned.error()));
  return out;
}

Result<void> scan_file(const fs::path& path, uint64_t max_bytes, const std::function<bool(std::string_view)>& consume) {
  auto file = FileReader::open(path);
  if (!file) return fail(std::move(file.error()));
  const auto too_large = [&] { return fail(fmt::format(fmt::runtime(kFileTooLargeMessage), path.string())); };
  auto size = file->size();
  if (!size) return fail(std::move(size.error()));
  if (*size > max_bytes) return too_large();
  std::vector<char> buffer(static_cast<size_t>(std::min<uint64_t>(kScanPieceBytes, std::max<uint64_t>(*size, 1))));
  uint64_t total = 0;
  for (;;) {
    auto n = file->read(buffer.data(), buffer.size());
    if (!n) return fail(std::move(n.error()));
    if (*n == 0) return {};
    // A file that grows while it is read is held to the same limit.
    total += *n;
    if (total > max_bytes) return too_large();
    if (!consume(std::string_view(buffer.data(), *n))) return {};
  }
}

Result<void> sync_file(const fs::path& path) {
  if (auto fault = injected_fault(FaultOp::Write, path)) return fail(std::move(*fault));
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
    if (auto fault = injected_fault(FaultOp::Write, temp)) return fail(std::move(*fault));
    Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (fd.get() < 0) return fail(last_os_error());
    if (auto fault = injected_fault(FaultOp::Write, temp)) return fail(std::move(*fault));
    if (auto ok = write_all(fd.get(), bytes); !ok) return ok;
    if (auto fault = injected_fault(FaultOp::Write, temp)) return fail(std::move(*fault));
    if (::fsync(fd.get()) != 0) return fail(last_os_error());
    return {};
  }();
  if (written) written = rename_over(temp, target);
  if (!written) (void)remove_entry(temp);
  return written;
}

Result<void> replace_file(const fs::path& target, std::string_view bytes) {
  fs::path temp = target;
  temp += ".part";
  return replace_file_via(target, temp, bytes);
}

std::string random_name(size_t length) {
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device device;
  std::uniform_int_distribution<size_t> pick(0, sizeof kAlphabet - 2);
  std::string name;
  for (size_t i = 0; i < length; ++i) name.push_back(kAlphabet[pick(device)]);
  return name;
}

fs::path temp_directory() {
  std::error_code ec;
  fs::path dir = fs::temp_directory_path(ec);
  return ec ? fs::path("/tmp") : dir;
}

Result<std::vector<fs::path>> list_directory(const fs::path& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return fail(last_os_error());
  std::vector<fs::path> entries;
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
  if (::stat(path.c_str(), &st) != 0) return fail(last_os_error());
  return info_from_stat(st);
}

Result<bool> create_new_file(const fs::path& path) {
  if (auto fault = injected_fault(FaultOp::Write, path)) return fail(std::move(*fault));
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
    for (fs::path level = folder; !level.empty() && ::lstat(level.c_str(), &st) != 0 && errno == ENOENT;
         level = level.parent_path()) {
      missing.push_back(level);
      if (level == level.parent_path()) break;
    }
    for (auto level = missing.rbegin(); level != missing.rend(); ++level) {
      if (auto fault = injected_fault(FaultOp::Mkdir, *level)) return fail(std::move(*fault));
      fs::create_directory(*level, ec);
      if (ec) return fail(os_error(ec.value()));
    }
  }
  fs::create_directories(folder, ec);
  if (ec) return fail(os_error(ec.value()));
  return {};
}

Result<void> create_parent_folders(const fs::path& file) {
  if (!file.has_parent_path()) return {};
  return create_folders(file.parent_path());
}

Result<bool> create_new_directory(const fs::path& path) {
  if (auto fault = injected_fault(FaultOp::Mkdir, path)) return fail(std::move(*fault));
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
  fs::remove_all(path, ec);
  if (ec) return fail(os_error(ec.value()));
  return {};
}

Result<size_t> count_directory_entries(const fs::path& folder, size_t stop_at) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return fail(last_os_error());
  size_t count = 0;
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
