// json_cursor.h — the strict JSON reader that walks a text value by value, for
// records whose parse errors are part of the engine's output: every error has
// a fixed wording and ends in " at line {} column {}" (columns count bytes).
// Typed readers, the request's and the rollback journal's, are built on the
// templates at the end of this header.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <tl/expected.hpp>

#include "util/error.h"
#include "util/json_value_text.h"

namespace corvane::util {

// The reader's syntax messages.
namespace json_msg {
inline constexpr std::string_view kEofList = "EOF while parsing a list";
inline constexpr std::string_view kEofObject = "EOF while parsing an object";
inline constexpr std::string_view kEofString = "EOF while parsing a string";
inline constexpr std::string_view kEofValue = "EOF while parsing a value";
inline constexpr std::string_view kExpectedColon = "expected `:`";
inline constexpr std::string_view kExpectedListCommaOrEnd = "expected `,` or `]`";
inline constexpr std::string_view kExpectedObjectCommaOrEnd = "expected `,` or `}`";
inline constexpr std::string_view kExpectedIdent = "expected ident";
inline constexpr std::string_view kExpectedValue = "expected value";
inline constexpr std::string_view kInvalidEscape = "invalid escape";
inline constexpr std::string_view kInvalidNumber = "invalid number";
inline constexpr std::string_view kNumberOutOfRange = "number out of range";
inline constexpr std::string_view kControlCharacter =
    "control character (\\u0000-\\u001F) found while parsing a string";
inline constexpr std::string_view kKeyMustBeString = "key must be a string";
inline constexpr std::string_view kLoneSurrogate = "lone leading surrogate in hex escape";
inline constexpr std::string_view kUnexpectedEndOfHexEscape = "unexpected end of hex escape";
inline constexpr std::string_view kTrailingComma = "trailing comma";
inline constexpr std::string_view kTrailingCharacters = "trailing characters";
// A text read as UTF-8 that is not.
inline constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";
}  // namespace json_msg

// A parse error; line 0 means "not placed yet": errors of the value rules
// (wrong type, missing field) take the reader's position where they surface.
struct JsonReadError {
  std::string message;
  size_t line = 0;
  size_t column = 0;

  // "{message} at line {line} column {column}".
  Error to_error() const;
};

template <class T>
using JsonResult = tl::expected<T, JsonReadError>;

inline tl::unexpected<JsonReadError> json_fail(JsonReadError e) { return tl::unexpected(std::move(e)); }

// A JSON number as the reader keeps it: unsigned when it is a non-negative
// integer that fits 64 bits, signed for negative integers that fit, else a
// floating-point value.
struct JsonNumber {
  enum class Kind { Unsigned, Signed, Float } kind = Kind::Unsigned;
  uint64_t u = 0;
  int64_t i = 0;
  double f = 0;

  // "integer `5`", "integer `-5`", "floating point `1.5`".
  std::string describe() const;
};

// "invalid type: {found}, expected {expected}" and its siblings.
std::string invalid_type_message(std::string_view found, std::string_view expected);
std::string invalid_value_message(std::string_view found, std::string_view expected);
std::string invalid_length_message(size_t length, std::string_view expected);
std::string missing_field_message(std::string_view field);
std::string duplicate_field_message(std::string_view field);

class JsonCursor {
 public:
  explicit JsonCursor(std::string_view text) : text_(text) {}

  // Skips spaces, tabs, CR and LF; the next byte, or nullopt at the end.
  std::optional<char> skip_whitespace();
  std::optional<char> peek() const;
  char peek_or_null() const;
  void eat() { ++index_; }

  // An error placed after the consumed text, or one byte further.
  JsonReadError error(std::string_view message) const;
  JsonReadError peek_error(std::string_view message) const;
  // Places an error of the value rules where the reader stands now.
  JsonReadError fix_position(JsonReadError e) const;

  // The next value's first byte; "EOF while parsing a value" at the end.
  JsonResult<char> value_start();

  // After the opening quote: the string's content, escapes decoded.
  JsonResult<std::string> parse_string();
  // The rest of a keyword whose first byte was eaten ("ull" of null).
  JsonResult<void> parse_ident(std::string_view rest);
  // A number at the cursor; `positive` is false after an eaten "-".
  JsonResult<JsonNumber> parse_integer(bool positive);
  // The text of the number at the cursor ("-" included), checked against the
  // JSON grammar but not converted: for readers that must tell "-0" from
  // "-0.0" or take numbers beyond the range of a double.
  JsonResult<std::string_view> number_text();
  // Checks and skips one value of any shape, however deeply nested; with
  // `refuse_duplicate_keys`, a key given twice in any object inside it fails
  // with "duplicate field".
  JsonResult<void> ignore_value(bool refuse_duplicate_keys = false);
  // The "invalid type" error for the value at the cursor, consuming it when
  // it is a scalar; a syntax error when it is not a value at all.
  JsonReadError peek_invalid_type(std::string_view expected);

  // Container steps: the next key of an object (false at its "}"), the colon
  // after a key, the next element of an array (false at its "]"), and the
  // closing brackets.
  JsonResult<bool> next_key(bool& first, std::string& key);
  JsonResult<void> object_colon();
  JsonResult<bool> has_next_element(bool& first);
  JsonResult<void> end_map();
  JsonResult<void> end_seq();

  // Only white space may follow the value.
  JsonResult<void> end();

 private:
  JsonReadError error_at(std::string_view message, size_t index) const;
  JsonResult<void> ignore_string();
  JsonResult<void> parse_escape(std::string& out);
  JsonResult<void> parse_unicode_escape(std::string& out);
  JsonResult<uint16_t> decode_hex_escape();
  JsonResult<void> ignore_integer();
  JsonResult<void> ignore_decimal();
  JsonResult<void> ignore_exponent();
  JsonResult<JsonNumber> parse_number(bool positive, uint64_t significand);
  JsonResult<double> parse_long_integer(bool positive, uint64_t significand);
  JsonResult<double> parse_decimal(bool positive, uint64_t significand, int32_t exponent_before);
  JsonResult<double> parse_decimal_overflow(bool positive, uint64_t significand, int32_t exponent);
  JsonResult<double> parse_exponent(bool positive, uint64_t significand, int32_t starting_exponent);
  JsonResult<double> parse_exponent_overflow(bool positive, bool zero_significand, bool positive_exponent);
  JsonResult<double> f64_from_parts(bool positive, uint64_t significand, int32_t exponent);

  std::string_view text_;
  size_t index_ = 0;
};

namespace json_detail {

// Stands for the container shape a record cannot take.
struct NoVisit {};

// When the value opens with `open` and the record takes that shape: `visit`
// reads its inside, then the closing bracket is read even after a failed
// visit, so that an unplaced error is placed after it.
template <class T, class Visit>
bool visit_container(JsonCursor& c, char start, char open, Visit& visit, JsonResult<T>& value) {
  if constexpr (std::is_same_v<Visit, NoVisit>) {
    return false;
  } else {
    if (start != open) return false;
    c.eat();
    value = visit(c);
    auto closed = open == '{' ? c.end_map() : c.end_seq();
    if (value && !closed) value = json_fail(std::move(closed.error()));
    return true;
  }
}

}  // namespace json_detail

// A record that may be written as an object (`visit_object` reads the entries
// with next_key/object_colon) or as an array of its fields (`visit_array`
// reads them with has_next_element); anything else is an "invalid type" for
// `expected`.
template <class T, class VisitObject, class VisitArray>
JsonResult<T> read_record(JsonCursor& c, std::string_view expected, VisitObject visit_object, VisitArray visit_array) {
  auto start = c.value_start();
  if (!start) return json_fail(std::move(start.error()));
  JsonResult<T> value = json_fail(JsonReadError{});
  if (!json_detail::visit_container(c, *start, '{', visit_object, value) &&
      !json_detail::visit_container(c, *start, '[', visit_array, value)) {
    value = json_fail(c.peek_invalid_type(expected));
  }
  if (!value) return json_fail(c.fix_position(std::move(value.error())));
  return value;
}

// A whole text holding one record and nothing but white space after it; the
// error carries its message and position.
template <class T, class VisitObject, class VisitArray>
Result<T> read_whole_record(std::string_view text, std::string_view expected, VisitObject visit_object,
                            VisitArray visit_array) {
  JsonCursor c(text);
  auto value = read_record<T>(c, expected, std::move(visit_object), std::move(visit_array));
  if (!value) return fail(value.error().to_error());
  if (auto end = c.end(); !end) return fail(end.error().to_error());
  return std::move(*value);
}

// An object value read entry by entry.
template <class T, class Visit>
JsonResult<T> read_object(JsonCursor& c, std::string_view expected, Visit visit) {
  return read_record<T>(c, expected, std::move(visit), json_detail::NoVisit{});
}

// An array value read element by element.
template <class T, class Visit>
JsonResult<T> read_array(JsonCursor& c, std::string_view expected, Visit visit) {
  return read_record<T>(c, expected, json_detail::NoVisit{}, std::move(visit));
}

// Scalars: a string (`expected` names it in the "invalid type" error), a
// boolean ("a boolean"), an unsigned 64-bit integer ("u64").
JsonResult<std::string> read_json_string(JsonCursor& c, std::string_view expected = "a string");
JsonResult<bool> read_json_bool(JsonCursor& c);
JsonResult<uint64_t> read_json_u64(JsonCursor& c);

}  // namespace corvane::util
