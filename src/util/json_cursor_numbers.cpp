/*
 * Reads strict JSON numbers from the cursor's text. parse_integer gathers the integer digits into
 * a 64-bit significand, and parse_number then decides between an Unsigned, Signed or Float
 * JsonNumber. Fraction and exponent parts go through parse_decimal and parse_exponent, which fold
 * every digit into a significand and a base-ten exponent; f64_from_parts turns that pair into a
 * double with one table power. Digits that do not fit in 64 bits are dropped, and only their place
 * is kept in the exponent. The ignore_ functions check the same grammar without building a value,
 * and number_text returns the span they passed over.
 */
#include "util/json_cursor.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include <fmt/core.h>

namespace corvane::util {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Whether `value * 10 + digit` would pass `max`.
constexpr bool overflows(uint64_t value, uint64_t digit, uint64_t max) {
  // With max = UINT64_MAX, max / 10 is 1844674407370955161 and max % 10 is 5. So a value of
  // 1844674407370955161 can take digit 5 but not digit 6, and any larger value can take no digit
  // at all.
  return value >= max / 10 && (value > max / 10 || digit > max % 10);
}

// Powers of ten 1e0..1e308 as the nearest doubles, built once.
const std::array<double, 309>& powers_of_ten() {
  // The lambda runs once, on the first call. strtod of "1e{i}" gives the nearest double to each
  // exact power; 309 entries cover exponents 0 to 308.
  static const std::array<double, 309> table = [] {
    std::array<double, 309> t{};
    for (size_t i = 0; i < t.size(); ++i) t[i] = std::strtod(fmt::format("1e{}", i).c_str(), nullptr);
    return t;
  }();
  return table;
}

}  // namespace

std::string JsonNumber::describe() const {
  switch (kind) {
    case Kind::Unsigned: return fmt::format("integer `{}`", u);
    case Kind::Signed: return fmt::format("integer `{}`", i);
    case Kind::Float: break;
  }
  return fmt::format("floating point `{}`", float_text(f));
}

JsonResult<JsonNumber> JsonCursor::parse_integer(bool positive) {
  // The sign has already been consumed by the caller, which passes whether it was absent.
  if (index_ >= text_.size()) return json_fail(error(json_msg::kEofValue));
  const char first = text_[index_++];
  if (first == '0') {
    // A leading zero may not be followed by another digit, so "01" fails while "0", "0.5" and
    // "0e3" go on.
    if (is_digit(peek_or_null())) return json_fail(peek_error(json_msg::kInvalidNumber));
    return parse_number(positive, 0);
  }
  if (first < '1' || first > '9') return json_fail(error(json_msg::kInvalidNumber));
  uint64_t significand = static_cast<uint64_t>(first - '0');
  for (;;) {
    const char c = peek_or_null();
    if (!is_digit(c)) return parse_number(positive, significand);
    const auto digit = static_cast<uint64_t>(c - '0');
    // The next digit would not fit, so the rest of the integer is counted as exponent and the
    // number becomes a double.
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
      // Each digit past the significand multiplies the value by ten, so it adds one to the
      // exponent; the count stops at INT32_MAX instead of overflowing.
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
  // Eats the '.'. Each fraction digit then lowers the exponent by one, so "1.25" becomes
  // significand 125 with exponent -2.
  eat();
  int32_t exponent_after = 0;
  while (is_digit(peek_or_null())) {
    const auto digit = static_cast<uint64_t>(peek_or_null() - '0');
    if (overflows(significand, digit, UINT64_MAX)) {
      // The significand is full, so the remaining fraction digits fall below its last place and
      // leave the exponent unchanged.
      return parse_decimal_overflow(positive, significand, exponent_before + exponent_after);
    }
    eat();
    significand = significand * 10 + digit;
    --exponent_after;
  }
  // A '.' with no digit after it fails: at the end of the text with the EOF message, otherwise as
  // an invalid number.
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
  // Eats the 'e' or 'E'; at most one sign may follow it.
  eat();
  bool positive_exponent = true;
  if (peek_or_null() == '+') {
    eat();
  } else if (peek_or_null() == '-') {
    eat();
    positive_exponent = false;
  }
  // At least one digit must follow the sign, so "1e" and "1e+" end early and "1e+x" is an invalid
  // number.
  if (index_ >= text_.size()) return json_fail(error(json_msg::kEofValue));
  const char first = text_[index_++];
  if (!is_digit(first)) return json_fail(error(json_msg::kInvalidNumber));
  int32_t exponent = first - '0';
  while (is_digit(peek_or_null())) {
    eat();
    const int32_t digit = text_[index_ - 1] - '0';
    // Limits the written exponent to INT32_MAX; past that, the result is decided without computing
    // the exponent.
    if (overflows(static_cast<uint64_t>(exponent), static_cast<uint64_t>(digit), INT32_MAX)) {
      return parse_exponent_overflow(positive, significand == 0, positive_exponent);
    }
    exponent = exponent * 10 + digit;
  }
  const int64_t total =
      positive_exponent ? int64_t{starting_exponent} + exponent : int64_t{starting_exponent} - exponent;
  const auto saturated = static_cast<int32_t>(std::clamp<int64_t>(total, INT32_MIN, INT32_MAX));
  return f64_from_parts(positive, significand, saturated);
}

JsonResult<double> JsonCursor::parse_exponent_overflow(bool positive, bool zero_significand, bool positive_exponent) {
  // A huge positive exponent on a non-zero significand is out of range. A zero significand, or a
  // huge negative exponent, gives a signed zero after the remaining digits are skipped.
  if (!zero_significand && positive_exponent) return json_fail(error(json_msg::kNumberOutOfRange));
  while (is_digit(peek_or_null())) eat();
  return positive ? 0.0 : -0.0;
}

JsonResult<double> JsonCursor::f64_from_parts(bool positive, uint64_t significand, int32_t exponent) {
  const auto& pow10 = powers_of_ten();
  // Significands above 2^53 are rounded here, before scaling.
  double f = static_cast<double>(significand);
  for (;;) {
    // Negation is done unsigned, so an exponent of INT32_MIN gives its magnitude without overflow.
    const uint32_t magnitude = exponent < 0 ? 0U - static_cast<uint32_t>(exponent) : static_cast<uint32_t>(exponent);
    if (magnitude < pow10.size()) {
      if (exponent >= 0) {
        f *= pow10[magnitude];
        // For example 2e308 scales to infinity and is reported as out of range.
        if (std::isinf(f)) return json_fail(error(json_msg::kNumberOutOfRange));
      } else {
        f /= pow10[magnitude];
      }
      break;
    }
    // A zero significand stays zero for any exponent, so "0e400" gives 0.
    if (f == 0.0) break;
    // A positive exponent above 308 on a non-zero value is always out of range.
    if (exponent >= 0) return json_fail(error(json_msg::kNumberOutOfRange));
    // Steps the scale by 1e308 until the exponent fits the table. For 5e-320: f = 5 / 1e308 =
    // 5e-308 and the exponent becomes -12, then 5e-308 / 1e12 gives the subnormal 5e-320.
    f /= 1e308;
    exponent += 308;
  }
  return positive ? f : -f;
}

JsonResult<std::string_view> JsonCursor::number_text() {
  const size_t start = index_;
  if (peek_or_null() == '-') eat();
  // A lone "-" at the end of the text is an EOF error, not an invalid number.
  if (index_ >= text_.size()) return json_fail(error(json_msg::kEofValue));
  if (auto valid = ignore_integer(); !valid) return json_fail(std::move(valid.error()));
  return text_.substr(start, index_ - start);
}

JsonResult<void> JsonCursor::ignore_integer() {
  const char first = peek_or_null();
  // Like parse_integer, this takes the first character before checking it, so the check below
  // applies to the character just consumed.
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
  // The exponent's first character is consumed before its digit check, as in parse_exponent.
  if (index_ < text_.size()) ++index_;
  if (!is_digit(first)) return json_fail(error(json_msg::kInvalidNumber));
  while (is_digit(peek_or_null())) eat();
  return {};
}

// Only a JSON integer that fits in 64 bits is accepted. "-5" parses as Signed and gives an
// invalid-value message. "-0", "1.5" and integers beyond 64 bits are Float and give an
// invalid-type message, such as for "floating point `-0.0`".
JsonResult<uint64_t> read_json_u64(JsonCursor& c) {
  constexpr std::string_view kExpected = "u64";
  auto start = c.value_start();
  if (!start) return json_fail(std::move(start.error()));
  const bool negative = *start == '-';
  // Any value that starts with neither a digit nor '-' is reported as the wrong type before number
  // parsing begins.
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
