#include "net/charset.h"

#include <gtest/gtest.h>

#include "util/utf8.h"

namespace corvane {
namespace {

struct DecodeCase {
  const char* name;
  std::string_view bytes;
  const char* content_type;
  std::string_view utf8;
};

const DecodeCase kDecodeCases[] = {
    {"utf-8 by default", "caf\xC3\xA9", "text/html", "caf\xC3\xA9"},
    {"latin-1 label", "caf\xE9", "text/html; charset=ISO-8859-1", "caf\xC3\xA9"},
    {"quoted windows-1252 with euro and quotes", "\x80 \x93x\x94", "text/plain;charset=\"windows-1252\"",
     "\xE2\x82\xAC \xE2\x80\x9Cx\xE2\x80\x9D"},
    {"us-ascii decodes as windows-1252", "\xE9", "text/plain; CHARSET=us-ascii", "\xC3\xA9"},
    {"utf-16le label", std::string_view("h\0i\0", 4), "text/plain; charset=utf-16le", "hi"},
    {"bom overrides the label", "\xEF\xBB\xBF\xC3\xA9", "text/html; charset=iso-8859-1", "\xC3\xA9"},
    {"utf-16be bom", std::string_view("\xFE\xFF\0h\0i", 6), "text/html", "hi"},
    {"windows-1252 bytes it leaves undefined are C1 controls", "\x81\x9D", "text/plain; charset=windows-1252",
     "\xC2\x81\xC2\x9D"},
    {"iso-8859-15 has the euro where latin-1 has the currency sign", "\xA4", "text/plain; charset=ISO-8859-15",
     "\xE2\x82\xAC"},
    {"koi8-r", "\xF0\xD2\xC9\xD7\xC5\xD4", "text/plain; charset=koi8-r",
     "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
    {"windows-1251", "\xCC\xE8\xF0", "text/plain; charset=windows-1251", "\xD0\x9C\xD0\xB8\xD1\x80"},
    {"shift_jis means windows-31j (a circled one)", "\x87\x40", "text/html; charset=Shift_JIS", "\xE2\x91\xA0"},
    {"gbk decodes as gb18030", "\xC4\xE3\xBA\xC3", "text/html; charset=GBK", "\xE4\xBD\xA0\xE5\xA5\xBD"},
    {"stateful iso-2022-jp", "\x1B$B$\"\x1B(Bx", "text/plain; charset=iso-2022-jp", "\xE3\x81\x82x"},
    {"an undecodable byte amid shift_jis",
     "a\xFF"
     "b",
     "text/plain; charset=shift_jis",
     "a\xEF\xBF\xBD"
     "b"},
    {"a character cut short at the end", "a\x82", "text/plain; charset=shift_jis", "a\xEF\xBF\xBD"},
    {"utf-16 without a bom is little endian", std::string_view("h\0i\0", 4), "text/plain; charset=utf-16", "hi"},
    {"an odd byte after utf-16", std::string_view("h\0i", 3), "text/plain; charset=utf-16le", "h\xEF\xBF\xBD"},
    {"unknown label falls back to utf-8", "\xC3\xA9", "text/html; charset=x-klingon", "\xC3\xA9"},
    {"invalid utf-8 becomes replacement",
     "a\xFF"
     "b",
     "text/html; charset=utf-8",
     "a\xEF\xBF\xBD"
     "b"},
};

TEST(Charset, DecodesTextBodiesToUtf8) {
  for (const auto& c : kDecodeCases) {
    EXPECT_EQ(decode_text_body(c.bytes, c.content_type), c.utf8) << c.name;
  }
}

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
