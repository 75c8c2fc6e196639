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

// Floats print as Rust's Display does: shortest round-trip digits, padded
// with zeros, never an exponent, always a decimal point.
TEST(JsonValueText, FloatsAreWrittenPositionally) {
  const std::pair<double, const char*> cases[] = {
      {1.5, "1.5"},
      {-0.0, "-0.0"},
      {2000.0, "2000.0"},
      {0.1, "0.1"},
      {1e16, "10000000000000000.0"},
      {1e21, "1000000000000000000000.0"},
      {1e-7, "0.0000001"},
      {1.2345e-7, "0.00000012345"},
      {-9223372036854775809.0, "-9223372036854776000.0"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(float_text(value), text) << text;
}

}  // namespace
}  // namespace corvane::util
