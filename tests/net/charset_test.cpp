#include "net/charset.h"

#include <gtest/gtest.h>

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

TEST(Charset, FindsTheCharsetParameter) {
  EXPECT_EQ(content_type_charset("text/html; charset=UTF-8"), "utf-8");
  EXPECT_EQ(content_type_charset("text/html;foo=bar; Charset = \"Latin1\" "), "latin1");
  EXPECT_EQ(content_type_charset("application/json"), "");
}

}  // namespace
}  // namespace corvane
