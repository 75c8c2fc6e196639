// json_value_text.h — how the strict JSON reader (json_cursor.h) shows a value
// inside its messages: texts quoted with debug escapes and floating-point
// numbers in one of the two notations the records' readers use.
#pragma once

#include <string>
#include <string_view>

namespace corvane::util {

// How "floating point `…`" prints a number. Both give the shortest digits that
// read back as the same double and always show a decimal point or exponent.
enum class FloatNotation {
  // Every digit, never an exponent: "1000000000000000000000.0", "0.0000001".
  Positional,
  // An exponent outside 1e-5..1e16: "100.0", "1e16", "1.2e-6".
  Compact,
};

std::string float_text(double value, FloatNotation notation);

// The shortest digits that read back as `value` in Compact notation: "1.5",
// "100.0", "1e20", "1.2345e-7", "-0.0".
std::string shortest_float_text(double value);

// `text` between double quotes; quotes, backslashes, control and invisible
// characters escaped ("\n", "\0", "\u{7f}"); bytes that are not UTF-8 show as
// U+FFFD.
std::string debug_quoted(std::string_view text);

}  // namespace corvane::util
