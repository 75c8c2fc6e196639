// file_search.h — content searches of files of any size with bounded memory:
// a regular file is read in pieces and each piece is searched together with
// the end of the one before it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace corvane {

// Shows `see` the file's bytes piece by piece, each joined to the last
// `overlap` bytes before it (so a match of up to overlap + 1 bytes is seen
// whole once); `see` returns false to stop. The file must be a regular file
// of at most `max_bytes` (platform::scan_file's failures otherwise).
Result<void> search_file(const std::filesystem::path& file, uint64_t max_bytes, size_t overlap,
                         const std::function<bool(std::string_view window)>& see);

// Whether the file holds `needle`; nullopt when it cannot be read.
std::optional<bool> file_contains(const std::filesystem::path& file, uint64_t max_bytes, std::string_view needle);

// The most of a text file's first line that search_text_file keeps.
inline constexpr size_t kFirstLineMaxBytes = 64 * 1024;

struct TextFileSearch {
  std::vector<bool> found;  // for each phrase, in the order given
  // Up to the first "\n" (a "\r" before it dropped), or the whole text when
  // it has none; at most kFirstLineMaxBytes of it.
  std::string first_line;
};

// A file read whole as UTF-8 text, in pieces: which of `phrases` it holds,
// and its first line. None when it cannot be read (search_file's rules) or
// is not valid UTF-8.
std::optional<TextFileSearch> search_text_file(const std::filesystem::path& file, uint64_t max_bytes,
                                               const std::vector<std::string_view>& phrases);

}  // namespace corvane
