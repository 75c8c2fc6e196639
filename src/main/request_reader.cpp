/*
 * Reads JSON string values of the request by hand: Reader walks text_ with index_, decodes escapes
 * and surrogate pairs, and turns every failure into a Failure reading "message at line L column
 * C". When a value is not a string, invalid_type reads far enough into it to name what was found
 * (null, a boolean, a number, a string, a sequence or a map). Numbers are scanned only for that
 * description: integers that fit 64 bits stay exact in Number, anything else goes through the
 * chain read_decimal, read_exponent and read_long_integer to double_from_parts. error() points at
 * index_, peek_error one byte further, and fix() positions failures that have no position yet.
 */
#include "main/request_reader.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#include <fmt/format.h>

#include "main/request_value_text.h"

namespace corvane::request_json {

// Only the field matching `kind` holds the value; the other two stay zero.
struct Reader::Number {
  enum class Kind { Unsigned, Signed, Float } kind = Kind::Unsigned;
  uint64_t unsigned_value = 0;
  int64_t signed_value = 0;
  double float_value = 0;

  // E.g. Unsigned 42 gives "integer `42`"; floats are printed with shortest_float_text.
  std::string describe() const {
    switch (kind) {
      case Kind::Unsigned: return fmt::format("integer `{}`", unsigned_value);
      case Kind::Signed: return fmt::format("integer `{}`", signed_value);
      case Kind::Float: break;
    }
    return fmt::format("floating point `{}`", shortest_float_text(float_value));
  }
};

namespace {

constexpr std::string_view kEofValue = "EOF while parsing a value";
constexpr std::string_view kEofString = "EOF while parsing a string";
constexpr std::string_view kInvalidNumber = "invalid number";
constexpr std::string_view kInvalidEscape = "invalid escape";
constexpr std::string_view kOutOfRange = "number out of range";
constexpr std::string_view kLoneSurrogate = "lone leading surrogate in hex escape";
constexpr std::string_view kEndOfHexEscape = "unexpected end of hex escape";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Whether `value * 10 + digit` would pass `limit`.
template <class T>
bool overflows(T value, T digit, T limit) {
  // For uint64_t the limit is 18446744073709551615, limit / 10 is 1844674407370955161 and limit %
  // 10 is 5: that value with digit 6 overflows, with digit 5 it does not.
  return value >= limit / 10 && (value > limit / 10 || digit > limit % 10);
}

// Powers of ten as the nearest doubles, 1e0 to 1e308.
const std::array<double, 309>& powers_of_ten() {
  // Built once on first use; parsing each "1eN" literal with from_chars gives the nearest double
  // for every power, which repeated multiplication by ten would not.
  static const std::array<double, 309> table = [] {
    std::array<double, 309> powers{};
    for (size_t i = 0; i < powers.size(); ++i) {
      const std::string literal = "1e" + std::to_string(i);
      std::from_chars(literal.data(), literal.data() + literal.size(), powers[i]);
    }
    return powers;
  }();
  return table;
}

// -1 marks a byte that is not a hex digit.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Encodes 1 to 4 bytes by range; e.g. U+00E9 gives 0xC3 0xA9. Lone surrogates never arrive here
// because read_unicode_escape rejects them or combines them first.
void append_utf8(uint32_t code_point, std::string& out) {
  if (code_point < 0x80) {
    out.push_back(static_cast<char>(code_point));
  } else if (code_point < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else if (code_point < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  }
}

}  // namespace

// nullopt at the end of the text.
std::optional<char> Reader::peek() const {
  if (index_ >= text_.size()) return std::nullopt;
  return text_[index_];
}

// A NUL byte in the text reads the same as the end; neither passes the digit or letter tests.
char Reader::peek_or_null() const { return peek().value_or('\0'); }

std::optional<char> Reader::next_char() {
  auto c = peek();
  if (c) ++index_;
  return c;
}

// Skips only the four JSON blanks and returns the next byte without consuming it.
std::optional<char> Reader::skip_whitespace() {
  for (;;) {
    auto c = peek();
    if (!c || (*c != ' ' && *c != '\n' && *c != '\t' && *c != '\r')) return c;
    ++index_;
  }
}

// Line of `index` counted from 1; column = bytes of that line before `index`.
Failure Reader::at(size_t index, std::string_view message) const {
  // E.g. text "{\n  x" at index 4: the last line feed is at 1, so line_start is 2, the line is 2
  // and the column is 2; the first byte of a line is column 0.
  const std::string_view before = text_.substr(0, index);
  const size_t last_break = before.rfind('\n');
  const size_t line_start = last_break == std::string_view::npos ? 0 : last_break + 1;
  const auto line = 1 + std::count(before.begin(), before.begin() + static_cast<ptrdiff_t>(line_start), '\n');
  // `true` marks the failure as positioned, so fix() leaves it as it is.
  return Failure{fmt::format("{} at line {} column {}", message, line, index - line_start), true};
}

Failure Reader::error(std::string_view message) const { return at(index_, message); }

// One byte past the current position, capped at the end of the text.
Failure Reader::peek_error(std::string_view message) const {
  return at(std::min(text_.size(), index_ + 1), message);
}

Failure Reader::fix(Failure failure) const {
  if (failure.positioned) return failure;
  return error(failure.message);
}

// At the end of the text the error is "EOF while parsing a value"; any byte other than a quote
// goes to invalid_type, which reads the offending value to describe it.
Parsed<std::string> Reader::read_string_value(std::string_view expected) {
  auto c = skip_whitespace();
  if (!c) return tl::unexpected(peek_error(kEofValue));
  if (*c != '"') return tl::unexpected(invalid_type(expected));
  eat();
  return read_string_body();
}

// Plain bytes are copied in runs with one append each; bytes of 0x80 and above pass through
// unchanged, without UTF-8 checks.
Parsed<std::string> Reader::read_string_body() {
  std::string out;
  for (;;) {
    const size_t start = index_;
    while (index_ < text_.size()) {
      const auto b = static_cast<unsigned char>(text_[index_]);
      if (b == '"' || b == '\\' || b < 0x20) break;
      ++index_;
    }
    out.append(text_.substr(start, index_ - start));
    // An unterminated string is reported at the end of the text.
    if (index_ == text_.size()) return tl::unexpected(error(kEofString));
    const char c = text_[index_++];
    if (c == '"') return out;
    // A raw byte below 0x20 is rejected; index_ has already passed it, so the position is just
    // after it.
    if (c != '\\') return tl::unexpected(error("control character (\\u0000-\\u001F) found while parsing a string"));
    if (auto failed = read_escape(out)) return tl::unexpected(std::move(*failed));
  }
}

std::optional<Failure> Reader::read_escape(std::string& out) {
  auto c = next_char();
  if (!c) return error(kEofString);
  switch (*c) {
    case '"': out.push_back('"'); break;
    case '\\': out.push_back('\\'); break;
    case '/': out.push_back('/'); break;
    case 'b': out.push_back('\b'); break;
    case 'f': out.push_back('\f'); break;
    case 'n': out.push_back('\n'); break;
    case 'r': out.push_back('\r'); break;
    case 't': out.push_back('\t'); break;
    case 'u': return read_unicode_escape(out);
    default: return error(kInvalidEscape);
  }
  return std::nullopt;
}

// With fewer than four bytes left, index_ jumps to the end and the EOF error is reported there.
Parsed<uint16_t> Reader::read_hex4() {
  if (text_.size() - index_ < 4) {
    index_ = text_.size();
    return tl::unexpected(error(kEofString));
  }
  uint16_t value = 0;
  bool valid = true;
  for (size_t k = 0; k < 4; ++k) {
    const int digit = hex_value(text_[index_ + k]);
    valid = valid && digit >= 0;
    value = static_cast<uint16_t>((value << 4) | (digit < 0 ? 0 : digit));
  }
  index_ += 4;  // all four are consumed before the check
  // The error is positioned after all four digits, not at the bad one.
  if (!valid) return tl::unexpected(error(kInvalidEscape));
  return value;
}

// Surrogates must come as a high-low pair; anything else is an error.
std::optional<Failure> Reader::read_unicode_escape(std::string& out) {
  auto first = read_hex4();
  if (!first) return first.error();
  const uint16_t high = *first;
  // A low surrogate cannot come first.
  if (high >= 0xDC00 && high <= 0xDFFF) return error(kLoneSurrogate);
  // Not a surrogate: the code point is the escape's value as it stands.
  if (high < 0xD800 || high > 0xDBFF) {
    append_utf8(high, out);
    return std::nullopt;
  }
  for (const char expected : {'\\', 'u'}) {
    auto c = peek();
    if (!c) return error(kEofString);
    eat();
    if (*c != expected) return error(kEndOfHexEscape);
  }
  auto second = read_hex4();
  if (!second) return second.error();
  const uint16_t low = *second;
  if (low < 0xDC00 || low > 0xDFFF) return error(kLoneSurrogate);
  append_utf8(0x10000 + ((static_cast<uint32_t>(high - 0xD800) << 10) | static_cast<uint32_t>(low - 0xDC00)), out);
  return std::nullopt;
}

// Reads the rest of a literal after its first letter; "nul" at the end fails with the EOF value
// error, "nulx" with "expected ident".
std::optional<Failure> Reader::read_ident(std::string_view rest) {
  for (const char expected : rest) {
    auto c = next_char();
    if (!c) return error(kEofValue);
    if (*c != expected) return error("expected ident");
  }
  return std::nullopt;
}

// E.g. the value 5 where a string is expected reads "invalid type: integer `5`, expected a
// string", positioned after the 5. '[' and '{' are not consumed.
Failure Reader::invalid_type(std::string_view expected) {
  std::string found;
  const char c = peek_or_null();
  if (c == 'n' || c == 't' || c == 'f') {
    eat();
    const std::string_view rest = c == 'n' ? "ull" : c == 't' ? "rue" : "alse";
    if (auto failed = read_ident(rest)) return *failed;
    found = c == 'n' ? "null" : c == 't' ? "boolean `true`" : "boolean `false`";
  } else if (c == '-' || is_digit(c)) {
    // The minus is consumed here, so read_integer gets positive == false.
    if (c == '-') eat();
    auto number = read_integer(c != '-');
    if (!number) return number.error();
    found = number->describe();
  } else if (c == '"') {
    eat();
    auto text = read_string_body();
    if (!text) return text.error();
    found = "string " + debug_quoted(*text);
  } else if (c == '[') {
    found = "sequence";
  } else if (c == '{') {
    found = "map";
  } else {
    // No byte that can start a value.
    return peek_error("expected value");
  }
  return error(fmt::format("invalid type: {}, expected {}", found, expected));
}

// Numbers are read only to describe them; integers that fit 64 bits stay
// integers, everything else becomes the double the reader would compute.
Parsed<Reader::Number> Reader::read_integer(bool positive) {
  // A leading zero followed by another digit, as in "01", is an invalid number.
  auto c = next_char();
  if (!c) return tl::unexpected(error(kEofValue));
  if (*c == '0') {
    if (is_digit(peek_or_null())) return tl::unexpected(peek_error(kInvalidNumber));
    return read_number_tail(positive, 0);
  }
  if (!is_digit(*c)) return tl::unexpected(error(kInvalidNumber));
  uint64_t significand = static_cast<uint64_t>(*c - '0');
  for (;;) {
    const char next = peek_or_null();
    if (!is_digit(next)) return read_number_tail(positive, significand);
    const auto digit = static_cast<uint64_t>(next - '0');
    // The digit that would overflow is left unread; read_long_integer turns it and every later
    // digit into exponent, and the result is a float.
    if (overflows<uint64_t>(significand, digit, UINT64_MAX)) {
      auto value = read_long_integer(positive, significand);
      if (!value) return tl::unexpected(value.error());
      return Number{Number::Kind::Float, 0, 0, *value};
    }
    eat();
    significand = significand * 10 + digit;
  }
}

Parsed<Reader::Number> Reader::read_number_tail(bool positive, uint64_t significand) {
  const char c = peek_or_null();
  if (c == '.' || c == 'e' || c == 'E') {
    auto value = c == '.' ? read_decimal(positive, significand, 0) : read_exponent(positive, significand, 0);
    if (!value) return tl::unexpected(value.error());
    return Number{Number::Kind::Float, 0, 0, *value};
  }
  if (positive) return Number{Number::Kind::Unsigned, significand, 0, 0};
  // The unsigned subtraction wraps: 5 becomes -5 (Signed), 0 stays 0 and becomes -0.0, 2^63
  // becomes INT64_MIN, and 2^63 + 1 wraps to a positive value and becomes a float.
  const auto negated = static_cast<int64_t>(0 - significand);
  // -0 and magnitudes beyond the signed range become doubles.
  if (negated >= 0) return Number{Number::Kind::Float, 0, 0, -static_cast<double>(significand)};
  return Number{Number::Kind::Signed, 0, negated, 0};
}

Parsed<double> Reader::read_decimal(bool positive, uint64_t significand, int exponent_before_point) {
  // Consumes the '.'; at least one digit must follow.
  eat();
  int exponent_after_point = 0;
  while (is_digit(peek_or_null())) {
    const auto digit = static_cast<uint64_t>(peek_or_null() - '0');
    // A fraction too long for 64 bits keeps the digits read so far and drops the rest.
    if (overflows<uint64_t>(significand, digit, UINT64_MAX)) {
      return read_decimal_overflow(positive, significand, exponent_before_point + exponent_after_point);
    }
    eat();
    significand = significand * 10 + digit;
    --exponent_after_point;
  }
  // "1." with no digits is an invalid number, or an EOF error when the text ends there.
  if (exponent_after_point == 0) {
    return tl::unexpected(peek() ? peek_error(kInvalidNumber) : peek_error(kEofValue));
  }
  const int exponent = exponent_before_point + exponent_after_point;
  const char c = peek_or_null();
  if (c == 'e' || c == 'E') return read_exponent(positive, significand, exponent);
  return double_from_parts(positive, significand, exponent);
}

// The dropped digits come after the point, so they do not change the exponent.
Parsed<double> Reader::read_decimal_overflow(bool positive, uint64_t significand, int exponent) {
  while (is_digit(peek_or_null())) eat();
  const char c = peek_or_null();
  if (c == 'e' || c == 'E') return read_exponent(positive, significand, exponent);
  return double_from_parts(positive, significand, exponent);
}

// The sign is optional, but at least one digit must follow it.
Parsed<double> Reader::read_exponent(bool positive, uint64_t significand, int starting_exponent) {
  eat();
  bool positive_exponent = true;
  if (peek_or_null() == '+') {
    eat();
  } else if (peek_or_null() == '-') {
    eat();
    positive_exponent = false;
  }
  auto c = next_char();
  if (!c) return tl::unexpected(error(kEofValue));
  if (!is_digit(*c)) return tl::unexpected(error(kInvalidNumber));
  int exponent = *c - '0';
  while (is_digit(peek_or_null())) {
    const int digit = peek_or_null() - '0';
    eat();
    // The digit is consumed before the overflow check, so read_exponent_overflow skips only the
    // digits after it.
    if (overflows<int>(exponent, digit, std::numeric_limits<int>::max())) {
      return read_exponent_overflow(positive, significand == 0, positive_exponent);
    }
    exponent = exponent * 10 + digit;
  }
  // Summed in 64 bits so the start and the exponent cannot overflow together, then clamped to int.
  const int64_t wide = positive_exponent ? int64_t{starting_exponent} + exponent
                                         : int64_t{starting_exponent} - exponent;
  const auto final_exponent = static_cast<int>(std::clamp<int64_t>(
      wide, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
  return double_from_parts(positive, significand, final_exponent);
}

// A huge positive exponent on a nonzero significand is out of range; a huge negative exponent, or
// a zero significand, gives a signed zero.
Parsed<double> Reader::read_exponent_overflow(bool positive, bool zero_significand, bool positive_exponent) {
  if (!zero_significand && positive_exponent) return tl::unexpected(error(kOutOfRange));
  while (is_digit(peek_or_null())) eat();
  return positive ? 0.0 : -0.0;
}

// Each extra integer digit raises the exponent by one instead of joining the significand; e.g.
// "18446744073709551616" keeps 1844674407370955161 with exponent 1.
Parsed<double> Reader::read_long_integer(bool positive, uint64_t significand) {
  int exponent = 0;
  for (;;) {
    const char c = peek_or_null();
    if (is_digit(c)) {
      eat();
      ++exponent;
    } else if (c == '.') {
      return read_decimal(positive, significand, exponent);
    } else if (c == 'e' || c == 'E') {
      return read_exponent(positive, significand, exponent);
    } else {
      return double_from_parts(positive, significand, exponent);
    }
  }
}

// The reader's own (not correctly rounded) scaling: one multiplication or
// division by a power of ten, dividing by 1e308 first for tiny exponents.
Parsed<double> Reader::double_from_parts(bool positive, uint64_t significand, int exponent) {
  // E.g. significand 5 with exponent -400: 400 is past the table, so the value is divided by 1e308
  // and remaining becomes -92, then divided by 1e92.
  const auto& powers = powers_of_ten();
  double value = static_cast<double>(significand);
  int64_t remaining = exponent;
  for (;;) {
    const uint64_t magnitude = remaining < 0 ? static_cast<uint64_t>(-remaining) : static_cast<uint64_t>(remaining);
    if (magnitude < powers.size()) {
      if (remaining >= 0) {
        value *= powers[magnitude];
        // Only overflow to infinity is an error; division may underflow to zero silently.
        if (std::isinf(value)) return tl::unexpected(error(kOutOfRange));
      } else {
        value /= powers[magnitude];
      }
      break;
    }
    // A zero significand stays zero whatever the exponent.
    if (value == 0.0) break;
    // A positive exponent past 308 with a nonzero value is always out of range.
    if (remaining >= 0) return tl::unexpected(error(kOutOfRange));
    value /= 1e308;
    remaining += 308;
  }
  return positive ? value : -value;
}

}  // namespace corvane::request_json
