// utf8_stream.h — strict UTF-8 validation of text that arrives in pieces, so
// that a file of any size can be checked while it is read: a character cut
// between two pieces is judged once its last byte arrives.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace corvane::util {

class Utf8StreamValidator {
 public:
  // Takes the next piece; false once any byte so far breaks strict UTF-8.
  bool feed(std::string_view bytes);
  // True when everything fed was valid and no character is left unfinished.
  bool finish() const { return valid_ && pending_size_ == 0; }
  bool valid_so_far() const { return valid_; }

 private:
  std::array<char, 4> pending_{};  // the start of a character cut at the end of a piece
  size_t pending_size_ = 0;
  bool valid_ = true;
};

// True when `bytes`, all the text there is so far, could still become valid
// UTF-8: every character complete and valid except a last one that is a valid
// start of a character cut short.
bool is_valid_utf8_start(std::string_view bytes);

// The byte length of the first `count` characters of UTF-8 text (all of it
// when it holds fewer); a byte that is not a lead byte counts as one character.
size_t utf8_prefix_of_chars(std::string_view text, size_t count);

}  // namespace corvane::util
