/*
 * Tests read_journal, which turns journal text into a Journal holding a before inventory, an
 * optional after inventory, log marks of a size and a string, and a restoring flag. The text may
 * be an object with named fields, or an array holding those fields in that order. Refusals are
 * compared word for word, including line and column.
 */
#include <gtest/gtest.h>

#include "journal/journal.h"

namespace corvane {
namespace {

struct Accepted {
  const char* text;
  Journal expected;
};

// Defaults match fields left out of the text: no after inventory, no logs, not restoring.
Journal make(Inventory before, std::optional<Inventory> after = std::nullopt, std::map<std::string, LogMark> logs = {},
             bool restoring = false) {
  return Journal{std::move(before), std::move(after), std::move(logs), restoring};
}

TEST(ReadJournal, AcceptsObjectAndArrayForms) {
  const Accepted cases[] = {
      {R"({"before":{"a.dll":"x"}})", make({{"a.dll", "x"}})},
      {R"({"before":{},"after":null})", make({})},
      {R"({"before":{},"after":{},"logs":{"ReShade.log":[12,"ab"]},"restoring":true})",
       make({}, Inventory{}, {{"ReShade.log", {12, "ab"}}}, true)},
      {R"({"extra":[1,{"x":[true,null,-2.5e3]}],"before":{},"more":"y"})", make({})},
      {R"({"before":{"a":"1","a":"2"}})", make({{"a", "2"}})},
      {"\n\t {\"before\" : { } , \"restoring\" : false } \r\n", make({})},
      {R"({"before":{"d\u00e9j\u00e0.dll":"x","\ud83d\ude00\/":"y"}})",
       make({{"d\xC3\xA9j\xC3\xA0.dll", "x"}, {"\xF0\x9F\x98\x80/", "y"}})},
      {R"({"before":{},"logs":{"a":[18446744073709551615,""]}})",
       make({}, std::nullopt, {{"a", {18446744073709551615ULL, ""}}})},
      {R"([{},null])", make({})},
      {R"([{"k":"v"},{"k":"w"},{"a":[0,"z"]}])", make({{"k", "v"}}, Inventory{{"k", "w"}}, {{"a", {0, "z"}}})},
      {R"([{},null,{},true])", make({}, std::nullopt, {}, true)},
  };
  for (const auto& c : cases) {
    auto journal = read_journal(c.text);
    ASSERT_TRUE(journal) << c.text << "\n" << journal.error().chain_text();
    EXPECT_EQ(*journal, c.expected) << c.text;
  }
}

struct Refused {
  const char* text;
  const char* message;
};

TEST(ReadJournal, RefusesOtherShapesWithTheReadersMessage) {
  // A repeated top-level field is refused, though repeated keys inside an inventory are accepted.
  // Arrays of fewer than two elements, or more than four, are refused. One above the largest u64
  // is read as a floating-point value and refused as one, while 1e400 overflows outright. A high
  // surrogate with no low half, and a low half alone, are both refused.
  const Refused cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  \n ", "EOF while parsing a value at line 2 column 1"},
      {"{}", "missing field `before` at line 1 column 2"},
      {R"({"after":null})", "missing field `before` at line 1 column 14"},
      {R"({"before":{},"before":{}})", "duplicate field `before` at line 1 column 21"},
      {R"({"before":{},"after":null,"after":null})", "duplicate field `after` at line 1 column 33"},
      {"[]", "invalid length 0, expected struct Journal with 4 elements at line 1 column 2"},
      {"[{}]", "invalid length 1, expected struct Journal with 4 elements at line 1 column 4"},
      {"[{},null,{},true,1]", "trailing characters at line 1 column 18"},
      {"5", "invalid type: integer `5`, expected struct Journal at line 1 column 1"},
      {"null", "invalid type: null, expected struct Journal at line 1 column 4"},
      {R"("x")", "invalid type: string \"x\", expected struct Journal at line 1 column 3"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {R"({"before":[]})", "invalid type: sequence, expected a map at line 1 column 10"},
      {R"({"before":{"a":5}})", "invalid type: integer `5`, expected a string at line 1 column 16"},
      {R"({"before":{},"after":nul})", "expected ident at line 1 column 25"},
      {R"({"before":{},"after":true})", "invalid type: boolean `true`, expected a map at line 1 column 25"},
      {R"({"before":{},"logs":[]})", "invalid type: sequence, expected a map at line 1 column 20"},
      {R"({"before":{},"logs":{"a":{"size":1}}})", "invalid type: map, expected a tuple of size 2 at line 1 column 25"},
      {R"({"before":{},"logs":{"ReShade.log":[5]}})",
       "invalid length 1, expected a tuple of size 2 at line 1 column 38"},
      {R"({"before":{},"logs":{"a":[1,"x",2]}})", "trailing characters at line 1 column 33"},
      {R"({"before":{},"logs":{"a":[-1,"x"]}})", "invalid value: integer `-1`, expected u64 at line 1 column 28"},
      {R"({"before":{},"logs":{"a":[1.5,"x"]}})",
       "invalid type: floating point `1.5`, expected u64 at line 1 column 29"},
      {R"({"before":{},"logs":{"a":[18446744073709551616,"x"]}})",
       "invalid type: floating point `18446744073709552000.0`, expected u64 at line 1 column 46"},
      {R"({"before":{},"logs":{"a":[1e400,"x"]}})", "number out of range at line 1 column 31"},
      {R"({"before":{},"logs":{"a":["1","x"]}})", "invalid type: string \"1\", expected u64 at line 1 column 29"},
      {R"({"before":{},"logs":{"a":[1,2]}})", "invalid type: integer `2`, expected a string at line 1 column 29"},
      {R"({"before":{},"restoring":"yes"})", "invalid type: string \"yes\", expected a boolean at line 1 column 30"},
      {R"({"before":{},"restoring":null})", "invalid type: null, expected a boolean at line 1 column 29"},
      {R"({"before":{}} x)", "trailing characters at line 1 column 15"},
      {"{\n  \"before\": {}\n", "EOF while parsing an object at line 3 column 0"},
      {R"({"before":{},})", "trailing comma at line 1 column 14"},
      {R"({"before":{} "after":null})", "expected `,` or `}` at line 1 column 14"},
      {R"({"before" {}})", "expected `:` at line 1 column 11"},
      {R"({before:{}})", "key must be a string at line 1 column 2"},
      {R"({"before":{"a":"\u12"}})", "invalid escape at line 1 column 22"},
      {R"({"before":{"a":"\q"}})", "invalid escape at line 1 column 18"},
      {"{\"before\":{\"a\":\"x\ny\"}}",
       "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {R"({"before":{"a":"\ud83d"}})", "unexpected end of hex escape at line 1 column 23"},
      {R"({"before":{"a":"\ude00"}})", "lone leading surrogate in hex escape at line 1 column 22"},
      {R"({"before":{"a":"x)", "EOF while parsing a string at line 1 column 17"},
      {R"({"x":[1,]})", "expected value at line 1 column 9"},
      {R"({"x":01})", "invalid number at line 1 column 7"},
      {R"({"x":1.})", "invalid number at line 1 column 8"},
      {R"({"x":[1 2]})", "expected `,` or `]` at line 1 column 9"},
      {R"({"x":{"a" 1}})", "expected `:` at line 1 column 11"},
  };
  for (const auto& c : cases) {
    auto journal = read_journal(c.text);
    ASSERT_FALSE(journal) << c.text;
    // The whole chain text is compared, so any change in wording or position fails these cases.
    EXPECT_EQ(journal.error().chain_text(), c.message) << c.text;
  }
}

TEST(ReadJournal, SkipsDeeplyNestedUnknownValues) {
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  // Unknown values are skipped even at a nesting depth of 100,000, so skipping sets no depth
  // limit.
  auto journal = read_journal("{\"x\":" + deep + ",\"before\":{}}");
  ASSERT_TRUE(journal) << journal.error().chain_text();
  auto unclosed = read_journal("{\"x\":" + std::string(100000, '['));
  ASSERT_FALSE(unclosed);
  // Column 100005 is the five characters of {"x": plus the 100,000 open brackets.
  EXPECT_EQ(unclosed.error().chain_text(), "EOF while parsing a list at line 1 column 100005");
}

}  // namespace
}  // namespace corvane
