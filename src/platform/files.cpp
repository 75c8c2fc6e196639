/*
 * Implements the parts of files.h shared by every system: range and whole-file reads over
 * FileReader (open, size, seek, read), FILETIME conversion against the Unix epoch, the ".part"
 * name for replace_file, random names, and parent-folder creation. read_file is scan_file with a
 * consumer that appends each piece, so both share the size limit and its message. replace_file and
 * create_parent_folders hand off to replace_file_via and create_folders.
 */
#include "platform/files.h"

#include <algorithm>
#include <random>
#include <vector>

#include <fmt/format.h>

// What files.h offers on every system alike: the bounded reads over a
// FileReader, the FILETIME arithmetic and names.
namespace corvane::platform {
namespace {

// 100 ns ticks between 1601-01-01 and 1970-01-01.
constexpr uint64_t kFiletimeUnixOffset = 116444736000000000ULL;

}  // namespace

// Integer division drops sub-100 ns precision: the epoch plus 250 ns gives the offset plus 2
// ticks.
uint64_t unix_nanos_to_filetime(uint64_t unix_nanos) { return unix_nanos / 100 + kFiletimeUnixOffset; }

uint64_t filetime_to_unix_nanos(uint64_t filetime) {
  // Times before 1970 clamp to 0 rather than wrapping around.
  return filetime < kFiletimeUnixOffset ? 0 : (filetime - kFiletimeUnixOffset) * 100;
}

Result<std::string> read_file_range(const fs::path& path, uint64_t offset, uint64_t max_bytes) {
  auto file = FileReader::open(path);
  if (!file) return fail(std::move(file.error()));
  auto size = file->size();
  if (!size) return fail(std::move(size.error()));
  // An offset at or past the end gives an empty string, not an error.
  if (offset >= *size) return std::string();
  if (auto sought = file->seek(offset); !sought) return fail(std::move(sought.error()));
  std::string out;
  // Sized from the metadata, so a limit far beyond the file costs nothing.
  out.reserve(static_cast<size_t>(std::min<uint64_t>({max_bytes, *size - offset, kScanPieceBytes})));
  char buffer[65536];
  // Loops until max_bytes are gathered or read returns 0; short reads just loop again, so the
  // result is shorter only at end of file.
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
  // The consumer never stops early, so the whole file is gathered under scan_file's size checks.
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
  // At least 1 byte, even for an empty file, so read can still report the end; at most
  // kScanPieceBytes.
  std::vector<char> buffer(static_cast<size_t>(std::min<uint64_t>(kScanPieceBytes, std::max<uint64_t>(*size, 1))));
  uint64_t total = 0;
  for (;;) {
    auto n = file->read(buffer.data(), buffer.size());
    if (!n) return fail(std::move(n.error()));
    // Reading 0 bytes is end of file and success.
    if (*n == 0) return {};
    // A file that grows while it is read is held to the same limit.
    total += *n;
    if (total > max_bytes) return too_large();
    // A consumer that returns false ends the scan as a success.
    if (!consume(std::string_view(buffer.data(), *n))) return {};
  }
}

Result<void> replace_file(const fs::path& target, std::string_view bytes) {
  fs::path temp = target;
  temp += ".part";
  return replace_file_via(target, temp, bytes);
}

std::string random_name(size_t length) {
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device device;
  // sizeof counts the terminating NUL, so the last index is sizeof - 2: 62 characters, indices 0
  // to 61.
  std::uniform_int_distribution<size_t> pick(0, sizeof kAlphabet - 2);
  std::string name;
  for (size_t i = 0; i < length; ++i) name.push_back(kAlphabet[pick(device)]);
  return name;
}

Result<void> create_parent_folders(const fs::path& file) {
  // A bare file name has no parent path, so nothing is created.
  if (!file.has_parent_path()) return {};
  return create_folders(file.parent_path());
}

}  // namespace corvane::platform
