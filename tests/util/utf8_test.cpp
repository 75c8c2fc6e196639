#include "util/utf8.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace corvane::util {
namespace {

TEST(Utf8, ValidationTable) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain", true},
      {"caf\xC3\xA9 \xE2\x80\xA6", true},
      {"\xF0\x9F\x98\x80", true},
      {"\xC3", false},              // cut inside a character
      {"\xC0\xAF", false},          // overlong
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xFF", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
}

TEST(Utf8, Utf16RoundTrip) {
  const std::string text = "D\xC3\xA9j\xC3\xA0 \xF0\x9F\x98\x80";
  const std::u16string units = utf8_to_utf16(text);
  EXPECT_EQ(units.size(), 7u);  // the emoji takes a surrogate pair
  EXPECT_EQ(utf16_to_utf8(units), text);
}

TEST(Utf8, DecodesOneCharacterStrictly) {
  struct Case {
    std::string bytes;
    size_t index;
    std::optional<Utf8Char> decoded;
  };
  const Case cases[] = {
      {"a", 0, Utf8Char{U'a', 1}},
      {"x\xC3\xA9", 1, Utf8Char{0xE9, 2}},
      {"\xE2\x80\xA6", 0, Utf8Char{0x2026, 3}},
      {"\xF0\x9F\x98\x80", 0, Utf8Char{0x1F600, 4}},
      {"\xF4\x8F\xBF\xBF", 0, Utf8Char{0x10FFFF, 4}},
      {"\xC3", 0, std::nullopt},              // cut short
      {"\xE2\x80x", 0, std::nullopt},         // not a continuation byte
      {"\xC0\xA0", 0, std::nullopt},          // overlong space
      {"\xED\xA0\x80", 0, std::nullopt},      // surrogate
      {"\xF4\x90\x80\x80", 0, std::nullopt},  // above U+10FFFF
      {"\xC3\xA9", 1, std::nullopt},          // a continuation byte is no start
  };
  for (const auto& c : cases) {
    const auto decoded = decode_utf8_at(c.bytes, c.index);
    ASSERT_EQ(decoded.has_value(), c.decoded.has_value()) << c.bytes;
    if (!decoded) continue;
    EXPECT_EQ(decoded->code_point, c.decoded->code_point) << c.bytes;
    EXPECT_EQ(decoded->length, c.decoded->length) << c.bytes;
  }
}

TEST(Utf8, AppendsEveryEncodedLength) {
  std::string out;
  for (const char32_t cp : {U'a', char32_t{0xE9}, char32_t{0x2026}, char32_t{0x1F600}}) append_utf8(cp, out);
  EXPECT_EQ(out, "a\xC3\xA9\xE2\x80\xA6\xF0\x9F\x98\x80");
}

TEST(Utf8, LossyReplacesEachMaximalInvalidSubpart) {
  // A truncated three-byte sequence is one replacement; a surrogate encoding
  // is three (its second byte is out of range for 0xED).
  EXPECT_EQ(utf8_lossy("\xE2\x82"
                       "A"),
            "\xEF\xBF\xBD"
            "A");
  EXPECT_EQ(utf8_lossy("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(utf8_lossy("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(utf8_lossy("\xF0\x9F\x98\x80"), "\xF0\x9F\x98\x80");
}

TEST(Utf8, CheckerInPiecesAgreesWithTheWholeTextAtEverySeam) {
  const std::string texts[] = {
      "plain ascii",
      "caf\xC3\xA9 \xE2\x80\xA6 \xF0\x9F\x98\x80!",  // two-, three- and four-byte characters
      "\xF0\x9F\x98\x80\xF0\x9F\x98\x80",            // nothing but four-byte ones
      "cut \xE2\x82",                                // ends inside a character
      "bad \xFF byte",
      "\xED\xA0\x80 surrogate",
      "\xC0\xAF overlong",
      "\xE2\x82"
      "A",                   // a character cut short mid-text
      "ok\xF4\x90\x80\x80",  // above U+10FFFF
      std::string("nul\0inside", 11),
      "",
  };
  for (const std::string& text : texts) {
    const bool whole = is_valid_utf8(text);
    for (size_t seam = 0; seam <= text.size(); ++seam) {
      Utf8Checker checker;
      checker.add(std::string_view(text).substr(0, seam));
      checker.add(std::string_view(text).substr(seam));
      EXPECT_EQ(checker.valid(), whole) << text << " cut at " << seam;
    }
    Utf8Checker bytewise;
    for (const char c : text) bytewise.add(std::string_view(&c, 1));
    EXPECT_EQ(bytewise.valid(), whole) << text << " byte by byte";
  }
  Utf8Checker failed;
  failed.add("\xFF\xFF\xFF\xFF");
  EXPECT_TRUE(failed.failed());
  failed.add("fine");
  EXPECT_FALSE(failed.valid());
}

}  // namespace
}  // namespace corvane::util
