/*
 * Tests the registry reader that answers Windows-style queries from Wine's text hive files:
 * machine values come from system.reg and user values from user.reg in the prefix that
 * ScopedWinePrefix sets up. Each test writes hive text with the WineRegistryFile builder, then
 * reads it back through read_registry_string, read_registry_dword, open_registry_key and
 * open_registry_subkey. The reader caches the files it parsed, so the test that switches HOME and
 * WINEPREFIX calls reset_registry_cache before each read. Key paths and value names match without
 * regard to ASCII case, and each root only sees its own file.
 */
#include "platform/registry.h"

#include <gtest/gtest.h>

#include <string>

#include "support/temp_dir.h"
#include "support/wine_registry.h"

namespace corvane::platform {
namespace {

using test::ScopedWinePrefix;
using test::WineHive;
using test::WineRegistryFile;

constexpr std::string_view kKey = "Software\\Corvane\\Test";

// The units argument is the caller's buffer size in UTF-16 units with the terminator counted, so
// 255 letters fit in 256 but 256 letters do not.
std::optional<std::string> machine_string(std::string_view name, size_t units) {
  return read_registry_string(RegistryRoot::LocalMachine, kKey, name, units);
}

TEST(Registry, ReadsMachineFromSystemRegAndUserFromUserReg) {
  ScopedWinePrefix prefix;
  // Each builder call returns the same file, so key, string and dword all add to one hive text.
  prefix.write_system_reg(WineRegistryFile(WineHive::Machine).key(kKey).string("Where", "machine"));
  prefix.write_user_reg(WineRegistryFile(WineHive::User).key(kKey).string("Where", "user").dword("Count", 7));
  EXPECT_EQ(read_registry_string(RegistryRoot::LocalMachine, kKey, "Where", 256), "machine");
  // Path and name differ in case from what was written, and the same name under the machine root
  // gave "machine" above, so the two roots stay apart.
  EXPECT_EQ(read_registry_string(RegistryRoot::CurrentUser, "software\\CORVANE\\test", "WHERE", 256), "user");
  const auto user_key = open_registry_key(RegistryRoot::CurrentUser, kKey);
  ASSERT_TRUE(user_key);
  EXPECT_EQ(read_registry_dword(*user_key, "count"), 7U);
  // A missing key is an empty result, not an error.
  EXPECT_FALSE(open_registry_key(RegistryRoot::LocalMachine, "Software\\Missing"));
}

TEST(Registry, ValueNamesMayBePathsWithBackslashes) {
  // The value names below are whole file paths with backslashes; only the key path may be split at
  // backslashes, never the value name.
  constexpr std::string_view kLayers = "Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Layers";
  ScopedWinePrefix prefix;
  prefix.write_user_reg(
      WineRegistryFile(WineHive::User).key(kLayers).string("C:\\Games\\Caf\u00E9\\Game.exe", "~ WIN7RTM"));
  // Only the ASCII letters differ in case here; the é is written the same way in both names.
  EXPECT_EQ(read_registry_string(RegistryRoot::CurrentUser, kLayers, "c:\\games\\Caf\u00E9\\GAME.EXE", 1024),
            "~ WIN7RTM");
  // The same name under LocalMachine is absent, because only user.reg holds it.
  EXPECT_EQ(read_registry_string(RegistryRoot::LocalMachine, kLayers, "C:\\Games\\Caf\u00E9\\Game.exe", 1024),
            std::nullopt);
}

TEST(Registry, MissingOrUnreadableFilesAreAnEmptyRegistry) {
  ScopedWinePrefix prefix;
  // With nothing written, neither hive file exists and both roots read as empty.
  EXPECT_FALSE(open_registry_key(RegistryRoot::LocalMachine, kKey));
  EXPECT_FALSE(open_registry_key(RegistryRoot::CurrentUser, kKey));
  // A folder where the file should be, and a file without Wine's header.
  std::filesystem::create_directory(prefix.path() / "system.reg");
  // The text lacks Wine's header line, so the whole file is treated as empty instead of being
  // parsed.
  prefix.write_user_reg("[Software\\\\Corvane\\\\Test]\n\"Where\"=\"user\"\n");
  // A directory at system.reg's path cannot be read as a file and counts as an empty hive.
  EXPECT_FALSE(open_registry_key(RegistryRoot::LocalMachine, kKey));
  EXPECT_FALSE(open_registry_key(RegistryRoot::CurrentUser, kKey));
}

TEST(Registry, UsesHomeWineWhenWineprefixIsUnsetOrEmpty) {
  test::TempDir home;
  // The file lands at $HOME/.wine/system.reg, the place used when no usable WINEPREFIX is set.
  home.write(".wine/system.reg", WineRegistryFile().key(kKey).string("Where", "home").text());
  test::ScopedEnv home_env("HOME", home.path().c_str());
  // nullptr leaves WINEPREFIX unset; "" sets it to an empty string. Both must fall back to HOME.
  for (const char* wineprefix : {static_cast<const char*>(nullptr), ""}) {
    test::ScopedEnv prefix_env("WINEPREFIX", wineprefix);
    // Without this, the file cached under the previous environment would answer instead.
    reset_registry_cache();
    EXPECT_EQ(machine_string("Where", 256), "home");
  }
  // The cache built from this temporary HOME would otherwise outlive the ScopedEnv objects.
  reset_registry_cache();
}

TEST(Registry, StringReadsHonourTheBufferLimit) {
  ScopedWinePrefix prefix;
  prefix.write_system_reg(WineRegistryFile()
                              .key(kKey)
                              .string("Fits", std::string(255, 'a'))
                              .string("TooLong", std::string(256, 'b'))
                              .string("Empty", "")
                              // Surrogate pairs count two units each.
                              .string("Emoji", "\U0001F600\U0001F600"));
  // 255 units plus the terminator make exactly 256.
  EXPECT_EQ(machine_string("Fits", 256), std::string(255, 'a'));
  // 256 units plus the terminator need 257; the read fails rather than truncating.
  EXPECT_EQ(machine_string("TooLong", 256), std::nullopt);
  EXPECT_EQ(machine_string("TooLong", 512), std::string(256, 'b'));
  // An empty string needs only its terminator, so one unit is enough.
  EXPECT_EQ(machine_string("Empty", 1), "");
  // Two surrogate pairs are 4 units, plus the terminator make 5.
  EXPECT_EQ(machine_string("Emoji", 5), "\U0001F600\U0001F600");
  EXPECT_EQ(machine_string("Emoji", 4), std::nullopt);
}

TEST(Registry, StringReadsTakeOnlyRegSz) {
  ScopedWinePrefix prefix;
  prefix.write_system_reg(WineRegistryFile()
                              .key(kKey)
                              .raw_value("Expand", R"(str(2):"%SystemRoot%")")
                              .raw_value("Multi", R"(str(7):"a\0b\0")")
                              .dword("Number", 1)
                              .raw_value("Binary", "hex:41,00,00,00")
                              .string("Text", "1"));
  // Only REG_SZ reads as a string: the str(2) and str(7) forms, a dword, binary data and a missing
  // name all give nullopt.
  for (const char* name : {"Expand", "Multi", "Number", "Binary", "Missing"}) {
    EXPECT_EQ(machine_string(name, 256), std::nullopt) << name;
  }
  const auto key = open_registry_key(RegistryRoot::LocalMachine, kKey);
  ASSERT_TRUE(key);
  EXPECT_EQ(read_registry_dword(*key, "Number"), 1U);
  // A dword read takes only dword values: the text "1" is not converted, and four bytes of binary
  // are not taken as a number despite their size.
  for (const char* name : {"Text", "Binary", "Expand", "Missing"}) {
    EXPECT_EQ(read_registry_dword(*key, name), std::nullopt) << name;
  }
}

TEST(Registry, StringDecodingReplacesUnpairedSurrogatesAndDropsTrailingNuls) {
  ScopedWinePrefix prefix;
  prefix.write_system_reg(WineRegistryFile()
                              .key(kKey)
                              .raw_value("Unpaired", R"("a\xd800b")")
                              .raw_value("TrailingNuls", R"("x\0\0")")
                              .raw_value("InnerNul", R"("x\0y")")
                              // Stored without its terminator: the read adds it.
                              .raw_value("Unterminated", "hex(1):68,00,69,00")
                              .raw_value("UnterminatedFull", "hex(1):68,00,69,00,6a,00"));
  // The lone high surrogate becomes U+FFFD in the UTF-8 result; the letters around it survive.
  EXPECT_EQ(machine_string("Unpaired", 256), "a\uFFFDb");
  // Trailing NUL units are stripped from the result.
  EXPECT_EQ(machine_string("TrailingNuls", 256), "x");
  // A NUL with text after it is kept, so the result is 3 bytes long.
  EXPECT_EQ(machine_string("InnerNul", 256), std::string("x\0y", 3));
  // Two stored units plus the terminator the read adds make 3, which fits.
  EXPECT_EQ(machine_string("Unterminated", 3), "hi");
  // Three stored units plus the added terminator make 4, one over the limit.
  EXPECT_EQ(machine_string("UnterminatedFull", 3), std::nullopt);
}

TEST(Registry, SubkeysOpenBelowAKeyAndFollowLinks) {
  ScopedWinePrefix prefix;
  prefix.write_system_reg(WineRegistryFile()
                              .key("System\\ControlSet001\\Control\\Class\\0003")
                              .string("DriverDesc", "through the link")
                              .key("System\\CurrentControlSet")
                              .raw_line("#link")
                              .raw_value("SymbolicLinkValue",
                                         "hex(6):5c,00,52,00,65,00,67,00,69,00,73,00,74,00,72,00,79,00,5c,00,4d,00,"
                                         "61,00,63,00,68,00,69,00,6e,00,65,00,5c,00,53,00,79,00,73,00,74,00,65,00,"
                                         "6d,00,5c,00,43,00,6f,00,6e,00,74,00,72,00,6f,00,6c,00,53,00,65,00,74,00,"
                                         "30,00,30,00,31,00"));
  // Upper-case "SYSTEM" opens the "System" ancestor, which has no section of its own in the file.
  const auto system = open_registry_key(RegistryRoot::LocalMachine, "SYSTEM");
  ASSERT_TRUE(system);
  // CurrentControlSet exists only as a link, yet the path through it must reach the DriverDesc
  // written under ControlSet001.
  const auto adapter = open_registry_subkey(*system, "CurrentControlSet\\Control\\Class\\0003");
  ASSERT_TRUE(adapter);
  EXPECT_EQ(read_registry_string(*adapter, "DriverDesc", 512), "through the link");
  // A path through the link to an adapter that was never written still fails.
  EXPECT_FALSE(open_registry_subkey(*system, "CurrentControlSet\\Control\\Class\\0004"));
}

TEST(Registry, RereadsAChangedFileAndKeepsOpenKeysAlive) {
  ScopedWinePrefix prefix;
  prefix.write_system_reg(WineRegistryFile().key(kKey).string("Version", "old"));
  // This key stays open across the rewrite below.
  const auto old_key = open_registry_key(RegistryRoot::LocalMachine, kKey);
  ASSERT_TRUE(old_key);
  // Written behind the cache's back: the changed size tells it apart.
  test::write_file(prefix.path() / "system.reg", WineRegistryFile().key(kKey).string("Version", "newer").text());
  // The next read through the root sees the rewritten text.
  EXPECT_EQ(machine_string("Version", 256), "newer");
  reset_registry_cache();
  // After the cache is dropped, the key opened before still reads the data it was opened on.
  EXPECT_EQ(read_registry_string(*old_key, "Version", 256), "old");
}

TEST(Registry, TestPrefixesDoNotLeakIntoEachOther) {
  {
    // The inner scope ends this prefix before the second one is made.
    ScopedWinePrefix first;
    first.write_system_reg(WineRegistryFile().key(kKey).string("Where", "first"));
    EXPECT_EQ(machine_string("Where", 256), "first");
  }
  ScopedWinePrefix second;
  // The second prefix has no files; the first prefix's value must not be served from the cache.
  EXPECT_EQ(machine_string("Where", 256), std::nullopt);
}

}  // namespace
}  // namespace corvane::platform
