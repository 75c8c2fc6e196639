#include "net/charset.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "util/ascii_case.h"
#include "util/trim.h"
#include "util/utf8.h"

// Hand-written on purpose: the WHATWG label table and the Windows-1252 upper
// half are a few lines, and no library in our set decodes legacy charsets on
// every platform (iconv is not on Windows).

namespace corvane {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Windows-1252 bytes 0x80-0x9F; every other byte is its own code point.
constexpr std::array<char16_t, 32> kWindows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// WHATWG encoding labels: ISO-8859-1 and ASCII are decoded as Windows-1252.
constexpr std::array<std::string_view, 17> kWindows1252Labels = {
    "ansi_x3.4-1968", "ascii",        "cp1252",   "cp819",      "csisolatin1",     "ibm819", "iso-8859-1",
    "iso-ir-100",     "iso8859-1",    "iso88591", "iso_8859-1", "iso_8859-1:1987", "l1",     "latin1",
    "us-ascii",       "windows-1252", "x-cp1252",
};
constexpr std::array<std::string_view, 7> kUtf16LeLabels = {
    "csunicode", "iso-10646-ucs-2", "ucs-2", "unicode", "unicodefeff", "utf-16", "utf-16le",
};
constexpr std::array<std::string_view, 2> kUtf16BeLabels = {"unicodefffe", "utf-16be"};

enum class Charset { Utf8, Windows1252, Utf16Le, Utf16Be };

template <size_t N>
bool contains(const std::array<std::string_view, N>& labels, std::string_view label) {
  return std::find(labels.begin(), labels.end(), label) != labels.end();
}

Charset charset_for_label(std::string_view label) {
  if (contains(kWindows1252Labels, label)) return Charset::Windows1252;
  if (contains(kUtf16LeLabels, label)) return Charset::Utf16Le;
  if (contains(kUtf16BeLabels, label)) return Charset::Utf16Be;
  return Charset::Utf8;
}

std::string windows1252_to_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    auto byte = static_cast<unsigned char>(c);
    util::append_utf8(byte >= 0x80 && byte < 0xA0 ? kWindows1252High[byte - 0x80] : byte, out);
  }
  return out;
}

std::string utf16_bytes_to_utf8(std::string_view bytes, bool big_endian) {
  std::u16string units;
  units.reserve(bytes.size() / 2);
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    auto first = static_cast<unsigned char>(bytes[i]);
    auto second = static_cast<unsigned char>(bytes[i + 1]);
    units += static_cast<char16_t>(big_endian ? (first << 8) | second : (second << 8) | first);
  }
  std::string out = util::utf16_to_utf8(units);
  if (bytes.size() % 2 != 0) out += kReplacement;
  return out;
}

}  // namespace

std::string content_type_charset(std::string_view content_type) {
  size_t semicolon = content_type.find(';');
  while (semicolon != std::string_view::npos) {
    content_type.remove_prefix(semicolon + 1);
    semicolon = content_type.find(';');
    std::string_view parameter = util::trim_spaces_and_tabs(content_type.substr(0, semicolon));
    size_t equals = parameter.find('=');
    if (equals == std::string_view::npos) continue;
    if (util::ascii_lowercase(util::trim_spaces_and_tabs(parameter.substr(0, equals))) != "charset") continue;
    std::string_view value = util::trim_spaces_and_tabs(parameter.substr(equals + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    return util::ascii_lowercase(util::trim_spaces_and_tabs(value));
  }
  return "";
}

std::string decode_text_body(std::string_view bytes, std::string_view content_type) {
  // A byte-order mark wins over the declared charset.
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return util::utf8_lossy(bytes.substr(3));
  if (bytes.substr(0, 2) == "\xFF\xFE") return utf16_bytes_to_utf8(bytes.substr(2), false);
  if (bytes.substr(0, 2) == "\xFE\xFF") return utf16_bytes_to_utf8(bytes.substr(2), true);
  switch (charset_for_label(content_type_charset(content_type))) {
    case Charset::Windows1252: return windows1252_to_utf8(bytes);
    case Charset::Utf16Le: return utf16_bytes_to_utf8(bytes, false);
    case Charset::Utf16Be: return utf16_bytes_to_utf8(bytes, true);
    case Charset::Utf8: break;
  }
  return util::utf8_lossy(bytes);
}

}  // namespace corvane
