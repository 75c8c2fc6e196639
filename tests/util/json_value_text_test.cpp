#include "util/json_value_text.h"

#include <string>
#include <utility>

#include <gtest/gtest.h>

namespace corvane::util {
namespace {

// Bytes that are not UTF-8 (cut short, overlong, surrogates) show as U+FFFD
// one byte at a time, never as the code point they would spell.
TEST(JsonValueText, QuotesMalformedBytesAsReplacementCharacters) {
  const std::string kReplacement = "\xEF\xBF\xBD";
  const std::pair<std::string, std::string> cases[] = {
      {"a\xFF", "\"a" + kReplacement + "\""},
      {"\xC3", "\"" + kReplacement + "\""},
      {"\xC0\x80", "\"" + kReplacement + kReplacement + "\""},
      {"\xED\xA0\x80", "\"" + kReplacement + kReplacement + kReplacement + "\""},
      {"\xEF\xBF\xBD", "\"" + kReplacement + "\""},
  };
  for (const auto& [text, quoted] : cases) EXPECT_EQ(debug_quoted(text), quoted) << quoted;
}

TEST(JsonValueText, TheTwoFloatNotationsDifferOnlyForLongNumbers) {
  const struct {
    double value;
    const char* positional;
    const char* compact;
  } cases[] = {
      {1.5, "1.5", "1.5"},
      {-0.0, "-0.0", "-0.0"},
      {2000.0, "2000.0", "2000.0"},
      {1e21, "1000000000000000000000.0", "1e21"},
      {1e-7, "0.0000001", "1e-7"},
      {-9223372036854775809.0, "-9223372036854776000.0", "-9.223372036854776e18"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(float_text(c.value, FloatNotation::Positional), c.positional) << c.positional;
    EXPECT_EQ(float_text(c.value, FloatNotation::Compact), c.compact) << c.compact;
  }
}

}  // namespace
}  // namespace corvane::util
