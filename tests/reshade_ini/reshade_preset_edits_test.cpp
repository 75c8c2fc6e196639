/*
 * Checks the edits made to the preset INI. put_feeder_techniques_first reorders the nameless
 * Techniques and TechniqueSorting lists and sets the motion-vector definition. set_preset_section
 * writes key/value entries into a named effect section, and set_lumenite_traa_defaults fills only
 * missing keys. edit_feeder_preset applies these edits to the file in a game folder and saves it.
 */
#include "reshade_ini/reshade_preset_edits.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/fault_injection.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

using test::read_file;
using test::TempDir;

// One row: the preset text before the edit, or none for a missing file, whether the Lumenite
// kernel entry is wanted, and the text expected after.
struct TechniqueCase {
  const char* name;
  std::optional<const char*> before;  // none: no preset file
  bool with_lumenite;
  const char* after;
};

TEST(PutFeederTechniquesFirst, EngineListFirstThenTheOtherTechniquesInOrder) {
  // The engine's entries go first in a fixed order and foreign entries follow in their own order.
  // TechniqueSorting is rewritten only when it exists, and the Lumenite entry is removed when
  // with_lumenite is false. A lower-case key such as "techniques" is matched and keeps its
  // spelling.
  const TechniqueCase cases[] = {
      {"no file: no header, no TechniqueSorting", std::nullopt, true,
       "Techniques=Lumenite_Kernel@lumenite_Kernel.fx,RUZA5_Feed@RUZA5_Feed.fx\n"
       "PreprocessorDefinitions=RUZA5_MV_PROVIDER=3\n"},
      {"foreign technique before ours moves behind", "Techniques=SMAA@SMAA.fx,RUZA5_Feed@RUZA5_Feed.fx\n", false,
       "Techniques=RUZA5_Feed@RUZA5_Feed.fx,SMAA@SMAA.fx\n"
       "PreprocessorDefinitions=RUZA5_MV_PROVIDER=3\n"},
      {"lumenite entry dropped when the preset does not use it",
       "Techniques=Lumenite_Kernel@lumenite_Kernel.fx,RUZA5_Feed@RUZA5_Feed.fx,A@a.fx\n"
       "TechniqueSorting=A@a.fx,Lumenite_Kernel@lumenite_Kernel.fx\n",
       false,
       "Techniques=RUZA5_Feed@RUZA5_Feed.fx,A@a.fx\n"
       "TechniqueSorting=RUZA5_Feed@RUZA5_Feed.fx,A@a.fx\n"
       "PreprocessorDefinitions=RUZA5_MV_PROVIDER=3\n"},
      {"an entry differing in case is foreign; defines keep their order",
       "PreprocessorDefinitions=RUZA5_MV_PROVIDER=1,X=2\n"
       "techniques=ruza5_feed@RUZA5_Feed.fx\n"
       "[SMAA.fx]\nEdgeDetectionType=1\n",
       true,
       "PreprocessorDefinitions=X=2,RUZA5_MV_PROVIDER=3\n"
       "techniques=Lumenite_Kernel@lumenite_Kernel.fx,RUZA5_Feed@RUZA5_Feed.fx,ruza5_feed@RUZA5_Feed.fx\n"
       "\n[SMAA.fx]\nEdgeDetectionType=1\n"},
      {"a file of sections only gets the nameless keys first", "[SMAA.fx]\nEdgeDetectionType=1\n", false,
       "Techniques=RUZA5_Feed@RUZA5_Feed.fx\n"
       "PreprocessorDefinitions=RUZA5_MV_PROVIDER=3\n"
       "\n[SMAA.fx]\nEdgeDetectionType=1\n"},
  };
  for (const auto& c : cases) {
    IniFile preset = c.before ? ini_parse(*c.before) : IniFile{};
    put_feeder_techniques_first(preset, c.with_lumenite);
    EXPECT_EQ(ini_text(preset), c.after) << c.name;
    // The result is parsed and edited again to show that a second run changes nothing.
    IniFile again = ini_parse(ini_text(preset));
    put_feeder_techniques_first(again, c.with_lumenite);
    EXPECT_EQ(ini_text(again), c.after) << c.name << " (second run)";
  }
}

TEST(SetPresetSection, ReplacesValuesInPlaceAndAppendsNewKeysInOrder) {
  IniFile preset = ini_parse("Techniques=A@a.fx\n[ruza5_feed.fx]\nDETAIL_MASK=0\nOWN=1\n");
  // The existing [ruza5_feed.fx] section is found ignoring case. DETAIL_MASK keeps its stored
  // spelling and place, OWN stays, and the new APPEARANCE_MASK is appended.
  set_preset_section(preset, kFeedFxSection, {{"APPEARANCE_MASK", "1"}, {"detail_mask", "1"}});
  EXPECT_EQ(ini_text(preset), "Techniques=A@a.fx\n\n[ruza5_feed.fx]\nDETAIL_MASK=1\nOWN=1\nAPPEARANCE_MASK=1\n");
}

TEST(LumeniteTraaDefaults, OnlyAbsentKeysAreSet) {
  IniFile preset = ini_parse("[lumenite_TRAA.fx]\nSHARP_STRENGTH=0.250000\nUI_PROTECT=\n");
  // Present keys keep their values, even the empty UI_PROTECT; only EDGE_MODE and
  // UI_PROTECT_STRENGTH are added, in that order.
  set_lumenite_traa_defaults(preset);
  EXPECT_EQ(ini_text(preset),
            "[lumenite_TRAA.fx]\nSHARP_STRENGTH=0.250000\nUI_PROTECT=\nEDGE_MODE=1\nUI_PROTECT_STRENGTH=1.000000\n");
}

TEST(EditFeederPreset, AFailedSaveReturnsTheOperatingSystemsErrorAndKeepsTheFile) {
  TempDir game;
  game.write("ReShadePreset.ini", "Techniques=A@a.fx\n");
  // Every write to a path containing the preset file name fails with access denied, whether it
  // targets the file itself or a file beside it.
  platform::ScopedFault refused(platform::FaultPlan::at_every_path(platform::FaultOp::Write, "*ReShadePreset.ini*",
                                                                   platform::InjectedError::AccessDenied));
  const auto saved = edit_feeder_preset(game.path(), true, {{"A", "1"}});
  ASSERT_FALSE(saved);
  // The chain holds only the system message, with no path or context around it.
  EXPECT_EQ(saved.error().chain_text(), "Access is denied. (os error 13)");
  EXPECT_EQ(read_file(game / "ReShadePreset.ini"), "Techniques=A@a.fx\n");
  // The folder holds one entry, the unchanged preset, so no partial file was left.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(game.path()), std::filesystem::directory_iterator()), 1);
}

}  // namespace
}  // namespace corvane
