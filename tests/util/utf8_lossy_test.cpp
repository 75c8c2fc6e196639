#include "util/utf8_lossy.h"

#include <gtest/gtest.h>

#include "util/utf8.h"

namespace corvane::util {
namespace {

constexpr std::string_view kFffd = "\xEF\xBF\xBD";

struct LossyCase {
  std::string_view bytes;
  std::string expected;
};

TEST(Utf8Lossy, ReplacesEachMaximalInvalidSubpartOnce) {
  const std::string r(kFffd);
  const LossyCase cases[] = {
      {"plain ASCII", "plain ASCII"},
      {"caf\xC3\xA9 \xE2\x86\x92 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x86\x92 \xF0\x9F\x98\x80"},
      {"a\xFF" "b", "a" + r + "b"},
      {"\xC3", r},                                  // truncated at the end
      {"\xE2\x86" "x", r + "x"},                    // truncated three-byte prefix is one replacement
      {"\xF0\x9F\x98" "x", r + "x"},
      {"\xC0\xAF", r + r},                          // overlong lead never starts a sequence
      {"\xE0\x80\xAF", r + r + r},                  // overlong three-byte form
      {"\xED\xA0\x80", r + r + r},                  // surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},          // above U+10FFFF
      {"\x80\x80", r + r},                          // stray continuation bytes
  };
  for (const LossyCase& c : cases) {
    const std::string out = utf8_lossy(c.bytes);
    EXPECT_EQ(out, c.expected) << testing::PrintToString(std::string(c.bytes));
    EXPECT_TRUE(is_valid_utf8(out));
  }
}

}  // namespace
}  // namespace corvane::util
