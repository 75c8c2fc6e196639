#include "util/unicode_lower.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "util/utf8.h"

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
    const auto c = decode_utf8_at(utf8, i);
    if (!c) {
      out.push_back(utf8[i]);
      ++i;
      continue;
    }
    if (c->code_point == 0x0130) {
      // LATIN CAPITAL LETTER I WITH DOT ABOVE keeps its dot as a combining mark.
      out.push_back('i');
      append_utf8(0x0307, out);
    } else {
      append_utf8(simple_lowercase(c->code_point), out);
    }
    i += c->length;
  }
  return out;
}

}  // namespace corvane::util
