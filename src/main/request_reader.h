// request_reader.h — the strict JSON reader behind the request: a cursor over
// the request text with the reader's error texts and their " at line L column
// C" positions. Hand-written because the application matches these texts
// exactly and no JSON library words or positions its errors the same way.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace corvane::request_json {

// A reader failure. A positioned failure already ends in its position; the
// others (field rules of the record) take the position at which the record
// reader notices them, through Reader::fix.
struct Failure {
  std::string message;
  bool positioned = false;
};

template <class T>
using Parsed = tl::expected<T, Failure>;

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  // Skips blanks, tabs, line feeds and carriage returns; the next byte.
  std::optional<char> skip_whitespace();
  std::optional<char> peek() const;
  void eat() { ++index_; }

  // Failures placed at the last consumed byte, or at the next one.
  Failure error(std::string_view message) const;
  Failure peek_error(std::string_view message) const;
  // Gives a failure without a position the current one.
  Failure fix(Failure failure) const;

  // A JSON string value at the cursor (after blanks), or the invalid-type
  // failure naming `expected`.
  Parsed<std::string> read_string_value(std::string_view expected);

  // After the opening quote: the decoded text up to the closing quote.
  Parsed<std::string> read_string_body();

  // Reads the value at the cursor and fails with "invalid type: {found},
  // expected {expected}", or with the syntax error met while reading it.
  Failure invalid_type(std::string_view expected);

 private:
  struct Number;

  std::optional<char> next_char();
  char peek_or_null() const;
  Failure at(size_t index, std::string_view message) const;
  std::optional<Failure> read_ident(std::string_view rest);
  Parsed<uint16_t> read_hex4();
  std::optional<Failure> read_escape(std::string& out);
  std::optional<Failure> read_unicode_escape(std::string& out);
  Parsed<Number> read_integer(bool positive);
  Parsed<Number> read_number_tail(bool positive, uint64_t significand);
  Parsed<double> read_decimal(bool positive, uint64_t significand, int exponent_before_point);
  Parsed<double> read_decimal_overflow(bool positive, uint64_t significand, int exponent);
  Parsed<double> read_exponent(bool positive, uint64_t significand, int starting_exponent);
  Parsed<double> read_exponent_overflow(bool positive, bool zero_significand, bool positive_exponent);
  Parsed<double> read_long_integer(bool positive, uint64_t significand);
  Parsed<double> double_from_parts(bool positive, uint64_t significand, int exponent);

  std::string_view text_;
  size_t index_ = 0;
};

}  // namespace corvane::request_json
