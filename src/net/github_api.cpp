/*
 * Performs one GitHub API GET. The URL must pass the approved-source check, the headers come from
 * github_api_headers, and the body is collected through the streaming callbacks. The collected
 * bytes are decoded by their Content-Type and then parsed as JSON. Two flags set by the head
 * callback decide how a failed transfer is worded.
 */
#include "net/github_api.h"

#include <fmt/format.h>

#include "net/charset.h"
#include "net/sources.h"
#include "net/web_requests.h"
#include "platform/env.h"
#include "util/trim.h"

namespace corvane {

HttpHeaders github_api_headers() {
  HttpHeaders headers{{"Accept", "application/vnd.github+json", false}};
  if (auto token = platform::env_text(kGithubTokenVariable)) {
    std::string_view trimmed = util::trim_white_space(*token);
    // The true marks the header sensitive, so a redirect to another origin drops it.
    if (!trimmed.empty()) headers.push_back({"Authorization", fmt::format("Bearer {}", trimmed), true});
  }
  return headers;
}

Result<nlohmann::json> github_api_get(const HttpClient& client, std::string_view url) {
  auto approved = check_approved_url(url);
  if (!approved) return fail(std::move(approved.error()));
  HttpHeaders headers = github_api_headers();
  // The switch is checked after the URL check, so an unapproved URL still reports its own error
  // while the API is off.
  if (platform::get_env(kNoApiVariable).presence == platform::EnvPresence::Present) {
    return fail(std::string(kApiDisabled));
  }
  const std::string bad_json = fmt::format("bad JSON from {}", url);
  bool accepted = false;
  bool refused = false;
  std::string raw;
  HeadFn on_head = [&](const HttpResponse& head) -> Result<void> {
    if (head.is_success()) {
      accepted = true;
      return {};
    }
    // A non-success status: the callback's error comes back from get_stream and is returned as it
    // is.
    refused = true;
    return fail(fmt::format(kHttpStatusError, url, head.status_text()));
  };
  ChunkFn on_chunk = [&](std::string_view chunk) -> Result<void> {
    raw.append(chunk);
    return {};
  };
  auto response = client.get_stream(url, headers, on_head, on_chunk);
  if (!response) {
    if (refused) return fail(std::move(response.error()));
    // Once a good head has arrived, a body that breaks off is JSON that
    // could not be read, like a body that does not parse.
    std::string outer = accepted ? bad_json : fmt::format(kRequestFailed, url);
    return fail(Error::wrap(std::move(outer), std::move(response.error())));
  }
  try {
    return nlohmann::json::parse(decode_text_body(raw, response->header("Content-Type").value_or("")));
  } catch (const nlohmann::json::exception& e) {
    return fail(Error::wrap(bad_json, Error(e.what())));
  }
}

}  // namespace corvane
