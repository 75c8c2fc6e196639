// utf8.h — UTF-8 validation, decoding and encoding of single characters, and
// the few conversions the engine needs (UTF-16 for Windows calls and for text
// found inside binaries). Every other module decodes UTF-8 through here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::util {

// One character as it stands in UTF-8 text.
struct Utf8Char {
  char32_t code_point = 0;
  size_t length = 0;  // bytes, 1 to 4
};

// The character that starts at `index` (< text.size()); nullopt when the
// bytes there are not strict UTF-8 (cut short, overlong, a surrogate, above
// U+10FFFF, or not a lead byte).
std::optional<Utf8Char> decode_utf8_at(std::string_view text, size_t index);

// Appends the UTF-8 bytes of one code point (at most U+10FFFF).
void append_utf8(char32_t code_point, std::string& out);

// Strict UTF-8: no overlongs, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view bytes);

// `bytes` as UTF-8 with each maximal invalid subpart (the longest start of a
// sequence that could still have been completed, or else one byte) replaced
// by one U+FFFD, as the WHATWG decoder does.
std::string utf8_lossy(std::string_view bytes);

// Length of the longest prefix of `bytes` that is valid UTF-8.
size_t valid_utf8_prefix(std::string_view bytes);

// Strict UTF-8 judged piece by piece, for text read in pieces: a character
// cut at a seam is judged once the next piece brings its rest.
class Utf8Checker {
 public:
  void add(std::string_view piece);
  // Whether everything added so far is valid UTF-8 and ends on a whole character.
  bool valid() const { return valid_ && pending_.empty(); }
  // Invalid bytes were seen: nothing added later can make the text valid.
  bool failed() const { return !valid_; }

 private:
  std::string pending_;  // the start of a character cut at the last seam
  bool valid_ = true;
};

// True when `bytes`, all the text there is so far, could still become valid
// UTF-8: every character complete and valid except a last one that is a valid
// start of a character cut short.
bool is_valid_utf8_start(std::string_view bytes);

// The byte length of the first `count` characters of UTF-8 text (all of it
// when it holds fewer); a byte that is not a lead byte counts as one character.
size_t utf8_prefix_of_chars(std::string_view text, size_t count);

// UTF-16 code units of valid UTF-8 text (no terminator).
std::u16string utf8_to_utf16(std::string_view text);

// UTF-8 of UTF-16 units; unpaired surrogates become U+FFFD.
std::string utf16_to_utf8(std::u16string_view units);

}  // namespace corvane::util
