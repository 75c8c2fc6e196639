#include "core/url.h"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <memory>

#include <fmt/format.h>

#include "util/ascii_case.h"
#include "util/utf8.h"

// Where libcurl's URL API differs from the WHATWG URL rules, and how the gap
// is closed here:
// - libcurl keeps the host's letter case; WHATWG lower-cases it. We lower-case
//   the host and write it back before serializing.
// - WHATWG drops tabs and line feeds anywhere, trims C0 controls and spaces at
//   both ends, reads "\" as "/" before the query in http(s)/ws(s)/ftp URLs and
//   accepts any run of slashes after the scheme. libcurl does none of this
//   ("https://github.com\@evil.test/" would be a user "github.com\" at
//   evil.test for libcurl, but github.com for WHATWG). We apply these steps to
//   the text before libcurl sees it (whatwg_absolute_form).
// - WHATWG percent-encodes spaces, quotes, angle brackets and non-ASCII bytes
//   in path, query and fragment; libcurl refuses spaces and passes the rest
//   raw. We percent-encode the WHATWG sets ourselves (encode_tail).
// - A host whose last label is a number is an IPv4 address for WHATWG, and a
//   failure when it is not a valid one ("github.123"); libcurl normalizes the
//   valid forms (0x7f.1, 2130706433) but keeps invalid ones as names. We fail
//   those, and read a trailing dot after an IPv4 address as WHATWG does.
// - libcurl decodes percent-escapes in the host and may then keep forbidden
//   characters or serialize an empty host ("http://%7F/"); WHATWG fails such
//   URLs, and so do we (forbidden domain characters, empty special host).
// - WHATWG maps international host names to punycode (and folds look-alikes
//   such as full-width letters to ASCII). We keep such a host as it is, in
//   valid UTF-8: it never equals an approved name, so the approved-source
//   rule refuses it with its own text. A host that is not valid UTF-8 fails.
// - An empty user name without a password ("https://@host/") and an empty
//   password are dropped from the serialization, as WHATWG does.
// Every URL we request is libcurl's own serialization of what we checked, so
// the checked URL and the requested URL cannot disagree.

namespace corvane {

namespace {

struct CurluDeleter {
  void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
using CurluPtr = std::unique_ptr<CURLU, CurluDeleter>;

struct CurlStringDeleter {
  void operator()(char* text) const { curl_free(text); }
};

Error url_error(std::string_view reason) { return Error(fmt::format("invalid URL: {}", reason)); }
Error url_error(CURLUcode code) { return url_error(curl_url_strerror(code)); }

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_hex_digit(char c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// WHATWG's forbidden domain code points (ASCII part).
bool is_forbidden_domain_char(char c) {
  auto byte = static_cast<unsigned char>(c);
  return byte <= 0x20 || byte == 0x7F || std::string_view("#%/:<>?@[\\]^|").find(c) != std::string_view::npos;
}

bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp";
}

// WHATWG's first steps: trim C0 controls and spaces at both ends, drop every
// tab, line feed and carriage return.
std::string strip_controls(std::string_view text) {
  auto is_c0_or_space = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!text.empty() && is_c0_or_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_c0_or_space(text.back())) text.remove_suffix(1);
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  }
  return out;
}

// The position of the ":" that ends a leading scheme, if the text has one.
std::optional<size_t> scheme_colon(std::string_view text) {
  if (text.empty() || !is_ascii_alpha(text.front())) return std::nullopt;
  for (size_t i = 1; i < text.size(); ++i) {
    char c = text[i];
    if (c == ':') return i;
    if (!is_ascii_alpha(c) && !is_ascii_digit(c) && c != '+' && c != '-' && c != '.') {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// Percent-encodes path, query and fragment with WHATWG's encode sets for
// special URLs.
std::string encode_tail(std::string_view tail) {
  enum class Part { Path, Query, Fragment };
  Part part = Part::Path;
  std::string out;
  out.reserve(tail.size());
  for (char c : tail) {
    if (c == '?' && part == Part::Path) {
      part = Part::Query;
      out += c;
      continue;
    }
    if (c == '#' && part != Part::Fragment) {
      part = Part::Fragment;
      out += c;
      continue;
    }
    auto byte = static_cast<unsigned char>(c);
    bool encode = byte <= 0x20 || byte >= 0x7F || c == '"' || c == '<' || c == '>';
    if (part == Part::Path) encode = encode || c == '`' || c == '{' || c == '}';
    if (part == Part::Query) encode = encode || c == '\'';
    if (part == Part::Fragment) encode = encode || c == '`';
    if (encode) {
      out += fmt::format("%{:02X}", byte);
    } else {
      out += c;
    }
  }
  return out;
}

// Backslashes before the query or fragment count as slashes in special URLs.
void backslashes_to_slashes(std::string& text) {
  size_t end = std::min(text.find_first_of("?#"), text.size());
  std::replace(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(end), '\\', '/');
}

// "//authority" then the encoded tail, for text that starts with "//".
std::string authority_and_tail(std::string_view text) {
  size_t end = text.find_first_of("/?#", 2);
  if (end == std::string_view::npos) return std::string(text);
  return std::string(text.substr(0, end)) + encode_tail(text.substr(end));
}

// The absolute URL text in the form libcurl reads the way WHATWG does.
std::string whatwg_absolute_form(std::string_view input) {
  std::string text = strip_controls(input);
  auto colon = scheme_colon(text);
  if (!colon) return text;  // libcurl refuses it: no scheme
  std::string scheme = util::ascii_lowercase(std::string_view(text).substr(0, *colon));
  if (!is_special_scheme(scheme)) return text;
  std::string rest = text.substr(*colon + 1);
  backslashes_to_slashes(rest);
  size_t start = rest.find_first_not_of('/');
  if (start == std::string::npos) start = rest.size();
  return scheme + ":" + authority_and_tail("//" + rest.substr(start));
}

bool ends_in_a_number(std::string_view host) {
  if (host.size() > 1 && host.back() == '.') host.remove_suffix(1);
  size_t dot = host.rfind('.');
  std::string_view last = dot == std::string_view::npos ? host : host.substr(dot + 1);
  if (last.empty()) return false;
  if (std::all_of(last.begin(), last.end(), is_ascii_digit)) return true;
  if (last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X')) {
    return std::all_of(last.begin() + 2, last.end(), is_hex_digit);
  }
  return false;
}

// Four decimal parts 0-255 without leading zeros: the form WHATWG serializes.
bool is_dotted_ipv4(std::string_view host) {
  int parts = 0;
  size_t start = 0;
  for (;;) {
    size_t dot = host.find('.', start);
    std::string_view part = host.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (part.empty() || part.size() > 3 || !std::all_of(part.begin(), part.end(), is_ascii_digit)) {
      return false;
    }
    if (part.size() > 1 && part[0] == '0') return false;
    int value = 0;
    std::from_chars(part.data(), part.data() + part.size(), value);
    if (value > 255) return false;
    ++parts;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts == 4;
}

// A part of the URL, or nullopt when libcurl says it is absent.
Result<std::optional<std::string>> get_part(CURLU* handle, CURLUPart part, unsigned flags = 0) {
  char* raw = nullptr;
  CURLUcode code = curl_url_get(handle, part, &raw, flags);
  std::unique_ptr<char, CurlStringDeleter> text(raw);
  switch (code) {
    case CURLUE_OK: return std::optional<std::string>(text ? std::string(text.get()) : std::string());
    case CURLUE_NO_HOST:
    case CURLUE_NO_PORT:
    case CURLUE_NO_USER:
    case CURLUE_NO_PASSWORD:
    case CURLUE_NO_QUERY: return std::optional<std::string>();
    default: return fail(url_error(code));
  }
}

}  // namespace

Result<Url> Url::parse(std::string_view text) {
  CurluPtr handle(curl_url());
  if (!handle) return fail(url_error(CURLUE_OUT_OF_MEMORY));
  std::string absolute = whatwg_absolute_form(text);
  CURLUcode code = curl_url_set(handle.get(), CURLUPART_URL, absolute.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (code != CURLUE_OK) return fail(url_error(code));

  Url url;
  auto scheme = get_part(handle.get(), CURLUPART_SCHEME);
  if (!scheme) return fail(scheme.error());
  url.scheme_ = util::ascii_lowercase(scheme->value_or(""));

  auto host = get_part(handle.get(), CURLUPART_HOST);
  if (!host) return fail(host.error());
  url.host_ = util::ascii_lowercase(host->value_or(""));
  if (!util::is_valid_utf8(url.host_)) return fail(url_error("invalid domain character"));
  if (is_special_scheme(url.scheme_) && url.host_.empty()) return fail(url_error("empty host"));
  bool is_ipv6 = !url.host_.empty() && url.host_.front() == '[';
  if (!is_ipv6 && std::any_of(url.host_.begin(), url.host_.end(), is_forbidden_domain_char)) {
    return fail(url_error("invalid domain character"));
  }
  if (is_ipv6) {
    url.host_is_ip_ = true;
  } else if (ends_in_a_number(url.host_)) {
    std::string address = url.host_;
    if (address.size() > 1 && address.back() == '.') address.pop_back();
    if (!is_dotted_ipv4(address)) return fail(url_error("invalid IPv4 address"));
    url.host_ = address;
    url.host_is_ip_ = true;
  }
  if (!url.host_.empty() && *host != url.host_) {
    code = curl_url_set(handle.get(), CURLUPART_HOST, url.host_.c_str(), 0);
    if (code != CURLUE_OK) return fail(url_error(code));
  }

  auto port = get_part(handle.get(), CURLUPART_PORT, CURLU_NO_DEFAULT_PORT);
  if (!port) return fail(port.error());
  if (*port) {
    const std::string& digits = **port;
    uint16_t number = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (error != std::errc() || end != digits.data() + digits.size()) {
      return fail(url_error(CURLUE_BAD_PORT_NUMBER));
    }
    url.port_ = number;
  }

  auto user = get_part(handle.get(), CURLUPART_USER);
  auto password = get_part(handle.get(), CURLUPART_PASSWORD);
  if (!user) return fail(user.error());
  if (!password) return fail(password.error());
  url.username_ = user->value_or("");
  url.has_password_ = password->has_value() && !(*password)->empty();
  if (password->has_value() && !url.has_password_) {
    curl_url_set(handle.get(), CURLUPART_PASSWORD, nullptr, 0);
  }
  if (user->has_value() && url.username_.empty() && !url.has_password_) {
    curl_url_set(handle.get(), CURLUPART_USER, nullptr, 0);
  }

  auto path = get_part(handle.get(), CURLUPART_PATH);
  if (!path) return fail(path.error());
  url.path_ = path->value_or("");
  auto query = get_part(handle.get(), CURLUPART_QUERY);
  if (!query) return fail(query.error());
  url.query_ = query->value_or("");

  auto href = get_part(handle.get(), CURLUPART_URL, CURLU_NO_DEFAULT_PORT);
  if (!href) return fail(href.error());
  url.href_ = href->value_or("");
  return url;
}

Result<Url> Url::resolve(std::string_view reference) const {
  std::string text = strip_controls(reference);
  if (scheme_colon(text)) return parse(text);
  if (text.empty()) return parse(href_.substr(0, href_.find('#')));
  if (is_special_scheme(scheme_)) {
    backslashes_to_slashes(text);
    text = text.rfind("//", 0) == 0 ? authority_and_tail(text) : encode_tail(text);
  }
  CurluPtr handle(curl_url());
  if (!handle) return fail(url_error(CURLUE_OUT_OF_MEMORY));
  CURLUcode code = curl_url_set(handle.get(), CURLUPART_URL, href_.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (code == CURLUE_OK) {
    code = curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME);
  }
  if (code != CURLUE_OK) return fail(url_error(code));
  auto joined = get_part(handle.get(), CURLUPART_URL);
  if (!joined) return fail(joined.error());
  return parse(joined->value_or(""));
}

bool Url::same_origin(const Url& other) const {
  return scheme_ == other.scheme_ && host_ == other.host_ && port_ == other.port_;
}

}  // namespace corvane
