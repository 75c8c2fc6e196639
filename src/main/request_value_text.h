// request_value_text.h — how the request reader describes a value of the
// wrong type: doubles in their shortest round-trip form ("1.5", "1e20",
// "0.0") and texts quoted with debug escapes ("\"a\\nb\"", "\u{1b}").
#pragma once

#include <string>
#include <string_view>

namespace corvane::request_json {

// The shortest digits that read back as `value`, always with a decimal point
// or an exponent: "1.5", "100.0", "1e20", "1.2345e-7", "-0.0".
std::string shortest_float_text(double value);

// `text` between double quotes; quotes, backslashes, control and invisible
// characters escaped ("\n", "\0", "\u{7f}").
std::string debug_quoted(std::string_view text);

}  // namespace corvane::request_json
