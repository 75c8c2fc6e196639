/*
 * Picks the proxy for one request from the system's manual proxy settings and the proxy
 * environment variables. choose_proxy tests the connect_to pin first, then whether an environment
 * variable or the lack of manual settings leaves the choice to libcurl, and only then asks
 * manual_proxy_url for an address and bypasses_manual_proxy whether the host is exempt. If either
 * of those two fails, the request falls back to Environment. Both parsers cut their lists with
 * entries_of and share split_scheme and split_port. No state is kept between calls; only
 * environment_names_proxy reads anything beyond its arguments.
 */
#include "net/proxy_choice.h"

#include <charconv>
#include <vector>

#include <fmt/format.h>

#include "platform/env.h"
#include "util/ascii_case.h"
#include "util/trim.h"

namespace corvane {

namespace {

constexpr std::string_view kSeparators = "; \t\r\n";

// Any separator ends an entry, and empty runs are skipped by the end > start test, so "a; ;b"
// gives "a" and "b". When no separator is left, end is list.size() and start = end + 1 ends the
// loop.
std::vector<std::string_view> entries_of(std::string_view list) {
  std::vector<std::string_view> entries;
  size_t start = 0;
  while (start < list.size()) {
    const size_t end = std::min(list.find_first_of(kSeparators, start), list.size());
    if (end > start) entries.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return entries;
}

// Rejects empty text, signs, trailing characters, zero and values over 65535: "8080" gives 8080,
// while "80x", "0" and "70000" give nullopt.
std::optional<uint16_t> port_number(std::string_view text) {
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value == 0 || value > 65535) {
    return std::nullopt;
  }
  return static_cast<uint16_t>(value);
}

// "scheme://rest" split; no scheme: empty.
std::pair<std::string, std::string_view> split_scheme(std::string_view text) {
  // Only the scheme is lowered; the rest keeps its case.
  const size_t mark = text.find("://");
  if (mark == std::string_view::npos) return {"", text};
  return {util::ascii_lowercase(text.substr(0, mark)), text.substr(mark + 3)};
}

// "host", "host:port", "[v6]", "[v6]:port"; the port text is empty when absent.
std::optional<std::pair<std::string_view, std::string_view>> split_port(std::string_view authority) {
  // A bracketed IPv6 host keeps its brackets: "[::1]:3128" gives "[::1]" and "3128". Any text
  // after ']' that is not ":port" rejects the authority.
  if (authority.starts_with("[")) {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    const std::string_view rest = authority.substr(close + 1);
    if (!rest.empty() && !rest.starts_with(":")) return std::nullopt;
    return std::pair{authority.substr(0, close + 1), rest.empty() ? rest : rest.substr(1)};
  }
  // The last colon separates the port, so "proxy:3128" gives "proxy" and "3128".
  const size_t colon = authority.rfind(':');
  if (colon == std::string_view::npos) return std::pair{authority, std::string_view()};
  return std::pair{authority.substr(0, colon), authority.substr(colon + 1)};
}

uint16_t default_port(std::string_view proxy_scheme) {
  if (proxy_scheme == "https") return 443;
  // Covers "socks4", "socks4a", "socks5" and "socks5h" alike.
  if (proxy_scheme.starts_with("socks")) return 1080;
  return 80;
}

bool known_proxy_scheme(std::string_view scheme) {
  for (std::string_view known : {"http", "https", "socks", "socks4", "socks4a", "socks5", "socks5h"}) {
    if (scheme == known) return true;
  }
  return false;
}

// One address of a ProxyServer value as a URL; `implied` is the proxy's
// scheme when the address names none.
std::optional<std::string> proxy_address_url(std::string_view address, std::string_view implied) {
  auto [scheme, rest] = split_scheme(util::trim_spaces_and_tabs(address));
  if (scheme.empty()) scheme = implied;
  if (scheme == "socks") scheme = "socks4";
  if (!known_proxy_scheme(scheme)) return std::nullopt;
  while (rest.ends_with("/")) rest.remove_suffix(1);
  const auto parts = split_port(rest);
  // An empty host, or one holding a path or user info ('/' or '@'), makes the address unusable.
  if (!parts || parts->first.empty() || parts->first.find_first_of("/@") != std::string_view::npos) {
    return std::nullopt;
  }
  uint16_t port = default_port(scheme);
  if (!parts->second.empty()) {
    const auto given = port_number(parts->second);
    if (!given) return std::nullopt;
    port = *given;
  }
  return fmt::format("{}://{}:{}", scheme, parts->first, port);
}

// Whether `host` matches `pattern` (both lower case), "*" matching any run.
bool wildcard_match(std::string_view pattern, std::string_view host) {
  // Greedy matching with backtracking to the last '*'. On a mismatch, the star absorbs one more
  // host character and matching resumes after it. "*.corp" matches "a.b.corp" but not "corp",
  // because the literal '.' must still match.
  size_t p = 0, h = 0, star = std::string_view::npos, resume = 0;
  while (h < host.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = h;
    } else if (p < pattern.size() && pattern[p] == host[h]) {
      ++p;
      ++h;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      h = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool bypass_entry_matches(std::string_view entry, std::string_view scheme, std::string_view host, uint16_t port) {
  const std::string lowered = util::ascii_lowercase(entry);
  // "<local>" accepts only names with neither a dot nor a colon, so dotted names and IPv6 literals
  // never match it.
  if (lowered == "<local>") return host.find_first_of(".:") == std::string_view::npos;
  auto [entry_scheme, rest] = split_scheme(lowered);
  // A scheme on the entry restricts it to requests of that scheme.
  if (!entry_scheme.empty() && entry_scheme != scheme) return false;
  while (rest.ends_with("/")) rest.remove_suffix(1);
  auto parts = split_port(rest);
  // A colon that does not start a port belongs to the pattern ("*:*" stays as written).
  std::string_view pattern = rest;
  if (parts && !parts->second.empty()) {
    if (const auto wanted = port_number(parts->second)) {
      // When the entry names a valid port, a different request port rules the entry out.
      if (*wanted != port) return false;
      pattern = parts->first;
    }
  }
  return !pattern.empty() && wildcard_match(pattern, host);
}

}  // namespace

std::optional<std::string> manual_proxy_url(std::string_view server, std::string_view scheme) {
  const std::vector<std::string_view> entries = entries_of(server);
  bool per_protocol = false;
  // A single '=' anywhere switches the whole value to per-protocol form.
  for (std::string_view entry : entries) per_protocol = per_protocol || entry.find('=') != std::string_view::npos;
  if (!per_protocol) return entries.empty() ? std::nullopt : proxy_address_url(entries.front(), "http");

  std::optional<std::string_view> own, socks;
  for (std::string_view entry : entries) {
    const size_t equals = entry.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string protocol = util::ascii_lowercase(util::trim_spaces_and_tabs(entry.substr(0, equals)));
    // The first entry for a protocol wins; later duplicates are ignored.
    if (protocol == scheme && !own) own = entry.substr(equals + 1);
    if (protocol == "socks" && !socks) socks = entry.substr(equals + 1);
  }
  if (own) return proxy_address_url(*own, "http");
  if (socks) return proxy_address_url(*socks, "socks");
  return std::nullopt;
}

bool bypasses_manual_proxy(std::string_view bypass, std::string_view scheme, std::string_view host, uint16_t port) {
  // The host is lowered once here, and each entry is lowered in bypass_entry_matches, so both
  // sides of the match are lower case.
  const std::string lowered_host = util::ascii_lowercase(host);
  for (std::string_view entry : entries_of(bypass)) {
    if (bypass_entry_matches(entry, scheme, lowered_host, port)) return true;
  }
  return false;
}

bool environment_names_proxy(std::string_view scheme) {
  std::vector<const char*> names;
  // For "https" both letter cases count; "http" checks only the lower-case name, and any other
  // scheme only the all_proxy names.
  if (scheme == "https") names = {"https_proxy", "HTTPS_PROXY"};
  if (scheme == "http") names = {"http_proxy"};
  names.insert(names.end(), {"all_proxy", "ALL_PROXY"});
  for (const char* name : names) {
    // A variable set to the empty string counts as unset.
    if (auto value = platform::env_text(name); value && !value->empty()) return true;
  }
  return false;
}

ProxyChoice choose_proxy(const ProxyRequest& request, const std::optional<platform::ManualProxySettings>& manual) {
  // The pin is tested before the environment, so a pinned host goes direct even when a proxy
  // variable is set.
  if (request.pinned) return {ProxyChoice::Kind::Direct, ""};
  if (request.environment_names || !manual) return {ProxyChoice::Kind::Environment, ""};
  auto url = manual_proxy_url(manual->server, request.scheme);
  if (!url || bypasses_manual_proxy(manual->bypass, request.scheme, request.host, request.port)) {
    // An unusable manual value or a bypassed host falls back to libcurl's environment handling,
    // which is direct when no variable is set.
    return {ProxyChoice::Kind::Environment, ""};
  }
  return {ProxyChoice::Kind::Manual, std::move(*url)};
}

}  // namespace corvane
