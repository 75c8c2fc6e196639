// url.h — absolute URLs as the engine checks and requests them. libcurl's URL
// API parses them; this module brings the result to the WHATWG URL rules that
// the approved-source rule depends on: lower-case scheme and host, no default
// port, user name and password seen, IP-address hosts recognised.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/error.h"

namespace corvane {

class Url {
 public:
  // Parses an absolute URL. A failure reads "invalid URL: <reason>"; the
  // text itself is never repeated, since it may carry a password.
  static Result<Url> parse(std::string_view text);

  // Resolves a reference (absolute, or relative as a Location header may hold
  // it) against this URL.
  Result<Url> resolve(std::string_view reference) const;

  // The serialized URL: what is requested and what messages show.
  const std::string& href() const { return href_; }
  const std::string& scheme() const { return scheme_; }
  // ASCII letters in lower case; IPv6 addresses keep their brackets; an
  // international name stays in UTF-8; empty when there is none.
  const std::string& host() const { return host_; }
  bool host_is_ip() const { return host_is_ip_; }
  // None when absent or equal to the scheme's default port.
  std::optional<uint16_t> port() const { return port_; }
  // Empty when the URL names no user.
  const std::string& username() const { return username_; }
  bool has_password() const { return has_password_; }
  const std::string& path() const { return path_; }
  // Without the "?"; empty when there is none.
  const std::string& query() const { return query_; }

  // Same scheme, host and port: headers meant for one server may be resent.
  bool same_origin(const Url& other) const;

  friend bool operator==(const Url& a, const Url& b) { return a.href_ == b.href_; }

 private:
  std::string href_;
  std::string scheme_;
  std::string host_;
  bool host_is_ip_ = false;
  std::optional<uint16_t> port_;
  std::string username_;
  bool has_password_ = false;
  std::string path_;
  std::string query_;
};

}  // namespace corvane
