/*
 * Reads a marker file, capped at kMarkerMaxBytes, and returns its UTF-8 text with surrounding
 * whitespace trimmed.
 */
#include "installer/marker.h"

#include "platform/files.h"
#include "util/utf8.h"

namespace corvane {

std::string_view trim_white_space(std::string_view text) {
  constexpr std::string_view kWhite = " \t\n\v\f\r";
  const size_t first = text.find_first_not_of(kWhite);
  // Empty or all-whitespace text gives an empty view, so such a marker reads back as "".
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(kWhite);
  return text.substr(first, last - first + 1);
}

std::optional<std::string> read_marker(const std::filesystem::path& path) {
  auto bytes = platform::read_file(path, kMarkerMaxBytes);
  if (!bytes || !util::is_valid_utf8(*bytes)) return std::nullopt;
  return std::string(trim_white_space(*bytes));
}

}  // namespace corvane
