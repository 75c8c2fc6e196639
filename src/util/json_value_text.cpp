#include "util/json_value_text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include <fmt/format.h>

#include "util/utf8.h"

namespace corvane::util {
namespace {

struct Range {
  uint32_t first;
  uint32_t last;
};

// Characters written as \u{..}: controls, separators other than the space,
// format characters, private use, and the combining marks that extend the
// character before them. The common blocks only; rarer scripts' marks print
// as they are.
constexpr std::array<Range, 31> kEscapedRanges{{
    {0x0000, 0x001F},    {0x007F, 0x00A0},   {0x00AD, 0x00AD},   {0x0300, 0x036F},   {0x0483, 0x0489},
    {0x0600, 0x0605},    {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},   {0x1680, 0x1680},
    {0x180E, 0x180E},    {0x1AB0, 0x1AFF},   {0x1DC0, 0x1DFF},   {0x2000, 0x200F},   {0x2028, 0x202F},
    {0x205F, 0x2064},    {0x2066, 0x206F},   {0x20D0, 0x20F0},   {0x3000, 0x3000},   {0xD800, 0xF8FF},
    {0xFE00, 0xFE0F},    {0xFE20, 0xFE2F},   {0xFEFF, 0xFEFF},   {0xFFF0, 0xFFFB},   {0xFFFE, 0xFFFF},
    {0x110BD, 0x110BD},  {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
    {0xF0000, 0x10FFFF},
}};

bool escaped_as_code(uint32_t code_point) {
  // Masking keeps all but the lowest bit, so this matches both U+xxFFFE and U+xxFFFF in any plane,
  // for example 0x1FFFF.
  if ((code_point & 0xFFFE) == 0xFFFE) return true;  // noncharacters of every plane
  for (const Range& range : kEscapedRanges) {
    if (code_point >= range.first && code_point <= range.last) return true;
  }
  return false;
}

// The shortest round-trip digits of a finite, non-zero |value| and the
// decimal exponent of the first one: value = 0.d1d2... * 10^point.
struct Digits {
  std::string digits;
  int point = 0;
};

Digits shortest_digits(double magnitude) {
  std::array<char, 64> buffer{};
  const auto done =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), magnitude, std::chars_format::scientific);
  const std::string_view scientific(buffer.data(), static_cast<size_t>(done.ptr - buffer.data()));
  const size_t e = scientific.find('e');
  Digits out;
  for (const char c : scientific.substr(0, e)) {
    if (c != '.') out.digits.push_back(c);
  }
  // The digit before the point is 10^exponent, so point is one more: "1.2345e+03" gives digits
  // "12345" with point 4. atoi accepts the "+".
  out.point = std::atoi(std::string(scientific.substr(e + 1)).c_str()) + 1;
  return out;
}

std::string positional_float_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  const std::string sign = std::signbit(value) ? "-" : "";
  // -0.0 compares equal to 0.0, so the sign from signbit is what makes it print as "-0.0".
  if (value == 0.0) return sign + "0.0";
  const auto [digits, point] = shortest_digits(std::fabs(value));
  const int n = static_cast<int>(digits.size());
  // For 1e-7, to_chars gives "1e-07", so point is -6 and six zeros go before the "1": "0.0000001".
  if (point <= 0) return sign + "0." + std::string(static_cast<size_t>(-point), '0') + digits;
  // For 1e21, digits is "1" with point 22, so 21 zeros and ".0" follow.
  if (point >= n) return sign + digits + std::string(static_cast<size_t>(point - n), '0') + ".0";
  // For 1234.5: "1234" + "." + "5".
  return sign + digits.substr(0, static_cast<size_t>(point)) + "." + digits.substr(static_cast<size_t>(point));
}

}  // namespace

std::string float_text(double value) { return positional_float_text(value); }

std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  size_t i = 0;
  while (i < text.size()) {
    const auto c = decode_utf8_at(text, i);
    if (!c) {
      // Only one byte is skipped, so each undecodable byte gets its own U+FFFD.
      append_utf8(0xFFFD, out);
      ++i;
      continue;
    }
    const std::string_view bytes = text.substr(i, c->length);
    i += c->length;
    switch (c->code_point) {
      // These short escapes are checked first; NUL and the other control characters here would
      // otherwise fall in the first escaped range.
      case 0: out += "\\0"; continue;
      case '\t': out += "\\t"; continue;
      case '\r': out += "\\r"; continue;
      case '\n': out += "\\n"; continue;
      case '\\': out += "\\\\"; continue;
      case '"': out += "\\\""; continue;
      default: break;
    }
    if (escaped_as_code(c->code_point)) {
      out += fmt::format("\\u{{{:x}}}", static_cast<uint32_t>(c->code_point));
    } else {
      out.append(bytes);
    }
  }
  out += '"';
  return out;
}

}  // namespace corvane::util
