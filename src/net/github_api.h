// github_api.h — one GET of GitHub's REST API as JSON: the Accept header,
// GITHUB_TOKEN as a bearer token that never appears in a message, and
// VELMORA_NO_API, which switches the API off. No retries.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "net/http_client.h"
#include "util/error.h"

namespace corvane {

inline constexpr std::string_view kGithubTokenVariable = "GITHUB_TOKEN";
inline constexpr std::string_view kNoApiVariable = "VELMORA_NO_API";
inline constexpr std::string_view kApiDisabled = "API disabled by VELMORA_NO_API";

// The parsed JSON answer of an approved API URL. Fails with the approved-source
// error, kApiDisabled (nothing sent), "request failed: {url}" (no answer
// head), "{url}: HTTP {status}" or "bad JSON from {url}" (a body that does not
// parse or breaks off after a good head).
Result<nlohmann::json> github_api_get(const HttpClient& client, std::string_view url);

// The Authorization header for GITHUB_TOKEN, marked sensitive; none when the
// variable is absent, not valid Unicode, or only white space.
HttpHeaders github_api_headers();

}  // namespace corvane
