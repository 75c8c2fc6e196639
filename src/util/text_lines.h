// text_lines.h — splitting text into lines the way other programs' logs and
// markers are read: at "\n", a "\r" before it belonging to the line ending;
// the last line needs no line ending.
#pragma once

#include <string_view>
#include <vector>

namespace corvane::util {

inline std::vector<std::string_view> text_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (true) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (end == std::string_view::npos) {
      lines.push_back(line);
      return lines;
    }
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    text.remove_prefix(end + 1);
  }
}

}  // namespace corvane::util
