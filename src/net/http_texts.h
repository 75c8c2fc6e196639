// http_texts.h — the words of the HTTP client: its error messages and the
// status line text of a response. The retry rule tells transient failures
// from final ones by words in these texts, so they are fixed here and used
// nowhere else.
#pragma once

#include <string>
#include <string_view>

namespace corvane::http_text {

// Outer messages, each formatted with the URL of the request. A request that
// got no answer head and a body that broke off are transient: their texts hold
// "error sending request", "connection", "timed out" or "reset". A refused
// redirect is final and holds none of these words.
inline constexpr std::string_view kSendFailed = "error sending request for url ({})";
inline constexpr std::string_view kBodyFailed = "error reading response body from url ({})";
inline constexpr std::string_view kRedirectFailed = "error following redirect for url ({})";

// Causes beneath kSendFailed or kBodyFailed.
inline constexpr std::string_view kConnectFailed = "Connect error: the server could not be reached";
inline constexpr std::string_view kTlsFailed = "Connect error: TLS handshake failed";
inline constexpr std::string_view kProxyFailed = "Connect error: the proxy could not be reached";
inline constexpr std::string_view kTimedOut = "operation timed out";
inline constexpr std::string_view kConnectionClosed = "connection closed before message completed";
inline constexpr std::string_view kConnectionFailed = "connection error";

// Causes beneath kRedirectFailed.
inline constexpr std::string_view kTooManyRedirects = "too many redirects";

// Final failures before any request is sent.
inline constexpr std::string_view kBadHeader = "invalid request header {}";  // the name, never the value

// "404 Not Found": the code and its standard reason phrase (HTTP/2 sends
// none of its own); the code alone when it has no standard phrase.
std::string status_text(int status);

}  // namespace corvane::http_text
