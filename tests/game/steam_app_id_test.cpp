/*
 * Builds fake Steam library layouts and checks the app id that steam_app_id derives for an
 * executable under steamapps/common/<folder>. The id comes from the appmanifest_<id>.acf file
 * whose first installdir value names that folder. The cases cover case-insensitive names, a plus
 * sign, CRLF line ends, manifests that are not UTF-8, and paths outside any library.
 */
#include "game/steam_app_id.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Every manifest says appid 0, so a non-zero result can only come from the file name.
std::string manifest(const char* install_dir) {
  return std::string("\"AppState\"\n{\n\t\"appid\"\t\t\"0\"\n\t\"installdir\"\t\t\"") + install_dir +
         "\"\n\t\"name\"\t\t\"x\"\n}\n";
}

TEST(SteamAppId, MatchesTheManifestNamingTheInstallFolder) {
  TempDir library;
  const fs::path exe = library.write("steamapps/common/Example Game/bin/x64/game.exe", "MZ");
  library.write("steamapps/appmanifest_7.acf", manifest("Other Game"));
  library.write("steamapps/appmanifest_x.acf", manifest("Example Game"));
  library.write("steamapps/appmanifest_8.ACF", manifest("Example Game"));
  library.write("steamapps/appmanifest_9.acf", "\"AppState\"\n{\n}\n");
  library.write("steamapps/appmanifest_123.acf", manifest("EXAMPLE game"));
  // 123 is expected: 7 names another folder, x is not a number and 9 has no installdir. EXAMPLE
  // game shows that the folder name is compared without case.
  EXPECT_EQ(steam_app_id(exe), 123u);
}

TEST(SteamAppId, AcceptsCaseVariantsPlusSignAndCrLf) {
  TempDir library;
  const fs::path exe = library.write("SteamApps/Common/Game/game.exe", "MZ");
  library.write("SteamApps/appmanifest_+42.acf", "\"AppState\"\r\n{\r\n  \"installdir\"   \"\"Game\"\"  \r\n}\r\n");
  EXPECT_EQ(steam_app_id(exe), 42u);
}

TEST(SteamAppId, OnlyTheFirstInstallDirLineCounts) {
  TempDir library;
  const fs::path exe = library.write("steamapps/common/Game/game.exe", "MZ");
  // The second line would match, but the first installdir names Other, so nothing is found.
  library.write("steamapps/appmanifest_5.acf", "\"installdir\" \"Other\"\n\"installdir\" \"Game\"\n");
  EXPECT_EQ(steam_app_id(exe), std::nullopt);
}

TEST(SteamAppId, SkipsManifestsThatAreNotUtf8) {
  TempDir library;
  const fs::path exe = library.write("steamapps/common/Game/game.exe", "MZ");
  library.write("steamapps/appmanifest_5.acf", "\"name\" \"G\xFFme\"\n\"installdir\" \"Game\"\n");
  EXPECT_EQ(steam_app_id(exe), std::nullopt);
}

TEST(SteamAppId, NoAppIdOutsideASteamLibrary) {
  TempDir dir;
  // "common" whose parent is not "steamapps".
  const fs::path exe = dir.write("games/common/Game/game.exe", "MZ");
  dir.write("games/appmanifest_1.acf", manifest("Game"));
  EXPECT_EQ(steam_app_id(exe), std::nullopt);
  // A library path whose steamapps folder does not exist on disk.
  EXPECT_EQ(steam_app_id(dir / "nowhere/steamapps/common/Game/game.exe"), std::nullopt);
  // No manifest names the folder.
  const fs::path lone = dir.write("lib/steamapps/common/Lone/lone.exe", "MZ");
  EXPECT_EQ(steam_app_id(lone), std::nullopt);
  // A bare file name has no parent folders to search at all.
  EXPECT_EQ(steam_app_id("game.exe"), std::nullopt);
}

}  // namespace
}  // namespace corvane
