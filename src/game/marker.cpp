/*
 * Reads a marker as text: at most kMarkerMaxBytes, rejected unless it is valid UTF-8, then trimmed
 * at both ends.
 */
#include "game/marker.h"

#include "platform/files.h"
#include "util/trim.h"
#include "util/utf8.h"

namespace corvane {

std::optional<std::string> read_marker(const std::filesystem::path& path) {
  auto bytes = platform::read_file(path, kMarkerMaxBytes);
  if (!bytes || !util::is_valid_utf8(*bytes)) return std::nullopt;
  return std::string(util::trim_white_space(*bytes));
}

}  // namespace corvane
