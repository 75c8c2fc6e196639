/*
 * Finds Unicode white space by decoding one UTF-8 character at a time with decode_utf8_at and
 * testing its code point; a byte that does not decode never counts. Trimming the start walks
 * forward a character at a time. Trimming the end steps back to a lead byte and removes that
 * character only if it ends exactly where the text ends. split_white_space collects the pieces
 * between runs, stepping over bytes that do not decode one at a time.
 */
#include "util/trim.h"

#include "util/utf8.h"

namespace corvane::util {
namespace {

bool is_white_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

// The length of the white-space character starting at `i`, or 0.
size_t white_space_at(std::string_view s, size_t i) {
  const auto c = decode_utf8_at(s, i);
  return c && is_white_space(c->code_point) ? c->length : 0;
}

}  // namespace

std::string_view trim_start_white_space(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const size_t len = white_space_at(text, i);
    if (len == 0) break;
    i += len;
  }
  return text.substr(i);
}

std::string_view trim_end_white_space(std::string_view text) {
  size_t end = text.size();
  while (end > 0) {
    // Step back to the lead byte of the last character (at most 4 bytes).
    size_t start = end - 1;
    while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    const size_t len = white_space_at(text, start);
    // The character found must end exactly at the current end; if stray continuation bytes lie
    // between, trimming stops.
    if (len == 0 || start + len != end) break;
    end = start;
  }
  return text.substr(0, end);
}

// Trims the start first, then trims the end of what is left.
std::string_view trim_white_space(std::string_view text) { return trim_end_white_space(trim_start_white_space(text)); }

std::string_view trim_spaces_and_tabs(std::string_view text) {
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> pieces;
  size_t pos = 0;
  size_t start = std::string_view::npos;
  while (pos < text.size()) {
    const size_t white = white_space_at(text, pos);
    if (white != 0) {
      if (start != std::string_view::npos) pieces.push_back(text.substr(start, pos - start));
      start = std::string_view::npos;
      pos += white;
      continue;
    }
    if (start == std::string_view::npos) start = pos;
    const auto c = decode_utf8_at(text, pos);
    // A byte that does not decode is kept in the current piece and passed one byte at a time.
    pos += c ? c->length : 1;
  }
  if (start != std::string_view::npos) pieces.push_back(text.substr(start));
  return pieces;
}

}  // namespace corvane::util
