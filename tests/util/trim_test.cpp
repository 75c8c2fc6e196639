#include "util/trim.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace corvane::util {
namespace {

// Only real characters count as white space: an overlong encoding of a space
// (C0 A0) or of NEL (E0 82 85) is a stray byte sequence and stays.
TEST(Trim, MalformedBytesAreNeverWhiteSpace) {
  EXPECT_EQ(trim_white_space("\xC0\xA0x\xC0\xA0"), "\xC0\xA0x\xC0\xA0");
  EXPECT_EQ(trim_white_space("\xE0\x82\x85x\xE0\x82\x85"), "\xE0\x82\x85x\xE0\x82\x85");
  EXPECT_EQ(split_white_space("a\xC0\xA0"
                              "b c"),
            (std::vector<std::string_view>{"a\xC0\xA0"
                                           "b",
                                           "c"}));
}

TEST(Trim, StopsAtTheLastCharacterWhateverItsLength) {
  EXPECT_EQ(trim_end_white_space("x\xF0\x9F\x98\x80\xE3\x80\x80 "), "x\xF0\x9F\x98\x80");
  EXPECT_EQ(trim_start_white_space("\xE2\x80\xA9\xC2\x85y "), "y ");
  EXPECT_EQ(trim_end_white_space("\x80 "), "\x80");
}

// Header values lose spaces and tabs only; other white space is part of them.
TEST(Trim, SpacesAndTabsOnly) {
  EXPECT_EQ(trim_spaces_and_tabs(" \t a b\t "), "a b");
  EXPECT_EQ(trim_spaces_and_tabs("\ra\n"), "\ra\n");
  EXPECT_EQ(trim_spaces_and_tabs(" \t"), "");
}

}  // namespace
}  // namespace corvane::util
