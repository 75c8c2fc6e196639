// inventory.h — the files of a game folder that an install may touch, each
// with its SHA-256: which names are tracked, the walk that finds them, and
// the digest every rollback record uses.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_copy.h"
#include "util/error.h"

namespace corvane {

// Path relative to the game folder ("/" between names, each name as on disk
// in UTF-8) → lower-case hexadecimal SHA-256 of the content. Keys sort in
// ascending byte order.
using Inventory = std::map<std::string, std::string>;

inline constexpr std::string_view kLinkedFilesMessage = "Linked files cannot be edited by the prototype: {}";
inline constexpr std::string_view kLinkedContentMessage = "Linked game content cannot be edited: {}";

// Whether the walk below would list a file under `key` ("/" or "\" between
// names): a tracked name in the game folder itself, or any file below one of
// the tracked folders, never inside a rollback folder.
bool is_tracked_key(std::string_view key);

// SHA-256 of the file's content in 64 KiB reads; the open or read error. Only
// a regular file reached without a link is read (platform::FileReader::open_regular).
Result<std::string> sha256_file_hex_64k(const std::filesystem::path& path);

// sha256_file_hex_64k of each path, several files at once
// (sha256_regular_files_hex): read the results in order and stop at the
// first failure.
std::vector<Result<std::string>> sha256_files_hex_64k(const std::vector<std::filesystem::path>& paths);

// The same digest over at most the file's first `max_bytes` bytes (all of a
// shorter file).
Result<std::string> sha256_file_prefix_hex_64k(const std::filesystem::path& path, uint64_t max_bytes);

// Copies `from` into a new file `to` (platform::copy_to_new_file: only a
// regular file reached without a link is read, `to` is created, flushed, and
// removed again on failure) and returns the SHA-256 of the bytes written,
// hashed as they passed: the new file's digest without reading either file
// again. The I/O error is returned.
Result<std::string> copy_file_sha256(const std::filesystem::path& from, const std::filesystem::path& to);

// A copy on its way to the disk (platform::start_copy_to_new_file) with the
// digest of the bytes written into it.
struct HashedCopyInFlight {
  platform::CopyInFlight file;
  std::string digest;
};

// copy_file_sha256 up to the flush, which is started but not waited for: the
// caller flushes the copy before it relies on it.
Result<HashedCopyInFlight> start_copy_file_sha256(const std::filesystem::path& from, const std::filesystem::path& to);

// A copy step of that shape (start_copy_file_sha256, or a test's stand-in).
using CopyStarter =
    std::function<Result<HashedCopyInFlight>(const std::filesystem::path& from, const std::filesystem::path& to)>;

// Every tracked file of the game folder with its digest. Fails on a linked
// entry (symbolic link, junction, other reparse point) in a visited folder,
// and with the I/O error of the first listing, attribute read or hash that
// fails; never returns a partial inventory.
Result<Inventory> inventory_game_folder(const std::filesystem::path& game_folder);

// Whether the walk hashes the file under `key`.
using InventoryKeyFilter = std::function<bool(std::string_view key)>;

// The same walk with the same refusals, hashing only the files whose key
// `wanted` accepts; the other files are left out of the result (and their
// content is never read).
Result<Inventory> inventory_game_folder(const std::filesystem::path& game_folder, const InventoryKeyFilter& wanted);

}  // namespace corvane
