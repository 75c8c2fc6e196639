/*
 * Finds one infobox field's value by scanning the text line by line, and turns a comma list into
 * numbers. Both read views of the caller's text and copy only what they return.
 */
#include "pcgw/wikitext.h"

#include <charconv>

#include "util/trim.h"

namespace corvane {

std::string wikitext_field(std::string_view wikitext, std::string_view field) {
  const std::string wanted = util::ascii_lowercase(field);
  size_t start = 0;
  // With `<=` and the `last` flag, the final line is examined once, even when it is empty after a
  // trailing newline; for "a\n" the lines seen are "a" and "".
  while (start <= wikitext.size()) {
    size_t end = wikitext.find('\n', start);
    if (end == std::string_view::npos) end = wikitext.size();
    std::string_view line = wikitext.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    // `last` is taken before `start` moves, since `end + 1` passes the size after the final line.
    const bool last = end == wikitext.size();
    start = end + 1;

    line = util::trim_start_white_space(line);
    if (line.starts_with('|')) {
      line.remove_prefix(1);
      // Only the first '=' splits the line, so "| a = b=c" yields "b=c".
      const size_t equals = line.find('=');
      if (equals != std::string_view::npos &&
          util::ascii_lowercase(util::trim_white_space(line.substr(0, equals))) == wanted) {
        return std::string(util::trim_white_space(line.substr(equals + 1)));
      }
    }
    if (last) break;
  }
  return "";
}

std::vector<uint32_t> parse_version_list(std::string_view text) {
  std::vector<uint32_t> versions;
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    const std::string_view piece =
        util::trim_white_space(text.substr(start, comma == std::string_view::npos ? text.npos : comma - start));
    // Counting digits first hands from_chars only the leading run, so "12abc" gives 12 and "x1" or
    // "+5" give nothing. A run past 32 bits fails with result_out_of_range and is dropped.
    size_t digits = 0;
    while (digits < piece.size() && piece[digits] >= '0' && piece[digits] <= '9') ++digits;
    uint32_t value = 0;
    const auto parsed = std::from_chars(piece.data(), piece.data() + digits, value);
    if (digits > 0 && parsed.ec == std::errc() && parsed.ptr == piece.data() + digits) versions.push_back(value);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return versions;
}

}  // namespace corvane
