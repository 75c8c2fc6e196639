/*
 * Picks the ReShade add-on release to install and builds its installer URL. latest_reshade_release
 * asks the ReShade site's home page first. When that yields nothing, it scans the download cache
 * for the newest installer, and kDefaultReshadeVersion is the last resort. The site root comes
 * from the active endpoints, or from the defaults when those cannot be read, so the page lookup,
 * the cache check and the installer URL all use the same host.
 */
#include "installer/steps/reshade_release.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include <fmt/format.h>
#include <re2/re2.h>

#include "core/endpoints.h"
#include "net/download_cache.h"
#include "net/web_requests.h"
#include "platform/files.h"

namespace corvane {
namespace {

// The first matching link on the page wins, and the group keeps only digits and dots, so
// "/downloads/ReShade_Setup_6.8.0_Addon.exe" gives "6.8.0".
constexpr std::string_view kSitePattern = R"(/downloads/ReShade_Setup_([\d.]+)_Addon\.exe)";
constexpr std::string_view kCachePattern = R"(^[0-9a-f]{16}-ReShade_Setup_([\d.]+)_Addon\.exe$)";

Endpoints configured_endpoints() {
  auto endpoints = active_endpoints();
  return endpoints ? *std::move(endpoints) : default_endpoints();
}

std::string site_root() { return configured_endpoints().url(HostRole::ReshadeSite, ""); }

re2::StringPiece piece(std::string_view text) { return {text.data(), text.size()}; }

std::optional<ReshadeRelease> release_from_site(const HttpClient& client) {
  auto page = http_get_text(client, site_root() + "/");
  if (!page) return std::nullopt;
  const RE2 link(piece(kSitePattern), RE2::Quiet);
  re2::StringPiece groups[2];  // the whole link, then the version
  // groups[0] is the site-relative path, which is appended to the root below to form the download
  // URL.
  if (!link.Match(piece(*page), 0, page->size(), RE2::UNANCHORED, groups, 2)) return std::nullopt;
  return ReshadeRelease{std::string(groups[1]), site_root() + std::string(groups[0]), true};
}

// True when a is newer than b, compared part by part as numbers: "6.10.0" against "6.9.1" is
// [6,10,0] against [6,9,1], so a is greater. A prefix reads as older, so "6.8" is less than
// "6.8.0".
bool version_greater(std::string_view a, std::string_view b) {
  const auto left = parse_version_parts(a);
  const auto right = parse_version_parts(b);
  return std::lexicographical_compare(right.begin(), right.end(), left.begin(), left.end());
}

// The greatest version of which the cache holds exactly that installer.
std::optional<std::string> newest_cached_version() {
  auto entries = platform::list_directory(download_cache_dir());
  if (!entries) return std::nullopt;
  const RE2 cached(piece(kCachePattern), RE2::Quiet);
  std::optional<std::string> kept;
  for (const fs::path& entry : *entries) {
    const std::string name = entry.filename().string();
    std::string version;
    if (!RE2::FullMatch(name, cached, &version)) continue;
    // A matching name counts only when it is exactly the cache name for this version's URL on the
    // current site, so a file fetched from another URL is passed over.
    const auto expected = download_cache_path(reshade_installer_url(version));
    if (!expected || expected->filename().string() != name) continue;
    if (!kept || version_greater(version, *kept)) kept = std::move(version);
  }
  return kept;
}

}  // namespace

ReshadeRelease latest_reshade_release(const HttpClient& client) {
  if (auto online = release_from_site(client)) return *std::move(online);
  // The URL is built for the current site even for a cached version, and online stays false so
  // callers can tell the result was not read from the site.
  std::string version = newest_cached_version().value_or(std::string(kDefaultReshadeVersion));
  std::string url = reshade_installer_url(version);
  return ReshadeRelease{std::move(version), std::move(url), false};
}

std::string reshade_installer_url(std::string_view version) {
  return fmt::format("{}/downloads/{}", site_root(), reshade_installer_name(version));
}

std::string reshade_site_host() { return configured_endpoints().host(HostRole::ReshadeSite); }

std::string reshade_installer_name(std::string_view version) {
  return fmt::format("ReShade_Setup_{}_Addon.exe", version);
}

std::vector<uint32_t> parse_version_parts(std::string_view version) {
  std::vector<uint32_t> parts;
  size_t start = 0;
  while (true) {
    const size_t dot = version.find('.', start);
    const std::string_view text = version.substr(start, dot == std::string_view::npos ? dot : dot - start);
    uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // An empty piece, a piece that is not all digits, or one past 32 bits reads 0, so "6..1" gives
    // [6,0,1] and "" gives [0].
    parts.push_back(error == std::errc() && end == text.data() + text.size() ? value : 0);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts;
}

}  // namespace corvane
