#include "util/utf8_stream.h"

#include <algorithm>
#include <string>

#include "util/utf8.h"

namespace corvane::util {
namespace {

// The length a lead byte announces; 0 for a byte no character starts with.
size_t announced_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Whether the bytes, fewer than their lead byte announces, can still be
// completed: the second byte has the tightest range, later ones are any
// continuation byte, so padding with 0x80 tells.
bool is_valid_cut_character(std::string_view bytes) {
  const size_t length = announced_length(static_cast<unsigned char>(bytes.front()));
  if (length <= bytes.size()) return false;
  if (bytes.size() == 1) return true;
  std::string padded(bytes);
  padded.append(length - bytes.size(), '\x80');
  const auto c = decode_utf8_at(padded, 0);
  return c.has_value() && c->length == length;
}

// The number of bytes at the end of `bytes` that form a valid character cut
// short, or npos when the text is invalid before that.
size_t cut_tail(std::string_view bytes) {
  const size_t valid = valid_utf8_prefix(bytes);
  if (valid == bytes.size()) return 0;
  const std::string_view rest = bytes.substr(valid);
  return rest.size() < 4 && is_valid_cut_character(rest) ? rest.size() : std::string_view::npos;
}

}  // namespace

bool Utf8StreamValidator::feed(std::string_view bytes) {
  if (!valid_) return false;
  if (pending_size_ > 0) {
    // Finish the cut character with as few bytes as it still needs.
    const size_t length = announced_length(static_cast<unsigned char>(pending_[0]));
    const size_t take = std::min(length - pending_size_, bytes.size());
    std::string joined(pending_.data(), pending_size_);
    joined.append(bytes.substr(0, take));
    bytes.remove_prefix(take);
    if (joined.size() < length) {
      if (!is_valid_cut_character(joined)) return valid_ = false;
      joined.copy(pending_.data(), joined.size());
      pending_size_ = joined.size();
      return true;
    }
    pending_size_ = 0;
    const auto c = decode_utf8_at(joined, 0);
    if (!c || c->length != length) return valid_ = false;
  }
  const size_t tail = cut_tail(bytes);
  if (tail == std::string_view::npos) return valid_ = false;
  bytes.substr(bytes.size() - tail).copy(pending_.data(), tail);
  pending_size_ = tail;
  return true;
}

bool is_valid_utf8_start(std::string_view bytes) { return cut_tail(bytes) != std::string_view::npos; }

size_t utf8_prefix_of_chars(std::string_view text, size_t count) {
  size_t at = 0;
  for (size_t chars = 0; at < text.size() && chars < count; ++chars) {
    ++at;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
  }
  return at;
}

}  // namespace corvane::util
