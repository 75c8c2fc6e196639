/*
 * Text helpers the session diagnosis reads logs with: line iteration over string views, first and
 * last line searches, phrase counting and slicing, overflow-checked decimal parsing, version
 * splitting and comparison, and extractors for the executable name, evaluation counts, protocol
 * lines and NGX codes. The results are views into the caller's text and stay valid only while that
 * text does. line_at is the single line splitter behind the forward searches, while last_line_with
 * walks backward on its own.
 */
#include "diagnose/log_helpers.h"

#include <algorithm>

#include "platform/files.h"
#include "util/trim.h"

namespace corvane {
namespace {

// Accepts only a non-empty run of ASCII digits whose value stays within `limit`; `out` is written
// only on success.
bool parse_digits(std::string_view text, uint64_t limit, uint64_t& out) {
  if (text.empty()) return false;
  uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    const auto digit = static_cast<uint64_t>(c - '0');
    // Rejects before multiplying, so the check itself cannot overflow: with limit UINT32_MAX,
    // "4294967295" passes (429496729 is not above (4294967295 - 5) / 10 = 429496729), while
    // "4294967296" fails because (4294967295 - 6) / 10 is 429496728.
    if (value > (limit - digit) / 10) return false;
    value = value * 10 + digit;
  }
  out = value;
  return true;
}

// The last component of a Windows or POSIX path text; "." components are
// passed over, and "..", a drive ("C:") or nothing at all is no file name.
std::optional<std::string> path_text_file_name(std::string_view path) {
  std::string_view last;
  size_t pos = 0;
  bool first_component = true;
  while (pos <= path.size()) {
    const size_t end = path.find_first_of("\\/", pos);
    std::string_view component = path.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    // Only the first component can carry a drive prefix, so "C:\Games\x.exe" and "C:x.exe" both
    // give "x.exe"; any first component with a colon as its second character is cut this way.
    if (first_component && component.size() >= 2 && component[1] == ':') component.remove_prefix(2);
    first_component = false;
    // Empty components from doubled or trailing separators are skipped, so "dir/" gives "dir".
    if (!component.empty() && component != ".") last = component;
    if (end == std::string_view::npos) break;
    pos = end + 1;
  }
  // A ".." last component, as in "a/..", names a directory and not a file.
  if (last.empty() || last == "..") return std::nullopt;
  return std::string(last);
}

// The line that starts at `pos`, without its line feed and one carriage
// return; `pos` moves to the start of the next line.
std::string_view line_at(std::string_view text, size_t& pos) {
  size_t end = text.find('\n', pos);
  if (end == std::string_view::npos) end = text.size();
  std::string_view line = text.substr(pos, end - pos);
  if (line.ends_with('\r')) line.remove_suffix(1);
  // Without a final line feed this moves one past the end, which ends the callers' loops.
  pos = end + 1;
  return line;
}

}  // namespace

bool is_file_at(const std::filesystem::path& path) {
  const auto info = platform::target_info(path);
  return info && info->kind == platform::EntryKind::File;
}

std::vector<std::string_view> split_log_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  // An empty text gives no lines; "a\n\nb" gives "a", "" and "b".
  for (size_t pos = 0; pos < text.size();) lines.push_back(line_at(text, pos));
  return lines;
}

std::optional<std::string_view> first_line_with(std::string_view text, std::string_view phrase) {
  // Passing the same phrase twice lets the two-phrase search serve for one phrase.
  return first_line_with_both(text, phrase, phrase);
}

std::optional<std::string_view> first_line_with_both(std::string_view text, std::string_view first,
                                                     std::string_view second) {
  for (size_t pos = 0; pos < text.size();) {
    const std::string_view line = line_at(text, pos);
    if (contains(line, first) && contains(line, second)) return line;
  }
  return std::nullopt;
}

std::optional<std::string_view> last_line_with(std::string_view text, std::string_view phrase) {
  // Lines end at line feeds; one that ends the text starts no further line.
  if (text.empty()) return std::nullopt;
  // A final line feed is dropped first, so in "a\nb\n" the search checks "b" and then "a".
  size_t end = text.ends_with('\n') ? text.size() - 1 : text.size();
  while (true) {
    // At end 0 the current line is empty and starts the text, so no earlier feed is searched for.
    const size_t feed = end == 0 ? std::string_view::npos : text.rfind('\n', end - 1);
    const size_t start = feed == std::string_view::npos ? 0 : feed + 1;
    std::string_view line = text.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (contains(line, phrase)) return line;
    if (feed == std::string_view::npos) return std::nullopt;
    end = feed;
  }
}

size_t count_occurrences(std::string_view text, std::string_view phrase) {
  if (phrase.empty()) return 0;
  size_t count = 0;
  // Each search restarts after the previous match, so "aa" occurs once in "aaa"; an empty phrase
  // counts as zero.
  for (size_t pos = text.find(phrase); pos != std::string_view::npos; pos = text.find(phrase, pos + phrase.size())) {
    ++count;
  }
  return count;
}

std::optional<std::string_view> after_first(std::string_view text, std::string_view phrase) {
  const size_t pos = text.find(phrase);
  if (pos == std::string_view::npos) return std::nullopt;
  const std::string_view rest = text.substr(pos + phrase.size());
  // An empty phrase matches at the start and gives an empty view rather than the rest of the text.
  return rest.substr(0, phrase.empty() ? 0 : rest.find(phrase));
}

std::optional<std::string_view> after_last(std::string_view text, std::string_view phrase) {
  const size_t pos = text.rfind(phrase);
  if (pos == std::string_view::npos) return std::nullopt;
  return text.substr(pos + phrase.size());
}

std::string_view strip_trailing(std::string_view text, char c) {
  while (!text.empty() && text.back() == c) text.remove_suffix(1);
  return text;
}

std::string_view strip_trailing(std::string_view text, std::string_view suffix) {
  // An empty suffix would never stop the loop, so the text is returned unchanged.
  if (suffix.empty()) return text;
  while (text.ends_with(suffix)) text.remove_suffix(suffix.size());
  return text;
}

std::optional<uint64_t> parse_u64(std::string_view text) {
  uint64_t value = 0;
  if (!parse_digits(text, UINT64_MAX, value)) return std::nullopt;
  return value;
}

std::optional<uint32_t> parse_u32(std::string_view text) {
  uint64_t value = 0;
  if (!parse_digits(text, UINT32_MAX, value)) return std::nullopt;
  // The digit check has already bounded the value by UINT32_MAX, so the narrowing loses nothing.
  return static_cast<uint32_t>(value);
}

std::string ascii_upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

std::optional<std::string> loaded_into_exe_name(std::string_view log) {
  const auto line = first_line_with_both(log, "loaded from", " into ");
  if (!line) return std::nullopt;
  return loaded_into_exe_name_in_line(*line);
}

std::optional<std::string> loaded_into_exe_name_in_line(std::string_view line) {
  const auto after = after_first(line, " into ");
  if (!after) return std::nullopt;
  const std::string_view target = *after;
  const size_t open = target.find('\'');
  if (open == std::string_view::npos) return std::nullopt;
  const size_t close = target.find('\'', open + 1);
  if (close == std::string_view::npos) return std::nullopt;
  // Only the text between the first two single quotes after " into " is taken as the path.
  return path_text_file_name(target.substr(open + 1, close - open - 1));
}

std::optional<uint64_t> successful_evaluations(std::string_view line) {
  const auto after = after_first(line, "snippet after ");
  if (!after) return std::nullopt;
  const size_t end = after->find(" successful evaluations");
  if (end == std::string_view::npos) return std::nullopt;
  // Spaces around the count are trimmed, so "snippet after  12 successful evaluations" gives 12.
  return parse_u64(util::trim_white_space(after->substr(0, end)));
}

std::optional<uint64_t> VersionNumberCursor::next_version_number() {
  if (done_) return std::nullopt;
  // Both "." and "-" separate pieces: "1.2-beta" gives 1, 2 and 0. An empty text still gives one
  // piece, 0, and "1." gives 1 and 0, because the empty piece after a final separator is also
  // returned.
  const size_t end = rest_.find_first_of(".-");
  const std::string_view piece = rest_.substr(0, end);
  if (end == std::string_view::npos) {
    done_ = true;
  } else {
    rest_.remove_prefix(end + 1);
  }
  // done_ stops the cursor once the last piece, which has no separator after it, has been
  // returned.
  return parse_u64(piece).value_or(0);
}

std::vector<uint64_t> split_version_numbers(std::string_view text) {
  std::vector<uint64_t> numbers;
  VersionNumberCursor cursor(text);
  while (const auto number = cursor.next_version_number()) numbers.push_back(*number);
  return numbers;
}

bool version_numbers_less(const std::vector<uint64_t>& a, const std::vector<uint64_t>& b) {
  // A proper prefix is smaller, so [1, 2] comes before [1, 2, 0] even though both read as the same
  // version.
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
}

std::optional<uint64_t> capture_number(std::span<const re2::StringPiece> captures, size_t group) {
  // A group that did not take part in an RE2 match has a null data pointer, which sets it apart
  // from an empty capture.
  if (group >= captures.size() || captures[group].data() == nullptr) return std::nullopt;
  return parse_u64(std::string_view(captures[group].data(), captures[group].size()));
}

bool is_protocol_line(std::string_view line) {
  return contains(line, "speaks protocol v") && contains(line, "this host v");
}

bool has_ngx_failure_code(std::string_view text) {
  return contains(text, "0xBAD00001") || contains(text, "0xBAD00002");
}

}  // namespace corvane
