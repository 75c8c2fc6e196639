// unicode_lower.h — Unicode lower-casing of UTF-8 text, so that names written
// in any script compare case-blind the way the file system shows them.
#pragma once

#include <string>
#include <string_view>

namespace corvane::util {

// The simple lower-case mapping of one code point (itself when it has none).
char32_t simple_lowercase(char32_t code_point);

// Lower-cases every code point of `utf8`: the simple mapping, plus the one
// unconditional longer mapping (U+0130 becomes "i" and U+0307). Bytes that
// are not valid UTF-8 are kept as they are.
std::string unicode_lowercase(std::string_view utf8);

}  // namespace corvane::util
