/*
 * Checks one relative name segment by segment, splitting at both "/" and "\": a name with ":" or a
 * leading separator is refused, and so is any segment equal to "..".
 */
#include "util/member_name.h"

namespace corvane::util {

bool is_safe_member_name(std::string_view name) {
  if (name.empty()) return true;
  const auto is_separator = [](char c) { return c == '/' || c == '\\'; };
  if (is_separator(name.front()) || name.find(':') != std::string_view::npos) return false;
  size_t segment_start = 0;
  // The loop runs once past the last character, so the final segment is checked too: "a/.." fails,
  // while "a/..b" and "a//b" pass.
  for (size_t i = 0; i <= name.size(); ++i) {
    if (i < name.size() && !is_separator(name[i])) continue;
    if (name.substr(segment_start, i - segment_start) == "..") return false;
    segment_start = i + 1;
  }
  return true;
}

}  // namespace corvane::util
