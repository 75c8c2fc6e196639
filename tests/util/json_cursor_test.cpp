/*
 * Feeds read_json_u64 texts that are not an unsigned 64-bit number and compares each error message
 * with the expected one. The message names the kind of value found, writes floats in positional
 * form and gives the line and column where reading stopped. The test ends by checking that the
 * largest u64 still reads.
 */
#include "util/json_cursor.h"

#include <gtest/gtest.h>

namespace corvane::util {
namespace {

struct NumberCase {
  const char* text;
  const char* message;
};

// Numbers that are not a u64, as the reader describes them.
TEST(JsonCursor, DescribesNumbersThatAreNotUnsigned) {
  // Integers that fit an i64 are reported as integers. -9223372036854775809 does not fit, so it is
  // reported as the float it rounds to. A zero mantissa with a huge exponent is still 0.0, but
  // 1e99999999999 is out of range.
  const NumberCase cases[] = {
      {"-5", "invalid value: integer `-5`, expected u64 at line 1 column 2"},
      {"-9223372036854775808", "invalid value: integer `-9223372036854775808`, expected u64 at line 1 column 20"},
      {"-9223372036854775809",
       "invalid type: floating point `-9223372036854776000.0`, expected u64 at line 1 column 20"},
      {"-0", "invalid type: floating point `-0.0`, expected u64 at line 1 column 2"},
      {"0.1", "invalid type: floating point `0.1`, expected u64 at line 1 column 3"},
      {"1e-7", "invalid type: floating point `0.0000001`, expected u64 at line 1 column 4"},
      {"2E3", "invalid type: floating point `2000.0`, expected u64 at line 1 column 3"},
      {"1e21", "invalid type: floating point `1000000000000000000000.0`, expected u64 at line 1 column 4"},
      {"123.456e1", "invalid type: floating point `1234.56`, expected u64 at line 1 column 9"},
      {"1e-400", "invalid type: floating point `0.0`, expected u64 at line 1 column 6"},
      {"1e99999999999", "number out of range at line 1 column 12"},
      {"0e99999999999", "invalid type: floating point `0.0`, expected u64 at line 1 column 13"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e+x", "invalid number at line 1 column 4"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-x", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"true", "invalid type: boolean `true`, expected u64 at line 1 column 4"},
      {"\"a\\tb\\u0001\"", "invalid type: string \"a\\tb\\u{1}\", expected u64 at line 1 column 12"},
      {"[1]", "invalid type: sequence, expected u64 at line 1 column 0"},
      {"x", "expected value at line 1 column 1"},
  };
  for (const auto& c : cases) {
    JsonCursor cursor(c.text);
    auto value = read_json_u64(cursor);
    ASSERT_FALSE(value) << c.text;
    // to_error() turns the cursor's error into an Error whose message includes the position.
    EXPECT_EQ(value.error().to_error().message(), c.message) << c.text;
  }
  JsonCursor max("18446744073709551615");
  EXPECT_EQ(read_json_u64(max).value(), UINT64_MAX);
}

}  // namespace
}  // namespace corvane::util
