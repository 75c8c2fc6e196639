// log_helpers.h — the text rules the session diagnosis reads logs with: line
// splitting, phrase searches, number parsing, and the small extractors that
// several findings share. White space is trimmed with util/trim.h.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <re2/stringpiece.h>

namespace corvane {

// True when the path names a regular file, links followed.
bool is_file_at(const std::filesystem::path& path);

// Lines split at line feeds, one trailing carriage return removed from each;
// a line feed that ends the text starts no further line.
std::vector<std::string_view> split_log_lines(std::string_view text);

inline bool contains(std::string_view text, std::string_view phrase) {
  return text.find(phrase) != std::string_view::npos;
}

// The first line, searching from the top, that contains every phrase.
std::optional<std::string_view> first_line_with(std::string_view text, std::string_view phrase);
std::optional<std::string_view> first_line_with_both(std::string_view text, std::string_view first,
                                                     std::string_view second);
// The last line, searching from the bottom, that contains the phrase.
std::optional<std::string_view> last_line_with(std::string_view text, std::string_view phrase);

// Non-overlapping occurrences, counted from the start.
size_t count_occurrences(std::string_view text, std::string_view phrase);

// The text after the first occurrence of `phrase`, up to a further occurrence
// or the end; nullopt when it does not occur.
std::optional<std::string_view> after_first(std::string_view text, std::string_view phrase);
// The text after the last occurrence; nullopt when it does not occur.
std::optional<std::string_view> after_last(std::string_view text, std::string_view phrase);

// `text` without every trailing `c`.
std::string_view strip_trailing(std::string_view text, char c);
// `text` without every trailing copy of `suffix`.
std::string_view strip_trailing(std::string_view text, std::string_view suffix);

// ASCII digits only, no sign, no overflow.
std::optional<uint64_t> parse_u64(std::string_view text);
std::optional<uint32_t> parse_u32(std::string_view text);

std::string ascii_upper(std::string_view text);

// The file name of the executable a ReShade log says it was loaded into: the
// first line with "loaded from" and " into ", its quoted path after " into ".
std::optional<std::string> loaded_into_exe_name(std::string_view log);
// The same name from that line alone.
std::optional<std::string> loaded_into_exe_name_in_line(std::string_view line);

// The count in a "... snippet after N successful evaluations" line.
std::optional<uint64_t> successful_evaluations(std::string_view line);

// Pieces of a version text between "." and "-", one at a time; a piece that
// is not an unsigned decimal counts as 0.
class VersionNumberCursor {
 public:
  explicit VersionNumberCursor(std::string_view text) : rest_(text) {}
  std::optional<uint64_t> next_version_number();

 private:
  std::string_view rest_;
  bool done_ = false;
};

std::vector<uint64_t> split_version_numbers(std::string_view text);

// Element by element; a proper prefix is the smaller.
bool version_numbers_less(const std::vector<uint64_t>& a, const std::vector<uint64_t>& b);

// A capture group's text as an unsigned decimal; nullopt when the group did
// not take part in the match or is not a number.
std::optional<uint64_t> capture_number(std::span<const re2::StringPiece> captures, size_t group);

// A Feeder half reporting the protocol of the other half.
bool is_protocol_line(std::string_view line);

// NGX's refusal codes for SuperSampling and Init.
bool has_ngx_failure_code(std::string_view text);

}  // namespace corvane
