// URL parsing and approval on arbitrary text: no crash, and a parsed URL's
// serialization parses back to itself with the same host, so what the
// approved-source rule checked is what the client requests.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/endpoints.h"
#include "core/url.h"
#include "net/sources.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto url = corvane::Url::parse(text);
  if (url) {
    auto again = corvane::Url::parse(url->href());
    if (!again || again->href() != url->href() || again->host() != url->host() ||
        again->username() != url->username() || again->port() != url->port()) {
      __builtin_trap();
    }
    for (char c : url->host()) {
      if (c >= 'A' && c <= 'Z') __builtin_trap();
    }
  }
  auto approved = corvane::check_approved_url(text, corvane::default_endpoints());
  if (approved && (!corvane::default_endpoints().is_approved_host(approved->host()) || approved->scheme() != "https")) {
    __builtin_trap();
  }
  static const auto base = corvane::Url::parse("https://github.com/owner/repo/releases/latest");
  auto next = base->resolve(text);
  if (next && next->href() != corvane::Url::parse(next->href())->href()) __builtin_trap();
  return 0;
}
