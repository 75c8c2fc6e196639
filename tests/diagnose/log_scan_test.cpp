/*
 * Checks that LogScan, which reads text in blocks and answers questions registered before the
 * scan, gives the same answers as the whole-text helpers for any block size, down to one byte.
 * Asked registers one question of each kind, the scan is fed by scan_text or scan_file, and the
 * answers are read back by the handle each question returned. Further tests cover a visitor that
 * can stop the scan early. They also check that a missing file, one that is not regular, or one
 * that is not valid UTF-8 gives no answers.
 */
#include "diagnose/log_scan.h"

#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "diagnose/log_helpers.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

// Texts with the shapes a streaming reader can get wrong: line ends of both
// kinds, no final line feed, empty lines, phrases cut by any block boundary,
// repeated and overlapping phrases, and lines far longer than a small block.
std::vector<std::string> sample_texts() {
  // Longer than every small block size, with phrases about 300 and 520 bytes in, so they cross
  // block boundaries and must still be found and quoted whole.
  const std::string long_line = std::string(300, 'x') + "NR evaluation failed" + std::string(200, 'y') +
                                " into 'C:\\Games\\Game.exe' loaded from here" + std::string(90, 'z');
  return {
      "",
      "\n",
      "no phrase at all",
      "loaded from a into 'b'\r\nloaded from c into 'd'\n",
      "aaaa\nNR evaluation failedNR evaluation failed\r\n\nNR evaluation failed",
      "stopped: one\nmiddle\n  stopped: two \r\nend",
      long_line + "\nstopped: short\n" + long_line,
      "x\n" + long_line + "\r\n" + long_line + "\nloaded from e into 'f'\n",
      std::string(1000, 'a') + "stopped:" + std::string(1000, 'b'),
      "SNIPPET CreateFeature(18) -> 0x00000001\n SNIPPET CreateFeature(18) -> 0xBAD \nSNIPPET CreateFeature(18)",
      "abab\nababab\nabababab",  // an overlapping phrase counts without overlap
      "\r\n\r\nlast line without a feed\r",
  };
}

// One field per kind of question, compared as a whole with the defaulted ==, so one wrong answer
// fails the case.
struct Answers {
  bool contains_stopped = false;
  bool contains_nocase = false;
  size_t failures = 0;
  size_t abab = 0;
  std::optional<std::string> first_both;
  std::optional<std::string> first_lacking;
  std::optional<std::string> first_of_log;
  std::optional<std::string> last_stopped;
  // Every line containing "into", in order.
  std::vector<std::string> visited;

  bool operator==(const Answers&) const = default;
};

// What the whole-text helpers give, the answers a scan must match.
Answers expected_answers(std::string_view text) {
  Answers a;
  a.contains_stopped = contains(text, "stopped:");
  std::string lower(text);
  // ASCII-only lowering, as contains_ignoring_ascii_case implies, so bytes above 127 and UTF-8
  // sequences stay as they are.
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  a.contains_nocase = contains(lower, "nr evaluation");
  a.failures = count_occurrences(text, "NR evaluation failed");
  a.abab = count_occurrences(text, "abab");
  if (const auto line = first_line_with_both(text, "loaded from", " into ")) a.first_both = std::string(*line);
  // The first line with the phrase but without "-> 0x00000001", the pair that first_line's second
  // argument asks of the scan.
  for (const std::string_view line : split_log_lines(text)) {
    if (contains(line, "SNIPPET CreateFeature(18") && !contains(line, "-> 0x00000001")) {
      a.first_lacking = std::string(line);
      break;
    }
  }
  const auto lines = split_log_lines(text);
  // first_line with no phrases means the first line of the log. Empty text has none, while "\n"
  // gives an empty one.
  if (!lines.empty()) a.first_of_log = std::string(lines.front());
  if (const auto line = last_line_with(text, "stopped:")) a.last_stopped = std::string(*line);
  for (const std::string_view line : lines) {
    if (contains(line, "into")) a.visited.emplace_back(line);
  }
  return a;
}

// Asks every kind of question of a scan, runs it, and reads the answers.
struct Asked {
  LogScan scan;
  LogScan::Question contains_stopped, contains_nocase, failures, abab, first_both, first_lacking, first_of_log,
      last_stopped;
  std::vector<std::string> visited;

  // Members are initialised in declaration order, so scan exists before any question is asked of
  // it, and every question is registered before the test feeds text.
  explicit Asked(size_t block_bytes)
      : scan(block_bytes),
        contains_stopped(scan.contains("stopped:")),
        contains_nocase(scan.contains_ignoring_ascii_case("nr evaluation")),
        failures(scan.count("NR evaluation failed")),
        abab(scan.count("abab")),
        first_both(scan.first_line({"loaded from", " into "})),
        first_lacking(scan.first_line({"SNIPPET CreateFeature(18"}, "-> 0x00000001")),
        first_of_log(scan.first_line({})),
        last_stopped(scan.last_line("stopped:")) {
    scan.each_line("into", [this](std::string_view line) {
      visited.emplace_back(line);
      // false lets the scan continue, so every matching line is visited.
      return false;
    });
  }

  // Each answer is read by its question handle, and a found line is copied into a std::string for
  // comparison.
  Answers answers() const {
    const auto text = [&](LogScan::Question q) {
      const auto line = scan.line(q);
      return line ? std::optional<std::string>(*line) : std::nullopt;
    };
    return Answers{scan.found(contains_stopped),
                   scan.found(contains_nocase),
                   scan.occurrences(failures),
                   scan.occurrences(abab),
                   text(first_both),
                   text(first_lacking),
                   text(first_of_log),
                   text(last_stopped),
                   visited};
  }
};

TEST(LogScan, AnswersAsTheWholeTextDoesWhateverTheBlockSize) {
  for (const std::string& text : sample_texts()) {
    const Answers expected = expected_answers(text);
    // One-byte blocks cut every phrase. 7, 40 and 333 fall at uneven offsets, and
    // kLogScanBlockBytes is the default size.
    for (const size_t block : {size_t{1}, size_t{7}, size_t{40}, size_t{64}, size_t{333}, kLogScanBlockBytes}) {
      Asked asked(block);
      asked.scan.scan_text(text);
      EXPECT_EQ(asked.answers(), expected) << "block " << block << ": " << text.substr(0, 60);
    }
  }
}

TEST(LogScan, FilesAnswerLikeTextAndQuoteLongLinesWhole) {
  test::TempDir dir;
  for (const std::string& text : sample_texts()) {
    const auto file = dir.write("scan.log", text);
    // 64-byte blocks are far shorter than long_line, so the file reader must still quote those
    // lines whole.
    Asked asked(64);
    ASSERT_TRUE(asked.scan.scan_file(file));
    EXPECT_EQ(asked.answers(), expected_answers(text)) << text.substr(0, 60);
  }
}

// Returning true after the second hit stops the scan, so "hit 3" is never seen. The second hit is
// longer than the 16-byte block yet comes back whole.
TEST(LogScan, VisitorStopsWhenItHasWhatItWants) {
  LogScan scan(16);
  std::vector<std::string> seen;
  scan.each_line("hit", [&](std::string_view line) {
    seen.emplace_back(line);
    return seen.size() == 2;
  });
  scan.scan_text("hit 1\nmiss\nhit 2 " + std::string(40, '-') + "\nhit 3\n");
  EXPECT_EQ(seen, (std::vector<std::string>{"hit 1", "hit 2 " + std::string(40, '-')}));
}

TEST(LogScan, FileIsAbsentUnlessItNamesARegularFileOfValidUtf8) {
  test::TempDir dir;
  struct Case {
    const char* name;
    std::string bytes;
    bool valid;
  };
  // Three 101-byte lines put the bad byte past several 64-byte blocks, so the whole file is
  // checked, not only its start.
  const std::string far = std::string(100, 'a') + "\n";
  // The last row starts a three-byte character at byte 63, across the first 64-byte block
  // boundary, and it still counts as valid.
  const Case cases[] = {
      {"valid", "caf\xC3\xA9 stopped:\n", true},
      {"invalid early", "caf\xE9 stopped:\n", false},
      {"invalid after many blocks", far + far + far + "\xFF", false},
      {"cut at the end", "stopped: caf\xC3", false},
      {"surrogate", "stopped: \xED\xA0\x80", false},
      {"character across blocks", std::string(63, 'a') + "\xE2\x82\xAC stopped:", true},
  };
  for (const Case& c : cases) {
    LogScan scan(64);
    const auto question = scan.contains("stopped:");
    EXPECT_EQ(scan.scan_file(dir.write("log", c.bytes)), c.valid) << c.name;
    EXPECT_EQ(scan.found(question), c.valid) << c.name;  // no answer from a file that is absent
  }

  // The default block size.
  LogScan scan;
  EXPECT_FALSE(scan.scan_file(dir / "missing.log"));
  std::filesystem::create_directory(dir / "folder.log");
  EXPECT_FALSE(scan.scan_file(dir / "folder.log"));
  // A pipe would block a reader until a writer came; it is never read.
  ASSERT_EQ(::mkfifo((dir / "pipe.log").c_str(), 0600), 0);
  EXPECT_FALSE(scan.scan_file(dir / "pipe.log"));
  // A link to a pipe is refused too, so the file's kind is judged after following the link.
  std::filesystem::create_symlink(dir / "pipe.log", dir / "pipe-link.log");
  EXPECT_FALSE(scan.scan_file(dir / "pipe-link.log"));
  // A link to a regular file is read through.
  std::filesystem::create_symlink(dir / "log", dir / "link.log");
  EXPECT_TRUE(scan.scan_file(dir / "link.log"));
}

}  // namespace
}  // namespace corvane
