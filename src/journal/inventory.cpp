#include "journal/inventory.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include <fmt/core.h>
#include <fmt/format.h>

#include "core/file_digest.h"
#include "journal/rollback_folder.h"
#include "platform/file_reader.h"
#include "platform/files.h"
#include "util/path_text.h"
#include "util/unicode_lower.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

// Folders in the game folder whose whole content an install may change.
constexpr std::string_view kTrackedFolders[] = {"reshade-shaders", "licenses", "reframework", "host64"};
constexpr std::string_view kTrackedSuffixes[] = {".dll",     ".ini",     ".cfg",     ".conf",
                                                 ".addon64", ".addon32", ".velmora", ".original"};
constexpr std::string_view kTrackedPrefix = ".velmora";
// Files an install places whose suffix tracks nothing else: the AMD NR
// runtime's data file (lower case), so a restore removes it again.
constexpr std::string_view kTrackedNames[] = {"toviknrruntime.pak"};
// Rollback records hash large game files; bigger reads keep that quick.
constexpr size_t kJournalDigestChunkBytes = 65536;

bool is_tracked_folder(std::string_view lower_name) {
  return std::find(std::begin(kTrackedFolders), std::end(kTrackedFolders), lower_name) != std::end(kTrackedFolders);
}

bool is_tracked_file(std::string_view lower_name) {
  if (lower_name.starts_with(kTrackedPrefix)) return true;
  if (std::find(std::begin(kTrackedNames), std::end(kTrackedNames), lower_name) != std::end(kTrackedNames)) return true;
  return std::any_of(std::begin(kTrackedSuffixes), std::end(kTrackedSuffixes),
                     [&](std::string_view suffix) { return lower_name.ends_with(suffix); });
}

struct PendingFolder {
  fs::path path;
  bool inside_tracked;
  std::string key_prefix;  // "" or "name/.../"
};

}  // namespace

bool is_tracked_key(std::string_view key) {
  // The walk's own decisions, replayed on the key's names: only tracked
  // folders of the game folder are entered, below them every file counts,
  // and the rollback folder is never entered at any depth.
  std::string_view first;
  size_t names = 0;
  size_t start = 0;
  for (size_t i = 0; i <= key.size(); ++i) {
    if (i < key.size() && key[i] != '/' && key[i] != '\\') continue;
    const std::string_view name = key.substr(start, i - start);
    start = i + 1;
    if (name.empty()) return false;
    if (names++ == 0) first = name;
    // Only a name of that length, or one with letters beyond ASCII (some
    // lower-case to ASCII letters), can lower-case to the rollback folder's.
    const bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return (c & 0x80) == 0; });
    if ((!ascii || name.size() == kRollbackFolderName.size()) && util::unicode_lowercase(name) == kRollbackFolderName) {
      return false;
    }
  }
  const std::string lower_first = util::unicode_lowercase(first);
  return names == 1 ? is_tracked_file(lower_first) : is_tracked_folder(lower_first);
}

Result<std::string> sha256_file_hex_64k(const fs::path& path) {
  // A pipe or device at a tracked name would block the read or never end.
  auto file = platform::FileReader::open_regular(path);
  if (!file) return fail(std::move(file.error()));
  return sha256_reader_hex(*file, UINT64_MAX, kJournalDigestChunkBytes);
}

std::vector<Result<std::string>> sha256_files_hex_64k(const std::vector<fs::path>& paths) {
  return sha256_regular_files_hex(paths, kJournalDigestChunkBytes);
}

Result<std::string> sha256_file_prefix_hex_64k(const fs::path& path, uint64_t max_bytes) {
  return sha256_file_prefix_hex(path, max_bytes, kJournalDigestChunkBytes);
}

Result<HashedCopyInFlight> start_copy_file_sha256(const fs::path& from, const fs::path& to) {
  auto sha = Sha256::start();
  if (!sha) return fail(std::move(sha.error()));
  auto copy = platform::start_copy_to_new_file(from, to, [&](std::string_view bytes) { sha->update(bytes); });
  if (!copy) return fail(std::move(copy.error()));
  return HashedCopyInFlight{std::move(*copy), sha->finish_hex()};
}

Result<std::string> copy_file_sha256(const fs::path& from, const fs::path& to) {
  auto copy = start_copy_file_sha256(from, to);
  if (!copy) return fail(std::move(copy.error()));
  if (auto flushed = copy->file.flush(); !flushed) return fail(std::move(flushed.error()));
  return std::move(copy->digest);
}

Result<Inventory> inventory_game_folder(const fs::path& game_folder) {
  return inventory_game_folder(game_folder, nullptr);
}

namespace {

struct FoundFile {
  std::string key;
  fs::path path;
};

// The walk: every tracked file `wanted` accepts, in the order it meets them;
// `failure` is set when the walk stopped early (a listing or attribute read
// failed, or a linked entry).
std::vector<FoundFile> walk_game_folder(const fs::path& game_folder, const InventoryKeyFilter& wanted,
                                        std::optional<Error>& failure) {
  std::vector<FoundFile> found;
  std::vector<PendingFolder> pending;
  pending.push_back({game_folder, false, ""});
  while (!pending.empty()) {
    PendingFolder folder = std::move(pending.back());
    pending.pop_back();
    auto entries = platform::list_directory(folder.path);
    if (!entries) {
      failure = std::move(entries.error());
      return found;
    }
    for (const fs::path& entry : *entries) {
      const std::string name = util::path_text_lossy(entry.filename());
      const std::string lower = util::unicode_lowercase(name);
      if (lower == kRollbackFolderName) continue;
      auto info = platform::entry_info(entry);
      if (!info) {
        failure = std::move(info.error());
        return found;
      }
      if (info->is_reparse_point) {
        const auto message = info->is_name_surrogate ? kLinkedFilesMessage : kLinkedContentMessage;
        failure = Error(fmt::format(fmt::runtime(message), util::path_text_lossy(entry)));
        return found;
      }
      std::string key = folder.key_prefix + name;
      std::replace(key.begin(), key.end(), '\\', '/');
      if (info->kind == platform::EntryKind::Directory) {
        if (folder.inside_tracked || is_tracked_folder(lower)) {
          pending.push_back({entry, true, key + "/"});
        }
        continue;
      }
      // Devices, pipes and sockets hold no content to back up.
      if (info->kind != platform::EntryKind::File) continue;
      if (!folder.inside_tracked && !is_tracked_file(lower)) continue;
      if (wanted && !wanted(key)) continue;
      found.push_back({std::move(key), entry});
    }
  }
  return found;
}

}  // namespace

Result<Inventory> inventory_game_folder(const fs::path& game_folder, const InventoryKeyFilter& wanted) {
  // The walk first, then the files hashed several at once: hashing is most
  // of the inventory's time. The first failure in the walk's order is the
  // one reported, as if each file were hashed where the walk met it.
  std::optional<Error> walk_failure;
  std::vector<FoundFile> found = walk_game_folder(game_folder, wanted, walk_failure);
  std::vector<fs::path> paths;
  paths.reserve(found.size());
  for (const FoundFile& file : found) paths.push_back(file.path);
  std::vector<Result<std::string>> digests = sha256_files_hex_64k(paths);
  Inventory inventory;
  for (size_t i = 0; i < found.size(); ++i) {
    if (!digests[i]) return fail(std::move(digests[i].error()));
    inventory.insert_or_assign(std::move(found[i].key), std::move(*digests[i]));
  }
  if (walk_failure) return fail(std::move(*walk_failure));
  return inventory;
}

}  // namespace corvane
