// release_choice.h — choosing one release among candidates: records from the
// releases API or from scraped tags, filtered by tag prefix and pre-release,
// and the newest of them, with Ferrow ".RQ" builds preferred among model
// releases.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/version_order.h"
#include "util/error.h"

namespace corvane {

// A chosen release: its tag, and its first asset's URL (empty when the
// release came from scraped pages).
struct ChosenRelease {
  std::string tag;
  std::string url;

  bool operator==(const ChosenRelease&) const = default;
};

// The tag starts with `prefix` and an ASCII digit follows it.
bool has_numbered_prefix(std::string_view tag, std::string_view prefix);

// One element of the releases API array as a candidate, or nullopt when it
// has no text "tag_name" with the numbered prefix, is a pre-release while
// those are not allowed, or has no first asset with a text
// "browser_download_url".
std::optional<ReleaseRecord> next_prefixed_release(const nlohmann::json& release, std::string_view prefix,
                                                   bool allow_prerelease);

// A scraped tag (known to start with `prefix`) as a candidate with an empty
// URL, or nullopt as for next_prefixed_release.
std::optional<ReleaseRecord> next_release_tag(std::string_view tag, std::string_view prefix, bool allow_prerelease);

// The newest candidate of an API answer; "no release with tag prefix '{}'
// found" when no element qualifies (or `releases` is not an array).
Result<ChosenRelease> pick_release_by_prefix(const nlohmann::json& releases, std::string_view prefix,
                                             bool allow_prerelease);

// The greatest record by release_record_less. When any tag starts with
// "dlssnr-" and contains ".RQ", only ".RQ" tags take part. `records` must not
// be empty (an empty list gives an empty choice).
ChosenRelease newest_release(std::vector<ReleaseRecord> records);

}  // namespace corvane
