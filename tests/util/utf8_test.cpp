#include "util/utf8.h"

#include <gtest/gtest.h>

namespace corvane::util {
namespace {

TEST(Utf8, ValidationTable) {
  struct Case { std::string bytes; bool valid; };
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

}  // namespace
}  // namespace corvane::util
