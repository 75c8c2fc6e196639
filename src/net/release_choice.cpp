/*
 * Turns releases-API elements or scraped tags into ReleaseRecord candidates and picks the newest
 * of them. next_prefixed_release and next_release_tag apply the same tests: a numbered tag prefix,
 * and pre-releases only when allowed. pick_release_by_prefix and callers outside collect the
 * records and hand them to newest_release. newest_release narrows the records to RQ tags when a
 * model tag carries the marker, sorts them with sort_release_records and takes the last one.
 */
#include "net/release_choice.h"

#include <algorithm>

#include <fmt/format.h>

namespace corvane {
namespace {

constexpr std::string_view kModelPrefix = "dlssnr-";
constexpr std::string_view kRqMarker = ".RQ";

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

bool is_rq_model_tag(std::string_view tag) {
  return tag.starts_with(kModelPrefix) && tag.find(kRqMarker) != std::string_view::npos;
}

}  // namespace

bool has_numbered_prefix(std::string_view tag, std::string_view prefix) {
  // The size test keeps tag[prefix.size()] in range. With prefix "v", "v2" passes, while "v" and
  // "vx1" fail.
  return tag.size() > prefix.size() && tag.starts_with(prefix) && is_ascii_digit(tag[prefix.size()]);
}

std::optional<ReleaseRecord> next_prefixed_release(const nlohmann::json& release, std::string_view prefix,
                                                   bool allow_prerelease) {
  if (!release.is_object()) return std::nullopt;
  auto tag_field = release.find("tag_name");
  if (tag_field == release.end() || !tag_field->is_string()) return std::nullopt;
  const auto& tag = tag_field->get_ref<const std::string&>();
  if (!has_numbered_prefix(tag, prefix)) return std::nullopt;
  if (!allow_prerelease && is_prerelease_tag(tag)) return std::nullopt;
  auto assets = release.find("assets");
  // Only the first asset counts; a release whose first asset lacks a download URL is dropped even
  // if later assets have one.
  if (assets == release.end() || !assets->is_array() || assets->empty()) return std::nullopt;
  const nlohmann::json& first = assets->front();
  if (!first.is_object()) return std::nullopt;
  auto url = first.find("browser_download_url");
  if (url == first.end() || !url->is_string()) return std::nullopt;
  // parse_version_key receives the prefix length, so the key comes from the text after the prefix.
  return ReleaseRecord{parse_version_key(tag, prefix.size()), tag, url->get<std::string>()};
}

std::optional<ReleaseRecord> next_release_tag(std::string_view tag, std::string_view prefix, bool allow_prerelease) {
  if (!has_numbered_prefix(tag, prefix)) return std::nullopt;
  if (!allow_prerelease && is_prerelease_tag(tag)) return std::nullopt;
  return ReleaseRecord{parse_version_key(tag, prefix.size()), std::string(tag), ""};
}

Result<ChosenRelease> pick_release_by_prefix(const nlohmann::json& releases, std::string_view prefix,
                                             bool allow_prerelease) {
  std::vector<ReleaseRecord> records;
  if (releases.is_array()) {
    for (const nlohmann::json& release : releases) {
      if (auto record = next_prefixed_release(release, prefix, allow_prerelease)) records.push_back(std::move(*record));
    }
  }
  // A non-array input and an array with no qualifying element end in the same error.
  if (records.empty()) return fail(fmt::format("no release with tag prefix '{}' found", prefix));
  return newest_release(std::move(records));
}

ChosenRelease newest_release(std::vector<ReleaseRecord> records) {
  const bool rq_present =
      std::any_of(records.begin(), records.end(), [](const ReleaseRecord& r) { return is_rq_model_tag(r.tag); });
  // Once one model tag carries the marker, every record failing is_rq_tag is dropped before
  // sorting, whatever its version.
  if (rq_present) std::erase_if(records, [](const ReleaseRecord& r) { return !is_rq_tag(r.tag); });
  if (records.empty()) return {};
  sort_release_records(records);
  // The record at the back after sort_release_records is the one chosen.
  return ChosenRelease{records.back().tag, records.back().url};
}

}  // namespace corvane
