/*
 * Tests anticheat detection for a game. detect_anticheat scans a folder tree to a given depth for
 * folder and file names tied to known anticheats. anticheat_by_executable_name maps a few
 * executable names directly. find_game_anticheat prefers what the tree shows over the name lookup,
 * and an environment switch suppresses only the Easy Anti-Cheat result.
 */
#include "game/anticheat.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using test::TempDir;

// Each row puts one entry in a fresh folder. A name counts only as the kind its row lists, folder
// or file. Matching ignores letter case, since "beservice_x64.exe" matches only as a file.
TEST(DetectAnticheat, FolderAndFileNamesInAnyLetterCase) {
  struct Case {
    const char* entry;
    bool folder;
    std::optional<std::string> anticheat;
  };
  const Case cases[] = {
      {"EasyAntiCheat", true, "Easy Anti-Cheat"},
      {"EasyAntiCheat_EOS", true, "Easy Anti-Cheat"},
      {"BattlEye", true, "BattlEye"},
      {"GameGuard", true, "GameGuard"},
      {"EAAntiCheat", true, "EA Javelin Anticheat"},
      {"AntiCheatExpert", true, "Anti-Cheat Expert (ACE)"},
      {"EasyAntiCheat_EOS_Setup.exe", false, "Easy Anti-Cheat"},
      {"BEService_x64.EXE", false, "BattlEye"},
      {"Install_BattlEye.bat", false, "BattlEye"},
      {"Game_BE.exe", false, "BattlEye"},
      {"GGSetup.exe", false, "GameGuard"},
      {"GameGuard.des", false, "GameGuard"},
      {"EAAntiCheat.GameServiceLauncher.dll", false, "EA Javelin Anticheat"},
      // A file named like a folder row, or a folder named like a file row, is nothing.
      {"BattlEye", false, std::nullopt},
      {"beservice_x64.exe", true, std::nullopt},
      {"EasyAntiCheat.txt", false, std::nullopt},
  };
  for (const Case& c : cases) {
    TempDir dir;
    if (c.folder) {
      fs::create_directories(dir / c.entry);
    } else {
      dir.write(c.entry, "x");
    }
    // Depth 3 is ample here because every entry sits at the top level.
    EXPECT_EQ(detect_anticheat(dir.path(), 3), c.anticheat) << c.entry << (c.folder ? " folder" : " file");
  }
}

// "a/b/c/" puts a file three folders down, which is still found; adding "d" puts it past
// kAnticheatSearchDepth.
TEST(DetectAnticheat, SearchesThreeFolderLevelsBelow) {
  struct Case {
    const char* file;
    bool found;
  };
  const Case cases[] = {
      {"a/b/beservice_x64.exe", true},
      {"a/b/c/BEService_x64.exe", true},
      {"a/b/c/d/beservice_x64.exe", false},
      {"a/b/c/BattlEye/readme.txt", true},  // the folder itself is three levels down
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.write(c.file, "x");
    EXPECT_EQ(detect_anticheat(dir.path(), kAnticheatSearchDepth).has_value(), c.found) << c.file;
  }
}

// The crowded folder holds 2,001 entries and is skipped whole, so the setup file inside stays
// unseen. Removing one entry leaves 2,000, and the folder is then entered. A missing root gives
// nullopt, not an error.
TEST(DetectAnticheat, FirstNameInListingOrderWinsAndLargeFoldersAreSkipped) {
  TempDir dir;
  const fs::path crowded = dir / "crowded";
  fs::create_directories(crowded);
  for (int i = 0; i < 2000; ++i) test::write_file(crowded / std::to_string(i), "");
  test::write_file(crowded / "GGSetup.exe", "");
  EXPECT_EQ(detect_anticheat(dir.path(), 3), std::nullopt);  // 2,001 entries: not entered
  fs::remove(crowded / "0");
  EXPECT_EQ(detect_anticheat(dir.path(), 3), "GameGuard");
  EXPECT_EQ(detect_anticheat(dir / "missing", 3), std::nullopt);
}

// Only listed executable names map to an anticheat; a near name such as Overwatch2.exe does not.
TEST(AnticheatByExecutableName, KnownExecutablesOnly) {
  EXPECT_EQ(anticheat_by_executable_name("C:/Games/Overwatch/Overwatch.exe"), "Blizzard anti-cheat (Overwatch)");
  EXPECT_EQ(anticheat_by_executable_name("/g/WowClassic.exe"), "Blizzard Warden (World of Warcraft)");
  EXPECT_EQ(anticheat_by_executable_name("/g/VALORANT-Win64-Shipping.exe"), "Riot Vanguard");
  EXPECT_EQ(anticheat_by_executable_name("/g/League of Legends.exe"), "Riot Vanguard");
  EXPECT_EQ(anticheat_by_executable_name("/g/RobloxPlayerBeta.exe"), "Roblox Hyperion anti-tamper");
  EXPECT_EQ(anticheat_by_executable_name("/g/Overwatch2.exe"), std::nullopt);
}

TEST(FindGameAnticheat, EasyAntiCheatSwitchedOffByTheGameSideVariable) {
  TempDir dir;
  const fs::path exe = dir.write("Game/Game.exe", "MZ");
  fs::create_directories(dir / "Game/EasyAntiCheat");
  struct Case {
    const char* value;
    bool recorded;
  };
  // Unset, empty and "0" keep Easy Anti-Cheat recorded; "1" and "true" suppress it.
  const Case cases[] = {{nullptr, true}, {"", true}, {"0", true}, {"1", false}, {"true", false}};
  for (const Case& c : cases) {
    // Passing nullptr unsets the variable for that row.
    ScopedEnv off(std::string(kEasyAntiCheatOffVariable), c.value);
    EXPECT_EQ(find_game_anticheat(exe).has_value(), c.recorded) << (c.value ? c.value : "unset");
  }
  // The switch is Easy Anti-Cheat's alone.
  ScopedEnv off(std::string(kEasyAntiCheatOffVariable), "1");
  fs::remove(dir / "Game/EasyAntiCheat");
  fs::create_directories(dir / "Game/BattlEye");
  EXPECT_EQ(find_game_anticheat(exe), "BattlEye");
}

// The name lookup is a fallback only; once an anticheat folder appears in the tree, its answer
// replaces the name-based one.
TEST(FindGameAnticheat, ExecutableNameWhenTheTreeShowsNone) {
  TempDir dir;
  const fs::path exe = dir.write("Overwatch/Overwatch.exe", "MZ");
  EXPECT_EQ(find_game_anticheat(exe), "Blizzard anti-cheat (Overwatch)");
  fs::create_directories(dir / "Overwatch/BattlEye");
  EXPECT_EQ(find_game_anticheat(exe), "BattlEye");
}

}  // namespace
}  // namespace corvane
