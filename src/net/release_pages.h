// release_pages.h — what GitHub's public release pages tell when the API
// does not: the download link of a release asset (from the expanded asset
// list) and the tags of a release series (from the release list pages).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "net/http_client.h"
#include "util/error.h"

namespace corvane {

// Any ZIP asset: one or more characters other than a double quote, then ".zip".
inline constexpr std::string_view kZipAssetPattern = R"([^"]+\.zip)";

// The web host URL "/{repo}/releases/download/{tag}/{name}" of the first
// asset of the release whose name matches `name_pattern` (an RE2 expression),
// with the repository path as the page links it (it may differ after a
// rename). Page errors are returned unchanged; no match gives "no asset
// matching {pattern} in {repository} {tag}".
Result<std::string> find_release_asset(const HttpClient& client, std::string_view repository, std::string_view tag,
                                       std::string_view name_pattern);

// The release tags starting with `prefix` that the list pages
// "/{repository}/releases?page=n" link, in first-seen order. Pages are read
// until the first one that lists the series, then one more, never beyond
// `page_limit`; a page without any release link ends the reading. A page
// error ends the call with that error.
Result<std::vector<std::string>> list_release_tags(const HttpClient& client, std::string_view repository,
                                                   std::string_view prefix, size_t page_limit);

}  // namespace corvane
