// log_scan.h — questions about one log answered in a single streaming pass:
// whether phrases occur and how often, the first or last line holding
// phrases, and the lines holding a phrase handed to a visitor. Lines end at
// "\n", one "\r" before it belonging to the ending. The log is read in blocks
// of whole lines, so memory stays flat whatever its size; a line longer than a
// block is searched piece by piece and read whole only when an answer quotes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

inline constexpr size_t kLogScanBlockBytes = 1 << 20;

class LogScan {
 public:
  using Question = size_t;
  // Gets each line holding the phrase, top down; returns true once it wants
  // no further line.
  using LineVisitor = std::function<bool(std::string_view line)>;

  // `block_bytes` bounds the memory a scan holds (tests make it small).
  explicit LogScan(size_t block_bytes = kLogScanBlockBytes);
  ~LogScan();
  LogScan(const LogScan&) = delete;
  LogScan& operator=(const LogScan&) = delete;

  // Phrases hold no line break.
  Question contains(std::string_view phrase);
  // `phrase` in lower case, compared with the log's ASCII letters lower-cased.
  Question contains_ignoring_ascii_case(std::string_view phrase);
  // Non-overlapping occurrences, counted from the start.
  Question count(std::string_view phrase);
  // The first line holding every phrase of `with` and not `lacking` (empty:
  // nothing is lacking); with no phrase at all, the log's first line.
  Question first_line(std::initializer_list<std::string_view> with, std::string_view lacking = {});
  Question last_line(std::string_view with);
  Question each_line(std::string_view with, LineVisitor visit);

  // Answers the questions from a regular file (links followed; a pipe or
  // device is never opened) that is valid UTF-8 throughout; false, with no
  // answers, when it cannot be opened or read or breaks UTF-8.
  bool scan_file(const std::filesystem::path& file);
  // Answers the questions from text already in memory.
  void scan_text(std::string_view text);

  bool found(Question question) const;
  size_t occurrences(Question question) const;
  std::optional<std::string_view> line(Question question) const;
  // Where the line found starts in the log, to tell which of two came first.
  std::optional<uint64_t> line_start(Question question) const;

  class Source;

 private:
  struct Ask;
  Question ask(int kind, std::vector<std::string> with, std::string lacking = {}, LineVisitor visit = {});
  bool run(Source& source, bool require_utf8);
  bool phrase_question(Ask& ask, std::string_view data, uint64_t at, bool& lowered);
  void block(std::string_view data, uint64_t at);
  void long_piece(std::string_view data, uint64_t at);
  bool end_long_line(Source& source, uint64_t start, uint64_t end);
  void reset_answers();

  size_t block_bytes_;
  std::vector<Ask> asks_;
  std::string lowered_;  // a block lower-cased, for the questions that ignore case
};

}  // namespace corvane
