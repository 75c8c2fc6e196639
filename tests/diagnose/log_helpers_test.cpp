/*
 * Pins down the text helpers that log findings are built from: line splitting, white-space
 * trimming, exact phrase searches, strict unsigned parsing, version splitting and comparison,
 * regex capture reading, and a few extractors for specific log lines. Each test feeds inputs at
 * the edge of a rule, such as empty text, a bare carriage return, overflow, a missing quote or a
 * repeated phrase. Each states the exact result.
 */
#include "diagnose/log_helpers.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <re2/re2.h>

#include "diagnose/reshade_findings.h"
#include "diagnose/session_logs.h"
#include "util/trim.h"

namespace corvane {
namespace {

using Lines = std::vector<std::string_view>;

TEST(LogLines, SplitAtLineFeedsWithOneCarriageReturnRemoved) {
  EXPECT_EQ(split_log_lines(""), Lines{});
  EXPECT_EQ(split_log_lines("a\nb"), (Lines{"a", "b"}));
  EXPECT_EQ(split_log_lines("a\r\nb\r\n"), (Lines{"a", "b"}));
  // Only one carriage return before a line feed, or at the very end, is removed, so "a\r\r\n"
  // keeps one. A final line feed ends a line without starting an empty one.
  EXPECT_EQ(split_log_lines("a\r\r\n\nb\r"), (Lines{"a\r", "", "b"}));
  // A lone line feed is still one empty line, unlike empty text.
  EXPECT_EQ(split_log_lines("\n"), (Lines{""}));
}

TEST(LogText, TrimsUnicodeWhiteSpaceOnly) {
  EXPECT_EQ(util::trim_white_space(" \t x y \r\n"), "x y");
  EXPECT_EQ(util::trim_white_space("\u00A0\u3000x\u2003"), "x");  // no-break, ideographic and em spaces
  EXPECT_EQ(util::trim_white_space("\u200Bx"), "\u200Bx");        // zero-width space is not white space
  EXPECT_EQ(util::trim_white_space("   "), "");
  EXPECT_EQ(util::trim_white_space("\xFF x \xC3"), "\xFF x \xC3");  // stray bytes are kept, not misread
  // Splitting uses the same white space, so a no-break space separates the name from the version
  // as a tab does.
  EXPECT_EQ(util::split_white_space(" ruza5-feed\u00A00.15.0\tx  "), (Lines{"ruza5-feed", "0.15.0", "x"}));
}

TEST(LogText, PhrasesAreSearchedExactly) {
  const std::string log = "one alpha\nTwo beta\nthree alpha beta\nfour beta\n";
  EXPECT_EQ(first_line_with(log, "beta"), "Two beta");
  // Searches are case-sensitive.
  EXPECT_EQ(first_line_with(log, "Beta"), std::nullopt);
  EXPECT_EQ(last_line_with(log, "alpha"), "three alpha beta");
  EXPECT_EQ(first_line_with_both(log, "alpha", "beta"), "three alpha beta");
  EXPECT_EQ(last_line_with("x one\r\nx two\r\n\n", "x"), "x two");
  EXPECT_EQ(last_line_with("x\n", "\n"), std::nullopt);  // line feeds are not part of lines
  EXPECT_EQ(last_line_with("", "x"), std::nullopt);
  EXPECT_EQ(count_occurrences("aaaa", "aa"), 2U);  // non-overlapping
  // after_first stops where the phrase next occurs, keeping the space before it; after_last runs
  // to the end of the text.
  EXPECT_EQ(after_first("x error code 5 error code 6", "error code "), "5 ");
  EXPECT_EQ(after_last("x error code 5 error code 6", "error code "), "6");
  EXPECT_EQ(after_first("none", "error code "), std::nullopt);
  // Every trailing repeat is stripped, not just one.
  EXPECT_EQ(strip_trailing("4096MBMB", "MB"), "4096");
  EXPECT_EQ(strip_trailing("1114!!", '!'), "1114");
}

TEST(LogText, NumbersAreUnsignedDecimalsWithoutSignOrOverflow) {
  // The largest value fits exactly; one more gives nullopt instead of wrapping round.
  EXPECT_EQ(parse_u64("18446744073709551615"), UINT64_MAX);
  EXPECT_EQ(parse_u64("18446744073709551616"), std::nullopt);
  EXPECT_EQ(parse_u32("4294967295"), UINT32_MAX);
  EXPECT_EQ(parse_u32("4294967296"), std::nullopt);
  EXPECT_EQ(parse_u64("+5"), std::nullopt);
  EXPECT_EQ(parse_u64(" 5"), std::nullopt);
  EXPECT_EQ(parse_u64(""), std::nullopt);
  // Leading zeros are accepted; signs, spaces and empty text are not.
  EXPECT_EQ(parse_u64("007"), 7U);
}

// The first line with both "loaded from" and " into " is the only one read. The first quoted path
// after " into " is taken and its last element returned, with either slash as a separator. An
// unquoted path gives nullopt even when a later line has a quoted one, as does a last element that
// is a drive or "..".
TEST(LoadedIntoExeName, TakesTheQuotedPathOfTheFirstLoadedFromLine) {
  struct Case {
    const char* log;
    std::optional<std::string> name;
  };
  const Case cases[] = {
      {"Initializing ... loaded from 'C:\\Games\\X\\dxgi.dll' into 'C:\\Games\\X\\Game.exe' ...", "Game.exe"},
      {"loaded from 'a' into 'D:/Games/Launcher.EXE' into 'C:\\other.exe'", "Launcher.EXE"},
      {"loaded from x into 'C:\\Games\\'\n", "Games"},  // trailing separators are passed over
      {"loaded from x into C:\\Games\\Game.exe\nloaded from x into 'C:\\later.exe'", std::nullopt},
      {"loaded from x into 'C:\\Games\\Game.exe", std::nullopt},  // no closing quote
      {"loaded from x into 'C:'", std::nullopt},
      {"loaded from x into '..'", std::nullopt},
      {"loaded into 'C:\\x.exe'", std::nullopt},
      {"first\r\nloaded from y into 'Game.exe'\r\n", "Game.exe"},
  };
  for (const Case& c : cases) EXPECT_EQ(loaded_into_exe_name(c.log), c.name) << c.log;
}

// Extra spaces before the number are passed over and only the first pair of phrases counts. The
// number must be digits, and "snippet" must come before "after".
TEST(SuccessfulEvaluations, ReadsTheCountBetweenTheTwoPhrases) {
  EXPECT_EQ(successful_evaluations("NR snippet after  12 successful evaluations"), 12U);
  EXPECT_EQ(successful_evaluations("snippet after 5 successful evaluations snippet after 9 successful evaluations"),
            5U);
  EXPECT_EQ(successful_evaluations("snippet after five successful evaluations"), std::nullopt);
  EXPECT_EQ(successful_evaluations("snippet after 5 evaluations"), std::nullopt);
  EXPECT_EQ(successful_evaluations("after 5 successful evaluations"), std::nullopt);
}

TEST(VersionNumbers, SplitAtDotsAndDashesAndCompareElementwise) {
  using Numbers = std::vector<uint64_t>;
  // Each piece between dots and dashes is parsed on its own, and a piece that is empty or not a
  // number counts as 0, so "-rc" adds a trailing 0.
  EXPECT_EQ(split_version_numbers("0.15.0-rc"), (Numbers{0, 15, 0, 0}));
  EXPECT_EQ(split_version_numbers("1..2-"), (Numbers{1, 0, 2, 0}));
  EXPECT_EQ(split_version_numbers(""), (Numbers{0}));
  EXPECT_EQ(split_version_numbers(" 3.4"), (Numbers{0, 4}));  // pieces are not trimmed
  EXPECT_TRUE(version_numbers_less(split_version_numbers("0.15.0-rc"), split_version_numbers("0.15.1")));
  EXPECT_FALSE(version_numbers_less(split_version_numbers("0.15.1-1"), split_version_numbers("0.15.1")));
  EXPECT_TRUE(version_numbers_less({0, 15}, {0, 15, 0}));  // a proper prefix is smaller
  EXPECT_FALSE(version_numbers_less({0, 15, 1}, {0, 15, 1}));
  // The cursor yields one number per call and nullopt once the text is used up.
  VersionNumberCursor cursor("7-8");
  EXPECT_EQ(cursor.next_version_number(), 7U);
  EXPECT_EQ(cursor.next_version_number(), 8U);
  EXPECT_EQ(cursor.next_version_number(), std::nullopt);
}

TEST(CaptureNumber, ParsesParticipatingGroupsOnly) {
  // Group 2 is optional and group 3 is in the other branch, so a match can leave either of them
  // out.
  const RE2 pattern("(\\d+)x(\\d+)?|(y)", RE2::Quiet);
  std::array<re2::StringPiece, 4> groups;
  ASSERT_TRUE(pattern.Match("99999999999999999999x", 0, 21, RE2::UNANCHORED, groups.data(), 4));
  // Twenty digits exceed UINT64_MAX, so the group matched but gives no number.
  EXPECT_EQ(capture_number(groups, 1), std::nullopt);  // overflows
  EXPECT_EQ(capture_number(groups, 2), std::nullopt);  // did not take part
  ASSERT_TRUE(pattern.Match("12x34", 0, 5, RE2::UNANCHORED, groups.data(), 4));
  EXPECT_EQ(capture_number(groups, 1), 12U);
  EXPECT_EQ(capture_number(groups, 2), 34U);
  // An index past the array also gives nullopt.
  EXPECT_EQ(capture_number(groups, 9), std::nullopt);
}

TEST(LogPhrases, ProtocolLinesAndNgxFailureCodes) {
  EXPECT_TRUE(is_protocol_line("[host] feeder speaks protocol v3 but this host v4"));
  // A bare "speaks protocol" fragment does not make a protocol line.
  EXPECT_FALSE(is_protocol_line("speaks protocol v3"));
  EXPECT_TRUE(has_ngx_failure_code("SuperSampling -> 0xBAD00002"));
  EXPECT_TRUE(has_ngx_failure_code("Init 0xBAD00001"));
  // Failure codes are matched with upper-case hex digits only.
  EXPECT_FALSE(has_ngx_failure_code("0xbad00001"));
}

// The key is matched ignoring case, and the spaces round "=" and the value are trimmed. Repeated
// MB units are stripped. Only the first line whose key is exactly VRAM counts.
TEST(DgVoodooMemory, FirstVramLineDecides) {
  struct Case {
    const char* conf;
    std::optional<uint32_t> vram;
  };
  const Case cases[] = {
      {"[DirectX]\nVRAM = 4096MB\n", 4096},
      {"vram=4096MBMB", 4096},
      {"  VRAM  =  300 MB \r\n", 300},
      {"VRAM = 4096 mb", std::nullopt},            // the unit is removed case-sensitively
      {"VRAM = lots\nVRAM = 2048", std::nullopt},  // later lines are not considered
      {"VRAMX = 1\nVideoMemory = 1", std::nullopt},
      {"Resolution = max\nVRAM=48", 48},
  };
  for (const Case& c : cases) EXPECT_EQ(dgvoodoo_vram_mb(c.conf), c.vram) << c.conf;
  // The result is the size less 64, but at least 256. 4096 gives 4032; 300 would give 236, so 256
  // is used. The largest value gives UINT32_MAX - 64 without overflow.
  EXPECT_EQ(suggested_available_vidmem(4096), 4032U);
  EXPECT_EQ(suggested_available_vidmem(300), 256U);
  EXPECT_EQ(suggested_available_vidmem(48), 256U);
  EXPECT_EQ(suggested_available_vidmem(UINT32_MAX), UINT32_MAX - 64);
}

}  // namespace
}  // namespace corvane
