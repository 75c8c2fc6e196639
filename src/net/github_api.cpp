#include "net/github_api.h"

#include <fmt/format.h>

#include "net/sources.h"
#include "net/web_requests.h"
#include "platform/env.h"
#include "util/trim.h"

namespace corvane {

HttpHeaders github_api_headers() {
  HttpHeaders headers{{"Accept", "application/vnd.github+json", false}};
  if (auto token = platform::env_text(kGithubTokenVariable)) {
    std::string_view trimmed = util::trim_white_space(*token);
    if (!trimmed.empty()) headers.push_back({"Authorization", fmt::format("Bearer {}", trimmed), true});
  }
  return headers;
}

Result<nlohmann::json> github_api_get(const HttpClient& client, std::string_view url) {
  auto approved = check_approved_url(url);
  if (!approved) return fail(std::move(approved.error()));
  HttpHeaders headers = github_api_headers();
  if (platform::get_env(kNoApiVariable).presence == platform::EnvPresence::Present) {
    return fail(std::string(kApiDisabled));
  }
  auto response = client.get_text(url, headers);
  if (!response) return fail(Error::wrap(fmt::format(kRequestFailed, url), std::move(response.error())));
  if (!response->is_success()) return fail(fmt::format(kHttpStatusError, url, response->status_text()));
  try {
    return nlohmann::json::parse(response->body);
  } catch (const nlohmann::json::exception& e) {
    return fail(Error::wrap(fmt::format("bad JSON from {}", url), Error(e.what())));
  }
}

}  // namespace corvane
