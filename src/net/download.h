// download.h — the one way install steps bring a file onto the disk: approved
// sources only, the cache first, transient failures retried (and shown), a
// 2 GiB limit, the body streamed through "{name}.part" then renamed, "download"
// events while it runs, and the reviewed checksum pins enforced.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "core/events.h"
#include "net/download_cache.h"
#include "net/http_client.h"
#include "util/error.h"

namespace corvane {

namespace fs = std::filesystem;

// Largest download, both as declared by Content-Length and as received (2 GiB).
inline constexpr uint64_t kMaxDownloadBytes = 2'147'483'648;

inline constexpr std::string_view kDeclaredSizeTooLarge = "The component download exceeds the 2 GB size limit";
inline constexpr std::string_view kReceivedSizeTooLarge = "The component download exceeds the size limit";

// The engine uses the defaults; tests lower them to reach the limits cheaply.
struct DownloadLimits {
  uint64_t max_download_bytes = kMaxDownloadBytes;
  uint64_t max_cache_bytes = kMaxCacheBytes;
};

// Brings `url` to `destination` (its folders created, an existing file
// replaced). `label` names the component in every progress text and error.
// On a pin mismatch the destination and any cache entry of `url` are deleted.
Result<void> download_component(const HttpClient& client, std::string_view url, const fs::path& destination,
                                std::string_view label, ProgressFn progress);
Result<void> download_component(const HttpClient& client, std::string_view url, const fs::path& destination,
                                std::string_view label, ProgressFn progress, const DownloadLimits& limits);

// Deletes a download that failed a check after it arrived (a checksum pin,
// the digest GitHub publishes): the file and the cache entry of `url` with
// its sidecar, so that trying again fetches it anew. Failures are ignored.
void discard_rejected_download(std::string_view url, const fs::path& file);

// The sibling the body is written to: "{destination file name}.part".
fs::path download_part_path(const fs::path& destination);

}  // namespace corvane
