#include "util/unicode_lower.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace corvane::util {
namespace {

// No library in our dependency set gives Unicode case mapping, so the table is
// generated from the Unicode character database by
// scripts/gen-lowercase-table.py. Each run maps first..last (every
// `stride`-th code point) by adding `delta`.
struct LowerRun {
  char32_t first;
  char32_t last;
  int32_t stride;
  int32_t delta;
};

constexpr LowerRun kLowerRuns[] = {
#include "util/unicode_lower_table.inc"
};

// Decodes one valid UTF-8 sequence at `i`; returns its length, 0 when invalid.
size_t decode(std::string_view s, size_t i, char32_t& out) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  size_t len = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if (b0 < 0x80) { out = b0; return 1; }
  if ((b0 & 0xE0) == 0xC0) { len = 2; cp = b0 & 0x1F; min = 0x80; }
  else if ((b0 & 0xF0) == 0xE0) { len = 3; cp = b0 & 0x0F; min = 0x800; }
  else if ((b0 & 0xF8) == 0xF0) { len = 4; cp = b0 & 0x07; min = 0x10000; }
  else return 0;
  if (i + len > s.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  out = cp;
  return len;
}

void encode(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

char32_t simple_lowercase(char32_t code_point) {
  if (code_point < 0x80) {
    return (code_point >= 'A' && code_point <= 'Z') ? code_point + 32 : code_point;
  }
  // Its full mapping is two code points, so the generated table leaves it out.
  if (code_point == 0x0130) return 'i';
  // The last run starting at or before the code point is the only candidate.
  const auto* next = std::upper_bound(std::begin(kLowerRuns), std::end(kLowerRuns), code_point,
                                      [](char32_t cp, const LowerRun& run) { return cp < run.first; });
  if (next == std::begin(kLowerRuns)) return code_point;
  const LowerRun& run = *(next - 1);
  if (code_point > run.last || (code_point - run.first) % static_cast<char32_t>(run.stride) != 0) {
    return code_point;
  }
  return static_cast<char32_t>(static_cast<int64_t>(code_point) + run.delta);
}

std::string unicode_lowercase(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    char32_t cp = 0;
    const size_t len = decode(utf8, i, cp);
    if (len == 0) {
      out.push_back(utf8[i]);
      ++i;
      continue;
    }
    if (cp == 0x0130) {
      // LATIN CAPITAL LETTER I WITH DOT ABOVE keeps its dot as a combining mark.
      out.push_back('i');
      encode(0x0307, out);
    } else {
      encode(simple_lowercase(cp), out);
    }
    i += len;
  }
  return out;
}

}  // namespace corvane::util
