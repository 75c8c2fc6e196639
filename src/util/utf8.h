// utf8.h — UTF-8 validation and the few Unicode conversions the engine needs
// (UTF-16 for Windows calls and for text found inside binaries).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::util {

// Strict UTF-8: no overlongs, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view bytes);

// Length of the longest prefix of `bytes` that is valid UTF-8.
size_t valid_utf8_prefix(std::string_view bytes);

// UTF-16 code units of valid UTF-8 text (no terminator).
std::u16string utf8_to_utf16(std::string_view text);

// UTF-8 of UTF-16 units; unpaired surrogates become U+FFFD.
std::string utf16_to_utf8(std::u16string_view units);

}  // namespace corvane::util
