/*
 * Checks the step that writes ReShade.ini, ReShadePreset.ini and the Feeder's ruza5-feed.cfg into
 * a game folder. Each case runs in a fresh test::StepWorld, which supplies the game description,
 * the folder and the progress log. A game flagged native_dlss gets only ReShade.ini edited.
 * Otherwise the knob preset held in the process-wide slot drives both the preset file and the cfg,
 * and an empty slot gives Medium. Further cases merge user files, check that a rerun changes
 * nothing, and carry settings.json values and an earlier Feeder log into the cfg. The last cases
 * check that failures, oversize files and injected faults leave each file whole.
 */
#include "installer/steps/reshade_config_step.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "installer/steps/step_world.h"
#include "platform/fault_injection.h"
#include "settings/knob_preset.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

// The only progress message the Feeder road may log; the native road logs "ReShade.ini written"
// instead.
constexpr std::string_view kFeederDone = "ReShade + feeder defaults (Optimize on first attach)";
// The reported list is compared whole, so an extra entry such as the held-resolution notice makes
// a plain kFeederFiles comparison fail.
const StepFiles kFeederFiles = {"ReShade.ini", "ReShadePreset.ini", "ruza5-feed.cfg"};

// The whole ReShade.ini the step writes when none exists. The Feeder cases never plant a
// ReShade.ini, so every one of them must produce exactly this text.
constexpr const char* kFreshReshadeIni =
    "[GENERAL]\n"
    "EffectSearchPaths=.\\reshade-shaders\\Shaders\\**\n"
    "TextureSearchPaths=.\\reshade-shaders\\Textures\\**\n"
    "PresetPath=.\\ReShadePreset.ini\n"
    "PreprocessorDefinitions=RUZA5_MV_PROVIDER=3\n";

// Holds a preset in the process-wide slot for one test, empty again after.
class ScopedChosenPreset {
 public:
  // The handle from lock_chosen_preset() is a temporary that ends with this statement, so nothing
  // from it stays alive while the test runs the step.
  explicit ScopedChosenPreset(std::optional<KnobPreset> preset) { *lock_chosen_preset() = preset; }
  // Resetting in the destructor empties the slot even when an ASSERT leaves the test body early;
  // the Feeder test checks the slot after its loop.
  ~ScopedChosenPreset() { lock_chosen_preset()->reset(); }
  // Copying is deleted so that only one object ever resets the slot.
  ScopedChosenPreset(const ScopedChosenPreset&) = delete;
  ScopedChosenPreset& operator=(const ScopedChosenPreset&) = delete;
};

// ---- the native-DLSS road: ReShade.ini only ----

struct NativeCase {
  const char* name;
  std::optional<const char*> reshade_ini;  // none: no file
  // The whole file expected after the step, compared byte for byte.
  std::string expected;
};

TEST(ReshadeConfigStep, NativeDlssGameGetsOnlyTheReshadeIniEdits) {
  const NativeCase cases[] = {
      {"fresh game folder", std::nullopt, kFreshReshadeIni},
      {"user file: comments go, foreign keys and sections stay, engine add-ons re-enabled",
       "; written by ReShade\n"
       "[INPUT]\nKeyOverlay=36,0,0,0\n\n"
       "[GENERAL]\n"
       "EffectSearchPaths=D:\\fx\\**, ./reshade-shaders/shaders/**/**\n"
       "PresetPath=.\\Mine.ini\n"
       "PreprocessorDefinitions=RESHADE_DEPTH_INPUT_IS_REVERSED=0,RUZA5_MV_PROVIDER=1\n"
       "# disabled in the overlay\n"
       "[ADDON]\n"
       "DisabledAddons=DLSS 5 Neural@renodx-ruza5.addon64,Other@other.addon64,x@RUZA5-FEED.addon64\n",
       "[INPUT]\nKeyOverlay=36,0,0,0\n\n"
       "[GENERAL]\n"
       "EffectSearchPaths=D:\\fx\\**,.\\reshade-shaders\\shaders\\**\n"
       "PresetPath=.\\Mine.ini\n"
       "PreprocessorDefinitions=RESHADE_DEPTH_INPUT_IS_REVERSED=0,RUZA5_MV_PROVIDER=3\n"
       "TextureSearchPaths=.\\reshade-shaders\\Textures\\**\n\n"
       "[ADDON]\n"
       "DisabledAddons=Other@other.addon64\n"},
      {"every disabled add-on is the engine's", "[ADDON]\nDisabledAddons=a@ruza5-bridge.addon64,dlss 5@x.addon64\n",
       "[ADDON]\nDisabledAddons=\n\n" + std::string(kFreshReshadeIni)},
  };
  for (const auto& c : cases) {
    test::StepWorld world;
    world.game.native_dlss = true;
    if (c.reshade_ini) world.put("ReShade.ini", *c.reshade_ini);
    // Planted so the test can show that the native road leaves the preset file byte for byte as it
    // was.
    world.put("ReShadePreset.ini", "Techniques=SMAA@SMAA.fx\n");
    auto files = world.run(write_reshade_config);
    ASSERT_TRUE(files) << c.name << ": " << files.error().chain_text();
    EXPECT_EQ(*files, StepFiles{"ReShade.ini"}) << c.name;
    EXPECT_EQ(world.read("ReShade.ini"), c.expected) << c.name;
    EXPECT_EQ(world.read("ReShadePreset.ini"), "Techniques=SMAA@SMAA.fx\n") << c.name;
    EXPECT_FALSE(world.exists("ruza5-feed.cfg")) << c.name;
    EXPECT_EQ(world.progress_messages(), std::vector<std::string>{"ReShade.ini written"}) << c.name;
    // Every successful run here, and each failure case below, must leave no temporary files in the
    // game folder.
    EXPECT_TRUE(test::StepWorld::temporary_files(world.game_dir).empty()) << c.name;
  }
}

// ---- the Feeder road: one row per knob preset ----

struct PresetTexts {
  // The expected Techniques value, which differs between presets.
  const char* techniques;
  const char* knobs[6];  // thresholds and strengths, appearance, lighting, detail
  const char* cfg[8];    // work_resolution, work_upscale, work_sharpness, ofa_enabled, ofa_grid, ofa_perf,
                         // engine_velocity, quality_preset
};

// Builds the preset file the step writes into an empty folder. The six knob texts fill the
// THRESHOLD and STRENGTH pairs in appearance, lighting, detail order. The MASK keys and the
// [lumenite_TRAA.fx] keys are the same for every preset.
std::string expected_preset_ini(const PresetTexts& t) {
  return fmt::format(
      "Techniques={}\n"
      "PreprocessorDefinitions=RUZA5_MV_PROVIDER=3\n\n"
      "[RUZA5_Feed.fx]\n"
      "APPEARANCE_MASK=1\nAPPEARANCE_THRESHOLD={}\nAPPEARANCE_STRENGTH={}\n"
      "LIGHTING_MASK=1\nLIGHTING_THRESHOLD={}\nLIGHTING_STRENGTH={}\n"
      "DETAIL_MASK=1\nDETAIL_THRESHOLD={}\nDETAIL_STRENGTH={}\n\n"
      "[lumenite_TRAA.fx]\n"
      "EDGE_MODE=1\nUI_PROTECT=1\nUI_PROTECT_STRENGTH=1.000000\nSHARP_STRENGTH=0.700000\n",
      t.techniques, t.knobs[0], t.knobs[1], t.knobs[2], t.knobs[3], t.knobs[4], t.knobs[5]);
}

// Builds the whole expected cfg. Only the eight cfg texts vary, in the order the PresetTexts
// comment lists. Every other key carries the value the step writes when there is no settings file,
// the same values the settings test expects for that case.
std::string expected_cfg(const PresetTexts& t) {
  return fmt::format(
      "enabled=1\nmode=2\nhdr=-1\ndepth_inverted=-1\nflags=-1\nreset_every=0\nwarmup_rebuild=180\nrebuild=0\n"
      "log_frames=3\ncreate_delay=60\npreset=0\nwork_resolution={}\nwork_upscale={}\nwork_sharpness={}\n"
      "gpu_timeout_ms=2000\nbuffer_home=1\nasync_home=0\nsync_home=0\nmv_scale_x=1.000\nmv_scale_y=1.000\n"
      "stall_log_ms=50\nreset_mode=2\nlog_detail=1\nlog_detail_every=60\nlight_stab=0\n"
      "light_stab_strength=0.350\nlight_stab_max_delta=0.060\nofa_enabled={}\nofa_grid={}\nofa_perf={}\n"
      "engine_velocity={}\nvelocity_cand=-1\nvelocity_decode=0\nvelocity_scale=1.000\nquality_preset={}\n"
      "auto_profile_applied=0\nauto_profile=\nevaluate_stride=1\n",
      t.cfg[0], t.cfg[1], t.cfg[2], t.cfg[3], t.cfg[4], t.cfg[5], t.cfg[6], t.cfg[7]);
}

constexpr const char* kBothTechniques = "Lumenite_Kernel@lumenite_Kernel.fx,RUZA5_Feed@RUZA5_Feed.fx";
// In the rows below, kFeedOnly, without Lumenite_Kernel, always goes with ofa_enabled=1.
constexpr const char* kFeedOnly = "RUZA5_Feed@RUZA5_Feed.fx";
// Medium's texts. They are shared by the empty-slot and Balanced rows and by the merge and failure
// tests.
constexpr PresetTexts kMediumTexts{kBothTechniques,
                                   {"0.035", "1.25", "0.040", "1.35", "0.018", "1.40"},
                                   {"85", "1", "0.30", "0", "2", "10", "1", "medium"}};

// A 64-bit DX11 game without DLSS of its own or anti-cheat, on an RTX 40 card.
GameInfo dx11_feeder_game() {
  GameInfo game;
  game.api = GraphicsApi::Dx11;
  game.bitness = 64;
  game.gpu = GpuInfo{"NVIDIA GeForce RTX 4080", GpuSeries::Rtx40};
  return game;
}

// The same game with only the API changed, so the two Auto rows differ by API alone.
GameInfo dx12_feeder_game() {
  GameInfo game = dx11_feeder_game();
  game.api = GraphicsApi::Dx12;
  return game;
}

struct FeederCase {
  const char* name;
  std::optional<KnobPreset> slot;  // none: the slot is empty
  PresetTexts texts;
};

TEST(ReshadeConfigStep, FeederGameGetsThePresetsKnobsInBothFiles) {
  // Each row fills the slot with what choose_knob_preset picks for a quality level on this game,
  // then fixes what that pick must write. Auto on DX11 drops Lumenite_Kernel and turns on optical
  // flow. Auto on DX12 keeps both techniques and sets work_upscale to 1, so the pick depends on
  // the API as well as the level.
  const FeederCase cases[] = {
      {"empty slot: Medium", std::nullopt, kMediumTexts},
      {"Balanced: Medium", choose_knob_preset(QualityPreset::Balanced, dx11_feeder_game()), kMediumTexts},
      {"Performance: Low",
       choose_knob_preset(QualityPreset::Performance, dx11_feeder_game()),
       {kBothTechniques,
        {"0.050", "1.00", "0.060", "1.00", "0.028", "1.00"},
        {"70", "1", "0.35", "0", "2", "10", "0", "low"}}},
      {"Quality with optical flow: High",
       choose_knob_preset(QualityPreset::Quality, dx11_feeder_game()),
       {kFeedOnly,
        {"0.025", "1.40", "0.030", "1.50", "0.012", "1.55"},
        {"100", "0", "0.30", "1", "1", "10", "1", "high"}}},
      {"Auto with optical flow",
       choose_knob_preset(QualityPreset::Auto, dx11_feeder_game()),
       {kFeedOnly,
        {"0.030", "1.40", "0.035", "1.50", "0.015", "1.55"},
        {"100", "0", "0.30", "1", "2", "10", "1", "auto"}}},
      {"Auto on DX12",
       choose_knob_preset(QualityPreset::Auto, dx12_feeder_game()),
       {kBothTechniques,
        {"0.035", "1.25", "0.040", "1.35", "0.018", "1.40"},
        {"100", "1", "0.30", "0", "2", "10", "1", "auto"}}},
  };
  for (const auto& c : cases) {
    test::StepWorld world;
    // Created inside the loop, it empties the slot at the end of each row, before the next row
    // fills it.
    ScopedChosenPreset slot(c.slot);
    auto files = world.run(write_reshade_config);
    ASSERT_TRUE(files) << c.name << ": " << files.error().chain_text();
    EXPECT_EQ(*files, kFeederFiles) << c.name;
    // No ReShade.ini was planted, so the Feeder road writes the fresh one too.
    EXPECT_EQ(world.read("ReShade.ini"), kFreshReshadeIni) << c.name;
    EXPECT_EQ(world.read("ReShadePreset.ini"), expected_preset_ini(c.texts)) << c.name;
    EXPECT_EQ(world.read("ruza5-feed.cfg"), expected_cfg(c.texts)) << c.name;
    EXPECT_EQ(world.progress_messages(), std::vector<std::string>{std::string(kFeederDone)}) << c.name;
    EXPECT_TRUE(test::StepWorld::temporary_files(world.game_dir).empty()) << c.name;
  }
  // Confirms that every ScopedChosenPreset left the slot empty for later tests.
  EXPECT_FALSE(lock_chosen_preset()->has_value());
}

TEST(ReshadeConfigStep, UserFilesAreMergedAndASecondRunChangesNothing) {
  test::StepWorld world;
  // A user preset with a comment line, an extra technique, an older RUZA5_MV_PROVIDER and values
  // of its own under both effect sections.
  world.put("ReShadePreset.ini",
            "; my preset\n"
            "Techniques=SMAA@SMAA.fx,RUZA5_Feed@RUZA5_Feed.fx\n"
            "TechniqueSorting=RUZA5_Feed@RUZA5_Feed.fx,SMAA@SMAA.fx,Lumenite_Kernel@lumenite_Kernel.fx\n"
            "PreprocessorDefinitions=RUZA5_MV_PROVIDER=1\n"
            "[RUZA5_Feed.fx]\nDETAIL_STRENGTH=9.00\nUSER_KNOB=4\n"
            "[lumenite_TRAA.fx]\nSHARP_STRENGTH=0.250000\n");
  // A damaged cfg is not merged: the expected result is the plain Medium cfg.
  world.put("ruza5-feed.cfg", "damaged\x01\xff");
  // The comment goes, and Techniques gains Lumenite_Kernel, with both lists sorted by name (L, R,
  // S). The user's keys keep their place. DETAIL_STRENGTH is overwritten with Medium's 1.40, while
  // USER_KNOB and SHARP_STRENGTH=0.250000 survive. The missing knob keys are appended after the
  // user's own, so DETAIL_STRENGTH does not appear twice.
  const std::string expected_preset =
      "Techniques=Lumenite_Kernel@lumenite_Kernel.fx,RUZA5_Feed@RUZA5_Feed.fx,SMAA@SMAA.fx\n"
      "TechniqueSorting=Lumenite_Kernel@lumenite_Kernel.fx,RUZA5_Feed@RUZA5_Feed.fx,SMAA@SMAA.fx\n"
      "PreprocessorDefinitions=RUZA5_MV_PROVIDER=3\n\n"
      "[RUZA5_Feed.fx]\n"
      "DETAIL_STRENGTH=1.40\nUSER_KNOB=4\n"
      "APPEARANCE_MASK=1\nAPPEARANCE_THRESHOLD=0.035\nAPPEARANCE_STRENGTH=1.25\n"
      "LIGHTING_MASK=1\nLIGHTING_THRESHOLD=0.040\nLIGHTING_STRENGTH=1.35\n"
      "DETAIL_MASK=1\nDETAIL_THRESHOLD=0.018\n\n"
      "[lumenite_TRAA.fx]\n"
      "SHARP_STRENGTH=0.250000\nEDGE_MODE=1\nUI_PROTECT=1\nUI_PROTECT_STRENGTH=1.000000\n";
  // Round two reads round one's output and must reproduce it exactly, which shows that a rerun
  // changes nothing.
  for (int round = 1; round <= 2; ++round) {
    auto files = world.run(write_reshade_config);
    ASSERT_TRUE(files) << files.error().chain_text();
    EXPECT_EQ(*files, kFeederFiles);
    EXPECT_EQ(world.read("ReShade.ini"), kFreshReshadeIni) << "round " << round;
    EXPECT_EQ(world.read("ReShadePreset.ini"), expected_preset) << "round " << round;
    EXPECT_EQ(world.read("ruza5-feed.cfg"), expected_cfg(kMediumTexts)) << "round " << round;
  }
}

// ---- the user's settings file ----

struct SettingsCase {
  const char* name;
  const char* json;                // nullptr: no settings file
  std::vector<std::string> lines;  // expected among the cfg's lines
};

TEST(ReshadeConfigStep, SettingsFileValuesReachTheFeederConfiguration) {
  // Traced from the rows. A work_resolution of 50 in the knobs still writes the preset's 85. An
  // evaluate_stride of 9 is written as 4, and 0 as 1. true and false become 1 and 0. reset_mode 1
  // comes with reset_every=1, while 3 leaves it at 0. One bad value, such as log_frames 2.5 or
  // log_detail 7, makes the whole file count as absent.
  const SettingsCase cases[] = {
      {"no settings file",
       nullptr,
       {"log_detail=1", "log_frames=3", "reset_mode=2", "auto_profile=\nevaluate_stride=1"}},
      {"overlay and knobs",
       R"({"overlay":{"log_detail":2,"evaluate_stride":9,"log_frames":40},
           "knobs":{"reset_mode":1,"light_stab":true,"engine_velocity":false,"ofa_perf":3,"work_resolution":50}})",
       {"reset_every=1", "log_frames=40", "work_resolution=85", "reset_mode=1", "log_detail=2", "light_stab=1",
        "ofa_perf=3", "engine_velocity=0", "auto_profile=\nevaluate_stride=4"}},
      {"reset_mode 3, stride 0",
       R"({"overlay":{"evaluate_stride":0},"knobs":{"reset_mode":3}})",
       {"reset_every=0", "reset_mode=3", "auto_profile=\nevaluate_stride=1"}},
      {"an invalid file counts as none",
       R"({"overlay":{"log_frames":2.5,"log_detail":7}})",
       {"log_detail=1", "log_frames=3", "evaluate_stride=1"}},
  };
  for (const auto& c : cases) {
    test::StepWorld world;
    if (c.json) test::write_file(world.dir / "appdata" / "velmora" / "settings.json", c.json);
    auto files = world.run(write_reshade_config);
    ASSERT_TRUE(files) << c.name << ": " << files.error().chain_text();
    // Prefixing a newline and searching for "\n" + line + "\n" matches whole lines only, so
    // "log_frames=3" cannot match inside "log_frames=30". An entry holding two lines also checks
    // that they are adjacent.
    const std::string cfg = "\n" + world.read("ruza5-feed.cfg");
    for (const std::string& line : c.lines) {
      EXPECT_NE(cfg.find("\n" + line + "\n"), std::string::npos) << c.name << ": " << line << "\n" << cfg;
    }
  }
}

// ---- a game that refused a smaller work resolution ----

struct RefusalCase {
  const char* name;
  const char* log;  // nullptr: no Feeder log
  int32_t work_resolution;
  // The text expected after "work_resolution=" in the cfg.
  const char* written;
  // Whether the step must also report kWorkResolutionHeldText.
  bool held;
};

TEST(ReshadeConfigStep, WorkResolutionHeldAtFullWhenTheGameRefusedASmallerOne) {
  constexpr const char* kRefusal = "work-resolution staging SRV failed (E_INVALIDARG)\n";
  const std::string v0149 = std::string("ruza5-feed 0.14.9 started\n") + kRefusal;
  const std::string v0150 = std::string("ruza5-feed 0.15.0 started\n") + kRefusal;
  const std::string vname = std::string("ruza5-feed dev-build\n") + kRefusal;
  const std::string none = std::string("started\n") + kRefusal;
  // Traced from the rows. A Feeder 0.14.9 log keeps the preset's value, while 0.15.0 forces 100. A
  // first line whose version cannot be read, a word or nothing at all, is treated like 0.15.0. The
  // hold applies only below 100, so 99 is raised to 100, and 100 is written with no notice.
  const RefusalCase cases[] = {
      {"no log", nullptr, 85, "85", false},
      {"Feeder 0.14.9 keeps 85", v0149.c_str(), 85, "85", false},
      {"Feeder 0.15.0 holds at 100", v0150.c_str(), 85, "100", true},
      {"version not starting with a digit", vname.c_str(), 85, "100", true},
      {"no version at all", none.c_str(), 85, "100", true},
      {"99 is still below full", v0150.c_str(), 99, "100", true},
      {"already full", v0150.c_str(), 100, "100", false},
  };
  for (const auto& c : cases) {
    test::StepWorld world;
    // Starts from Medium and overrides only work_resolution, so the row controls the single value
    // under test.
    KnobPreset preset = medium_knob_preset();
    preset.work_resolution = c.work_resolution;
    ScopedChosenPreset slot(preset);
    if (c.log) world.put("ruza5-feed.log", c.log);
    auto files = world.run(write_reshade_config);
    ASSERT_TRUE(files) << c.name << ": " << files.error().chain_text();
    StepFiles expected = kFeederFiles;
    // A held value appears as one more reported entry after the three files.
    if (c.held) expected.emplace_back(kWorkResolutionHeldText);
    EXPECT_EQ(*files, expected) << c.name;
    EXPECT_NE(world.read("ruza5-feed.cfg").find(fmt::format("\nwork_resolution={}\n", c.written)), std::string::npos)
        << c.name;
  }
}

// ---- failures ----

TEST(ReshadeConfigStep, FailedConfigurationWriteNamesTheFileAndKeepsTheEarlierFiles) {
  // A directory with content at the cfg's path makes the cfg write fail. The preset file written
  // before it stays, and no progress message is logged because the step did not finish.
  test::StepWorld world;
  fs::create_directories(world.game_dir / "ruza5-feed.cfg" / "inside");
  auto files = world.run(write_reshade_config);
  ASSERT_FALSE(files);
  // The error must start with "writing <full path>: ", followed by the underlying cause.
  const std::string prefix = "writing " + (world.game_dir / "ruza5-feed.cfg").string() + ": ";
  EXPECT_TRUE(files.error().chain_text().starts_with(prefix)) << files.error().chain_text();
  EXPECT_EQ(world.read("ReShadePreset.ini"), expected_preset_ini(kMediumTexts));
  EXPECT_TRUE(world.progress_messages().empty());
  EXPECT_TRUE(test::StepWorld::temporary_files(world.game_dir).empty());
}

TEST(ReshadeConfigStep, FailedReshadeIniWriteStopsBeforeThePresetFile) {
  test::StepWorld world;
  // The same trick on ReShade.ini stops the step before either later file exists. Together with
  // the previous test, this fixes the write order as ReShade.ini, then the preset file, then the
  // cfg.
  fs::create_directories(world.game_dir / "ReShade.ini" / "inside");
  auto files = world.run(write_reshade_config);
  ASSERT_FALSE(files);
  EXPECT_FALSE(world.exists("ReShadePreset.ini"));
  EXPECT_FALSE(world.exists("ruza5-feed.cfg"));
}

// A user's configuration file the step cannot read whole is never replaced
// by one built from nothing: the step fails naming the file and the bound,
// and the file keeps every byte.
TEST(ReshadeConfigStep, AConfigurationFileOverTheBoundFailsTheStepAndStaysAsItWas) {
  for (const bool native : {true, false}) {
    for (const char* name : {"ReShade.ini", "ReShadePreset.ini"}) {
      // The native road does not touch the preset file, so that pairing is skipped.
      if (native && std::string_view(name) == "ReShadePreset.ini") continue;
      SCOPED_TRACE(std::string(name) + (native ? ", native DLSS" : ", Feeder path"));
      test::StepWorld world;
      world.game.native_dlss = native;
      // A comment line of 512 KiB: one byte more than the engine reads.
      const std::string oversize = "[GENERAL]\n;" + std::string(512 * 1024 - 15, 'x') + "\nA=1\n";
      // "[GENERAL]\n" is 10 bytes, ";" is 1 and "\nA=1\n" is 5, so 16 + 512*1024 - 15 = 512*1024 +
      // 1.
      ASSERT_EQ(oversize.size(), 512U * 1024U + 1U);
      const fs::path file = world.put(name, oversize);
      auto files = world.run(write_reshade_config);
      ASSERT_FALSE(files);
      EXPECT_EQ(files.error().chain_text(),
                file.string() +
                    " is larger than 512 KiB, more than the engine reads of a configuration file, so it was left as it "
                    "is. Make it smaller or move it out of the game folder, then Install again");
      EXPECT_EQ(world.read(name), oversize);
      // Both roads stop before writing the cfg.
      EXPECT_FALSE(world.exists("ruza5-feed.cfg"));
      EXPECT_TRUE(test::StepWorld::temporary_files(world.game_dir).empty());
    }
  }
}

// The step changes each file once, whole: cut short at any of its
// file-system changes, it leaves ReShade.ini and ReShadePreset.ini each as
// it was before the step or as the whole step makes it, never a state in
// between (which a kill landing a moment late would find).
TEST(ReshadeConfigStep, CutShortAtAnyFileChangeEachFileIsAsBeforeOrAsAfter) {
  const std::string ini_before =
      "[GENERAL]\nEffectSearchPaths=D:\\fx\n\n"
      "[ADDON]\nDisabledAddons=DLSS 5 Neural@renodx-ruza5.addon64,Other@other.addon64\n";
  const std::string preset_before =
      "Techniques=SMAA@SMAA.fx\n\n[RUZA5_Feed.fx]\nDETAIL_STRENGTH=9.00\n\n[lumenite_TRAA.fx]\nSHARP_STRENGTH=0.2\n";
  const auto prepared = [&](test::StepWorld& world) {
    world.put("ReShade.ini", ini_before);
    world.put("ReShadePreset.ini", preset_before);
  };
  test::StepWorld whole;
  prepared(whole);
  // A run without faults on the same inputs gives the only allowed after-state.
  ASSERT_TRUE(whole.run(write_reshade_config));
  const std::string ini_after = whole.read("ReShade.ini");
  const std::string preset_after = whole.read("ReShadePreset.ini");

  bool finished = false;
  // Fault n fails the nth file-system call with DiskFull. n rises until a run finishes without the
  // fault firing, by which point every call has been failed once. 100 bounds the loop, and the
  // EXPECT after it fails if the step needs more calls than that.
  for (uint64_t n = 1; n <= 100 && !finished; ++n) {
    SCOPED_TRACE(fmt::format("file-system change {} fails", n));
    test::StepWorld world;
    prepared(world);
    platform::ScopedFault fault(platform::FaultPlan::at_any_call(n, platform::InjectedError::DiskFull));
    auto files = world.run(write_reshade_config);
    // If the fault never fired, the step made fewer than n calls, so this run is complete and must
    // succeed; a fired fault must make the step fail.
    finished = !fault.fired();
    EXPECT_EQ(bool(files), finished);
    const std::string ini = world.read("ReShade.ini");
    const std::string preset = world.read("ReShadePreset.ini");
    EXPECT_TRUE(ini == ini_before || ini == ini_after) << ini;
    EXPECT_TRUE(preset == preset_before || preset == preset_after) << preset;
  }
  EXPECT_TRUE(finished);
}

}  // namespace
}  // namespace corvane
