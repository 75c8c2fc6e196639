#include "util/utf8.h"

#include <algorithm>

namespace corvane::util {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Bytes of the maximal invalid subpart at `index`, where no valid character
// starts: the lead byte and the continuation bytes still in range for it.
size_t invalid_subpart_length(std::string_view bytes, size_t index) {
  const auto lead = static_cast<unsigned char>(bytes[index]);
  size_t needed = 0;
  unsigned char lower = 0x80;
  unsigned char upper = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    needed = 2;
    if (lead == 0xE0) lower = 0xA0;
    if (lead == 0xED) upper = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    needed = 3;
    if (lead == 0xF0) lower = 0x90;
    if (lead == 0xF4) upper = 0x8F;
  }
  size_t length = 1;
  while (length <= needed && index + length < bytes.size()) {
    const auto next = static_cast<unsigned char>(bytes[index + length]);
    if (next < lower || next > upper) break;
    lower = 0x80;
    upper = 0xBF;
    ++length;
  }
  return length;
}

}  // namespace

std::optional<Utf8Char> decode_utf8_at(std::string_view text, size_t index) {
  const auto b0 = static_cast<unsigned char>(text[index]);
  if (b0 < 0x80) return Utf8Char{b0, 1};
  size_t length = 0;
  char32_t smallest = 0;
  char32_t code_point = 0;
  if ((b0 & 0xE0) == 0xC0) {
    length = 2;
    smallest = 0x80;
    code_point = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3;
    smallest = 0x800;
    code_point = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4;
    smallest = 0x10000;
    code_point = b0 & 0x07;
  } else {
    return std::nullopt;
  }
  if (text.size() - index < length) return std::nullopt;
  for (size_t k = 1; k < length; ++k) {
    const auto b = static_cast<unsigned char>(text[index + k]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    code_point = (code_point << 6) | (b & 0x3F);
  }
  if (code_point < smallest || code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF)) {
    return std::nullopt;
  }
  return Utf8Char{code_point, length};
}

void append_utf8(char32_t code_point, std::string& out) {
  if (code_point < 0x80) {
    out.push_back(static_cast<char>(code_point));
  } else if (code_point < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else if (code_point < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  }
}

size_t valid_utf8_prefix(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    const auto c = decode_utf8_at(bytes, i);
    if (!c) break;
    i += c->length;
  }
  return i;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    if (const auto c = decode_utf8_at(bytes, i)) {
      out.append(bytes.substr(i, c->length));
      i += c->length;
    } else {
      out += kReplacement;
      i += invalid_subpart_length(bytes, i);
    }
  }
  return out;
}

bool is_valid_utf8(std::string_view bytes) { return valid_utf8_prefix(bytes) == bytes.size(); }

void Utf8Checker::add(std::string_view piece) {
  if (!valid_ || piece.empty()) return;
  if (!pending_.empty()) {
    // A character is at most 4 bytes: its rest lies in this piece's start.
    const size_t take = std::min(piece.size(), 4 - pending_.size());
    const std::string joined = pending_ + std::string(piece.substr(0, take));
    const size_t good = valid_utf8_prefix(joined);
    if (good <= pending_.size()) {
      // Still cut short, or wrong: only a piece too small to finish it
      // leaves the question open.
      if (take == piece.size() && joined.size() < 4) {
        pending_ = joined;
      } else {
        valid_ = false;
      }
      return;
    }
    piece.remove_prefix(good - pending_.size());
    pending_.clear();
  }
  const std::string_view rest = piece.substr(valid_utf8_prefix(piece));
  if (rest.size() >= 4) {
    valid_ = false;
  } else {
    pending_ = rest;  // perhaps a character cut at the seam; empty when all was valid
  }
}

std::u16string utf8_to_utf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const auto c = decode_utf8_at(text, i);
    if (!c) {
      out.push_back(u'\uFFFD');
      ++i;
      continue;
    }
    if (c->code_point >= 0x10000) {
      const char32_t offset = c->code_point - 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (offset >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (offset & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c->code_point));
    }
    i += c->length;
  }
  return out;
}

std::string utf16_to_utf8(std::u16string_view units) {
  std::string out;
  out.reserve(units.size());
  for (size_t i = 0; i < units.size(); ++i) {
    char32_t cp = units[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    append_utf8(cp, out);
  }
  return out;
}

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
