// proxy_choice.h — which proxy carries one request. A proxy environment
// variable for the request's scheme leaves the choice to libcurl, as
// everywhere (NO_PROXY included); without one, the system's manual proxy
// carries it unless its bypass list names the host. A pinned host never goes
// through any proxy.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/system_proxy.h"

namespace corvane {

// The proxy URL for libcurl ("http://host:port", "socks4://host:port") that a
// manual ProxyServer value names for `scheme` ("http" or "https"): one
// address for every protocol, or "protocol=address" entries separated by ";"
// where the scheme's own entry wins and "socks=" serves a scheme without one.
// An address may carry its own scheme; without a port it gets its scheme's
// (80, 443, or 1080 for SOCKS). None when nothing usable is named.
std::optional<std::string> manual_proxy_url(std::string_view server, std::string_view scheme);

// Whether a ProxyOverride list (entries separated by ";" or white space)
// exempts a request to `host` on `port`. An entry is a host pattern, compared
// ignoring ASCII case, where "*" stands for any run of characters; it may
// carry a scheme ("https://") and a port (":8443") that must then match too.
// "<local>" names every host name without a dot.
bool bypasses_manual_proxy(std::string_view bypass, std::string_view scheme, std::string_view host, uint16_t port);

// Whether a proxy environment variable libcurl reads for `scheme` is set and
// not empty: https_proxy or HTTPS_PROXY (http_proxy for "http"), all_proxy or
// ALL_PROXY.
bool environment_names_proxy(std::string_view scheme);

struct ProxyRequest {
  std::string_view scheme;
  std::string_view host;
  uint16_t port = 443;
  bool pinned = false;             // the host has a connect_to entry
  bool environment_names = false;  // environment_names_proxy(scheme)
};

struct ProxyChoice {
  enum class Kind {
    Environment,  // libcurl applies the proxy environment variables (none: direct)
    Direct,       // no proxy, whatever the environment says
    Manual,       // through `url`
  };
  Kind kind = Kind::Environment;
  std::string url;

  bool operator==(const ProxyChoice&) const = default;
};

ProxyChoice choose_proxy(const ProxyRequest& request, const std::optional<platform::ManualProxySettings>& manual);

}  // namespace corvane
