#include <string>

#include <gtest/gtest.h>

#include "util/utf8.h"

namespace corvane::util {
namespace {

// Every way of cutting a text in two or three pieces must give the verdict
// of the whole text.
TEST(Utf8Checker, AgreesWithTheWholeTextAtEveryCut) {
  const std::string texts[] = {
      "",
      "plain",
      "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
      "\xC3",                  // cut short
      "\xE0\x80\x80",          // overlong
      "\xED\xA0\x80",          // surrogate
      "\xF4\x90\x80\x80",      // above U+10FFFF
      "a\xF0\x9F\x98",         // cut at the end
      "\xC0\xAF",              // overlong two-byte
      "\xE2\x82\xE2\x82\xAC",  // a character broken by the next one
      "ok\x80",                // a continuation byte alone
  };
  for (const std::string& text : texts) {
    const bool whole = is_valid_utf8(text);
    for (size_t i = 0; i <= text.size(); ++i) {
      for (size_t j = i; j <= text.size(); ++j) {
        Utf8Checker checker;
        checker.add(std::string_view(text).substr(0, i));
        checker.add(std::string_view(text).substr(i, j - i));
        checker.add(std::string_view(text).substr(j));
        EXPECT_EQ(checker.valid(), whole) << testing::PrintToString(text) << " cut at " << i << ", " << j;
      }
    }
  }
}

TEST(Utf8Prefix, CountsCharactersNotBytes) {
  EXPECT_EQ(utf8_prefix_of_chars("caf\xC3\xA9s", 4), 5U);
  EXPECT_EQ(utf8_prefix_of_chars("ab", 5), 2U);
  EXPECT_EQ(utf8_prefix_of_chars("\xF0\x9F\x98\x80x", 1), 4U);
  EXPECT_TRUE(is_valid_utf8_start("a\xE2\x82"));
  EXPECT_FALSE(is_valid_utf8_start("a\xE2\x41"));
  EXPECT_FALSE(is_valid_utf8_start("\xE0\x80"));  // no completion of E0 80 is valid
}

}  // namespace
}  // namespace corvane::util
