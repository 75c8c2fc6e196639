#include "net/web_requests.h"

#include <fmt/format.h>

#include "core/endpoints.h"
#include "net/charset.h"
#include "net/retry_loop.h"
#include "net/sources.h"

namespace corvane {
namespace {

// Why a streamed GET ended without a usable answer: the head callback's own
// error is final as it stands; a client error says whether an answer head had
// arrived before it.
struct FetchFailure {
  Error error;
  bool head_seen = false;
  bool own = false;
};

// GETs `url`, refusing any final status outside 200-299 with
// status_error(status text) before the body is read. The body goes to `body`;
// without one, the transfer ends at the accepted head, so that a body that
// stalls or breaks off cannot fail a request that needed only the head.
template <class StatusError>
tl::expected<HttpResponse, FetchFailure> fetch(const HttpClient& client, std::string_view url,
                                               const StatusError& status_error, std::string* body) {
  bool head_seen = false;
  bool refused = false;
  std::optional<HttpResponse> head_only;
  HeadFn on_head = [&](const HttpResponse& head) -> Result<void> {
    head_seen = true;
    if (!head.is_success()) {
      refused = true;
      return fail(status_error(head.status_text()));
    }
    if (body) return {};
    head_only = head;
    return fail("the answer's body is not read");  // ends the transfer; never shown
  };
  ChunkFn on_chunk = [&](std::string_view chunk) -> Result<void> {
    if (body) body->append(chunk);
    return {};
  };
  auto response = client.get_stream(url, {}, on_head, on_chunk);
  if (head_only) return std::move(*head_only);
  if (!response) return tl::unexpected(FetchFailure{std::move(response.error()), head_seen, refused});
  return std::move(*response);
}

}  // namespace

Result<std::string> http_get_text(const HttpClient& client, std::string_view url) {
  auto approved = check_approved_url(url);
  if (!approved) return fail(std::move(approved.error()));
  auto status_error = [&](const std::string& status) { return fmt::format(kHttpStatusError, url, status); };
  return run_with_retries([&](int) -> Result<std::string> {
    std::string raw;
    auto response = fetch(client, url, status_error, &raw);
    if (!response) {
      FetchFailure& failure = response.error();
      if (failure.own) return fail(std::move(failure.error));
      std::string outer = fmt::format(fmt::runtime(failure.head_seen ? kBadBody : kRequestFailed), url);
      return fail(Error::wrap(std::move(outer), std::move(failure.error)));
    }
    return decode_text_body(raw, response->header("Content-Type").value_or(""));
  });
}

Result<std::string> latest_release_tag(const HttpClient& client, std::string_view repository) {
  auto endpoints = active_endpoints();
  if (!endpoints) return fail(std::move(endpoints.error()));
  const std::string url = endpoints->url(HostRole::GithubWeb, fmt::format("/{}/releases/latest", repository));
  auto status_error = [&](const std::string& status) {
    return fmt::format("{} releases/latest: HTTP {}", repository, status);
  };
  return run_with_retries([&](int) -> Result<std::string> {
    auto response = fetch(client, url, status_error, nullptr);
    if (!response) {
      FetchFailure& failure = response.error();
      if (failure.own) return fail(std::move(failure.error));
      return fail(Error::wrap(fmt::format("request failed: {} releases/latest", repository), std::move(failure.error)));
    }
    auto tag = tag_of_release_url(response->url);
    if (!tag) return fail(fmt::format("{}: releases/latest did not land on a tag ({})", repository, response->url));
    return std::move(*tag);
  });
}

Result<std::optional<uint64_t>> remote_content_length(const HttpClient& client, std::string_view url) {
  return run_with_retries([&](int) -> Result<std::optional<uint64_t>> {
    auto response = client.head(url);
    if (!response) {
      return fail(Error::wrap(fmt::format(kRequestFailed, url), std::move(response.error())));
    }
    if (!response->is_success()) return fail(fmt::format(kHttpStatusError, url, response->status_text()));
    return response->content_length;
  });
}

std::optional<std::string> tag_of_release_url(std::string_view final_url) {
  constexpr std::string_view kTagMarker = "/tag/";
  const size_t marker = final_url.rfind(kTagMarker);
  std::string_view tag = marker == std::string_view::npos ? final_url : final_url.substr(marker + kTagMarker.size());
  if (tag.empty() || tag.find('/') != std::string_view::npos) return std::nullopt;
  return std::string(tag);
}

}  // namespace corvane
