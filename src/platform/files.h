// files.h — file-system services the engine needs beyond std::filesystem:
// entry attributes without following links, canonical paths, bounded reads,
// atomic replacement (temporary sibling, flush, rename), temporary names, and
// every removal and folder creation (all of them pass the fault seam).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_reader.h"
#include "util/error.h"

namespace corvane::platform {

namespace fs = std::filesystem;

enum class EntryKind { File, Directory, Other };

struct EntryInfo {
  EntryKind kind = EntryKind::Other;
  // A symbolic link (or junction on Windows) is a name-surrogate reparse
  // point; `kind` then describes the link itself, never its target.
  bool is_reparse_point = false;
  bool is_name_surrogate = false;
  bool read_only = false;
  uint64_t size = 0;
  // Last write time as a Windows FILETIME value (100 ns ticks since 1601).
  uint64_t last_write_filetime = 0;
};

// Attributes of the entry itself; a link is not followed.
Result<EntryInfo> entry_info(const fs::path& path);

// FILETIME ticks for Unix nanoseconds, and back.
uint64_t unix_nanos_to_filetime(uint64_t unix_nanos);
uint64_t filetime_to_unix_nanos(uint64_t filetime);

// The canonical absolute path, every link resolved; fails when it does not exist.
Result<fs::path> canonical_path(const fs::path& path);

// Every read below opens a regular file only (a link is followed to it):
// a pipe, socket or device fails at once with "Not a regular file: {path}",
// never waiting for a writer, and a folder with the OS error.

// The text of the failure of a file larger than its reader's limit.
inline constexpr std::string_view kFileTooLargeMessage = "The file is larger than the engine reads: {}";

// The pieces scan_file hands over are at most this long.
inline constexpr size_t kScanPieceBytes = 1 << 20;

// At most `max_bytes` bytes from `offset` of the file.
Result<std::string> read_file_range(const fs::path& path, uint64_t offset, uint64_t max_bytes);

// The whole file; a file larger than `max_bytes` fails with
// kFileTooLargeMessage before anything is read.
Result<std::string> read_file(const fs::path& path, uint64_t max_bytes = UINT64_MAX);

// Hands the file's bytes to `consume` in order, in pieces of at most
// kScanPieceBytes, until the end or until `consume` returns false; so a
// search holds one piece at a time whatever the file's size. A file larger
// than `max_bytes` fails with kFileTooLargeMessage, checked before the first
// piece and again while reading.
Result<void> scan_file(const fs::path& path, uint64_t max_bytes, const std::function<bool(std::string_view)>& consume);

// Writes `bytes` to `temp`, flushes it to disk, then renames it over `target`.
// On failure `temp` is removed and `target` is untouched.
Result<void> replace_file_via(const fs::path& target, const fs::path& temp, std::string_view bytes);

// replace_file_via with the sibling "<name>.part".
Result<void> replace_file(const fs::path& target, std::string_view bytes);

// Flushes a written file's data to disk.
Result<void> sync_file(const fs::path& path);

// Renames `from` over `to`, replacing an existing file atomically.
Result<void> rename_over(const fs::path& from, const fs::path& to);

// `length` random ASCII letters or digits.
std::string random_name(size_t length);

// The system's temporary folder.
fs::path temp_directory();

// A folder's entries as the OS lists them; an error when it cannot be read.
Result<std::vector<fs::path>> list_directory(const fs::path& folder);

// Attributes of the entry a path names, a link being followed to its target.
Result<EntryInfo> target_info(const fs::path& path);

// Creates `path` as a new empty file: true when created, false when an entry
// of that name exists already, the operating system's error otherwise.
Result<bool> create_new_file(const fs::path& path);

// Removes one file (not a folder).
Result<void> remove_file(const fs::path& path);

// Removes the entry itself: a file, a link (never its target) or an empty
// folder. Nothing there is no error.
Result<void> remove_entry(const fs::path& path);

// Creates `folder` and whichever of its parents are missing.
Result<void> create_folders(const fs::path& folder);

// Creates the folders above `file` that are missing; nothing when it has none.
Result<void> create_parent_folders(const fs::path& file);

// Creates `path` as a new folder, one level only: true when created, false
// when an entry of that name exists already (a link included), the operating
// system's error otherwise.
Result<bool> create_new_directory(const fs::path& path);

// Creates `path` as a new folder, one level only; the operating system's
// error when anything of that name exists already or it cannot be made.
Result<void> create_directory(const fs::path& path);

// Removes `path` with everything beneath it, never following a link inside;
// a missing path is fine.
Result<void> remove_tree(const fs::path& path);

// The number of a folder's entries, counting stops once it reaches `stop_at`.
Result<size_t> count_directory_entries(const fs::path& folder, size_t stop_at);

}  // namespace corvane::platform
