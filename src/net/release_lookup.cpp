/*
 * Finds download locations for add-on builds and the NVIDIA DLSS runtime, and checks a downloaded
 * release asset against the digest GitHub lists for it. find_addon_release honours a tag pinned in
 * the environment first. Otherwise it asks the releases API, falls back to scraped release tags,
 * and then looks up the zip asset of the newest tag. verify_github_digest parses the tag and asset
 * out of the download URL, fetches that release's listed digest and compares it with the file's
 * SHA-256. Every failure before the hash is computed leaves the file accepted.
 */
#include "net/release_lookup.h"

#include <fmt/format.h>

#include "core/endpoints.h"
#include "core/file_digest.h"
#include "net/download.h"
#include "net/github_api.h"
#include "net/release_pages.h"
#include "net/web_requests.h"
#include "platform/env.h"
#include "util/ascii_case.h"
#include "util/trim.h"

namespace corvane {
namespace {

constexpr size_t kAddonPageLimit = 6;
constexpr std::string_view kDownloadMarker = "/releases/download/";
constexpr std::string_view kDigestPrefix = "sha256:";

// The DLSS 5 add-on tag VELMORA_RENODX_TAG pins, if any: "latest" in any
// letter case and white space only mean no pin.
std::optional<std::string> pinned_addon_tag() {
  auto value = platform::env_text(kRenodxTagVariable);
  if (!value) return std::nullopt;
  std::string_view tag = util::trim_white_space(*value);
  // "  LATEST " and an all-blank value mean no pin; " b123 " pins "b123".
  if (tag.empty() || util::equals_ignoring_ascii_case(tag, "latest")) return std::nullopt;
  return std::string(tag);
}

Result<ChosenRelease> pinned_addon_release(const HttpClient& client, const std::string& repository,
                                           const std::string& tag) {
  // A pinned tag is used as given, with no prefix or pre-release test.
  auto url = find_release_asset(client, repository, tag, kZipAssetPattern);
  if (!url) {
    return fail(
        Error::wrap(fmt::format("DLSS 5 add-on build {} not found on {}", tag, repository), std::move(url.error())));
  }
  return ChosenRelease{tag, std::move(*url)};
}

// Tag and asset name of a release download URL, or nullopt when it has none.
std::optional<std::pair<std::string, std::string>> release_download_parts(std::string_view url) {
  const size_t marker = url.find(kDownloadMarker);
  if (marker == std::string_view::npos) return std::nullopt;
  std::string_view piece = url.substr(marker + kDownloadMarker.size());
  // The piece is cut at any second marker. ".../releases/download/v1.2/addon.zip" gives "v1.2" and
  // "addon.zip"; the asset part keeps any further slashes.
  piece = piece.substr(0, piece.find(kDownloadMarker));
  const size_t slash = piece.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  return std::pair{std::string(piece.substr(0, slash)), std::string(piece.substr(slash + 1))};
}

// The lower-case hex digest the release lists for `asset`, or nullopt.
std::optional<std::string> listed_digest(const nlohmann::json& release, std::string_view asset) {
  if (!release.is_object()) return std::nullopt;
  auto assets = release.find("assets");
  if (assets == release.end() || !assets->is_array()) return std::nullopt;
  for (const nlohmann::json& entry : *assets) {
    if (!entry.is_object()) continue;
    auto name = entry.find("name");
    if (name == entry.end() || !name->is_string() || name->get_ref<const std::string&>() != asset) continue;
    auto digest = entry.find("digest");
    // The first asset with that name decides: if it has no usable digest, the search stops instead
    // of trying later entries.
    if (digest == entry.end() || !digest->is_string()) return std::nullopt;
    std::string_view text = digest->get_ref<const std::string&>();
    if (!text.starts_with(kDigestPrefix)) return std::nullopt;
    // "sha256:ABCD" gives "abcd", matching the case sha256_file_hex output is compared in.
    return util::ascii_lowercase(text.substr(kDigestPrefix.size()));
  }
  return std::nullopt;
}

}  // namespace

Result<ChosenRelease> find_addon_release(const HttpClient& client, std::string_view prefix) {
  auto endpoints = active_endpoints();
  if (!endpoints) return fail(std::move(endpoints.error()));
  auto repository = endpoints->repository(Repo::AddonBuilds);
  if (!repository) return fail(std::move(repository.error()));

  // The pin and pre-releases apply only to the add-on prefix; every other prefix never accepts a
  // pre-release.
  const bool addon = prefix == kAddonPrefix;
  if (addon) {
    if (auto tag = pinned_addon_tag()) return pinned_addon_release(client, *repository, *tag);
  }
  // Setting the stable variable at all, even to an empty value, turns pre-releases off.
  const bool allow_prerelease =
      addon && platform::get_env(kRenodxStableVariable).presence == platform::EnvPresence::Absent;

  const std::string api_url =
      endpoints->url(HostRole::GithubApi, fmt::format("/repos/{}/releases?per_page=100", *repository));
  auto releases = github_api_get(client, api_url);
  // A failed API call is retried once.
  if (!releases) releases = github_api_get(client, api_url);
  // An answer with no qualifying release falls through to the tag scrape, just as a failed call
  // does.
  if (releases && releases->is_array()) {
    if (auto picked = pick_release_by_prefix(*releases, prefix, allow_prerelease)) return picked;
  }

  auto tags = list_release_tags(client, *repository, prefix, kAddonPageLimit);
  if (!tags) return fail(std::move(tags.error()));
  std::vector<ReleaseRecord> records;
  for (const std::string& tag : *tags) {
    if (auto record = next_release_tag(tag, prefix, allow_prerelease)) records.push_back(std::move(*record));
  }
  if (records.empty()) {
    return fail(fmt::format("no release with tag prefix '{}' found on {}/{}/releases", prefix,
                            endpoints->host(HostRole::GithubWeb), *repository));
  }
  // records is not empty here, so newest_release's precondition holds.
  const std::string tag = newest_release(std::move(records)).tag;
  auto url = find_release_asset(client, *repository, tag, kZipAssetPattern);
  // A scraped tag whose zip asset cannot be found fails the whole lookup without trying older
  // tags.
  if (!url) return fail(std::move(url.error()));
  return ChosenRelease{tag, std::move(*url)};
}

Result<ChosenRelease> nvidia_dlss_runtime_url(const HttpClient& client, std::string_view file_name) {
  auto endpoints = active_endpoints();
  if (!endpoints) return fail(std::move(endpoints.error()));
  auto tag = latest_release_tag(client, kNvidiaDlssRepository);
  if (!tag) return fail(std::move(tag.error()));
  // The runtime comes from the raw file host at the latest tag, not from a release asset.
  std::string url = endpoints->url(
      HostRole::GithubRaw, fmt::format("/{}/{}/lib/Windows_x86_64/rel/{}", kNvidiaDlssRepository, *tag, file_name));
  return ChosenRelease{std::move(*tag), std::move(url)};
}

Result<void> verify_github_digest(const HttpClient& client, std::string_view repository, std::string_view download_url,
                                  const std::filesystem::path& local_file) {
  auto parts = release_download_parts(download_url);
  // A URL that is not a release download has no listed digest and is accepted unchecked.
  if (!parts) return {};
  const auto& [tag, asset] = *parts;
  auto endpoints = active_endpoints();
  if (!endpoints) return {};
  auto release = github_api_get(
      client, endpoints->url(HostRole::GithubApi, fmt::format("/repos/{}/releases/tags/{}", repository, tag)));
  if (!release) return {};
  auto expected = listed_digest(*release, asset);
  if (!expected) return {};
  auto actual = sha256_file_hex(local_file);
  // Only a failure to hash the local file, or a digest mismatch, is reported as an error.
  if (!actual) return fail(std::move(actual.error()));
  if (*actual != *expected) {
    // The cache would otherwise hand the same bytes to the next try.
    discard_rejected_download(download_url, local_file);
    return fail(fmt::format("the {} download does not match the checksum GitHub lists for it; try again", asset));
  }
  return {};
}

}  // namespace corvane
