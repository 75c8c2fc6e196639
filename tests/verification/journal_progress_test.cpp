/*
 * Checks journal_unfinished, which parses journal text as JSON and reports whether setup or
 * restoration is left unfinished. The first table shows the rule: the result is true when the
 * top-level "after" key is absent or null, which includes any text that is not an object, or when
 * "restoring" is the boolean true. Duplicate keys resolve to the later one. A second test runs the
 * reader on format_journal output. The last test pins the parser's error text, with line and
 * column, for input that is not JSON.
 */
#include "verification/journal_progress.h"

#include <gtest/gtest.h>

#include "journal/journal.h"

namespace corvane {
namespace {

// Keys other than "after" and "restoring" do not matter, so "before", "logs" and extra keys may be
// present or absent. A string "true" or the number 1 under "restoring" leaves the journal
// finished.
TEST(JournalUnfinished, ReadsAfterAndRestoringFromAnyJsonValue) {
  struct Case {
    std::string_view text;
    bool unfinished;
  };
  const Case cases[] = {
      {R"({"before":{},"after":{},"logs":{},"restoring":false})", false},
      {R"({"before":{},"after":null,"logs":{},"restoring":false})", true},
      {R"({"before":{}})", true},  // "after" missing
      {R"({"before":{},"after":{},"restoring":true})", true},
      {R"({"after":{},"restoring":"true"})", false},  // only the boolean true counts
      {R"({"after":{},"restoring":1})", false},
      {R"({"after":[1,{"x":null}],"extra":[true]})", false},  // no "before" needed here
      {R"({"after":null,"after":{}})", false},                // the later key decides
      {R"({"after":{},"after":null})", true},
      {"[1, 2, 3]", true},  // not an object: no "after"
      {"null", true},
  };
  for (const Case& c : cases) {
    auto result = journal_unfinished(c.text);
    // ASSERT rather than EXPECT, so a failed parse ends the test before *result reads a value that
    // is not there.
    ASSERT_TRUE(result) << c.text << ": " << result.error().chain_text();
    EXPECT_EQ(*result, c.unfinished) << c.text;
  }
}

// A journal with "before" but no "after" reads as unfinished. Setting "after" to an empty
// Inventory finishes it. Setting restoring then makes it unfinished again, even though "after"
// stays set.
TEST(JournalUnfinished, AgreesWithTheJournalWriter) {
  Journal journal;
  journal.before = {{"d3d12.dll", "aa"}};
  EXPECT_EQ(journal_unfinished(format_journal(journal)), true);
  journal.after = Inventory{};
  EXPECT_EQ(journal_unfinished(format_journal(journal)), false);
  journal.restoring = true;
  EXPECT_EQ(journal_unfinished(format_journal(journal)), true);
}

// Columns count from 1 at the failing character, with 0 for empty input. In {"after":{}} x the
// object takes 12 characters and the space the 13th, so the stray x is column 14. The lone 0xFF
// byte fails the UTF-8 check and gets a message without a position.
TEST(JournalUnfinished, FailsOnTextThatIsNotJson) {
  struct Case {
    std::string_view text;
    std::string_view message;
  };
  const Case cases[] = {
      {"not json", "expected ident at line 1 column 2"},
      {"{\n  x", "key must be a string at line 2 column 3"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {R"({"after":{}} x)", "trailing characters at line 1 column 14"},
      {"{\"after\":nul}", "expected ident at line 1 column 13"},
      {"\xFF", "stream did not contain valid UTF-8"},
  };
  for (const Case& c : cases) {
    auto result = journal_unfinished(c.text);
    // ASSERT_FALSE, so result.error() is only read from a result that holds an error.
    ASSERT_FALSE(result) << c.text;
    EXPECT_EQ(result.error().chain_text(), c.message) << c.text;
  }
}

}  // namespace
}  // namespace corvane
