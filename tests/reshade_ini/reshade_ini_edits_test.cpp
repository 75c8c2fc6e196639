/*
 * Checks edit_reshade_ini. It loads the INI file in a game folder and merges the required search
 * paths and motion-vector definition into [GENERAL], setting a preset path only where none exists.
 * It also drops the engine's own entries from the disabled add-on list, then saves the file once.
 * A file that cannot be loaded is reported and left untouched, and a save failure comes back as
 * the system error.
 */
#include "reshade_ini/reshade_ini_edits.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "reshade_ini/ini_file.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

using test::read_file;
using test::TempDir;

// The whole file written into a folder without one: four [GENERAL] entries, then the definitions
// line, in this order.
constexpr const char* kFreshIni =
    "[GENERAL]\n"
    "EffectSearchPaths=.\\reshade-shaders\\Shaders\\**\n"
    "TextureSearchPaths=.\\reshade-shaders\\Textures\\**\n"
    "PresetPath=.\\ReShadePreset.ini\n"
    "PreprocessorDefinitions=RUZA5_MV_PROVIDER=3\n";

TEST(PrepareReshadeIni, WithoutAFileWritesExactlyTheFiveLines) {
  TempDir game;
  ASSERT_TRUE(edit_reshade_ini(game.path()));
  EXPECT_EQ(read_file(game / "ReShade.ini"), kFreshIni);
}

TEST(PrepareReshadeIni, MergesIntoExistingValuesAndKeepsTheUsersPresetPath) {
  TempDir game;
  game.write("ReShade.ini",
             "; user file\n"
             "[INPUT]\nKeyOverlay=36,0,0,0\n"
             "[general]\n"
             "EffectSearchPaths=D:\\fx, ./reshade-shaders/shaders/**/**\n"
             "PresetPath=.\\Mine.ini\n"
             "PreprocessorDefinitions=RESHADE_DEPTH_INPUT_IS_REVERSED=0,RUZA5_MV_PROVIDER=1\n");
  ASSERT_TRUE(edit_reshade_ini(game.path()));
  // [INPUT] keeps its place, [general] keeps its spelling, and the effect list is merged and
  // normalized with D:\fx first since the shader path is already there. The user's preset path
  // stays, the provider definition moves to the end as =3, and the missing TextureSearchPaths is
  // appended.
  const std::string expected =
      "[INPUT]\nKeyOverlay=36,0,0,0\n\n"
      "[general]\n"
      "EffectSearchPaths=D:\\fx,.\\reshade-shaders\\shaders\\**\n"
      "PresetPath=.\\Mine.ini\n"
      "PreprocessorDefinitions=RESHADE_DEPTH_INPUT_IS_REVERSED=0,RUZA5_MV_PROVIDER=3\n"
      "TextureSearchPaths=.\\reshade-shaders\\Textures\\**\n";
  EXPECT_EQ(read_file(game / "ReShade.ini"), expected);
  // A second run gives the same text, so the edit can be repeated safely.
  ASSERT_TRUE(edit_reshade_ini(game.path()));
  EXPECT_EQ(read_file(game / "ReShade.ini"), expected);
}

TEST(PrepareReshadeIni, AnEmptyPresetPathStays) {
  TempDir game;
  game.write("ReShade.ini", "[GENERAL]\nPresetPath=\n");
  ASSERT_TRUE(edit_reshade_ini(game.path()));
  // An empty PresetPath counts as present and is not filled in.
  EXPECT_NE(read_file(game / "ReShade.ini").find("PresetPath=\n"), std::string::npos);
}

TEST(PrepareReshadeIni, AWriteFailureIsReturnedUnchanged) {
  TempDir dir;
  const auto not_a_folder = dir.write("game", "file, not a folder");
  const auto result = edit_reshade_ini(not_a_folder);
  ASSERT_FALSE(result);
  // The save error reaches the caller as is, with no wrapping cause.
  EXPECT_EQ(result.error().cause(), nullptr);
  EXPECT_NE(result.error().message().find("(os error"), std::string::npos) << result.error().message();
}

TEST(ClearDisabledAddons, DropsTheEngineAddonsAndKeepsOthersInOrder) {
  struct Case {
    const char* value;
    const char* kept;
  };
  const Case cases[] = {
      {"", ""},
      {"Other@other.addon64", "Other@other.addon64"},
      {"DLSS 5 Neural@anything.addon64,A@a.addon64,dlss 5x,B@b.addon64", "A@a.addon64,B@b.addon64"},
      {"Feed@RUZA5-FEED.ADDON64,X@Renodx-Ruza5.addon64,Y@ruza5-bridge.addon64,Z@ruza5-dx11-bridge.addon64", ""},
      // Only the text after the first "@" is the file; "DLSS5" lacks the space.
      {"a@b@ruza5-feed.addon64,DLSS5@x,NoFile,ruza5-feed.addon64",
       "a@b@ruza5-feed.addon64,DLSS5@x,NoFile,ruza5-feed.addon64"},
      {"Weird,,Name@w.addon64,DLSS 5@x", "Weird,,Name@w.addon64"},
  };
  for (const Case& c : cases) {
    // Each row parses a fresh one-entry model, so the removal alone shapes the text.
    IniFile ini = ini_parse(std::string("[ADDON]\nDisabledAddons=") + c.value + "\n");
    clear_disabled_addons(ini);
    EXPECT_EQ(ini_text(ini), std::string("[ADDON]\nDisabledAddons=") + c.kept + "\n") << c.value;
  }
}

TEST(ClearDisabledAddons, ChangesNothingWithoutTheKey) {
  const IniFile before = ini_parse("[ADDON]\nOther=1\n");
  IniFile ini = before;
  clear_disabled_addons(ini);
  // Without a DisabledAddons key nothing is added, not even an empty entry.
  EXPECT_EQ(ini, before);
}

TEST(EditReshadeIni, RewritesTheWholeFileOnceWithBothEdits) {
  TempDir game;
  game.write("ReShade.ini", "; comment\n[addon]\r\ndisabledaddons = A@a.addon64,B@ruza5-feed.addon64\r\n");
  ASSERT_TRUE(edit_reshade_ini(game.path()));
  // [addon] and its key keep their lower-case spelling, the comment and CRLF endings go, and with
  // no [GENERAL] present the whole fresh block is appended after it.
  EXPECT_EQ(read_file(game / "ReShade.ini"), "[addon]\ndisabledaddons=A@a.addon64\n\n" + std::string(kFreshIni));
}

TEST(EditReshadeIni, AFileThatCannotBeReadIsLeftAsItIs) {
  TempDir game;
  std::filesystem::create_directory(game / "ReShade.ini");
  const auto refused = edit_reshade_ini(game.path());
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().chain_text().starts_with("reading " + (game / "ReShade.ini").string() + ": "))
      << refused.error().chain_text();
  // The refused load leaves the directory where the file was expected in place, with nothing
  // written over it.
  EXPECT_TRUE(std::filesystem::is_directory(game / "ReShade.ini"));

  const std::string latin1 = "[GENERAL]\nEffectSearchPaths=C:\\Jos\xe9\\fx\n";
  TempDir other;
  other.write("ReShade.ini", latin1);
  ASSERT_FALSE(edit_reshade_ini(other.path()));
  // A file that is not UTF-8 is refused as well, and its bytes stay exactly as they were.
  EXPECT_EQ(read_file(other / "ReShade.ini"), latin1);
}

}  // namespace
}  // namespace corvane
