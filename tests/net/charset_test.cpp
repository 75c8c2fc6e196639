#include "net/charset.h"

#include <gtest/gtest.h>

#include "util/utf8.h"

namespace corvane {
namespace {

// How bodies decode, charset by charset, is a table of the platform cases
// (tests/support/platform_cases.cpp), run against iconv here and against
// Windows' code pages under Wine.

TEST(Charset, AUtf8UnderAnotherSpellingStillGivesValidUtf8) {
  // iconv takes "utf-8*" as UTF-8 and passes a bad byte through.
  const std::string text = decode_text_body("ab\xff\xfe", "text/html; charset=utf-8*");
  EXPECT_TRUE(util::is_valid_utf8(text)) << text;
  EXPECT_TRUE(text.starts_with("ab")) << text;
}

TEST(Charset, FindsTheCharsetParameter) {
  EXPECT_EQ(content_type_charset("text/html; charset=UTF-8"), "utf-8");
  EXPECT_EQ(content_type_charset("text/html;foo=bar; Charset = \"Latin1\" "), "latin1");
  EXPECT_EQ(content_type_charset("application/json"), "");
}

}  // namespace
}  // namespace corvane
