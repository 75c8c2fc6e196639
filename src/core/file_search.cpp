#include "core/file_search.h"

#include <algorithm>

#include "platform/files.h"
#include "util/seam_window.h"
#include "util/utf8.h"

namespace corvane {

Result<void> search_file(const std::filesystem::path& file, uint64_t max_bytes, size_t overlap,
                         const std::function<bool(std::string_view window)>& see) {
  util::SeamWindow window(overlap);
  bool seen = false;
  auto scanned = platform::scan_file(file, max_bytes, [&](std::string_view piece) {
    seen = true;
    return see(window.add(piece));
  });
  // An empty file is still shown once, so that searches behave as over its (empty) bytes.
  if (scanned && !seen) (void)see(std::string_view());
  return scanned;
}

std::optional<bool> file_contains(const std::filesystem::path& file, uint64_t max_bytes, std::string_view needle) {
  bool found = false;
  const size_t overlap = needle.empty() ? 0 : needle.size() - 1;
  auto searched = search_file(file, max_bytes, overlap, [&](std::string_view window) {
    found = window.find(needle) != std::string_view::npos;
    return !found;
  });
  if (!searched) return std::nullopt;
  return found;
}

std::optional<TextFileSearch> search_text_file(const std::filesystem::path& file, uint64_t max_bytes,
                                               const std::vector<std::string_view>& phrases) {
  TextFileSearch result{std::vector<bool>(phrases.size(), false), {}};
  for (size_t i = 0; i < phrases.size(); ++i) result.found[i] = phrases[i].empty();  // found in any text
  size_t overlap = 0;
  for (const std::string_view phrase : phrases) overlap = std::max(overlap, phrase.size());
  util::Utf8Checker utf8;
  util::SeamWindow window(overlap > 0 ? overlap - 1 : 0);
  bool line_ended = false;
  uint64_t line_length = 0;  // of the first line, as far as it has come
  auto searched = platform::scan_file(file, max_bytes, [&](std::string_view piece) {
    utf8.add(piece);
    if (utf8.failed()) return false;
    if (!line_ended) {
      const size_t end = piece.find('\n');
      const std::string_view part = piece.substr(0, end);
      line_length += part.size();
      // One byte past the limit is kept, so that a "\r" there can still go.
      const size_t room = kFirstLineMaxBytes + 1 - result.first_line.size();
      result.first_line.append(part.substr(0, room));
      line_ended = end != std::string_view::npos;
    }
    const std::string_view seen = window.add(piece);
    for (size_t i = 0; i < phrases.size(); ++i) {
      if (!result.found[i]) result.found[i] = seen.find(phrases[i]) != std::string_view::npos;
    }
    return true;
  });
  if (!searched || !utf8.valid()) return std::nullopt;
  // A "\r" belongs to the line end only when a line feed follows it.
  if (line_ended && line_length == result.first_line.size() && result.first_line.ends_with('\r')) {
    result.first_line.pop_back();
  }
  if (result.first_line.size() > kFirstLineMaxBytes) result.first_line.resize(kFirstLineMaxBytes);
  return result;
}

}  // namespace corvane
