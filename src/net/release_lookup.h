// release_lookup.h — lookups install steps ask for by name: the newest build
// of a series in the add-on repository (pinned tag, API, then release pages),
// a file of NVIDIA's latest DLSS SDK release, and the check of a download
// against the digest GitHub publishes for its asset.
#pragma once

#include <filesystem>
#include <string_view>

#include "net/http_client.h"
#include "net/release_choice.h"
#include "util/error.h"

namespace corvane {

inline constexpr std::string_view kAddonPrefix = "renodx-ruza5-";
inline constexpr std::string_view kRenodxTagVariable = "VELMORA_RENODX_TAG";
inline constexpr std::string_view kRenodxStableVariable = "VELMORA_RENODX_STABLE";
inline constexpr std::string_view kNvidiaDlssRepository = "NVIDIA/DLSS";

// Tag and ZIP asset URL of the newest build with tag prefix `prefix` in the
// add-on repository. For the DLSS 5 add-on a VELMORA_RENODX_TAG pin wins and
// never falls back; pre-releases count only for the add-on and only while
// VELMORA_RENODX_STABLE is unset. The API is asked twice, then the release
// pages (at most 6) are read.
Result<ChosenRelease> find_addon_release(const HttpClient& client, std::string_view prefix);

// The tag of NVIDIA's latest DLSS release and the raw-content URL of
// lib/Windows_x86_64/rel/{file_name} at that tag.
Result<ChosenRelease> nvidia_dlss_runtime_url(const HttpClient& client, std::string_view file_name);

// Compares `local_file` with the "sha256:" digest the API lists for the asset
// that `download_url` (".../releases/download/{tag}/{name}") names. Anything
// that prevents the check skips it; an unreadable file is an error; a mismatch
// deletes the file and the cache entry of `download_url`, and fails.
Result<void> verify_github_digest(const HttpClient& client, std::string_view repository, std::string_view download_url,
                                  const std::filesystem::path& local_file);

}  // namespace corvane
