/*
 * Tests the streaming file searches, which read a file in pieces of platform::kScanPieceBytes and
 * must still find a needle that a seam between two pieces splits. file_contains gives nullopt for
 * a missing file or one larger than its byte limit, and otherwise says whether the needle occurs.
 * search_text_file returns the first line and one found flag per phrase, and gives nothing for
 * text that is not valid UTF-8 or for a file over the limit.
 */
#include "core/file_search.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/files.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

using test::TempDir;

constexpr size_t kPiece = platform::kScanPieceBytes;

TEST(FileSearch, FindsANeedleThatAPieceSeamCutsInTwo) {
  TempDir dir;
  for (const size_t cut : {size_t{1}, size_t{3}, size_t{6}}) {
    std::string bytes(2 * kPiece, '\0');
    // The needle starts cut bytes before the seam, so 1, 3 or 6 of its 7 bytes fall in the first
    // piece.
    bytes.replace(kPiece - cut, 7, "ReShade");
    const auto file = dir.write("seam.dll", bytes);
    EXPECT_EQ(file_contains(file, bytes.size(), "ReShade"), true) << cut;
    EXPECT_EQ(file_contains(file, bytes.size(), "OptiScaler"), false) << cut;
  }
  const auto empty = dir.write("empty.dll", "");
  EXPECT_EQ(file_contains(empty, 10, ""), true);  // as over the file's (empty) bytes
  EXPECT_EQ(file_contains(empty, 10, "x"), false);
  EXPECT_EQ(file_contains(dir / "missing.dll", 10, "x"), std::nullopt);
  // Eleven bytes against a limit of 10 give nullopt, the same answer as a missing file.
  EXPECT_EQ(file_contains(dir.write("big.dll", "0123456789x"), 10, "x"), std::nullopt);
}

TEST(FileSearch, TextSearchGivesPhrasesAndTheFirstLineOfValidUtf8) {
  TempDir dir;
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::string> first_line;  // nullopt: not read as text
    bool found;
  };
  // Six bytes of "first\n" plus kPiece - 7 letters make kPiece - 1 bytes. The three-byte character
  // therefore starts on the last byte of the first piece, with two bytes in the second.
  std::string seam_char = "first\n" + std::string(kPiece - 7, 'a');
  seam_char += "\xE2\x80\xA6 phrase";  // a character cut by the first seam
  std::string long_line(70000, 'v');
  const Case cases[] = {
      {"line end", "ruza5-feed 0.15.0\r\nthe phrase\n", "ruza5-feed 0.15.0", true},
      {"one line", "the phrase\r", "the phrase\r", true},  // no line feed: the "\r" stays
      {"empty", "", "", false},
      {"not UTF-8", "ok\nphrase \xFF\n", std::nullopt, false},
      {"cut character", seam_char, "first", true},
      {"long first line", long_line + "\nphrase", long_line.substr(0, kFirstLineMaxBytes), true},
  };
  for (const Case& c : cases) {
    const auto file = dir.write("log.txt", c.text);
    // The limit is one byte above each text's size, so every case fits, while "absent" must be
    // reported as not found every time.
    const auto found = search_text_file(file, c.text.size() + 1, {"phrase", "absent"});
    ASSERT_EQ(found.has_value(), c.first_line.has_value()) << c.name;
    if (!found) continue;
    EXPECT_TRUE(found->first_line == *c.first_line) << c.name << ": " << found->first_line.substr(0, 80);
    EXPECT_EQ(found->found, (std::vector<bool>{c.found, false})) << c.name;
  }
  // A 6-byte file against a limit of 5 gives no result at all.
  EXPECT_FALSE(search_text_file(dir.write("big.log", "phrase"), 5, {"phrase"}));
}

}  // namespace
}  // namespace corvane
