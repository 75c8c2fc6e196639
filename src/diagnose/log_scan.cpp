/*
 * Answers many registered questions about one log in a single forward pass. Callers register
 * questions, each kept as an Ask whose index is the Question handle, then call scan_file or
 * scan_text. run fills a buffer from a Source, hands each run of whole lines to block, and feeds a
 * line that outgrows the buffer to long_piece in overlapping pieces until end_long_line settles
 * it. phrase_question answers phrase-only questions on any data. Line questions need a whole line,
 * which for a long line is read back from the Source only when some question quotes it.
 */
#include "diagnose/log_scan.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>

#include "platform/file_reader.h"
#include "platform/regular_file.h"
#include "util/utf8.h"

namespace corvane {
namespace {

// The kinds up to Count ask only about phrases; FirstLine, LastLine and EachLine ask about lines.
enum class Kind { Contains, ContainsNoCase, Count, FirstLine, LastLine, EachLine };

struct LineSpan {
  size_t start = 0;
  size_t end = 0;  // the line feed's index, or the end of the data
};

// The line of `data` (whole lines) that holds the byte at `pos`.
LineSpan line_around(std::string_view data, size_t pos) {
  LineSpan span;
  if (pos > 0) {
    // Searching from pos - 1 lets a feed just before pos end the previous line; at pos 0 the line
    // starts the data and nothing is searched.
    const size_t feed = data.rfind('\n', pos - 1);
    span.start = feed == std::string_view::npos ? 0 : feed + 1;
  }
  span.end = data.find('\n', pos);
  if (span.end == std::string_view::npos) span.end = data.size();
  return span;
}

std::string_view without_carriage_return(std::string_view line) {
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

std::string_view text_of(std::string_view data, LineSpan span) {
  return without_carriage_return(data.substr(span.start, span.end - span.start));
}

bool has(std::string_view text, std::string_view phrase) { return text.find(phrase) != std::string_view::npos; }

// A phrase searched for with Boyer-Moore-Horspool, which skips ahead by up to
// the phrase's length: most phrases never occur, and each is searched for
// through the whole log.
class Finder {
 public:
  explicit Finder(std::string_view phrase)
      : size_(phrase.size()), searcher_(phrase.data(), phrase.data() + phrase.size()) {}

  size_t find(std::string_view data, size_t from = 0) const {
    if (from > data.size()) return std::string_view::npos;
    const char* end = data.data() + data.size();
    const char* at = std::search(data.data() + from, end, searcher_);
    // std::search returns the end both for no match and for an empty phrase found at the end; only
    // a non-empty phrase turns the end into npos, so an empty phrase is found at `from`.
    return at == end && size_ > 0 ? std::string_view::npos : static_cast<size_t>(at - data.data());
  }
  bool in(std::string_view data) const { return find(data) != std::string_view::npos; }

 private:
  size_t size_;
  std::boyer_moore_horspool_searcher<const char*> searcher_;
};

// Reuses the caller's string, so lower-casing each block does not allocate again once the string
// has grown.
void lower_ascii_into(std::string_view data, std::string& out) {
  out.assign(data);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
}

}  // namespace

struct LogScan::Ask {
  Kind kind = Kind::Contains;
  std::vector<std::string> with;
  std::string lacking;
  LineVisitor visit;

  bool done = false;  // nothing further to look for
  bool found = false;
  size_t count = 0;
  // An absolute log offset, compared with each piece's offset so that an occurrence inside
  // repeated bytes is skipped.
  uint64_t next_count_at = 0;  // where the next occurrence may start
  std::optional<std::string> line;
  // The log offset where the answered line starts.
  uint64_t line_at = 0;

  // Which phrases the current over-long line has shown so far.
  std::vector<bool> long_with;
  bool long_lacking = false;

  // Made when a scan starts, once the phrases stay where they are.
  std::vector<Finder> finders;
  // The searchers keep pointers into the phrase strings, so they are built only after the Ask sits
  // in its final place in asks_.
  void make_finders() {
    finders.clear();
    for (const std::string& phrase : with) finders.emplace_back(phrase);
  }

  // Checks every phrase of `with`, and checks `lacking` only when it is non-empty.
  bool holds(std::string_view text) const {
    return std::all_of(with.begin(), with.end(), [&](const std::string& p) { return has(text, p); }) &&
           (lacking.empty() || !has(text, lacking));
  }
  void answer(std::string_view text, uint64_t at) {
    line = std::string(text);
    line_at = at;
    found = true;
  }
};

// Bytes in order, with a way back to bytes already passed (only an over-long
// line that an answer quotes is read again).
class LogScan::Source {
 public:
  virtual ~Source() = default;
  virtual bool read(char* out, size_t size, size_t& got) = 0;
  virtual bool read_at(uint64_t offset, size_t size, std::string& out) = 0;
};

namespace {

class FileSource final : public LogScan::Source {
 public:
  explicit FileSource(platform::FileReader reader) : reader_(std::move(reader)) {}
  bool read(char* out, size_t size, size_t& got) override {
    auto n = reader_.read(out, size);
    if (!n) return false;
    got = *n;
    position_ += *n;
    return true;
  }
  bool read_at(uint64_t offset, size_t size, std::string& out) override {
    out.assign(size, '\0');
    return reader_.seek(offset) && reader_.read_exact(out.data(), size) && reader_.seek(position_);
  }

 private:
  platform::FileReader reader_;
  uint64_t position_ = 0;
};

class TextSource final : public LogScan::Source {
 public:
  explicit TextSource(std::string_view text) : text_(text) {}
  bool read(char* out, size_t size, size_t& got) override {
    got = text_.copy(out, size, position_);
    position_ += got;
    return true;
  }
  bool read_at(uint64_t offset, size_t size, std::string& out) override {
    out.assign(text_.substr(static_cast<size_t>(offset), size));
    return true;
  }

 private:
  std::string_view text_;
  size_t position_ = 0;
};

}  // namespace

LogScan::LogScan(size_t block_bytes) : block_bytes_(block_bytes) {}
LogScan::~LogScan() = default;

LogScan::Question LogScan::ask(int kind, std::vector<std::string> with, std::string lacking, LineVisitor visit) {
  Ask ask;
  ask.kind = static_cast<Kind>(kind);
  ask.with = std::move(with);
  ask.lacking = std::move(lacking);
  ask.visit = std::move(visit);
  // One seen-flag per phrase, indexed beside `finders`.
  ask.long_with.assign(ask.with.size(), false);
  asks_.push_back(std::move(ask));
  // The handle is the Ask's index into asks_.
  return asks_.size() - 1;
}

LogScan::Question LogScan::contains(std::string_view phrase) {
  return ask(static_cast<int>(Kind::Contains), {std::string(phrase)});
}

LogScan::Question LogScan::contains_ignoring_ascii_case(std::string_view phrase) {
  return ask(static_cast<int>(Kind::ContainsNoCase), {std::string(phrase)});
}

LogScan::Question LogScan::count(std::string_view phrase) {
  return ask(static_cast<int>(Kind::Count), {std::string(phrase)});
}

LogScan::Question LogScan::first_line(std::initializer_list<std::string_view> with, std::string_view lacking) {
  return ask(static_cast<int>(Kind::FirstLine), std::vector<std::string>(with.begin(), with.end()),
             std::string(lacking));
}

LogScan::Question LogScan::last_line(std::string_view with) {
  return ask(static_cast<int>(Kind::LastLine), {std::string(with)});
}

LogScan::Question LogScan::each_line(std::string_view with, LineVisitor visit) {
  return ask(static_cast<int>(Kind::EachLine), {std::string(with)}, {}, std::move(visit));
}

bool LogScan::found(Question question) const { return asks_[question].found; }
size_t LogScan::occurrences(Question question) const { return asks_[question].count; }

std::optional<std::string_view> LogScan::line(Question question) const {
  const Ask& ask = asks_[question];
  if (!ask.line) return std::nullopt;
  return std::string_view(*ask.line);
}

std::optional<uint64_t> LogScan::line_start(Question question) const {
  const Ask& ask = asks_[question];
  if (!ask.line) return std::nullopt;
  return ask.line_at;
}

void LogScan::reset_answers() {
  for (Ask& ask : asks_) {
    ask.done = ask.found = ask.long_lacking = false;
    ask.count = 0;
    ask.next_count_at = 0;
    ask.line.reset();
    ask.line_at = 0;
    std::fill(ask.long_with.begin(), ask.long_with.end(), false);
  }
}

bool LogScan::scan_file(const std::filesystem::path& file) {
  auto reader = platform::open_regular_target(file);
  if (!reader) return false;
  FileSource source(std::move(*reader));
  if (run(source, true)) return true;
  // A failed run may have answered some questions from the bytes read so far; those answers are
  // cleared.
  reset_answers();
  return false;
}

void LogScan::scan_text(std::string_view text) {
  TextSource source(text);
  (void)run(source, false);  // text in memory reads without failing
}

// The questions about phrases alone; false for a question about lines.
bool LogScan::phrase_question(Ask& ask, std::string_view data, uint64_t at, bool& lowered) {
  switch (ask.kind) {
    case Kind::Contains:
      if (ask.finders.front().in(data)) ask.done = ask.found = true;
      return true;
    case Kind::ContainsNoCase:
      // The block is lower-cased into lowered_ at most once and then shared by every case-ignoring
      // question.
      if (!lowered) lower_ascii_into(data, lowered_);
      lowered = true;
      if (ask.finders.front().in(lowered_)) ask.done = ask.found = true;
      return true;
    case Kind::Count: {
      // Counting resumes where the last occurrence ended, so bytes read twice
      // (a piece's start repeating the piece before) are never counted twice.
      const std::string& phrase = ask.with.front();
      // Example: an occurrence ended at log offset 105 and this piece starts at 100, so the search
      // begins at index 5; in a piece that starts after 105 it begins at 0.
      size_t pos = ask.next_count_at > at ? static_cast<size_t>(ask.next_count_at - at) : 0;
      while ((pos = ask.finders.front().find(data, pos)) != std::string_view::npos) {
        ++ask.count;
        pos += phrase.size();
        ask.next_count_at = at + pos;
      }
      return true;
    }
    default: return false;
  }
}

// Whole lines, the last one possibly without its line feed.
void LogScan::block(std::string_view data, uint64_t at) {
  bool lowered = false;
  for (Ask& ask : asks_) {
    // Phrase questions and questions already done are finished here; what remains asks about
    // lines.
    if (ask.done || phrase_question(ask, data, at, lowered)) continue;
    if (ask.kind == Kind::LastLine) {
      // The last occurrence in this block gives its line, and the question stays open because a
      // later block may hold a later line that replaces it.
      const size_t pos = data.rfind(ask.with.front());
      if (pos == std::string_view::npos) continue;
      const LineSpan span = line_around(data, pos);
      ask.answer(text_of(data, span), at + span.start);
      continue;
    }
    // Only a FirstLine question with no phrase reaches this point, and it takes the line at the
    // start of the first block it sees.
    if (ask.with.empty()) {  // the log's first line
      ask.answer(text_of(data, line_around(data, 0)), at);
      ask.done = true;
      continue;
    }
    // Only the first phrase is searched for; the whole line around a match is then checked against
    // every phrase and `lacking`.
    for (size_t pos = 0; (pos = ask.finders.front().find(data, pos)) != std::string_view::npos;) {
      const LineSpan span = line_around(data, pos);
      const std::string_view line = text_of(data, span);
      // Moving past the line's feed keeps a line with several matches from being visited or
      // checked twice.
      pos = span.end + 1;
      if (ask.kind == Kind::EachLine) {
        // The visitor's result decides whether any further line is wanted.
        ask.done = ask.visit(line);
      } else if (ask.holds(line)) {
        ask.answer(line, at + span.start);
        ask.done = true;
      }
      if (ask.done) break;
    }
  }
}

// A piece of a line longer than a block; its first bytes repeat the end of
// the previous piece, so a phrase cut between two pieces is still seen.
void LogScan::long_piece(std::string_view data, uint64_t at) {
  bool lowered = false;
  for (Ask& ask : asks_) {
    if (ask.done || phrase_question(ask, data, at, lowered)) continue;
    for (size_t i = 0; i < ask.with.size(); ++i) {
      // A phrase seen in any piece of the line stays seen; the flags are combined when the line
      // ends.
      if (!ask.long_with[i]) ask.long_with[i] = ask.finders[i].in(data);
    }
    if (!ask.lacking.empty() && !ask.long_lacking) ask.long_lacking = has(data, ask.lacking);
  }
}

bool LogScan::end_long_line(Source& source, uint64_t start, uint64_t end) {
  std::optional<std::string> text;
  // The line is read back at most once, and only when some question needs its text.
  auto line_text = [&]() -> const std::string* {
    if (!text) {
      text.emplace();
      if (!source.read_at(start, static_cast<size_t>(end - start), *text)) return nullptr;
      if (text->ends_with('\r')) text->pop_back();
    }
    return &*text;
  };
  for (Ask& ask : asks_) {
    // The flags are read and then cleared for every question, done or not, so the next long line
    // starts with none seen.
    const bool all_with = std::all_of(ask.long_with.begin(), ask.long_with.end(), [](bool seen) { return seen; });
    const bool holds = all_with && !ask.long_lacking;
    std::fill(ask.long_with.begin(), ask.long_with.end(), false);
    ask.long_lacking = false;
    if (ask.done || !holds) continue;
    // Phrase questions were already answered piece by piece, so only line questions take the whole
    // line.
    if (ask.kind != Kind::FirstLine && ask.kind != Kind::LastLine && ask.kind != Kind::EachLine) continue;
    const std::string* line = line_text();
    if (line == nullptr) return false;
    if (ask.kind == Kind::EachLine) {
      ask.done = ask.visit(*line);
    } else {
      ask.answer(*line, start);
      // A LastLine answer stays open for later lines; a FirstLine answer ends its question.
      ask.done = ask.kind == Kind::FirstLine;
    }
  }
  return true;
}

bool LogScan::run(Source& source, bool require_utf8) {
  // The longest phrase sets how many bytes each long-line piece repeats: a phrase of n bytes cut
  // across two pieces has at most n - 1 of them in the first. The buffer holds at least two such
  // phrases so that a piece always advances. With 8-byte blocks and a 6-byte phrase the buffer is
  // 12 bytes, with 5 repeated and 7 new per piece.
  size_t longest = 1;
  for (const Ask& ask : asks_) {
    for (const std::string& phrase : ask.with) longest = std::max(longest, phrase.size());
    longest = std::max(longest, ask.lacking.size());
  }
  const size_t carry = longest - 1;  // bytes a piece keeps of the one before
  for (Ask& ask : asks_) ask.make_finders();
  std::string buffer(std::max(block_bytes_, 2 * longest), '\0');
  util::Utf8Checker utf8;
  size_t length = 0;
  uint64_t buffer_at = 0;  // where buffer[0] stands in the log
  bool in_long_line = false;
  uint64_t long_line_at = 0;
  bool at_end = false;

  while (true) {
    // The buffer is filled until it is full or the source returns zero bytes, and each chunk is
    // checked as UTF-8 as it arrives.
    while (!at_end && length < buffer.size()) {
      size_t got = 0;
      if (!source.read(buffer.data() + length, buffer.size() - length, got)) return false;
      if (got == 0) at_end = true;
      if (require_utf8) {
        utf8.add(std::string_view(buffer.data() + length, got));
        if (utf8.failed()) return false;
      }
      length += got;
    }
    if (length == 0) break;
    const std::string_view data(buffer.data(), length);
    // Only the bytes up to the last feed are whole lines; the bytes after it move to the front of
    // the buffer for the next round.
    const size_t last_feed = data.rfind('\n');
    size_t consumed = 0;
    if (last_feed != std::string_view::npos) {
      size_t lines_from = 0;
      if (in_long_line) {
        // The first feed ends the long line. The bytes before it, repeated bytes included, are its
        // last piece, and its end is the feed's offset.
        const size_t feed = data.find('\n');
        long_piece(data.substr(0, feed), buffer_at);
        if (!end_long_line(source, long_line_at, buffer_at + feed)) return false;
        in_long_line = false;
        lines_from = feed + 1;
      }
      // Skipped when the long line's feed is also the buffer's last feed, which leaves no whole
      // line for block.
      if (last_feed + 1 > lines_from) {
        block(data.substr(lines_from, last_feed + 1 - lines_from), buffer_at + lines_from);
      }
      consumed = last_feed + 1;
    } else if (at_end) {
      if (in_long_line) {
        long_piece(data, buffer_at);
        if (!end_long_line(source, long_line_at, buffer_at + length)) return false;
        in_long_line = false;
      } else {
        block(data, buffer_at);
      }
      consumed = length;
    } else {
      if (!in_long_line) {
        in_long_line = true;
        long_line_at = buffer_at;
      }
      long_piece(data, buffer_at);
      // A buffer with no feed holds part of a line longer than the buffer; its last carry bytes
      // stay so that the next piece can see a phrase cut at the boundary.
      consumed = length - std::min(carry, length);
    }
    std::memmove(buffer.data(), buffer.data() + consumed, length - consumed);
    length -= consumed;
    buffer_at += consumed;
    if (at_end && length == 0) break;
  }
  return !require_utf8 || utf8.valid();
}

}  // namespace corvane
