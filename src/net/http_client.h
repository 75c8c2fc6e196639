// http_client.h — the engine's one HTTP client (libcurl): TLS against the
// system store or a CA file, proxies (net/proxy_choice), connect_to pins,
// connect, head and body-stall time-outs, and redirects followed by our own
// loop under the caller's policy. Requests block the calling thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/url.h"
#include "platform/system_proxy.h"
#include "util/error.h"

namespace corvane {

struct HttpHeader {
  std::string name;
  std::string value;
  // Dropped when a redirect leads to another server. No header value ever
  // appears in a message; the flag records which ones must not travel.
  bool sensitive = false;
};
using HttpHeaders = std::vector<HttpHeader>;

// Decides one redirect hop: `visited` holds every URL of the chain so far,
// the first request URL included. An error refuses the hop; the request then
// fails with http_text::kRedirectFailed and that error as its cause.
using RedirectPolicy = std::function<Result<void>(const Url& next, const std::vector<Url>& visited)>;

struct HttpResponse {
  int status = 0;
  std::string url;  // the URL that answered, after redirects (set in the head, too)
  std::vector<std::pair<std::string, std::string>> headers;  // as received
  std::optional<uint64_t> content_length;                    // declared by Content-Length
  std::string body;                                          // get_text: the decoded text; otherwise empty

  bool is_success() const { return status >= 200 && status <= 299; }
  // "404 Not Found".
  std::string status_text() const;
  // The first header of that name, compared ASCII-case-insensitively.
  std::optional<std::string> header(std::string_view name) const;
};

// Sees the head of the final answer before any body byte; an error ends the
// transfer and is returned unchanged.
using HeadFn = std::function<Result<void>(const HttpResponse& head)>;
// Receives the body as it arrives; an error ends the transfer and is
// returned unchanged.
using ChunkFn = std::function<Result<void>(std::string_view chunk)>;

class HttpClient {
 public:
  struct Options {
    std::string user_agent;
    // Covers the TCP connection, the TLS handshake and any proxy tunnel;
    // zero: none of its own (the head wait covers it).
    std::chrono::milliseconds connect_timeout{0};
    // From sending the request (connection set-up included) to the end of
    // the answer head.
    std::chrono::milliseconds head_wait{std::chrono::seconds(1200)};
    // The longest pause between two pieces of the body.
    std::chrono::milliseconds body_wait{std::chrono::seconds(1200)};
    // Empty: a 3xx answer goes back to the caller unchanged.
    RedirectPolicy redirect_policy;
    // libcurl CONNECT_TO entries, "HOST:PORT:CONNECT-TO-HOST:CONNECT-TO-PORT".
    // Pinned hosts bypass any proxy.
    std::vector<std::string> connect_to;
    // PEM bundle trusted instead of the system's store.
    std::optional<std::filesystem::path> ca_file;
    // The system's manual proxy; unset: read from the system when the
    // client is built.
    std::optional<platform::ManualProxySettings> manual_proxy;
  };

  // Fails when libcurl cannot be set up or the CA file cannot be read.
  static Result<HttpClient> build(Options options);

  // The declared Content-Length comes back in content_length.
  Result<HttpResponse> head(std::string_view url, const HttpHeaders& headers = {}) const;
  // The whole body, decoded to UTF-8 by the charset of its Content-Type.
  Result<HttpResponse> get_text(std::string_view url, const HttpHeaders& headers = {}) const;
  // Streams the final answer's body to on_chunk once on_head accepted it.
  Result<HttpResponse> get_stream(std::string_view url, const HttpHeaders& headers, const HeadFn& on_head,
                                  const ChunkFn& on_chunk) const;

  const Options& options() const;

  struct Impl;

 private:
  explicit HttpClient(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<const Impl> impl_;
};

}  // namespace corvane
