#include "util/json_cursor.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <vector>

#include <fmt/core.h>

namespace corvane::util {
namespace {

// Whether `value * 10 + digit` would pass `max`.
constexpr bool overflows(uint64_t value, uint64_t digit, uint64_t max) {
  return value >= max / 10 && (value > max / 10 || digit > max % 10);
}

// Powers of ten 1e0..1e308 as the nearest doubles, built once.
const std::array<double, 309>& powers_of_ten() {
  static const std::array<double, 309> table = [] {
    std::array<double, 309> t{};
    for (size_t i = 0; i < t.size(); ++i) t[i] = std::strtod(fmt::format("1e{}", i).c_str(), nullptr);
    return t;
  }();
  return table;
}

// Shortest digits that read back as `f`, in plain positional notation
// ("0.0000001", "18446744073709552000", "-0").
std::string plain_float_text(double f) {
  if (std::isnan(f)) return "NaN";
  if (std::isinf(f)) return f > 0 ? "inf" : "-inf";
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, f, std::chars_format::scientific);
  const std::string_view sci(buffer, static_cast<size_t>(result.ptr - buffer));
  std::string sign;
  size_t pos = 0;
  if (sci[0] == '-') {
    sign = "-";
    pos = 1;
  }
  const size_t e = sci.find('e');
  std::string digits;
  for (size_t k = pos; k < e; ++k) {
    if (sci[k] != '.') digits.push_back(sci[k]);
  }
  int exponent = 0;
  std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exponent);
  if (digits == "0") return sign + "0";
  const int point = exponent + 1;
  const int n = static_cast<int>(digits.size());
  if (point <= 0) return sign + "0." + std::string(static_cast<size_t>(-point), '0') + digits;
  if (point >= n) return sign + digits + std::string(static_cast<size_t>(point - n), '0');
  return sign + digits.substr(0, static_cast<size_t>(point)) + "." + digits.substr(static_cast<size_t>(point));
}

// A string quoted for a message: quotes, backslashes and control characters
// escaped, everything else as it is.
std::string quoted_for_message(std::string_view s) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size(); ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    switch (b) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '\0': out += "\\0"; continue;
      default: break;
    }
    if (b < 0x20 || b == 0x7F) {
      out += fmt::format("\\u{{{:x}}}", b);
    } else if (b == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(s[i + 1]) <= 0x9F) {
      out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(s[i + 1]));  // C1 controls
      ++i;
    } else {
      out.push_back(static_cast<char>(b));
    }
  }
  out += "\"";
  return out;
}

void push_code_point(uint32_t cp, std::string& out) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

Error JsonReadError::to_error() const {
  if (line == 0) return Error(message);
  return Error(fmt::format("{} at line {} column {}", message, line, column));
}

std::string JsonNumber::describe() const {
  switch (kind) {
    case Kind::Unsigned: return fmt::format("integer `{}`", u);
    case Kind::Signed: return fmt::format("integer `{}`", i);
    case Kind::Float: break;
  }
  std::string text = plain_float_text(f);
  if (std::isfinite(f) && text.find('.') == std::string::npos) text += ".0";
  return fmt::format("floating point `{}`", text);
}

std::string invalid_type_message(std::string_view found, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", found, expected);
}

std::string invalid_value_message(std::string_view found, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", found, expected);
}

std::string invalid_length_message(size_t length, std::string_view expected) {
  return fmt::format("invalid length {}, expected {}", length, expected);
}

std::string missing_field_message(std::string_view field) { return fmt::format("missing field `{}`", field); }

std::string duplicate_field_message(std::string_view field) {
  return fmt::format("duplicate field `{}`", field);
}

// ---- position and errors ----

JsonReadError JsonCursor::error_at(std::string_view message, size_t index) const {
  const std::string_view before = text_.substr(0, index);
  const size_t last_newline = before.rfind('\n');
  const size_t start_of_line = last_newline == std::string_view::npos ? 0 : last_newline + 1;
  size_t line = 1;
  for (size_t k = 0; k < start_of_line; ++k) {
    if (text_[k] == '\n') ++line;
  }
  return JsonReadError{std::string(message), line, index - start_of_line};
}

JsonReadError JsonCursor::error(std::string_view message) const { return error_at(message, index_); }

JsonReadError JsonCursor::peek_error(std::string_view message) const {
  return error_at(message, std::min(text_.size(), index_ + 1));
}

JsonReadError JsonCursor::fix_position(JsonReadError e) const {
  if (e.line != 0) return e;
  return error(e.message);
}

std::optional<char> JsonCursor::peek() const {
  if (index_ >= text_.size()) return std::nullopt;
  return text_[index_];
}

char JsonCursor::peek_or_null() const { return index_ < text_.size() ? text_[index_] : '\0'; }

std::optional<char> JsonCursor::skip_whitespace() {
  while (index_ < text_.size()) {
    const char c = text_[index_];
    if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return c;
    ++index_;
  }
  return std::nullopt;
}

JsonResult<char> JsonCursor::value_start() {
  auto c = skip_whitespace();
  if (!c) return json_fail(peek_error(json_msg::kEofValue));
  return *c;
}

JsonResult<void> JsonCursor::end() {
  if (skip_whitespace()) return json_fail(peek_error(json_msg::kTrailingCharacters));
  return {};
}

// ---- strings ----

JsonResult<uint16_t> JsonCursor::decode_hex_escape() {
  if (text_.size() - index_ < 4) {
    index_ = text_.size();
    return json_fail(error(json_msg::kEofString));
  }
  int value = 0;
  bool valid = true;
  for (size_t k = 0; k < 4; ++k) {
    const int h = hex_value(text_[index_ + k]);
    if (h < 0) valid = false;
    value = value * 16 + (h < 0 ? 0 : h);
  }
  index_ += 4;
  if (!valid) return json_fail(error(json_msg::kInvalidEscape));
  return static_cast<uint16_t>(value);
}

JsonResult<void> JsonCursor::parse_unicode_escape(std::string& out) {
  auto n = decode_hex_escape();
  if (!n) return json_fail(std::move(n.error()));
  if (*n >= 0xDC00 && *n <= 0xDFFF) return json_fail(error(json_msg::kLoneSurrogate));
  if (*n < 0xD800 || *n > 0xDBFF) {
    push_code_point(*n, out);
    return {};
  }
  const uint16_t lead = *n;
  for (const char expected : {'\\', 'u'}) {
    if (index_ >= text_.size()) return json_fail(error(json_msg::kEofString));
    const bool matches = text_[index_] == expected;
    ++index_;
    if (!matches) return json_fail(error(json_msg::kUnexpectedEndOfHexEscape));
  }
  auto trail = decode_hex_escape();
  if (!trail) return json_fail(std::move(trail.error()));
  if (*trail < 0xDC00 || *trail > 0xDFFF) return json_fail(error(json_msg::kLoneSurrogate));
  push_code_point(0x10000 + ((static_cast<uint32_t>(lead - 0xD800) << 10) | (*trail - 0xDC00u)), out);
  return {};
}

JsonResult<void> JsonCursor::parse_escape(std::string& out) {
  if (index_ >= text_.size()) return json_fail(error(json_msg::kEofString));
  const char c = text_[index_++];
  switch (c) {
    case '"': out.push_back('"'); break;
    case '\\': out.push_back('\\'); break;
    case '/': out.push_back('/'); break;
    case 'b': out.push_back('\b'); break;
    case 'f': out.push_back('\f'); break;
    case 'n': out.push_back('\n'); break;
    case 'r': out.push_back('\r'); break;
    case 't': out.push_back('\t'); break;
    case 'u': return parse_unicode_escape(out);
    default: return json_fail(error(json_msg::kInvalidEscape));
  }
  return {};
}

JsonResult<std::string> JsonCursor::parse_string() {
  std::string out;
  for (;;) {
    size_t run = index_;
    while (run < text_.size() && text_[run] != '"' && text_[run] != '\\' &&
           static_cast<unsigned char>(text_[run]) >= 0x20) {
      ++run;
    }
    out.append(text_.substr(index_, run - index_));
    index_ = run;
    if (index_ == text_.size()) return json_fail(error(json_msg::kEofString));
    const char c = text_[index_++];
    if (c == '"') return out;
    if (c != '\\') return json_fail(error(json_msg::kControlCharacter));
    if (auto escaped = parse_escape(out); !escaped) return json_fail(std::move(escaped.error()));
  }
}

JsonResult<void> JsonCursor::ignore_string() {
  for (;;) {
    while (index_ < text_.size() && text_[index_] != '"' && text_[index_] != '\\' &&
           static_cast<unsigned char>(text_[index_]) >= 0x20) {
      ++index_;
    }
    if (index_ == text_.size()) return json_fail(error(json_msg::kEofString));
    const char c = text_[index_];
    if (c == '"') {
      ++index_;
      return {};
    }
    if (c != '\\') return json_fail(error(json_msg::kControlCharacter));
    ++index_;
    if (index_ >= text_.size()) return json_fail(error(json_msg::kEofString));
    const char e = text_[index_++];
    if (e == 'u') {
      if (auto hex = decode_hex_escape(); !hex) return json_fail(std::move(hex.error()));
    } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
      return json_fail(error(json_msg::kInvalidEscape));
    }
  }
}

JsonResult<void> JsonCursor::parse_ident(std::string_view rest) {
  for (const char expected : rest) {
    if (index_ >= text_.size()) return json_fail(error(json_msg::kEofValue));
    const char c = text_[index_++];
    if (c != expected) return json_fail(error(json_msg::kExpectedIdent));
  }
  return {};
}

// ---- numbers ----

JsonResult<JsonNumber> JsonCursor::parse_integer(bool positive) {
  if (index_ >= text_.size()) return json_fail(error(json_msg::kEofValue));
  const char first = text_[index_++];
  if (first == '0') {
    if (is_digit(peek_or_null())) return json_fail(peek_error(json_msg::kInvalidNumber));
    return parse_number(positive, 0);
  }
  if (first < '1' || first > '9') return json_fail(error(json_msg::kInvalidNumber));
  uint64_t significand = static_cast<uint64_t>(first - '0');
  for (;;) {
    const char c = peek_or_null();
    if (!is_digit(c)) return parse_number(positive, significand);
    const auto digit = static_cast<uint64_t>(c - '0');
    if (overflows(significand, digit, UINT64_MAX)) {
      auto f = parse_long_integer(positive, significand);
      if (!f) return json_fail(std::move(f.error()));
      return JsonNumber{JsonNumber::Kind::Float, 0, 0, *f};
    }
    eat();
    significand = significand * 10 + digit;
  }
}

JsonResult<JsonNumber> JsonCursor::parse_number(bool positive, uint64_t significand) {
  const char c = peek_or_null();
  if (c == '.' || c == 'e' || c == 'E') {
    auto f = c == '.' ? parse_decimal(positive, significand, 0) : parse_exponent(positive, significand, 0);
    if (!f) return json_fail(std::move(f.error()));
    return JsonNumber{JsonNumber::Kind::Float, 0, 0, *f};
  }
  if (positive) return JsonNumber{JsonNumber::Kind::Unsigned, significand, 0, 0};
  // Negative integers that do not fit, and "-0", are read as floating point.
  const auto negated = static_cast<int64_t>(0ULL - significand);
  if (negated >= 0) return JsonNumber{JsonNumber::Kind::Float, 0, 0, -static_cast<double>(significand)};
  return JsonNumber{JsonNumber::Kind::Signed, 0, negated, 0};
}

JsonResult<double> JsonCursor::parse_long_integer(bool positive, uint64_t significand) {
  int32_t exponent = 0;
  for (;;) {
    const char c = peek_or_null();
    if (is_digit(c)) {
      eat();
      if (exponent < INT32_MAX) ++exponent;
    } else if (c == '.') {
      return parse_decimal(positive, significand, exponent);
    } else if (c == 'e' || c == 'E') {
      return parse_exponent(positive, significand, exponent);
    } else {
      return f64_from_parts(positive, significand, exponent);
    }
  }
}

JsonResult<double> JsonCursor::parse_decimal(bool positive, uint64_t significand, int32_t exponent_before) {
  eat();
  int32_t exponent_after = 0;
  while (is_digit(peek_or_null())) {
    const auto digit = static_cast<uint64_t>(peek_or_null() - '0');
    if (overflows(significand, digit, UINT64_MAX)) {
      return parse_decimal_overflow(positive, significand, exponent_before + exponent_after);
    }
    eat();
    significand = significand * 10 + digit;
    --exponent_after;
  }
  if (exponent_after == 0) {
    return json_fail(peek_error(peek() ? json_msg::kInvalidNumber : json_msg::kEofValue));
  }
  const int32_t exponent = exponent_before + exponent_after;
  const char c = peek_or_null();
  if (c == 'e' || c == 'E') return parse_exponent(positive, significand, exponent);
  return f64_from_parts(positive, significand, exponent);
}

JsonResult<double> JsonCursor::parse_decimal_overflow(bool positive, uint64_t significand, int32_t exponent) {
  // Digits past the 64-bit significand cannot change the nearest double much; skip them.
  while (is_digit(peek_or_null())) eat();
  const char c = peek_or_null();
  if (c == 'e' || c == 'E') return parse_exponent(positive, significand, exponent);
  return f64_from_parts(positive, significand, exponent);
}

JsonResult<double> JsonCursor::parse_exponent(bool positive, uint64_t significand, int32_t starting_exponent) {
  eat();
  bool positive_exponent = true;
  if (peek_or_null() == '+') {
    eat();
  } else if (peek_or_null() == '-') {
    eat();
    positive_exponent = false;
  }
  if (index_ >= text_.size()) return json_fail(error(json_msg::kEofValue));
  const char first = text_[index_++];
  if (!is_digit(first)) return json_fail(error(json_msg::kInvalidNumber));
  int32_t exponent = first - '0';
  while (is_digit(peek_or_null())) {
    eat();
    const int32_t digit = text_[index_ - 1] - '0';
    if (overflows(static_cast<uint64_t>(exponent), static_cast<uint64_t>(digit), INT32_MAX)) {
      return parse_exponent_overflow(positive, significand == 0, positive_exponent);
    }
    exponent = exponent * 10 + digit;
  }
  const int64_t total = positive_exponent ? int64_t{starting_exponent} + exponent
                                          : int64_t{starting_exponent} - exponent;
  const auto saturated = static_cast<int32_t>(std::clamp<int64_t>(total, INT32_MIN, INT32_MAX));
  return f64_from_parts(positive, significand, saturated);
}

JsonResult<double> JsonCursor::parse_exponent_overflow(bool positive, bool zero_significand,
                                                       bool positive_exponent) {
  if (!zero_significand && positive_exponent) return json_fail(error(json_msg::kNumberOutOfRange));
  while (is_digit(peek_or_null())) eat();
  return positive ? 0.0 : -0.0;
}

JsonResult<double> JsonCursor::f64_from_parts(bool positive, uint64_t significand, int32_t exponent) {
  const auto& pow10 = powers_of_ten();
  double f = static_cast<double>(significand);
  for (;;) {
    const uint32_t magnitude = exponent < 0 ? 0U - static_cast<uint32_t>(exponent) : static_cast<uint32_t>(exponent);
    if (magnitude < pow10.size()) {
      if (exponent >= 0) {
        f *= pow10[magnitude];
        if (std::isinf(f)) return json_fail(error(json_msg::kNumberOutOfRange));
      } else {
        f /= pow10[magnitude];
      }
      break;
    }
    if (f == 0.0) break;
    if (exponent >= 0) return json_fail(error(json_msg::kNumberOutOfRange));
    f /= 1e308;
    exponent += 308;
  }
  return positive ? f : -f;
}

JsonResult<void> JsonCursor::ignore_integer() {
  const char first = peek_or_null();
  if (index_ < text_.size()) ++index_;
  if (first == '0') {
    if (is_digit(peek_or_null())) return json_fail(peek_error(json_msg::kInvalidNumber));
  } else if (first >= '1' && first <= '9') {
    while (is_digit(peek_or_null())) eat();
  } else {
    return json_fail(error(json_msg::kInvalidNumber));
  }
  const char c = peek_or_null();
  if (c == '.') return ignore_decimal();
  if (c == 'e' || c == 'E') return ignore_exponent();
  return {};
}

JsonResult<void> JsonCursor::ignore_decimal() {
  eat();
  bool any_digit = false;
  while (is_digit(peek_or_null())) {
    eat();
    any_digit = true;
  }
  if (!any_digit) return json_fail(peek_error(json_msg::kInvalidNumber));
  const char c = peek_or_null();
  if (c == 'e' || c == 'E') return ignore_exponent();
  return {};
}

JsonResult<void> JsonCursor::ignore_exponent() {
  eat();
  if (peek_or_null() == '+' || peek_or_null() == '-') eat();
  const char first = peek_or_null();
  if (index_ < text_.size()) ++index_;
  if (!is_digit(first)) return json_fail(error(json_msg::kInvalidNumber));
  while (is_digit(peek_or_null())) eat();
  return {};
}

// ---- whole values ----

JsonResult<void> JsonCursor::ignore_value() {
  // Nesting is kept on an explicit stack: a hostile text cannot exhaust the
  // call stack however deep it nests.
  std::vector<char> enclosing;
  for (;;) {
    auto start = value_start();
    if (!start) return json_fail(std::move(start.error()));
    bool opened = false;
    switch (*start) {
      case 'n': eat(); if (auto r = parse_ident("ull"); !r) return r; break;
      case 't': eat(); if (auto r = parse_ident("rue"); !r) return r; break;
      case 'f': eat(); if (auto r = parse_ident("alse"); !r) return r; break;
      case '-': eat(); if (auto r = ignore_integer(); !r) return r; break;
      case '"': eat(); if (auto r = ignore_string(); !r) return r; break;
      case '[':
      case '{':
        eat();
        enclosing.push_back(*start);
        opened = true;
        break;
      default:
        if (!is_digit(*start)) return json_fail(peek_error(json_msg::kExpectedValue));
        if (auto r = ignore_integer(); !r) return r;
    }
    bool accept_comma = !opened;
    if (enclosing.empty()) return {};
    // Close every container that ends here; stop at a comma or a new value.
    for (;;) {
      const char frame = enclosing.back();
      auto next = skip_whitespace();
      if (!next) return json_fail(peek_error(frame == '[' ? json_msg::kEofList : json_msg::kEofObject));
      if (*next == ',' && accept_comma) {
        eat();
        break;
      }
      if ((*next == ']' && frame == '[') || (*next == '}' && frame == '{')) {
        eat();
        enclosing.pop_back();
        if (enclosing.empty()) return {};
        accept_comma = true;
        continue;
      }
      if (accept_comma) {
        return json_fail(
            peek_error(frame == '[' ? json_msg::kExpectedListCommaOrEnd : json_msg::kExpectedObjectCommaOrEnd));
      }
      break;
    }
    if (enclosing.back() == '{') {
      auto quote = skip_whitespace();
      if (!quote) return json_fail(peek_error(json_msg::kEofObject));
      if (*quote != '"') return json_fail(peek_error(json_msg::kKeyMustBeString));
      eat();
      if (auto r = ignore_string(); !r) return r;
      auto colon = skip_whitespace();
      if (!colon) return json_fail(peek_error(json_msg::kEofObject));
      if (*colon != ':') return json_fail(peek_error(json_msg::kExpectedColon));
      eat();
    }
  }
}

JsonReadError JsonCursor::peek_invalid_type(std::string_view expected) {
  const char c = peek_or_null();
  std::string found;
  switch (c) {
    case 'n':
      eat();
      if (auto r = parse_ident("ull"); !r) return r.error();
      found = "null";
      break;
    case 't':
      eat();
      if (auto r = parse_ident("rue"); !r) return r.error();
      found = "boolean `true`";
      break;
    case 'f':
      eat();
      if (auto r = parse_ident("alse"); !r) return r.error();
      found = "boolean `false`";
      break;
    case '"': {
      eat();
      auto s = parse_string();
      if (!s) return s.error();
      found = "string " + quoted_for_message(*s);
      break;
    }
    case '[': found = "sequence"; break;
    case '{': found = "map"; break;
    default: {
      const bool negative = c == '-';
      if (!negative && !is_digit(c)) return peek_error(json_msg::kExpectedValue);
      if (negative) eat();
      auto n = parse_integer(!negative);
      if (!n) return n.error();
      found = n->describe();
    }
  }
  return error(invalid_type_message(found, expected));
}

// ---- containers ----

JsonResult<bool> JsonCursor::next_key(bool& first, std::string& key) {
  auto c = skip_whitespace();
  if (!c) return json_fail(peek_error(json_msg::kEofObject));
  if (*c == '}') return false;
  if (*c == ',' && !first) {
    eat();
    c = skip_whitespace();
  } else if (first) {
    first = false;
  } else {
    return json_fail(peek_error(json_msg::kExpectedObjectCommaOrEnd));
  }
  if (!c) return json_fail(peek_error(json_msg::kEofValue));
  if (*c == '}') return json_fail(peek_error(json_msg::kTrailingComma));
  if (*c != '"') return json_fail(peek_error(json_msg::kKeyMustBeString));
  eat();
  auto s = parse_string();
  if (!s) return json_fail(std::move(s.error()));
  key = std::move(*s);
  return true;
}

JsonResult<void> JsonCursor::object_colon() {
  auto c = skip_whitespace();
  if (!c) return json_fail(peek_error(json_msg::kEofObject));
  if (*c != ':') return json_fail(peek_error(json_msg::kExpectedColon));
  eat();
  return {};
}

JsonResult<bool> JsonCursor::has_next_element(bool& first) {
  auto c = skip_whitespace();
  if (!c) return json_fail(peek_error(json_msg::kEofList));
  if (*c == ']') return false;
  if (first) {
    first = false;
    return true;
  }
  if (*c != ',') return json_fail(peek_error(json_msg::kExpectedListCommaOrEnd));
  eat();
  c = skip_whitespace();
  if (!c) return json_fail(peek_error(json_msg::kEofValue));
  if (*c == ']') return json_fail(peek_error(json_msg::kTrailingComma));
  return true;
}

JsonResult<void> JsonCursor::end_map() {
  auto c = skip_whitespace();
  if (!c) return json_fail(peek_error(json_msg::kEofObject));
  if (*c == '}') {
    eat();
    return {};
  }
  if (*c == ',') return json_fail(peek_error(json_msg::kTrailingComma));
  return json_fail(peek_error(json_msg::kTrailingCharacters));
}

JsonResult<void> JsonCursor::end_seq() {
  auto c = skip_whitespace();
  if (!c) return json_fail(peek_error(json_msg::kEofList));
  if (*c == ']') {
    eat();
    return {};
  }
  if (*c == ',') {
    eat();
    auto next = skip_whitespace();
    return json_fail(peek_error(next == ']' ? json_msg::kTrailingComma : json_msg::kTrailingCharacters));
  }
  return json_fail(peek_error(json_msg::kTrailingCharacters));
}

// ---- scalars ----

JsonResult<std::string> read_json_string(JsonCursor& c) {
  auto start = c.value_start();
  if (!start) return json_fail(std::move(start.error()));
  if (*start != '"') return json_fail(c.fix_position(c.peek_invalid_type("a string")));
  c.eat();
  return c.parse_string();
}

JsonResult<bool> read_json_bool(JsonCursor& c) {
  auto start = c.value_start();
  if (!start) return json_fail(std::move(start.error()));
  if (*start != 't' && *start != 'f') return json_fail(c.fix_position(c.peek_invalid_type("a boolean")));
  c.eat();
  const bool value = *start == 't';
  if (auto r = c.parse_ident(value ? "rue" : "alse"); !r) return json_fail(std::move(r.error()));
  return value;
}

JsonResult<uint64_t> read_json_u64(JsonCursor& c) {
  constexpr std::string_view kExpected = "u64";
  auto start = c.value_start();
  if (!start) return json_fail(std::move(start.error()));
  const bool negative = *start == '-';
  if (!negative && !is_digit(*start)) return json_fail(c.fix_position(c.peek_invalid_type(kExpected)));
  if (negative) c.eat();
  auto n = c.parse_integer(!negative);
  if (!n) return json_fail(std::move(n.error()));
  switch (n->kind) {
    case JsonNumber::Kind::Unsigned: return n->u;
    case JsonNumber::Kind::Signed: return json_fail(c.error(invalid_value_message(n->describe(), kExpected)));
    case JsonNumber::Kind::Float: break;
  }
  return json_fail(c.error(invalid_type_message(n->describe(), kExpected)));
}

}  // namespace corvane::util
