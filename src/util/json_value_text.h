// json_value_text.h — how the strict JSON reader (json_cursor.h) shows a value
// inside its messages: texts quoted with debug escapes and floating-point
// numbers.
#pragma once

#include <string>
#include <string_view>

namespace corvane::util {

// How "floating point `…`" prints a number: the shortest digits that read back
// as the same double, never an exponent, always a decimal point:
// "1000000000000000000000.0", "0.0000001", "-0.0".
std::string float_text(double value);

// `text` between double quotes; quotes, backslashes, control and invisible
// characters escaped ("\n", "\0", "\u{7f}"); bytes that are not UTF-8 show as
// U+FFFD.
std::string debug_quoted(std::string_view text);

}  // namespace corvane::util
