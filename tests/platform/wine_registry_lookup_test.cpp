/*
 * Checks LazyHive, which answers key and value lookups by reading a Wine hive's text in passes,
 * against the full RegHive that parse_wine_registry builds as the reference. text_passes supplies
 * the OpenPass factory: each call opens a new PieceLines source over a string in memory, fed in
 * fixed-size pieces so that lines are split across reads. expect_same_as_tree compares every path
 * in kPaths and every name in kValueNames, checking presence, type and data, across a set of hive
 * texts, piece sizes and memory budgets. Further tests count passes, check the value-size and
 * line-length limits, check sources that are absent or fail part way, and check that PieceLines
 * splits lines as TextLines does.
 */
#include "platform/wine_registry_lookup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/wine_registry.h"

namespace corvane::platform::wine {
namespace {

using test::WineRegistryFile;

// Passes over a text held here, in pieces of `piece` bytes with lines cut at
// `max_line`, as the registry service passes over a file.
LazyHive::OpenPass text_passes(const std::string& text, size_t piece = 7, size_t max_line = 1 << 20) {
  // Each call starts a new pass at the start of the text. The text is captured by reference, so
  // the string must outlive the LazyHive.
  return [&text, piece, max_line]() -> std::unique_ptr<RegLineSource> {
    // The read lambda below is not mutable, so it cannot change a captured offset; a shared
    // pointer lets it advance one position on every read.
    auto at = std::make_shared<size_t>(0);
    return std::make_unique<PieceLines>(
        [&text, at](char* out, size_t size) -> std::optional<size_t> {
          // Returns at most size bytes, and returns 0 once the text is used up. nullopt is
          // reserved for a failed read, as the failing source further down shows.
          const size_t n = std::min(size, text.size() - *at);
          text.copy(out, n, *at);
          *at += n;
          return n;
        },
        max_line, piece);
  };
}

// Each UTF-16 unit is written low byte first as two lowercase hex digits, with commas between
// bytes and no terminator; for example, u"\\A" gives 5c,00,41,00.
std::string link_line(std::u16string_view target) {
  std::string hex;
  for (const char16_t unit : target) {
    for (const unsigned byte : {unit & 0xFFU, unsigned{unit} >> 8}) {
      static constexpr char kDigits[] = "0123456789abcdef";
      if (!hex.empty()) hex += ',';
      hex += kDigits[byte >> 4];
      hex += kDigits[byte & 0xF];
    }
  }
  return "\"SymbolicLinkValue\"=hex(6):" + hex + "\n";
}

// The header the parser requires; the sixth text below uses "Version 1" instead and must come out
// empty from both readers.
const std::string kHeader = "WINE REGISTRY Version 2\n;; All keys relative to \\\\Registry\\\\Machine\n\n";

// Registry texts with the cases the tree parser's tests cover: escapes,
// letter case, every value form, damage, repeated sections, links (chains,
// loops, other hives), keys named only as ancestors.
std::vector<std::string> texts() {
  // The texts, in order: adapters reached through links, including a self-link, a chain through
  // CurrentControlSet and a link into the user hive; every value form with a continuation; damaged
  // lines and an unclosed section; CRLF endings with [K] reopened as [k]; empty path parts and raw
  // UTF-8; a wrong header version; the root's own section; and plain builder output.
  return {
      kHeader +
          "[System\\\\ControlSet001\\\\Control\\\\Class\\\\{4d36e968-e325-11ce-bfc1-08002be10318}\\\\0000] 1\n"
          "\"DriverDesc\"=\"NVIDIA GeForce RTX 4090\"\n\"ProviderName\"=\"NVIDIA\"\n"
          "[System\\\\ControlSet001\\\\Control\\\\Class\\\\{4d36e968-e325-11ce-bfc1-08002be10318}\\\\0001]\n"
          "\"DriverDesc\"=\"Microsoft Basic Display Adapter\"\n\"Binary\"=hex:01,02,\\\n  03,04\n"
          "[System\\\\CurrentControlSet]\n#link\n" +
          link_line(u"\\REGISTRY\\Machine\\System\\ControlSet001") + "[Loop]\n#link\n" +
          link_line(u"\\Registry\\Machine\\Loop") + "[Chain]\n#link\n" +
          link_line(u"\\Registry\\Machine\\System\\CurrentControlSet") + "[Elsewhere]\n#link\n" +
          link_line(u"\\Registry\\User\\S-1-5-21\\Software") + "[Elsewhere\\\\Child]\n",
      kHeader +
          "[K] 1700000000\n#time=1da1b2c3d4e5f60\n@=\"default\"\n\"Sz\"=\"te\\\\xt\\\"q\\\"\"\n"
          "\"Expand\"=str(2):\"%SystemRoot%\"\n\"Multi\"=str(7):\"a\\0b\\0\"\n\"Dword\"=dword:0000000a\n"
          "\"Typed\"=hex(1):41,00,\\\n  42,00,00,00\n\"After\" = \"spaces\"\n"
          // A continuation line that looks like a section is still data.
          "\"Cont\"=hex:01,\\\n[NotASection]\n\"Kept\"=\"yes\"\n",
      kHeader +
          "[Good\\\\One]\n\"Before\"=\"kept\"\n\"Unclosed\"=\"no end\n\"Bad dword\"=dword:xyz\n"
          "garbage line\n\"After\"=\"kept too\"\n[Broken\\\\Section\n\"Lost\"=\"dropped\"\n"
          "[Good\\\\Two]\n\"Value\"=dword:00000001\n",
      kHeader + "[K]\r\n\"A\"=\"first\"\r\n\"B\"=\"b\"\r\n[Other]\r\n[k]\r\n\"a\"=\"second\"\r\n",
      kHeader + "[A\\\\\\\\B]\n\"V\"=\"empty names dropped\"\n[A\\\\B\\\\C]\n[CAF\\xC3\\xA9]\n\"N\"=\"raw\"\n",
      "WINE REGISTRY Version 1\n[K]\n\"V\"=\"x\"\n",
      // The root's own section: its values belong to the root key.
      kHeader + "[]\n@=\"root value\"\n[K]\n\"V\"=\"x\"\n",
      WineRegistryFile().key("Software\\Corvane\\Test").string("Where", "machine").dword("Count", 7).text(),
  };
}

// "" is the root. The list also holds paths through links, a partial name that must not match, a
// trailing backslash, a line that only looks like a section, and paths that are absent. Every path
// runs against every text, so most lookups must agree on absence.
const std::vector<std::string> kPaths = {
    "",
    "System",
    "SYSTEM\\CurrentControlSet\\Control\\Class\\{4D36E968-E325-11CE-BFC1-08002BE10318}\\0000",
    "System\\CurrentControlSet\\Control\\Class\\{4d36e968-e325-11ce-bfc1-08002be10318}\\0001",
    "System\\CurrentControlSet\\Control\\Class\\{4d36e968-e325-11ce-bfc1-08002be10318}\\0002",
    "System\\ControlSet001\\Control\\Class\\{4d36e968-e325-11ce-bfc1-08002be10318}",
    "System\\CurrentControl",
    "Chain\\Control\\Class",
    "Loop",
    "Loop\\x",
    "Elsewhere\\Child",
    "K",
    "k\\",
    "NotASection",
    "Good\\One",
    "Good\\Two",
    "Broken\\Section",
    "Broken",
    "A\\B",
    "a\\b\\c",
    "caf\xC3\xA9",
    "Software\\Corvane\\Test",
    "Software\\Missing",
};

// Mixed spellings such as "providername" and "expand" test case-insensitive names, "" is the @
// default value, and SymbolicLinkValue checks that a link's own value reads the same way in both.
const std::vector<std::string> kValueNames = {"DriverDesc", "providername",
                                              "Binary",     "",
                                              "Sz",         "expand",
                                              "Multi",      "Dword",
                                              "Typed",      "After",
                                              "Cont",       "Kept",
                                              "Before",     "After",
                                              "Value",      "A",
                                              "B",          "V",
                                              "N",          "Where",
                                              "Count",      "SymbolicLinkValue"};

// The lookup finds what the tree parser finds, key by key and value by value.
void expect_same_as_tree(const std::string& text, LazyHive& lazy, const std::string& label) {
  RegHive tree = parse_wine_registry(text);
  // Gives the tree the same root path the LazyHive is built with when the text leaves it unset, so
  // both readers start from one root.
  if (tree.root_path.empty()) tree.root_path = "\\Registry\\Machine";
  for (const std::string& path : kPaths) {
    const RegKey* expected = tree.find(path);
    const auto found = lazy.find(path);
    // ASSERT ends this helper at the first disagreement about presence, so the value checks only
    // run on keys that both readers found.
    ASSERT_EQ(found.has_value(), expected != nullptr) << label << ": " << path;
    if (!found) continue;
    for (const std::string& name : kValueNames) {
      // expected is not null here, because the assertion above tied it to found.
      const RegValue* want = expected->value(name);
      const auto got = lazy.value(*found, name);
      ASSERT_EQ(got.has_value(), want != nullptr) << label << ": " << path << " / " << name;
      if (!got) continue;
      EXPECT_EQ(got->type, want->type) << label << ": " << path << " / " << name;
      EXPECT_EQ(got->data, want->data) << label << ": " << path << " / " << name;
    }
  }
}

TEST(WineRegistryLookup, FindsWhatTheWholeTreeFinds) {
  for (const std::string& text : texts()) {
    // One byte per read splits every line across reads, 7 cuts lines at shifting places, and 1 MiB
    // takes each text whole.
    for (const size_t piece : {size_t{1}, size_t{7}, size_t{1} << 20}) {
      LazyHive lazy(text_passes(text, piece), "\\Registry\\Machine");
      expect_same_as_tree(text, lazy, "piece " + std::to_string(piece) + " of " + text.substr(0, 80));
    }
  }
}

TEST(WineRegistryLookup, ATinyBudgetStillFindsEverythingByMorePasses) {
  // Budgets that drop subtrees, then a key's own values: answers stay the
  // same, and passes read what was not kept.
  for (const size_t budget : {size_t{0}, size_t{150}, size_t{400}}) {
    for (const std::string& text : texts()) {
      // Only the last two limits vary. A budget of 0 is the extreme case, where answers must come
      // from fresh passes instead of kept text.
      LazyHive lazy(text_passes(text), "\\Registry\\Machine", LookupLimits{1 << 20, 64 << 10, budget, budget});
      expect_same_as_tree(text, lazy, "budget " + std::to_string(budget) + " " + text.substr(0, 80));
    }
  }
}

TEST(WineRegistryLookup, ListingAdaptersBelowALinkCostsTwoPasses) {
  // As Wine keeps it: the adapters under ControlSet001, reached through the
  // CurrentControlSet link, among many other keys.
  const std::string class_key = "System\\CurrentControlSet\\Control\\Class\\{4d36e968-e325-11ce-bfc1-08002be10318}";
  std::string stored = class_key;
  // 17 is the length of "CurrentControlSet", so stored is the same path under ControlSet001, where
  // the adapters are written.
  stored.replace(stored.find("CurrentControlSet"), 17, "ControlSet001");
  WineRegistryFile file;
  // 2000 keys of noise make the text long, so any extra pass would show in the count at the end.
  for (int i = 0; i < 2000; ++i) file.key("Software\\Noise\\Key" + std::to_string(i)).string("Value", "x");
  for (int i = 0; i < 8; ++i) file.key(stored + "\\000" + std::to_string(i)).string("DriverDesc", "Adapter");
  file.key("System\\CurrentControlSet")
      .raw_line("#link")
      .raw_line(link_line(u"\\Registry\\Machine\\System\\ControlSet001"));
  const std::string text = file.text();
  LazyHive lazy(text_passes(text, 4096), "\\Registry\\Machine");
  // Looking up the class key first is what meets the link and keeps the class key's subtree for
  // the adapter lookups.
  ASSERT_TRUE(lazy.find(class_key));
  for (int i = 0; i < 64; ++i) {
    const auto adapter = lazy.find(test::display_adapter_key(i));
    // The eight written adapters must be found, and indices 8 to 63 must be absent.
    EXPECT_EQ(adapter.has_value(), i < 8) << i;
    if (adapter) {
      // value_or(RegValue{}) turns a missing value into a type mismatch instead of dereferencing
      // an empty optional.
      EXPECT_EQ(lazy.value(*adapter, "DriverDesc").value_or(RegValue{}).type, kRegSz) << i;
    }
  }
  // One pass meets the link, one keeps the class key's subtree; every
  // adapter comes from what they kept.
  EXPECT_EQ(lazy.passes(), 2U);
}

TEST(WineRegistryLookup, ValuesOverTheLimitAreOversizedAndLongLinesAreCut) {
  const std::string text = kHeader + "[K]\n\"Big\"=\"" + std::string(300, 'a') + "\"\n\"Small\"=\"b\"\n" +
                           "\"Hex\"=hex:" + std::string(100, '1') + "\n\"Num\"=dword:00000002\n" + "\"Cut\"=\"" +
                           std::string(5000, 'c') + "\"\n\"Next\"=\"after the cut line\"\n";
  // Lines are cut at 1000 bytes and values over 100 bytes are oversized; the large budgets keep
  // everything so that only these two limits act. "Big" has 300 characters, and the "Cut" line
  // runs past 5000.
  LazyHive lazy(text_passes(text, 64, 1000), "\\Registry\\Machine", LookupLimits{1000, 100, 1 << 20, 1 << 20});
  const auto key = lazy.find("K");
  ASSERT_TRUE(key);
  const auto big = lazy.value(*key, "Big");
  ASSERT_TRUE(big);
  // An oversized value is still reported present, but with empty data.
  EXPECT_TRUE(big->oversized);
  EXPECT_EQ(big->data, "");
  EXPECT_FALSE(lazy.value(*key, "Small")->oversized);
  // The dword 2 is stored as four little-endian bytes: 02 00 00 00.
  EXPECT_EQ(lazy.value(*key, "Num")->data, std::string("\x02\0\0\0", 4));
  // "Cut" lost its closing quote with the cut, so it is damaged; the line
  // after it is read as usual.
  EXPECT_FALSE(lazy.value(*key, "Cut"));
  EXPECT_TRUE(lazy.value(*key, "Next"));
}

TEST(WineRegistryLookup, AFileThatCannotBeReadOrBreaksOffIsEmpty) {
  // A null OpenPass stands for a file that cannot be opened; the hive then has no keys.
  LazyHive absent(nullptr, "\\Registry\\Machine");
  EXPECT_FALSE(absent.find("K"));
  const std::string text = kHeader + "[K]\n\"V\"=\"x\"\n";
  LazyHive broken(
      [&text]() -> std::unique_ptr<RegLineSource> {
        auto calls = std::make_shared<int>(0);
        return std::make_unique<PieceLines>(
            [&text, calls](char* out, size_t) -> std::optional<size_t> {
              // The first read returns the whole text; every later read fails, breaking off the
              // pass.
              if ((*calls)++ > 0) return std::nullopt;  // the second read fails
              text.copy(out, text.size());
              return text.size();
            },
            1 << 20, 1 << 20);
      },
      "\\Registry\\Machine");
  // [K] and its value were already read before the failure, yet the hive reads as empty rather
  // than partial.
  EXPECT_FALSE(broken.find("K"));
}

TEST(PieceLines, SplitsLikeTheWholeTextAtEveryPieceSize) {
  using namespace std::string_literals;
  // The ""s literal keeps the embedded NUL, which a plain char pointer would end at.
  const std::string full = "one\r\ntwo\n\nthr\0ee\nlast without end"s;
  std::vector<std::string> whole;
  TextLines lines(full);
  for (std::string_view line; lines.next(line);) whole.emplace_back(line);
  // TextLines drops the \r before \n, keeps the empty line, ends "thr" at the NUL and drops the
  // "ee" after it, and returns the last line even without a newline.
  EXPECT_EQ(whole, (std::vector<std::string>{"one", "two", "", "thr", "last without end"}));
  // Trying every piece size from 1 to the full length puts each line end, the \r\n pair and the
  // NUL across a piece boundary at some size.
  for (size_t piece = 1; piece <= full.size(); ++piece) {
    size_t at = 0;
    PieceLines pieces(
        [&](char* out, size_t size) -> std::optional<size_t> {
          const size_t n = std::min(size, full.size() - at);
          full.copy(out, n, at);
          at += n;
          return n;
        },
        1 << 20, piece);
    std::vector<std::string> got;
    for (std::string_view line; pieces.next(line);) got.emplace_back(line);
    EXPECT_EQ(got, whole) << piece;
    // Reaching the end of the text is not a failure.
    EXPECT_FALSE(pieces.failed());
  }
}

}  // namespace
}  // namespace corvane::platform::wine
