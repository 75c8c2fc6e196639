/*
 * Pins parse_request to exact reader behaviour: every rejected text must fail with one fixed
 * message ending in its line and column, and accepted texts must fill a Request. A request is
 * either an object with named keys or an array filled in record order; operation and target are
 * required, and api, route, quality and inputMode default to auto. Duplicate and unknown keys are
 * rejected and escapes are decoded in keys and values. util::debug_quoted, whose quoting matches
 * how string values appear in invalid-type messages, is checked on its own.
 */
#include "main/request.h"

#include <gtest/gtest.h>

#include "util/json_value_text.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

// The six accepted keys in record order, quoted into every unknown-field message.
constexpr const char* kFieldList = "expected one of `operation`, `target`, `api`, `route`, `quality`, `inputMode`";

// An input that must fail and the exact error chain text it must produce.
struct RejectCase {
  std::string text;
  std::string message;
};

// Every message and position below is what the application already matches.
const RejectCase kRejected[] = {
    // End of input.
    {"", "EOF while parsing a value at line 1 column 0"},
    {"   ", "EOF while parsing a value at line 1 column 3"},
    {"\n\n", "EOF while parsing a value at line 3 column 0"},
    {"{", "EOF while parsing an object at line 1 column 1"},
    {"[", "EOF while parsing a list at line 1 column 1"},
    {R"({"operation":"inspect")", "EOF while parsing an object at line 1 column 22"},
    {R"({"operation":"insp)", "EOF while parsing a string at line 1 column 18"},
    {R"({"operation":)", "EOF while parsing a value at line 1 column 13"},
    {R"({"operation")", "EOF while parsing an object at line 1 column 12"},
    {R"({"operation":"a","target":"b",)", "EOF while parsing a value at line 1 column 30"},
    {R"(["a")", "EOF while parsing a list at line 1 column 4"},
    // Syntax.
    {R"({"operation" "x"})", "expected `:` at line 1 column 14"},
    {R"({"operation":"a" "target":"b"})", "expected `,` or `}` at line 1 column 18"},
    {R"({operation:1})", "key must be a string at line 1 column 2"},
    {R"({,})", "key must be a string at line 1 column 2"},
    {R"({"operation":"a",})", "trailing comma at line 1 column 18"},
    {R"(["a" "b"])", "expected `,` or `]` at line 1 column 6"},
    {R"(["a",])", "trailing comma at line 1 column 6"},
    {R"([,"a"])", "expected value at line 1 column 2"},
    {R"({"operation":x})", "expected value at line 1 column 14"},
    {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
    {R"({"operation":"a","target":"b"} x)", "trailing characters at line 1 column 32"},
    {R"({"operation":"a","target":"b"}})", "trailing characters at line 1 column 31"},
    {R"(["a","b","c","d","e","f","g"])", "trailing characters at line 1 column 26"},
    {R"(["a","b","c","d","e","f",])", "trailing comma at line 1 column 26"},
    // Strings.
    {R"({"operation":"a\qb"})", "invalid escape at line 1 column 17"},
    {"{\"operation\":\"a\tb\"}",
     "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 16"},
    {"{\"operation\":\"a\nb\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
    {R"({"operation":"\u12"})", "invalid escape at line 1 column 20"},
    {R"({"operation":"\u12)", "EOF while parsing a string at line 1 column 18"},
    {R"({"operation":"\uDC00"})", "lone leading surrogate in hex escape at line 1 column 20"},
    {R"({"operation":"\uD800x"})", "unexpected end of hex escape at line 1 column 21"},
    {R"({"operation":"\uD800\u0041"})", "lone leading surrogate in hex escape at line 1 column 26"},
    {R"({"operation":"\uD800)", "EOF while parsing a string at line 1 column 20"},
    // Record rules.
    {"[]", "invalid length 0, expected struct Request with 6 elements at line 1 column 2"},
    {R"(["a"])", "invalid length 1, expected struct Request with 6 elements at line 1 column 5"},
    {R"({})", "missing field `operation` at line 1 column 2"},
    {R"({"operation":"a"})", "missing field `target` at line 1 column 17"},
    {R"({"target":"a"})", "missing field `operation` at line 1 column 14"},
    {R"({"Route":"x"})", std::string("unknown field `Route`, ") + kFieldList + " at line 1 column 8"},
    {R"({"Route" : "x"})", std::string("unknown field `Route`, ") + kFieldList + " at line 1 column 9"},
    {R"({"":1})", std::string("unknown field ``, ") + kFieldList + " at line 1 column 3"},
    {"{\n  \"operation\": \"a\",\n  \"Route\": 1\n}",
     std::string("unknown field `Route`, ") + kFieldList + " at line 3 column 9"},
    {R"({"operation":"a","operation":"b"})", "duplicate field `operation` at line 1 column 28"},
    {R"({"operation":"a","target":"b","inputMode":"x","inputMode":"y"})",
     "duplicate field `inputMode` at line 1 column 57"},
    // Values of the wrong type.
    {R"({"operation":null})", "invalid type: null, expected a string at line 1 column 17"},
    {R"({"operation":"a","target":"b","api":null})", "invalid type: null, expected a string at line 1 column 40"},
    {R"({"operation":"a","target":5})", "invalid type: integer `5`, expected path string at line 1 column 27"},
    {R"(["a",null])", "invalid type: null, expected path string at line 1 column 9"},
    {R"([1])", "invalid type: integer `1`, expected a string at line 1 column 2"},
    {R"({"operation":true})", "invalid type: boolean `true`, expected a string at line 1 column 17"},
    {R"({"operation":false})", "invalid type: boolean `false`, expected a string at line 1 column 18"},
    {R"({"operation":-12})", "invalid type: integer `-12`, expected a string at line 1 column 16"},
    {R"({"operation":1.5})", "invalid type: floating point `1.5`, expected a string at line 1 column 16"},
    {R"({"operation":[]})", "invalid type: sequence, expected a string at line 1 column 13"},
    {R"({"operation":{}})", "invalid type: map, expected a string at line 1 column 13"},
    {"5", "invalid type: integer `5`, expected struct Request at line 1 column 1"},
    {R"("x")", "invalid type: string \"x\", expected struct Request at line 1 column 3"},
    {R"("a\"b\\c\n\u001b\u00e9")",
     "invalid type: string \"a\\\"b\\\\c\\n\\u{1b}\xC3\xA9\", expected struct Request at line 1 column 23"},
    {"null", "invalid type: null, expected struct Request at line 1 column 4"},
    {"true", "invalid type: boolean `true`, expected struct Request at line 1 column 4"},
    {"nul", "EOF while parsing a value at line 1 column 3"},
    {"nulx", "expected ident at line 1 column 4"},
    // Numbers, described the way the reader computes them.
    {"01", "invalid number at line 1 column 2"},
    {"-", "EOF while parsing a value at line 1 column 1"},
    {"-x", "invalid number at line 1 column 2"},
    {"1.", "EOF while parsing a value at line 1 column 2"},
    {"1.x", "invalid number at line 1 column 3"},
    {"1e", "EOF while parsing a value at line 1 column 2"},
    {"1e+x", "invalid number at line 1 column 4"},
    {"1e400", "number out of range at line 1 column 5"},
    {"1e99999999999", "number out of range at line 1 column 12"},
    {"0e99999999999", "invalid type: floating point `0.0`, expected struct Request at line 1 column 13"},
    {"1e-400", "invalid type: floating point `0.0`, expected struct Request at line 1 column 6"},
    {"-0", "invalid type: floating point `-0.0`, expected struct Request at line 1 column 2"},
    {"1E2", "invalid type: floating point `100.0`, expected struct Request at line 1 column 3"},
    {"0.0000012", "invalid type: floating point `0.0000012`, expected struct Request at line 1 column 9"},
    {"18446744073709551615",
     "invalid type: integer `18446744073709551615`, expected struct Request at line 1 column 20"},
    {"18446744073709551616",
     "invalid type: floating point `18446744073709552000.0`, expected struct Request at line 1 column 20"},
    {"-9223372036854775808",
     "invalid type: integer `-9223372036854775808`, expected struct Request at line 1 column 20"},
    {"-9223372036854775809",
     "invalid type: floating point `-9223372036854776000.0`, expected struct Request at line 1 column 20"},
};

TEST(ParseRequest, RejectsWithTheReaderMessageAndPosition) {
  // The table also fixes how numbers are described: 18446744073709551615, the largest unsigned
  // 64-bit value, stays an integer while one more is reported as floating point, and an
  // underflowing 1e-400 is reported as 0.0 rather than rejected.
  for (const auto& c : kRejected) {
    auto request = parse_request(c.text);
    // ASSERT ends the test on an accepted input, so error() below is only read on a failed result.
    ASSERT_FALSE(request) << c.text;
    EXPECT_EQ(request.error().chain_text(), c.message) << c.text;
  }
}

TEST(ParseRequest, MissingOptionalFieldsAreAuto) {
  for (const char* text :
       {R"({"operation":"inspect","target":"C:\\Games\\x.exe"})", R"(["inspect","C:\\Games\\x.exe"])",
        "\n {\"target\" : \"C:\\\\Games\\\\x.exe\",\r\n\t\"operation\":\"inspect\"} \n\r\t "}) {
    auto request = parse_request(text);
    // gtest evaluates the streamed message only when the assertion fails, so error() is read only
    // for a rejected text.
    ASSERT_TRUE(request) << text << ": " << request.error().chain_text();
    EXPECT_EQ(request->operation, "inspect");
    EXPECT_EQ(request->target, fs::path("C:\\Games\\x.exe"));
    EXPECT_EQ(request->api, "auto");
    EXPECT_EQ(request->route, "auto");
    EXPECT_EQ(request->quality, "auto");
    EXPECT_EQ(request->inputMode, "auto");
  }
}

// Array elements fill operation, target, api, route, quality and inputMode by position; a shorter
// array leaves the trailing fields at auto, while fewer than the two required elements are
// rejected, as the [] and ["a"] cases show.
TEST(ParseRequest, ArrayFormFillsFieldsInRecordOrder) {
  auto six = parse_request(R"(["install","t","dx12","optiscaler","quality","feeder"])");
  ASSERT_TRUE(six);
  EXPECT_EQ(six->api, "dx12");
  EXPECT_EQ(six->route, "optiscaler");
  EXPECT_EQ(six->quality, "quality");
  EXPECT_EQ(six->inputMode, "feeder");

  auto three = parse_request(R"(["install","t","dx11"])");
  ASSERT_TRUE(three);
  EXPECT_EQ(three->api, "dx11");
  EXPECT_EQ(three->route, "auto");
  EXPECT_EQ(three->inputMode, "auto");
}

TEST(ParseRequest, DecodesEscapesInKeysAndValues) {
  auto request = parse_request(
      R"({"oper\u0061tion":"a\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00","target":"dir/\u0000x","inputMode":"native"})");
  ASSERT_TRUE(request) << request.error().chain_text();
  EXPECT_EQ(request->operation, "a\"\\/\b\f\n\r\t\xC3\xA9\xF0\x9F\x98\x80");
  // The length is given so the literal is not cut at its NUL; the target must keep all six
  // characters.
  EXPECT_EQ(request->target.string(), std::string("dir/\0x", 6));
  EXPECT_EQ(request->inputMode, "native");
}

// Raw UTF-8 bytes in the target must equal a path built from a u8 literal, which fs::path always
// reads as UTF-8, so the check holds whatever the platform's narrow encoding.
TEST(ParseRequest, KeepsNonAsciiTargetAsUtf8Path) {
  auto request = parse_request("{\"operation\":\"inspect\",\"target\":\"/games/\xC3\x89t\xC3\xA9/x.exe\"}");
  ASSERT_TRUE(request);
  EXPECT_EQ(request->target, fs::path(u8"/games/\u00C9t\u00E9/x.exe"));
}

TEST(RequestValueText, QuotesTextWithDebugEscapes) {
  const std::pair<std::string, std::string> cases[] = {
      {"x", R"("x")"},
      {std::string("a\0b", 3), R"("a\0b")"},
      {"\t\r\n\\\"'", R"("\t\r\n\\\"'")"},
      {"\x1b\x7f", R"("\u{1b}\u{7f}")"},
      {"\xC2\xA0 \xC3\xA9", "\"\\u{a0} \xC3\xA9\""},
      {"e\xCC\x81", R"("e\u{301}")"},
      {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},
  };
  for (const auto& [text, quoted] : cases) EXPECT_EQ(util::debug_quoted(text), quoted) << quoted;
}

}  // namespace
}  // namespace corvane
