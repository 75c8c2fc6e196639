/*
 * Tests parse_wine_registry, which turns the text of a Wine registry file into a RegHive tree of
 * RegKey nodes with named RegValue entries, together with the tree's find and value lookups.
 * Values keep Windows data layouts: strings are UTF-16LE bytes ending in a NUL unit, dwords are
 * four little-endian bytes, and binary data is raw bytes. The cases cover escape decoding, ASCII
 * case-insensitive matching, every value syntax, damage limited to a line or section, header
 * checks, merged sections, symbolic links and the key-depth limit.
 */
#include "platform/wine_registry.h"

#include <gtest/gtest.h>

#include "util/utf8.h"

namespace corvane::platform::wine {
namespace {

// Also carries the #arch option line that Wine writes after the header, which the parser has to
// accept.
constexpr std::string_view kHeader =
    "WINE REGISTRY Version 2\n;; All keys relative to \\\\Registry\\\\Machine\n\n#arch=win64\n\n";

RegHive parse(std::string_view body) { return parse_wine_registry(std::string(kHeader) + std::string(body)); }

// The text of a string value, without its terminating unit.
std::u16string text_of(const RegValue& value) {
  // The data is UTF-16LE bytes; the checks below require the terminating NUL unit before it is
  // removed.
  std::u16string units = utf16le_units(value.data);
  EXPECT_FALSE(units.empty());
  EXPECT_EQ(units.back(), u'\0');
  units.pop_back();
  return units;
}

// written is the text exactly as it sits between the quotes in the file; text is the expected
// decoding without a terminator.
struct EscapeCase {
  const char* written;
  std::u16string_view text;
};

TEST(WineRegistryParser, DecodesWineEscapes) {
  // \x reads up to four hex digits as one UTF-16 unit, octal reads up to three digits, so "\0011"
  // is unit 1 followed by '1', and invalid UTF-8 bytes become U+FFFD.
  const EscapeCase cases[] = {
      {R"(plain)", u"plain"},
      {R"(C:\\Games\\x.exe)", u"C:\\Games\\x.exe"},
      {R"(say \"hi\")", u"say \"hi\""},
      {R"(a\nb\tc\rd)", u"a\nb\tc\rd"},
      {R"(\a\b\e\f\v)", u"\a\b\x1b\f\v"},
      {R"(RTX 40 \xb7 patched)", u"RTX 40 \u00B7 patched"},
      {R"(\x00b7A)", u"\u00B7A"},  // four digits when a hex digit follows
      {R"(\x4e2d\x6587)", u"\u4E2D\u6587"},
      {R"(\xd83d\xde00)", u"\U0001F600"},  // a surrogate pair, unit by unit
      {R"(\xyz)", u"xyz"},                 // \x without digits is the letter
      {R"(\0011)", u"\0011"},              // octal takes at most three digits
      {R"(\7)", u"\a"},
      {R"(\[\]\q)", u"[]q"},          // any other escaped character is itself
      {"caf\xC3\xA9", u"caf\u00E9"},  // raw UTF-8, which Wine never writes
      {"bad\xFF"
       "byte",
       u"bad\uFFFDbyte"},
  };
  for (const EscapeCase& c : cases) {
    // Each case gets its own parse with its own K and V, so one bad case cannot disturb the
    // others.
    const RegHive hive = parse(std::string("[K]\n\"V\"=\"") + c.written + "\"\n");
    const RegKey* key = hive.find("K");
    ASSERT_NE(key, nullptr) << c.written;
    const RegValue* value = key->value("V");
    ASSERT_NE(value, nullptr) << c.written;
    // A quoted value without a type prefix is REG_SZ.
    EXPECT_EQ(value->type, kRegSz) << c.written;
    EXPECT_EQ(text_of(*value), c.text) << c.written;
  }
}

TEST(WineRegistryParser, KeysAndValuesIgnoreAsciiCase) {
  const RegHive hive = parse(
      "[System\\\\CurrentControlSet\\\\Control\\\\Class\\\\{4d36e968-e325-11ce-bfc1-08002be10318}\\\\0000] 1\n"
      "\"DriverDesc\"=\"NVIDIA GeForce RTX 4090\"\n");
  const RegKey* key =
      hive.find("SYSTEM\\CURRENTCONTROLSET\\control\\CLASS\\{4D36E968-E325-11CE-BFC1-08002BE10318}\\0000");
  ASSERT_NE(key, nullptr);
  // The key keeps the file's spelling, and only the last path part is its name.
  EXPECT_EQ(key->name, "0000");
  ASSERT_NE(key->value("driverdesc"), nullptr);
  // Any spelling finds the value, but the stored name keeps the file's spelling.
  EXPECT_EQ(key->value("DRIVERDESC")->name, "DriverDesc");
  // Ancestors exist without sections of their own; partial names do not match.
  EXPECT_NE(hive.find("system\\currentcontrolset"), nullptr);
  EXPECT_EQ(hive.find("System\\CurrentControl"), nullptr);
  EXPECT_EQ(hive.find("System\\CurrentControlSet\\Control\\Class\\x"), nullptr);
}

TEST(WineRegistryParser, ReadsEveryValueForm) {
  // The number after the section name and the #time line are accepted and produce no values.
  const RegHive hive = parse(
      "[K] 1700000000\n"
      "#time=1da1b2c3d4e5f60\n"
      "@=\"default\"\n"
      "\"Sz\"=\"text\"\n"
      "\"Str\"=str:\"also text\"\n"
      "\"Expand\"=str(2):\"%SystemRoot%\\\\x\"\n"
      "\"Multi\"=str(7):\"a\\0b\\0\"\n"
      "\"Dword\"=dword:0000000a\n"
      "\"Short dword\"=dword:1\n"
      "\"Binary\"=hex:01,ff,7f\n"
      "\"Empty binary\"=hex:\n"
      "\"Typed\"=hex(1):41,00,42,00,\\\n"
      "  43,00,00,00\n"
      "\"After\" = \"spaces around =\"\n");
  const RegKey* key = hive.find("K");
  ASSERT_NE(key, nullptr);
  // @ is the default value, which is found under the empty name.
  ASSERT_NE(key->value(""), nullptr);
  EXPECT_EQ(text_of(*key->value("")), u"default");
  EXPECT_EQ(text_of(*key->value("Sz")), u"text");
  EXPECT_EQ(key->value("Str")->type, kRegSz);
  EXPECT_EQ(key->value("Expand")->type, kRegExpandSz);
  EXPECT_EQ(text_of(*key->value("Expand")), u"%SystemRoot%\\x");
  EXPECT_EQ(key->value("Multi")->type, kRegMultiSz);
  // REG_MULTI_SZ keeps its inner NULs: a, NUL, b, NUL, followed by the terminator that text_of
  // removes.
  EXPECT_EQ(text_of(*key->value("Multi")), std::u16string(u"a\0b\0", 4));
  EXPECT_EQ(key->value("Dword")->type, kRegDword);
  EXPECT_EQ(key->value("Dword")->data, std::string("\x0a\0\0\0", 4));
  // The short dword:1 form still gives four bytes.
  EXPECT_EQ(key->value("Short dword")->data, std::string("\x01\0\0\0", 4));
  EXPECT_EQ(key->value("Binary")->type, kRegBinary);
  EXPECT_EQ(key->value("Binary")->data, "\x01\xff\x7f");
  // hex: with no digits gives an empty value, not a damaged one.
  EXPECT_EQ(key->value("Empty binary")->data, "");
  EXPECT_EQ(key->value("Typed")->type, kRegSz);
  // hex(1) data is typed kRegSz and its continuation line is joined; the bytes are kept as
  // written, terminator included.
  EXPECT_EQ(key->value("Typed")->data, std::string("A\0B\0C\0\0\0", 8));
  EXPECT_EQ(text_of(*key->value("After")), u"spaces around =");
}

TEST(WineRegistryParser, DamageStaysInItsLineOrSection) {
  const RegHive hive = parse(
      "[Good\\\\One]\n"
      "\"Before\"=\"kept\"\n"
      "\"Unclosed\"=\"no end quote\n"
      "\"Bad dword\"=dword:xyz\n"
      "\"Long dword\"=dword:123456789\n"
      "\"Bad hex\"=hex:123\n"
      "\"Unknown\"=float:1.0\n"
      "\"No equals\" \"x\"\n"
      "garbage line\n"
      "\"After\"=\"kept too\"\n"
      "[Broken\\\\Section\n"
      "\"Lost\"=\"dropped with its section\"\n"
      "[Good\\\\Two]\n"
      "\"Value\"=dword:00000001\n");
  const RegKey* one = hive.find("Good\\One");
  ASSERT_NE(one, nullptr);
  // Only Before and After survive. The unclosed string, bad and overlong dwords, odd hex, unknown
  // type, missing '=' and the garbage line are each dropped alone.
  EXPECT_EQ(one->values.size(), 2U);
  EXPECT_NE(one->value("Before"), nullptr);
  EXPECT_NE(one->value("After"), nullptr);
  // A header without ']' drops its values up to the next good section and creates no key, not even
  // the "Broken" ancestor.
  EXPECT_EQ(hive.find("Broken\\Section"), nullptr);
  EXPECT_EQ(hive.find("Broken"), nullptr);
  ASSERT_NE(hive.find("Good\\Two"), nullptr);
  EXPECT_NE(hive.find("Good\\Two")->value("Value"), nullptr);
}

TEST(WineRegistryParser, FilesWithoutTheHeaderAreEmpty) {
  const char* damaged[] = {
      "",
      "[K]\n\"V\"=\"x\"\n",
      "WINE REGISTRY Version 1\n[K]\n\"V\"=\"x\"\n",
      "WINE REGISTRY Version 20\n[K]\n\"V\"=\"x\"\n",
      "REGEDIT4\n[K]\n\"V\"=\"x\"\n",
  };
  // The "Version 20" case shows the header check is not a prefix match on "Version 2".
  for (const char* text : damaged) {
    const RegHive hive = parse_wine_registry(text);
    EXPECT_TRUE(hive.root.subkeys.empty()) << text;
  }
}

TEST(WineRegistryParser, RepeatedSectionsMergeAndLaterValuesWin) {
  // CRLF line endings are accepted; [k] reopens K after another section, and "a" replaces "A"
  // despite the case difference.
  const RegHive hive = parse("[K]\r\n\"A\"=\"first\"\r\n\"B\"=\"b\"\r\n[Other]\r\n[k]\r\n\"a\"=\"second\"\r\n");
  const RegKey* key = hive.find("K");
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(text_of(*key->value("A")), u"second");
  EXPECT_EQ(text_of(*key->value("B")), u"b");
}

// A REG_LINK value's data as Wine writes it: UTF-16LE bytes, no terminator.
std::string link_value(std::u16string_view target) {
  // Writes each unit as two lowercase hex digits per byte, low byte first, separated by commas.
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

TEST(WineRegistryParser, FollowsSymbolicLinksInsideTheHive) {
  // How Wine stores CurrentControlSet: a link to ControlSet001.
  const RegHive hive = parse(
      "[System\\\\ControlSet001\\\\Control\\\\Class\\\\{4d36e968-e325-11ce-bfc1-08002be10318}\\\\0000]\n"
      "\"DriverDesc\"=\"NVIDIA GeForce RTX 4090\"\n"
      "[System\\\\CurrentControlSet]\n#link\n" +
      link_value(u"\\REGISTRY\\Machine\\System\\ControlSet001") + "[Loop]\n#link\n" +
      link_value(u"\\Registry\\Machine\\Loop") + "[Elsewhere]\n#link\n" +
      link_value(u"\\Registry\\User\\S-1-5-21\\Software") + "[Elsewhere\\\\Child]\n");
  const RegKey* adapter =
      hive.find("SYSTEM\\CurrentControlSet\\Control\\Class\\{4d36e968-e325-11ce-bfc1-08002be10318}\\0000");
  ASSERT_NE(adapter, nullptr);
  EXPECT_NE(adapter->value("DriverDesc"), nullptr);
  // Both paths give the same RegKey pointer, so the link resolves to the stored key itself.
  EXPECT_EQ(hive.find("System\\CurrentControlSet"), hive.find("System\\ControlSet001"));
  // A link to itself ends after a bounded number of hops.
  EXPECT_EQ(hive.find("Loop\\x"), nullptr);
  // Looking up a link key means resolving it, so the self-link is absent too.
  EXPECT_EQ(hive.find("Loop"), nullptr);
  // A target outside this hive is not followed: the key reads as it is.
  EXPECT_NE(hive.find("Elsewhere\\Child"), nullptr);
}

TEST(WineRegistryParser, RefusesKeysDeeperThanWindowsAllows) {
  std::string deep = "[";
  // Each "k\\\\" is k followed by one escaped backslash in the file, making one more level than
  // kMaxKeyDepth.
  for (size_t i = 0; i < kMaxKeyDepth + 1; ++i) deep += "k\\\\";
  // The too-deep section is refused whole; the [k] section after it creates k by itself.
  const RegHive hive = parse(deep + "]\n\"V\"=\"x\"\n[k]\n");
  EXPECT_NE(hive.find("k"), nullptr);
  // None of the deep chain was built under k.
  EXPECT_TRUE(hive.find("k")->subkeys.empty());
}

}  // namespace
}  // namespace corvane::platform::wine
