// web_requests.h — the plain requests of component lookups: a page as text,
// the tag that a repository's latest-release redirect lands on, and the size
// a server declares for a file. Each repeats transient failures silently
// under the retry rule (retry_loop.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "net/http_client.h"
#include "util/error.h"

namespace corvane {

// Formatted with the URL (or label) and the status text ("404 Not Found").
inline constexpr std::string_view kHttpStatusError = "{}: HTTP {}";
// Formatted with the URL; the client's error is the cause.
inline constexpr std::string_view kRequestFailed = "request failed: {}";
inline constexpr std::string_view kBadBody = "bad body from {}";

// The body of an approved https URL, decoded by the charset its Content-Type
// names (UTF-8 otherwise, undecodable bytes as U+FFFD). A refused URL fails
// at once with the approved-source error; request failures, statuses outside
// 200-299 and broken bodies are retried by the retry rule.
Result<std::string> http_get_text(const HttpClient& client, std::string_view url);

// The tag the GitHub web host's "/{repository}/releases/latest" redirects to
// ("owner/name"), read from the final URL alone: the page's body is never
// read. Fails when the final URL names no tag.
Result<std::string> latest_release_tag(const HttpClient& client, std::string_view repository);

// The Content-Length a HEAD of `url` declares (after redirects), or nullopt
// when the server declares none. `url` is a fixed address of the caller's.
Result<std::optional<uint64_t>> remote_content_length(const HttpClient& client, std::string_view url);

// The tag in a latest-release URL: the text after its last "/tag/" (all of
// it without one) when that is not empty and holds no "/".
std::optional<std::string> tag_of_release_url(std::string_view final_url);

}  // namespace corvane
