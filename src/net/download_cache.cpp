/*
 * Keeps a folder of downloaded files keyed by URL. download_cache_name decides whether a URL's
 * content is fixed enough to cache, and names the entry by an FNV-1a hash of the URL plus its
 * cleaned last segment. Each entry has a ".sha256" sidecar holding its digest, and
 * cache_entry_is_valid requires that digest to match the file and any pin. store_in_cache copies
 * through a ".part" name, prunes oldest first, then writes the sidecar; forget_cache_entry removes
 * all three names.
 */
#include "net/download_cache.h"

#include <algorithm>
#include <array>
#include <memory>
#include <system_error>

#include <fmt/format.h>

#include "core/endpoints.h"
#include "core/file_digest.h"
#include "platform/file_copy.h"
#include "platform/file_reader.h"
#include "platform/files.h"
#include "platform/output_file.h"
#include "util/ascii_case.h"
#include "util/trim.h"

namespace corvane {
namespace {

constexpr std::string_view kHttpsScheme = "https://";
constexpr std::string_view kLatestDownload = "/latest/download/";
// A branch archive (LumeniteFX's mainline) moves with every commit: a cached
// copy would keep the first one fetched for good.
constexpr std::string_view kBranchRef = "/refs/heads/";
constexpr size_t kCommitIdLength = 40;
// A longer last segment makes the URL uncacheable, which bounds entry name length.
constexpr size_t kMaxLastSegmentBytes = 80;
constexpr size_t kDigestLength = 64;
// Sidecars over 1 MiB are not read; a valid one holds only a 64-character digest and blanks.
constexpr uint64_t kMaxSidecarBytes = 1 << 20;

// FNV-1a, 64-bit: the parameters fix the entry names of existing caches, so
// they are written out here rather than taken from a library.
constexpr uint64_t kFnvOffsetBasis = 14695981039346656037ULL;
constexpr uint64_t kFnvPrime = 1099511628211ULL;

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The characters kept in entry names; every other segment character becomes '_'.
bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
}

// A raw-content URL is immutable only when it names a commit: the segment
// after owner and repository is a 40-hex commit id, not a tag or branch.
bool raw_url_names_commit(std::string_view after_host) {
  std::string_view rest = after_host;
  // Skips the owner and repository segments. For "o/r/main/f.txt" the third segment is "main", not
  // 40 hex digits, so the URL is not cached.
  for (int skipped = 0; skipped < 2; ++skipped) {
    const size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return false;
    rest.remove_prefix(slash + 1);
  }
  const std::string_view commit = rest.substr(0, rest.find('/'));
  return commit.size() == kCommitIdLength && std::all_of(commit.begin(), commit.end(), is_hex_digit);
}

// Cuts the file name at its last dot and adds the extension, or appends when there is no dot:
// "h-tool.zip" gives "h-tool.sha256".
fs::path with_extension(const fs::path& entry, std::string_view extension) {
  std::string name = entry.filename().string();
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.erase(dot);
  return entry.parent_path() / fmt::format("{}.{}", name, extension);
}

// A link in the entry's place gets no sidecar, so it never becomes a hit.
bool is_plain_file(const fs::path& path) {
  auto info = platform::entry_info(path);
  return info && info->kind == platform::EntryKind::File && !info->is_reparse_point;
}

}  // namespace

// Each byte is XORed in and the hash multiplied by the prime, wrapping modulo 2^64; the result is
// 16 zero-padded lower-case hex digits.
std::string fnv1a64_hex(std::string_view bytes) {
  uint64_t hash = kFnvOffsetBasis;
  for (char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= kFnvPrime;
  }
  return fmt::format("{:016x}", hash);
}

std::optional<std::string> download_cache_name(std::string_view url, std::string_view raw_host) {
  // Non-HTTPS URLs, latest-download paths and branch refs are refused because their content can
  // change under the same URL.
  if (!url.starts_with(kHttpsScheme) || url.find(kLatestDownload) != std::string_view::npos ||
      url.find(kBranchRef) != std::string_view::npos) {
    return std::nullopt;
  }
  const std::string raw_prefix = fmt::format("{}{}/", kHttpsScheme, raw_host);
  // On the raw-content host only URLs that name a commit are cached.
  if (url.starts_with(raw_prefix) && !raw_url_names_commit(url.substr(raw_prefix.size()))) return std::nullopt;

  const std::string_view last = url.substr(url.rfind('/') + 1);
  if (last.empty() || last.size() > kMaxLastSegmentBytes) return std::nullopt;
  if (!std::all_of(last.begin(), last.end(), [](char c) { return c >= 0x21 && c <= 0x7E; })) return std::nullopt;

  // For example, ".../tool+2.zip" gives "<16 hex>-tool_2.zip", while a space in the segment
  // already failed the printable check.
  std::string name = fnv1a64_hex(url) + "-";
  for (char c : last) name += is_name_char(c) ? c : '_';
  return name;
}

std::optional<fs::path> download_cache_path(std::string_view url) {
  auto endpoints = active_endpoints();
  if (!endpoints) return std::nullopt;
  auto name = download_cache_name(url, endpoints->host(HostRole::GithubRaw));
  if (!name) return std::nullopt;
  return download_cache_dir() / *name;
}

fs::path cache_sidecar_path(const fs::path& entry) { return with_extension(entry, "sha256"); }

fs::path cache_part_path(const fs::path& entry) { return with_extension(entry, "part"); }

// Directories, name surrogates and entries whose info fails are skipped, so only the listed files
// count towards the size and can be pruned.
Result<std::vector<CacheFile>> list_cache_files(const fs::path& folder) {
  auto listing = platform::list_directory(folder);
  if (!listing) return fail(std::move(listing.error()));
  std::vector<CacheFile> files;
  for (const fs::path& path : *listing) {
    auto info = platform::entry_info(path);
    if (!info || info->kind == platform::EntryKind::Directory || info->is_name_surrogate) continue;
    files.push_back(CacheFile{info->last_write_filetime, info->size, path});
  }
  return files;
}

// Deletes the oldest files until the total fits. With limit 100 and files of 60 (oldest), 50 and
// 30, the total 140 drops to 80 after the first. A file that fails to delete stays counted, and
// the next one is tried.
void prune_cache(const fs::path& folder, uint64_t limit) {
  auto files = list_cache_files(folder);
  if (!files) return;
  uint64_t total = 0;
  for (const CacheFile& file : *files) total += file.size;
  if (total <= limit) return;
  std::stable_sort(files->begin(), files->end(),
                   [](const CacheFile& a, const CacheFile& b) { return a.modified < b.modified; });
  for (const CacheFile& file : *files) {
    if (total <= limit) break;
    if (platform::remove_file(file.path)) total -= file.size;
  }
}

// Invalid when the sidecar is missing, oversized or not 64 characters. The sidecar comparison
// ignores case; the pin comparison is exact.
bool cache_entry_is_valid(const fs::path& entry, const std::optional<std::string>& pin) {
  auto sidecar = platform::read_file(cache_sidecar_path(entry), kMaxSidecarBytes);
  if (!sidecar) return false;
  const std::string_view recorded = util::trim_white_space(*sidecar);
  if (recorded.size() != kDigestLength) return false;
  auto digest = sha256_file_hex(entry);
  if (!digest || !util::equals_ignoring_ascii_case(*digest, recorded)) return false;
  if (!pin) return true;
  // Hashed afresh: the entry is read again right before it is trusted.
  auto pinned_digest = sha256_file_hex(entry);
  return pinned_digest && *pinned_digest == *pin;
}

// Best effort: every failure is ignored, since the caller already has its file in place.
void store_in_cache(const fs::path& file, const fs::path& entry, uint64_t limit) {
  (void)platform::create_parent_folders(entry);
  const fs::path part = cache_part_path(entry);
  (void)platform::remove_file(part);  // a leftover would make the exclusive create fail
  if (platform::copy_to_new_file(file, part)) {
    if (!platform::rename_over(part, entry)) (void)platform::remove_file(part);
  }
  // Pruning runs before the sidecar exists and may remove the new entry itself; the plain-file
  // check then skips the sidecar.
  prune_cache(entry.parent_path(), limit);
  if (!is_plain_file(entry)) return;
  auto digest = sha256_file_hex(entry);
  // The digest is taken from the entry as copied, not from the source file.
  if (digest) (void)platform::replace_file(cache_sidecar_path(entry), *digest);
}

void forget_cache_entry(std::string_view url) {
  const std::optional<fs::path> entry = download_cache_path(url);
  if (!entry) return;
  // The sidecar first: an entry without one is never a hit, even if its own
  // removal fails.
  (void)platform::remove_file(cache_sidecar_path(*entry));
  (void)platform::remove_file(*entry);
  (void)platform::remove_file(cache_part_path(*entry));
}

}  // namespace corvane
