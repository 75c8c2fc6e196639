// download_cache.h — the per-user cache of immutable downloads: which URLs
// have an entry and its file name (64-bit FNV-1a of the URL plus its last
// segment), the "sha256" sidecar that vouches for an entry, the lookup, the
// store and the pruning that keeps the folder at 2 GiB or less.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace corvane {

namespace fs = std::filesystem;

// Largest total size of the cache folder after a store (2 GiB).
inline constexpr uint64_t kMaxCacheBytes = 2'147'483'648;

// "velmora/downloads" under LOCALAPPDATA, or under the system temporary
// folder when LOCALAPPDATA is not set.
fs::path download_cache_dir();

// 64-bit FNV-1a of the bytes, as 16 lowercase hex digits.
std::string fnv1a64_hex(std::string_view bytes);

// The entry's file name for `url`, or nullopt when the URL is not cacheable:
// not https, a "/latest/download/" link, a branch archive ("/refs/heads/"), a
// raw-content file not addressed by a 40-hex commit id on host `raw_host`, or
// a last segment that is empty, longer than 80 bytes or holds anything but
// printable ASCII.
std::optional<std::string> download_cache_name(std::string_view url, std::string_view raw_host);

// The entry of `url` in download_cache_dir(), by the active configuration's
// raw-content host; nullopt when the URL has none (or the configuration
// cannot be read).
std::optional<fs::path> download_cache_path(std::string_view url);

// The entry's companions: its name with the extension replaced (or appended).
fs::path cache_sidecar_path(const fs::path& entry);  // ".sha256"
fs::path cache_part_path(const fs::path& entry);     // ".part"

// One file of the cache folder as the pruning sees it.
struct CacheFile {
  uint64_t modified = 0;  // last write, 100 ns ticks since 1601
  uint64_t size = 0;
  fs::path path;
};

// Every entry of `folder` that is neither a folder nor a link (or junction);
// entries whose attributes cannot be read are left out. Fails when the folder
// cannot be listed.
Result<std::vector<CacheFile>> list_cache_files(const fs::path& folder);

// When the files of `folder` add up to more than `limit` bytes, deletes them
// oldest first (by last write) until the rest fits; a file that cannot be
// deleted is passed over.
void prune_cache(const fs::path& folder, uint64_t limit = kMaxCacheBytes);

// True when `entry` matches its sidecar (64 hex digits, any case, white space
// around them ignored) and, when `pin` is given, the pin exactly.
bool cache_entry_is_valid(const fs::path& entry, const std::optional<std::string>& pin);

// Stores `file` as `entry`: copy to the entry's ".part", rename it over the
// entry, prune the folder, then write the entry's sidecar if the entry is
// still there. Every failure is ignored: the cache is only an optimisation.
void store_in_cache(const fs::path& file, const fs::path& entry, uint64_t limit = kMaxCacheBytes);

// Removes the entry of `url` with its sidecar and any half-written copy, so
// that the next request fetches the file anew. Failures are ignored.
void forget_cache_entry(std::string_view url);

}  // namespace corvane
