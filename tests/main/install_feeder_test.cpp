// "install", "inspect" and "restore" through the built binary for games
// without DLSS of their own: the Feeder path of the ReShade route with every
// component served by the fake services. Each install runs the plan
// "inspect" shows, leaves the files and configuration the chosen knob preset
// and the user's settings make, reports the setup complete, and "restore"
// brings the folder back byte for byte. A Feeder archive whose digest differs
// from its release notes ends the install restored; a Feeder on a game that
// now has DLSS of its own is removed, whoever placed it. Configuration files
// saved with a byte-order mark are read as if it were absent; one that is not
// UTF-8 ends the install restored.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "installer/steps/lumenite_traa_patch.h"
#include "journal/rollback_folder.h"
#include "support/fake_services.h"
#include "support/feeder_road.h"
#include "support/game_snapshot.h"
#include "support/game_world.h"
#include "support/pe_writer.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::digests;
using test::events_of;
using test::Files;
using test::game_files;
using test::result_data;

constexpr std::string_view kRestored = "Original files restored. The rollback archive is retained beside the game.";
constexpr std::string_view kTraa = "reshade-shaders/Shaders/lumenite_TRAA.fx";

constexpr std::string_view kFreshReshadeIni =
    "[GENERAL]\n"
    "EffectSearchPaths=.\\reshade-shaders\\Shaders\\**\n"
    "TextureSearchPaths=.\\reshade-shaders\\Textures\\**\n"
    "PresetPath=.\\ReShadePreset.ini\n"
    "PreprocessorDefinitions=RUZA5_MV_PROVIDER=3\n";

constexpr std::string_view kTraaDefaults =
    "[lumenite_TRAA.fx]\n"
    "EDGE_MODE=1\n"
    "UI_PROTECT=1\n"
    "UI_PROTECT_STRENGTH=1.000000\n"
    "SHARP_STRENGTH=0.700000\n";

// The preset file's knob section for thresholds and strengths given as text.
std::string knob_section(std::string_view appearance, std::string_view lighting, std::string_view detail) {
  auto pair = [](std::string_view both) {
    return std::pair(both.substr(0, both.find('/')), both.substr(both.find('/') + 1));
  };
  const auto [at, as] = pair(appearance);
  const auto [lt, ls] = pair(lighting);
  const auto [dt, ds] = pair(detail);
  return fmt::format(
      "[RUZA5_Feed.fx]\nAPPEARANCE_MASK=1\nAPPEARANCE_THRESHOLD={}\nAPPEARANCE_STRENGTH={}\nLIGHTING_MASK=1\n"
      "LIGHTING_THRESHOLD={}\nLIGHTING_STRENGTH={}\nDETAIL_MASK=1\nDETAIL_THRESHOLD={}\nDETAIL_STRENGTH={}\n",
      at, as, lt, ls, dt, ds);
}

constexpr std::string_view kBothTechniques =
    "Techniques=Lumenite_Kernel@lumenite_Kernel.fx,RUZA5_Feed@RUZA5_Feed.fx\n"
    "PreprocessorDefinitions=RUZA5_MV_PROVIDER=3\n\n";

struct FeederGame {
  const char* name;
  const char* d3d_dll;
  const char* quality;
  test::FeederNotes notes;
  Files files;                          // the game's own files besides Game.exe
  std::optional<std::string> settings;  // settings.json of the application
  std::string preset_after;             // ReShadePreset.ini after the install
  Files cfg_values;                     // ruza5-feed.cfg lines by key
  bool helper = false;
};

void PrintTo(const FeederGame& game, std::ostream* out) { *out << game.name; }

// One row per request quality, DirectX 11 and 12 taking turns, then a
// DirectX 11 game in the Feeder's helper mode.
std::vector<FeederGame> feeder_games() {
  return {
      {"AutoDx11",
       "d3d11.dll",
       "auto",
       test::FeederNotes::Digest,
       {{"Engine.ini", "[Core]\n"}},
       std::nullopt,
       // The optical-flow variant: no LumeniteFX motion vectors.
       "Techniques=RUZA5_Feed@RUZA5_Feed.fx\nPreprocessorDefinitions=RUZA5_MV_PROVIDER=3\n\n" +
           knob_section("0.030/1.40", "0.035/1.50", "0.015/1.55") + "\n" + std::string(kTraaDefaults),
       {{"work_resolution", "100"},
        {"work_upscale", "0"},
        {"work_sharpness", "0.30"},
        {"ofa_enabled", "1"},
        {"ofa_grid", "2"},
        {"ofa_perf", "10"},
        {"engine_velocity", "1"},
        {"quality_preset", "auto"},
        {"log_detail", "1"},
        {"log_frames", "3"},
        {"evaluate_stride", "1"},
        {"reset_mode", "2"}}},
      {"PerformanceDx12",
       "d3d12.dll",
       "performance",
       test::FeederNotes::NoDigest,
       {},
       std::nullopt,
       std::string(kBothTechniques) + knob_section("0.050/1.00", "0.060/1.00", "0.028/1.00") + "\n" +
           std::string(kTraaDefaults),
       {{"work_resolution", "70"},
        {"work_upscale", "1"},
        {"work_sharpness", "0.35"},
        {"ofa_enabled", "0"},
        {"ofa_grid", "2"},
        {"ofa_perf", "10"},
        {"engine_velocity", "0"},
        {"quality_preset", "low"}}},
      {"BalancedDx11WithUserFiles",
       "d3d11.dll",
       "balanced",
       test::FeederNotes::Digest,
       {{"ReShadePreset.ini",
         "Techniques=SMAA@SMAA.fx,RUZA5_Feed@RUZA5_Feed.fx\n\n[lumenite_TRAA.fx]\nSHARP_STRENGTH=0.2\n"},
        {"reshade-shaders/Shaders/DrawText.fxh", "// the user's DrawText"}},
       R"({"knobs": {"reset_mode": 1, "light_stab": true, "engine_velocity": false, "ofa_perf": 5},
           "overlay": {"log_detail": 2, "evaluate_stride": 9, "log_frames": 7}})",
       // A foreign technique stays after the engine's, a user's TRAA value stays.
       "Techniques=Lumenite_Kernel@lumenite_Kernel.fx,RUZA5_Feed@RUZA5_Feed.fx,SMAA@SMAA.fx\n"
       "PreprocessorDefinitions=RUZA5_MV_PROVIDER=3\n\n"
       "[lumenite_TRAA.fx]\nSHARP_STRENGTH=0.2\nEDGE_MODE=1\nUI_PROTECT=1\nUI_PROTECT_STRENGTH=1.000000\n\n" +
           knob_section("0.035/1.25", "0.040/1.35", "0.018/1.40"),
       {{"work_resolution", "85"},
        {"work_upscale", "1"},
        {"work_sharpness", "0.30"},
        {"ofa_enabled", "0"},
        {"ofa_grid", "2"},
        {"ofa_perf", "5"},
        {"engine_velocity", "0"},
        {"quality_preset", "medium"},
        {"log_detail", "2"},
        {"log_frames", "7"},
        {"evaluate_stride", "4"},
        {"reset_mode", "1"},
        {"reset_every", "1"},
        {"light_stab", "1"}}},
      {"QualityDx12",
       "d3d12.dll",
       "quality",
       test::FeederNotes::Digest,
       {{"Saves/slot1.sav", "a save"}},
       std::nullopt,
       // High without optical flow, which DirectX 12 games do not get.
       std::string(kBothTechniques) + knob_section("0.025/1.40", "0.030/1.50", "0.012/1.55") + "\n" +
           std::string(kTraaDefaults),
       {{"work_resolution", "100"},
        {"work_upscale", "0"},
        {"work_sharpness", "0.30"},
        {"ofa_enabled", "0"},
        {"ofa_grid", "1"},
        {"ofa_perf", "10"},
        {"engine_velocity", "1"},
        {"quality_preset", "high"}}},
      {"HelperModeDx11",
       "d3d11.dll",
       "auto",
       test::FeederNotes::Digest,
       // A helper add-on in the folder puts the game in the Feeder's helper mode.
       {{"ruza5-feed-helper.addon64", "an older helper add-on"}},
       std::nullopt,
       "Techniques=RUZA5_Feed@RUZA5_Feed.fx\nPreprocessorDefinitions=RUZA5_MV_PROVIDER=3\n\n" +
           knob_section("0.030/1.40", "0.035/1.50", "0.015/1.55") + "\n" + std::string(kTraaDefaults),
       {{"work_resolution", "100"}, {"ofa_enabled", "1"}, {"engine_velocity", "1"}, {"quality_preset", "auto"}},
       true},
      // Another program's dxgi.dll in the helper's folder gives way to
      // ReShade; the restore puts it back.
      {"HelperModeDx11OverAnotherDxgi",
       "d3d11.dll",
       "auto",
       test::FeederNotes::Digest,
       {{"ruza5-feed-helper.addon64", "an older helper add-on"}, {"host64/dxgi.dll", "another injector's dxgi.dll"}},
       std::nullopt,
       "Techniques=RUZA5_Feed@RUZA5_Feed.fx\nPreprocessorDefinitions=RUZA5_MV_PROVIDER=3\n\n" +
           knob_section("0.030/1.40", "0.035/1.50", "0.015/1.55") + "\n" + std::string(kTraaDefaults),
       {{"work_resolution", "100"}, {"ofa_enabled", "1"}, {"engine_velocity", "1"}, {"quality_preset", "auto"}},
       true},
  };
}

// The "step" events of a run as (name, state, detail).
std::vector<std::tuple<std::string, std::string, std::string>> step_events(const test::EngineRun& run) {
  std::vector<std::tuple<std::string, std::string, std::string>> steps;
  for (const json& event : events_of(run)) {
    if (event.value("event", "") == "step") steps.emplace_back(event["name"], event["state"], event["detail"]);
  }
  return steps;
}

// ruza5-feed.cfg by key; the line order is the template's, checked elsewhere.
Files cfg_values(const std::string& text) {
  Files values;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    const std::string line = text.substr(start, end - start);
    values.emplace(line.substr(0, line.find('=')), line.substr(line.find('=') + 1));
    start = end == std::string::npos ? text.size() : end + 1;
  }
  return values;
}

struct Served {
  explicit Served(test::FeederNotes notes) : road(test::publish_feeder_road(net, notes)) {}
  test::FakeServices net;
  test::FeederRoad road;
};

// A 64-bit game without DLSS of its own on an RTX 4080, its own files, the
// application's settings file, the fake services.
class FeederWorld {
 public:
  FeederWorld(const FeederGame& game, const Served& served) : game_(game), road(served.road) {
    test::PeWriter::pe32_plus().import(game.d3d_dll, {"CreateDevice"}).write(world.exe());
    for (const auto& [name, bytes] : game.files) world.write(name, bytes);
    if (game.settings) test::write_file(world.root() / "local" / "velmora" / "settings.json", *game.settings);
    world.nvidia_gpu("NVIDIA GeForce RTX 4080");
    world.set_env("VELMORA_ENDPOINTS", served.net.endpoints_file().string());
    fs::create_directories(world.root() / "tmp");
    world.set_env("TMPDIR", (world.root() / "tmp").string());
  }

  test::EngineRun run(std::string_view operation) const {
    return world.run(operation, world.exe(), json{{"quality", game_.quality}});
  }

  // Step names and Done details in plan order.
  std::vector<std::pair<std::string, std::string>> expected_steps() const {
    const std::string addons = game_.helper ? "host64/" : "";
    std::vector<std::pair<std::string, std::string>> steps{{"ReShade (add-on build)", "dxgi.dll"}};
    if (game_.helper) steps.emplace_back("64-bit ReShade for the host64 helper", "host64/dxgi.dll");
    std::string headers;
    for (const char* name : {"ReShade.fxh", "ReShadeUI.fxh", "DrawText.fxh"}) {
      if (game_.files.contains(fmt::format("reshade-shaders/Shaders/{}", name))) continue;
      headers += fmt::format("{}reshade-shaders/Shaders/{}", headers.empty() ? "" : ", ", name);
    }
    steps.emplace_back("ReShade shader headers", headers);
    steps.emplace_back("RUZA5-Feeder",
                       game_.helper ? "ruza5-feed-helper.addon64 (v1.19.0), host64/ruza5-feed-host64.exe (v1.19.0), "
                                      "reshade-shaders/Shaders/RUZA5_Feed.fx"
                                    : "ruza5-feed.addon64 (v1.19.0), reshade-shaders/Shaders/RUZA5_Feed.fx");
    steps.emplace_back("LumeniteFX motion vectors",
                       "reshade-shaders/Shaders/lumenite_Kernel.fx, reshade-shaders/Shaders/lumenite_TRAA.fx, "
                       "reshade-shaders/Shaders/include/lumenite_common.fxh, "
                       "reshade-shaders/Textures/lumenite_bluenoise256.png, "
                       "reshade-shaders/Shaders/lumenite_TRAA.fx (UI protect patch)");
    steps.emplace_back(
        "DLSS 5 add-on + models",
        fmt::format("{0}renodx-ruza5.addon64 ({1}), {0}nvngx_dlssnr.dll ({2}), nvngx_dlss.dll (NVIDIA/DLSS {3})",
                    addons, road.native.addon_tag, road.native.model_tag, road.native.runtime_tag));
    steps.emplace_back("ReShade config",
                       "ReShade.ini, ReShadePreset.ini, ruza5-feed.cfg, reshade-shaders/Shaders/lumenite_TRAA.fx (UI "
                       "protect, already applied)");
    steps.emplace_back("GPU preference", "already present");
    return steps;
  }

  // The folder a finished install leaves, the configuration files aside.
  Files installed_files(const Files& before) const {
    Files files = before;
    for (const auto& [name, bytes] : road.placed(game_.helper)) {
      // A header already there is kept whatever it holds.
      if (!(name.ends_with(".fxh") && before.contains(name))) files[name] = bytes;
    }
    files[std::string(kTraa)] = *patch_traa_text(test::traa_shader_standin()).text;
    files["ReShade.ini"] = std::string(kFreshReshadeIni);
    files["ReShadePreset.ini"] = game_.preset_after;
    return files;
  }

  const FeederGame& game_;
  test::GameWorld world;
  const test::FeederRoad& road;
};

class InstallFeeder : public ::testing::TestWithParam<FeederGame> {};

TEST_P(InstallFeeder, InstallsThePlanInspectShowsAndRestoresTheFolder) {
  const FeederGame& game = GetParam();
  const Served served(game.notes);
  FeederWorld w(game, served);
  const Files before = game_files(w.world.game());

  const auto steps = w.expected_steps();
  json listed = json::array();
  for (const auto& [name, detail] : steps) {
    if (name != "GPU preference") listed.push_back(name);
  }
  const json inspected = result_data(w.run("inspect"));
  EXPECT_EQ(inspected["steps"], listed);
  EXPECT_EQ(inspected["complete"], false);

  const auto install = w.run("install");
  std::vector<std::tuple<std::string, std::string, std::string>> expected_events;
  for (const auto& [name, detail] : steps) {
    expected_events.emplace_back(name, "Start", "");
    expected_events.emplace_back(name, "Done", detail);
  }
  EXPECT_EQ(step_events(install), expected_events) << install.stdout_text;
  const bool checked = game.notes == test::FeederNotes::Digest;
  EXPECT_EQ(install.stdout_text.find("RUZA5-Feeder v1.19.0: SHA-256 matches the release page") != std::string::npos,
            checked);

  // The result's snapshot, the report "inspect" gives after the install:
  // every component present, the setup complete.
  const json data = result_data(install);
  const json snapshot = data["snapshot"];
  EXPECT_EQ(snapshot["complete"], true);
  EXPECT_EQ(snapshot["enabled"], true);
  for (const json& component : snapshot["components"]) {
    EXPECT_EQ(component["present"], component["name"] != "OptiScaler") << component["name"];
  }

  // The placed files, the patched TRAA shader and the configuration the
  // knob preset and the settings make; every other file as it was.
  const fs::path folder = w.world.game();
  Files after = game_files(folder);
  const std::string cfg = after["ruza5-feed.cfg"];
  after.erase("ruza5-feed.cfg");
  EXPECT_EQ(digests(after), digests(w.installed_files(before)));
  EXPECT_EQ(after["ReShadePreset.ini"], game.preset_after);
  Files values = cfg_values(cfg);
  EXPECT_EQ(values.size(), 38u) << cfg;
  for (const auto& [key, value] : game.cfg_values)
    EXPECT_EQ(values.count(key) ? values.at(key) : "<none>", value) << key;
  // The settings' one line the template lacks comes last.
  EXPECT_TRUE(cfg.ends_with("auto_profile=\nevaluate_stride=" + values["evaluate_stride"] + "\n")) << cfg;

  const auto restore = w.run("restore");
  EXPECT_EQ(result_data(restore)["message"], kRestored);
  EXPECT_EQ(digests(game_files(folder)), digests(before));
  EXPECT_TRUE(fs::is_empty(w.world.root() / "tmp"));
}

INSTANTIATE_TEST_SUITE_P(Games, InstallFeeder, ::testing::ValuesIn(feeder_games()),
                         [](const auto& info) { return std::string(info.param.name); });

// The application's settings file counts whole or not at all: one it reads
// sets the Feeder's overlay and knob lines, one it refuses leaves each line at
// the overlay default or the knob preset's value.
TEST(InstallFeederSettings, TheSettingsFileCountsWholeOrNotAtAll) {
  struct Case {
    const char* settings;
    const char* log_frames;
    const char* reset_mode;
  };
  const Case cases[] = {
      // "-0" is an integer.
      {R"({"overlay": {"log_frames": 7}, "knobs": {"reset_mode": -0}})", "7", "0"},
      // A float field takes any JSON number.
      {R"({"overlay": {"log_frames": 7}, "knobs": {"detail_threshold": 1e400, "lighting_threshold": -0}})", "7", "2"},
      // A key given twice makes the file invalid, unknown keys at any depth included.
      {R"({"overlay": {"log_frames": 7}, "theme": "dark", "theme": "light"})", "3", "2"},
      {R"({"overlay": {"log_frames": 7, "future": {"a": [{"b": 1, "b": 2}]}}})", "3", "2"},
  };
  const Served served(test::FeederNotes::Digest);
  for (const Case& c : cases) {
    FeederGame game = feeder_games().front();
    game.settings = c.settings;
    FeederWorld w(game, served);
    const auto install = w.run("install");
    ASSERT_EQ(install.exit_code, 0) << c.settings << "\n" << install.stdout_text;
    const Files values = cfg_values(game_files(w.world.game()).at("ruza5-feed.cfg"));
    EXPECT_EQ(values.at("log_frames"), c.log_frames) << c.settings;
    EXPECT_EQ(values.at("reset_mode"), c.reset_mode) << c.settings;
  }
}

TEST(InstallFeederDigest, AnArchiveThatDiffersFromItsReleaseNotesEndsTheInstallRestored) {
  const Served served(test::FeederNotes::OtherDigest);
  const FeederGame game = feeder_games().front();
  FeederWorld w(game, served);
  const Files before = game_files(w.world.game());

  const auto install = w.run("install");
  EXPECT_EQ(install.exit_code, 1);
  const std::string why = fmt::format(
      "RUZA5-Feeder v1.19.0: the downloaded zip's SHA-256 ({}) does not match the one printed on its release page "
      "({}). Nothing was installed. Try again; if it repeats, something between you and github.com is altering the "
      "file.",
      test::sha256_hex(served.road.feeder_zip), served.road.other_digest);
  const auto steps = step_events(install);
  ASSERT_FALSE(steps.empty());
  EXPECT_EQ(steps.back(), std::make_tuple(std::string("RUZA5-Feeder"), std::string("Error"), why));
  EXPECT_EQ(install.lines.back(),
            test::error_line("Setup failed: RUZA5-Feeder: " + why + ". Original files were restored automatically."));
  EXPECT_EQ(digests(game_files(w.world.game())), digests(before));
  EXPECT_FALSE(fs::exists(rollback_folder(w.world.game())));
  EXPECT_TRUE(fs::is_empty(w.world.root() / "tmp"));
}

// The install of the first Feeder game with `name` holding `bytes` fails its
// configuration step with "{path}{why}", restores itself and leaves the file
// as it was.
void expect_configuration_refused(const char* name, const std::string& bytes, std::string_view why_after_path) {
  SCOPED_TRACE(name);
  const Served served(test::FeederNotes::Digest);
  FeederGame game = feeder_games().front();
  game.files[name] = bytes;
  FeederWorld w(game, served);
  const Files before = game_files(w.world.game());

  const auto install = w.run("install");
  EXPECT_EQ(install.exit_code, 1);
  const std::string why = (w.world.game() / name).string() + std::string(why_after_path);
  const auto steps = step_events(install);
  ASSERT_FALSE(steps.empty());
  EXPECT_EQ(steps.back(), std::make_tuple(std::string("ReShade config"), std::string("Error"), why));
  EXPECT_EQ(install.lines.back(),
            test::error_line("Setup failed: ReShade config: " + why + ". Original files were restored automatically."));
  EXPECT_EQ(game_files(w.world.game()).at(name), bytes);
  EXPECT_EQ(digests(game_files(w.world.game())), digests(before));
  EXPECT_FALSE(fs::exists(rollback_folder(w.world.game())));
}

// A user's ReShade.ini or ReShadePreset.ini over the engine's bound is never
// replaced by one built from nothing: the configuration step fails naming the
// file and the bound, the install restores itself, and the file keeps every byte.
TEST(InstallFeederConfiguration, AFileOverTheBoundEndsTheInstallRestoredWithTheFileAsItWas) {
  // One byte over 512 KiB, most of it a comment line the INI model would drop.
  const std::string bytes = "[GENERAL]\nKey=1\n;" + std::string(512 * 1024 - 17, 'x') + "\n";
  ASSERT_EQ(bytes.size(), 512U * 1024U + 1U);
  for (const char* name : {"ReShade.ini", "ReShadePreset.ini"}) {
    expect_configuration_refused(name, bytes,
                                 " is larger than 512 KiB, more than the engine reads of a configuration file, so it "
                                 "was left as it is. Make it smaller or move it out of the game folder, then Install "
                                 "again");
  }
}

// Windows editors save INI files with a UTF-8 byte-order mark. The user's
// ReShade.ini keeps its preset path and gets the engine's shader folder in
// front of the user's own, all under the one [GENERAL]; the user's preset
// keeps its technique behind the Feeder's. Both are written back without
// the mark.
TEST(InstallFeederConfiguration, FilesSavedWithAByteOrderMarkKeepTheUsersSettings) {
  const Served served(test::FeederNotes::Digest);
  FeederGame game = feeder_games().front();
  game.files["ReShade.ini"] =
      "\xEF\xBB\xBF[GENERAL]\r\nPresetPath=.\\MyPreset.ini\r\nEffectSearchPaths=.\\my-shaders\\**\r\n";
  game.files["ReShadePreset.ini"] = "\xEF\xBB\xBFTechniques=SMAA@SMAA.fx\r\n";
  FeederWorld w(game, served);

  const auto install = w.run("install");
  ASSERT_EQ(install.exit_code, 0) << install.stdout_text;
  EXPECT_EQ(result_data(install)["snapshot"]["complete"], true);
  const Files after = game_files(w.world.game());
  EXPECT_EQ(after.at("ReShade.ini"),
            "[GENERAL]\n"
            "PresetPath=.\\MyPreset.ini\n"
            "EffectSearchPaths=.\\reshade-shaders\\Shaders\\**,.\\my-shaders\\**\n"
            "TextureSearchPaths=.\\reshade-shaders\\Textures\\**\n"
            "PreprocessorDefinitions=RUZA5_MV_PROVIDER=3\n");
  EXPECT_EQ(after.at("ReShadePreset.ini"),
            "Techniques=RUZA5_Feed@RUZA5_Feed.fx,SMAA@SMAA.fx\nPreprocessorDefinitions=RUZA5_MV_PROVIDER=3\n\n" +
                knob_section("0.030/1.40", "0.035/1.50", "0.015/1.55") + "\n" + std::string(kTraaDefaults));
}

// A ReShade.ini or ReShadePreset.ini that is not UTF-8 (here Windows-1252, as
// an old editor saves it) is never rewritten: the configuration step fails
// saying which file, that it was left as it is and what to do, and the
// install restores itself.
TEST(InstallFeederConfiguration, AFileThatIsNotUtf8EndsTheInstallRestoredWithTheFileAsItWas) {
  for (const char* name : {"ReShade.ini", "ReShadePreset.ini"}) {
    expect_configuration_refused(name, "; r\xe9glages\r\n[GENERAL]\r\nKey=1\r\n",
                                 " is not UTF-8 text, the only kind the engine reads of a configuration file, so it "
                                 "was left as it is. Save it as UTF-8 or move it out of the game folder, then "
                                 "Install again");
  }
}

// A game that shipped no DLSS got the Feeder, from an earlier install or by
// hand, and now ships DLSS of its own: the install takes the Feeder out
// again, and the restore brings it back.
class InstallFeederRemoval : public ::testing::TestWithParam<bool> {};

TEST_P(InstallFeederRemoval, AGameWithDlssNowLosesItsFeeder) {
  const bool engine_placed = GetParam();
  const Served served(test::FeederNotes::Digest);
  test::GameWorld world;
  test::PeWriter::pe32_plus().import("d3d12.dll", {"CreateDevice"}).write(world.exe());
  world.write("nvngx_dlss.dll", "the game's DLSS 3.5");
  world.write("ruza5-feed.addon64", served.road.addon64);
  if (engine_placed) world.write("ruza5-feed.velmora", "v1.19.0");
  world.write("ruza5-feed.cfg", "enabled=1\n");
  world.write("reshade-shaders/Shaders/RUZA5_Feed.fx", served.road.feed_shader);
  world.write("ReShadePreset.ini", "Techniques=RUZA5_Feed@RUZA5_Feed.fx,SMAA@SMAA.fx\n");
  world.nvidia_gpu("NVIDIA GeForce RTX 4080");
  world.set_env("VELMORA_ENDPOINTS", served.net.endpoints_file().string());
  fs::create_directories(world.root() / "tmp");
  world.set_env("TMPDIR", (world.root() / "tmp").string());
  const Files before = game_files(world.game());

  const auto install = world.run("install");
  ASSERT_EQ(install.exit_code, 0) << install.stdout_text;
  const auto steps = step_events(install);
  ASSERT_GE(steps.size(), 4u);
  EXPECT_EQ(steps[3], std::make_tuple(std::string("Remove RUZA5-Feeder (game has native DLSS)"), std::string("Done"),
                                      std::string("ruza5-feed.addon64, reshade-shaders/Shaders/RUZA5_Feed.fx")));
  const Files after = game_files(world.game());
  EXPECT_FALSE(after.contains("ruza5-feed.addon64"));
  EXPECT_FALSE(after.contains("reshade-shaders/Shaders/RUZA5_Feed.fx"));
  EXPECT_EQ(after.at("ReShadePreset.ini"), "Techniques=SMAA@SMAA.fx\n");
  EXPECT_EQ(after.at("ruza5-feed.cfg"), "enabled=1\n");
  EXPECT_EQ(result_data(install)["snapshot"]["complete"], true);

  EXPECT_EQ(result_data(world.run("restore"))["message"], kRestored);
  EXPECT_EQ(digests(game_files(world.game())), digests(before));
}

INSTANTIATE_TEST_SUITE_P(Placers, InstallFeederRemoval, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "ByAnEarlierInstall" : "ByHand"; });

// A preset saved with a byte-order mark in front of Techniques: the Feeder's
// technique leaves the list with the Feeder's files, so ReShade is not left
// asking for a shader that is gone; a restore brings the file back, mark and all.
TEST(InstallFeederRemovalPreset, APresetSavedWithAByteOrderMarkLosesTheFeedersTechnique) {
  const Served served(test::FeederNotes::Digest);
  test::GameWorld world;
  test::PeWriter::pe32_plus().import("d3d12.dll", {"CreateDevice"}).write(world.exe());
  world.write("nvngx_dlss.dll", "the game's DLSS 3.5");
  world.write("ruza5-feed.addon64", served.road.addon64);
  world.write("reshade-shaders/Shaders/RUZA5_Feed.fx", served.road.feed_shader);
  world.write("ReShadePreset.ini",
              "\xEF\xBB\xBFTechniques=RUZA5_Feed@RUZA5_Feed.fx,SMAA@SMAA.fx\r\nTechniqueSorting=SMAA@SMAA.fx,"
              "RUZA5_Feed@RUZA5_Feed.fx\r\n");
  world.nvidia_gpu("NVIDIA GeForce RTX 4080");
  world.set_env("VELMORA_ENDPOINTS", served.net.endpoints_file().string());
  fs::create_directories(world.root() / "tmp");
  world.set_env("TMPDIR", (world.root() / "tmp").string());
  const Files before = game_files(world.game());

  const auto install = world.run("install");
  ASSERT_EQ(install.exit_code, 0) << install.stdout_text;
  const Files after = game_files(world.game());
  EXPECT_FALSE(after.contains("reshade-shaders/Shaders/RUZA5_Feed.fx"));
  EXPECT_EQ(after.at("ReShadePreset.ini"), "Techniques=SMAA@SMAA.fx\nTechniqueSorting=SMAA@SMAA.fx\n");
  EXPECT_EQ(result_data(install)["snapshot"]["complete"], true);

  EXPECT_EQ(result_data(world.run("restore"))["message"], kRestored);
  EXPECT_EQ(digests(game_files(world.game())), digests(before));
}

}  // namespace
}  // namespace corvane
