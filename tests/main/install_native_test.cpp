// "install" and "restore" through the built binary for games that ship their
// own DLSS, every component served by the fake services: the install runs
// exactly the plan "inspect" shows and leaves the files, configuration,
// journal and snapshot it should; "restore" brings the folder back byte for
// byte; an install killed at any step boundary leaves a state the next
// "inspect", "install" and "restore" handle.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "installer/steps/ruza5_ini_section.h"
#include "journal/inventory.h"
#include "journal/journal.h"
#include "journal/rollback_folder.h"
#include "support/fake_services.h"
#include "support/game_snapshot.h"
#include "support/game_world.h"
#include "support/native_road.h"
#include "support/pe_writer.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::digests;
using test::events_of;
using test::Files;
using test::game_files;
using test::result_data;

constexpr std::string_view kBackupLine =
    R"({"event":"progress","message":"Backing up original graphics files…","percent":0})";
constexpr std::string_view kInstalled =
    "Setup installed. Launch normally, then run Check game logs to verify neural rendering.";
constexpr std::string_view kRestored = "Original files restored. The rollback archive is retained beside the game.";
constexpr std::string_view kRollbackExists =
    "A RUZA5 setup or unfinished rollback already exists. Restore it before changing the setup.";
constexpr std::string_view kExistingIntegration =
    "An existing graphics integration is present. This prototype will not overwrite it. Remove it with its "
    "original manager before installing here.";
constexpr std::string_view kInterrupted =
    "Setup was interrupted before its file inventory finished. Keep the rollback folder and use diagnostics "
    "before recovery.";
constexpr std::string_view kRestoredPrefix = ".corvane-ruza5-restored-";

// A ReShade.ini the user already had, and what every ReShade setup leaves of
// it: comments go, the user's shader folder and preset path stay, the search
// path already listed in other spelling counts as the required one, the
// engine's define replaces its old value, and only the engine's own add-on
// leaves the disabled list.
constexpr std::string_view kUserReshadeIni =
    "; my settings\n"
    "[GENERAL]\n"
    "EffectSearchPaths=C:/My Shaders, .\\reshade-shaders\\shaders\\**\\**\n"
    "PresetPath=.\\MyPreset.ini\n"
    "PreprocessorDefinitions=FOO=1,RUZA5_MV_PROVIDER=1\n"
    "\n"
    "[INPUT]\n"
    "KeyOverlay=36,0,0,0\n"
    "\n"
    "[ADDON]\n"
    "DisabledAddons=Other@other.addon64,DLSS 5 neural@renodx-ruza5.addon64\n";
constexpr std::string_view kUserReshadeIniAfter =
    "[GENERAL]\n"
    "EffectSearchPaths=C:\\My Shaders,.\\reshade-shaders\\shaders\\**\n"
    "PresetPath=.\\MyPreset.ini\n"
    "PreprocessorDefinitions=FOO=1,RUZA5_MV_PROVIDER=3\n"
    "TextureSearchPaths=.\\reshade-shaders\\Textures\\**\n"
    "\n"
    "[INPUT]\n"
    "KeyOverlay=36,0,0,0\n"
    "\n"
    "[ADDON]\n"
    "DisabledAddons=Other@other.addon64\n";
// What a setup writes where there was no ReShade.ini.
constexpr std::string_view kFreshReshadeIni =
    "[GENERAL]\n"
    "EffectSearchPaths=.\\reshade-shaders\\Shaders\\**\n"
    "TextureSearchPaths=.\\reshade-shaders\\Textures\\**\n"
    "PresetPath=.\\ReShadePreset.ini\n"
    "PreprocessorDefinitions=RUZA5_MV_PROVIDER=3\n";

struct NativeGame {
  const char* name;
  const char* gpu;
  const char* d3d_dll;
  bool dx11;
  // The game's own files besides Game.exe, and ReShade.ini after the install.
  Files files;
  std::string_view reshade_ini_after;
};

void PrintTo(const NativeGame& game, std::ostream* out) { *out << game.name; }

const NativeGame kDx12OnRtx40{"Dx12OnRtx40",
                              "NVIDIA GeForce RTX 4080",
                              "d3d12.dll",
                              false,
                              {{"nvngx_dlss.dll", "the game's DLSS 3.5"},
                               {"ReShade.ini", std::string(kUserReshadeIni)},
                               {"Engine.ini", "[Core]\nr.Upscaler=1\n"},
                               {"reshade-shaders/Shaders/Old.fx", "old shader"},
                               {"Saves/slot1.sav", "a save"}},
                              kUserReshadeIniAfter};
const NativeGame kDx11OnRtx50{"Dx11OnRtx50",
                              "NVIDIA GeForce RTX 5080",
                              "d3d11.dll",
                              true,
                              {{"nvngx_dlss.dll", "the game's DLSS 3.7"},
                               {"ReShadePreset.ini", "Techniques=Foo@Foo.fx\n"},
                               {"Binaries/Engine.cfg", "fullscreen=1\n"}},
                              kFreshReshadeIni};

std::vector<std::string> restored_folders(const fs::path& game) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(game)) {
    if (entry.path().filename().string().starts_with(kRestoredPrefix)) names.push_back(entry.path().filename());
  }
  return names;
}

Inventory inventory_of(const fs::path& game) {
  auto inventory = inventory_game_folder(game);
  EXPECT_TRUE(inventory) << inventory.error().chain_text();
  return inventory ? *inventory : Inventory{};
}

std::optional<Journal> journal_in(const fs::path& rollback) {
  if (!fs::exists(rollback / "journal.json")) return std::nullopt;
  auto journal = read_journal(test::read_file(rollback / "journal.json"));
  EXPECT_TRUE(journal) << journal.error().chain_text();
  if (!journal) return std::nullopt;
  return *journal;
}

// The fake services with the road published on them; several worlds may share it.
struct Road {
  test::FakeServices net;
  test::NativeRoad road = test::publish_native_road(net);
};

// One world per game: its folder and GPU, the road, a temporary folder of its
// own for the install's work folder.
class NativeWorld {
 public:
  NativeWorld(const NativeGame& game, const Road& served) : game_(game), road(served.road) {
    test::PeWriter::pe32_plus().import(game.d3d_dll, {"CreateDevice"}).write(world.exe());
    for (const auto& [name, bytes] : game.files) world.write(name, bytes);
    world.nvidia_gpu(game.gpu);
    world.set_env("VELMORA_ENDPOINTS", served.net.endpoints_file().string());
    fs::create_directories(temp());
    world.set_env("TMPDIR", temp().string());
  }

  fs::path temp() const { return world.root() / "tmp"; }
  fs::path rollback() const { return rollback_folder(world.game()); }

  // The folder a finished install leaves.
  Files installed_files(const Files& before) const {
    Files files = before;
    for (const auto& [name, bytes] : road.placed(game_.dx11)) files[name] = bytes;
    files["ReShade.ini"] = std::string(game_.reshade_ini_after);
    return files;
  }

  // Step labels and the Done detail of each, in plan order.
  std::vector<std::pair<std::string, std::string>> expected_steps() const {
    std::vector<std::pair<std::string, std::string>> steps{
        {"ReShade (add-on build)", "dxgi.dll"},
        {"DLSS 5 add-on + models",
         fmt::format("renodx-ruza5.addon64 ({}), nvngx_dlssnr.dll ({}), nvngx_dlss.dll present (not placed by this "
                     "tool)",
                     road.addon_tag, road.model_tag)},
    };
    if (game_.dx11) steps.emplace_back("DLSS 5 DX11 bridge", "ruza5-bridge.addon64");
    steps.emplace_back("ReShade config", "ReShade.ini");
    steps.emplace_back("GPU preference", "already present");
    return steps;
  }

  const NativeGame& game_;
  test::GameWorld world;
  const test::NativeRoad& road;
};

// What one step reports between its Start and Done lines, in this order
// (other lines may come between them), and the labels of its downloads.
struct StepReports {
  std::vector<std::pair<int, std::string>> progress;
  std::vector<std::string> downloads;
};

std::map<std::string, StepReports> expected_reports() {
  return {
      {"ReShade (add-on build)", {{{0, "Looking up latest ReShade"}, {100, "ReShade: downloaded"}}, {"ReShade"}}},
      {"DLSS 5 add-on + models",
       {{{0, "Looking up DLSS 5 add-on releases"},
         {100, "renodx-ruza5.addon64: downloaded"},
         {100, "nvngx_dlssnr.dll: downloaded"}},
        {"renodx-ruza5.addon64", "nvngx_dlssnr.dll"}}},
      {"DLSS 5 DX11 bridge",
       {{{0, "Fetching latest ruza5-bridge"}, {100, "ruza5-bridge.addon64: downloaded"}}, {"ruza5-bridge.addon64"}}},
      {"ReShade config", {{{100, "ReShade.ini written"}}, {}}},
      {"GPU preference", {{{100, "Windows GPU preference unchanged in Corvane preview"}}, {}}},
  };
}

// The lines of one step from its Start to its Done: the progress lines in
// the order expected, and for every download a first report at 0 bytes and a
// last one with every declared byte.
void expect_step_reports(const std::vector<json>& window, const StepReports& reports) {
  size_t next = 0;
  for (const json& event : window) {
    if (next < reports.progress.size() && event["event"] == "progress" &&
        event["percent"] == reports.progress[next].first && event["message"] == reports.progress[next].second) {
      ++next;
    }
  }
  EXPECT_EQ(next, reports.progress.size())
      << "missing progress line: " << (next < reports.progress.size() ? reports.progress[next].second : "");
  for (const std::string& label : reports.downloads) {
    std::vector<json> own;
    for (const json& event : window) {
      if (event["event"] == "download" && event["message"].get<std::string>().starts_with(label + ": ")) {
        own.push_back(event);
      }
    }
    ASSERT_GE(own.size(), 2u) << label;
    EXPECT_EQ(own.front()["downloadedBytes"], 0) << label;
    EXPECT_GT(own.back()["downloadedBytes"].get<uint64_t>(), 0u) << label;
    EXPECT_EQ(own.back()["downloadedBytes"], own.back()["totalBytes"]) << label;
  }
  size_t downloads = 0;
  for (const json& event : window) downloads += event["event"] == "download";
  if (reports.downloads.empty()) {
    EXPECT_EQ(downloads, 0u);
  }
}

class InstallNative : public ::testing::TestWithParam<NativeGame> {};

TEST_P(InstallNative, RunsThePlanInspectShowsAndRecordsTheOutcome) {
  const Road served;
  NativeWorld w(GetParam(), served);
  const json inspected = result_data(w.world.run("inspect"));
  const Files before = game_files(w.world.game());
  const Inventory inventory_before = inventory_of(w.world.game());

  const auto run = w.world.run("install");
  const auto events = events_of(run);
  ASSERT_GE(events.size(), 2u) << run.stdout_text;
  EXPECT_EQ(run.lines.front(), kBackupLine);

  // One Start and one Done line per step of the plan inspect showed ("GPU
  // preference", which inspect leaves out, ends it), each step's reports
  // between them, nothing outside a step.
  const auto steps = w.expected_steps();
  json listed = json::array();
  for (const auto& [name, detail] : steps) {
    if (name != "GPU preference") listed.push_back(name);
  }
  EXPECT_EQ(inspected["steps"], listed);
  const auto reports = expected_reports();
  size_t at = 1;
  for (size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(steps[i].first);
    auto step_line = [&](std::string_view state, std::string_view detail) {
      return json{{"detail", detail},       {"event", "step"}, {"index", i},
                  {"name", steps[i].first}, {"state", state},  {"total", steps.size()}};
    };
    ASSERT_LT(at, events.size());
    EXPECT_EQ(events[at], step_line("Start", ""));
    size_t done = at + 1;
    while (done < events.size() && events[done]["event"] != "step") ++done;
    ASSERT_LT(done, events.size()) << run.stdout_text;
    EXPECT_EQ(events[done], step_line("Done", steps[i].second));
    expect_step_reports(
        {events.begin() + static_cast<std::ptrdiff_t>(at) + 1, events.begin() + static_cast<std::ptrdiff_t>(done)},
        reports.at(steps[i].first));
    at = done + 1;
  }
  ASSERT_EQ(at + 1, events.size()) << run.stdout_text;

  // The result's snapshot is the report "inspect" gives now: the setup
  // complete and enabled, its components present, the same plan.
  const json data = result_data(run);
  EXPECT_EQ(data["message"], kInstalled);
  const json snapshot = data["snapshot"];
  EXPECT_EQ(snapshot, result_data(w.world.run("inspect")));
  EXPECT_EQ(snapshot["complete"], true);
  EXPECT_EQ(snapshot["enabled"], true);
  EXPECT_EQ(snapshot["steps"], listed);
  for (const json& component : snapshot["components"]) {
    const bool expected =
        component["name"] == "ReShade" || component["name"] == "Neural add-on" || component["name"] == "Neural model";
    EXPECT_EQ(component["present"], expected) << component["name"];
  }

  // The placed files with their markers, the edited ReShade.ini, and every
  // other file as it was.
  EXPECT_EQ(digests(game_files(w.world.game())), digests(w.installed_files(before)));
  EXPECT_EQ(test::read_file(w.world.game() / "ReShade.ini"), GetParam().reshade_ini_after);

  // The rollback folder: a copy of every tracked file, the journal with the
  // outcome, setup.json with the request's choices.
  const auto journal = journal_in(w.rollback());
  ASSERT_TRUE(journal);
  EXPECT_EQ(journal->before, inventory_before);
  EXPECT_EQ(journal->after, inventory_of(w.world.game()));
  EXPECT_TRUE(journal->logs.empty());
  EXPECT_FALSE(journal->restoring);
  for (const auto& [key, digest] : inventory_before) {
    EXPECT_EQ(test::read_file(w.rollback() / "original" / key), before.at(key)) << key;
  }
  EXPECT_EQ(test::read_file(w.rollback() / "setup.json"),
            R"({"api":"auto","exe":"Game.exe","inputMode":"auto","quality":"auto","route":"auto"})");
  EXPECT_TRUE(fs::is_empty(w.temp()));
}

TEST_P(InstallNative, RestoreBringsTheFolderBackAndKeepsTheUsersEditedIni) {
  const Road served;
  NativeWorld w(GetParam(), served);
  const Files before = game_files(w.world.game());
  ASSERT_EQ(w.world.run("install").exit_code, 0);
  const std::string edited = test::read_file(w.world.game() / "ReShade.ini") + "\n[USER]\nMine=1\n";
  w.world.write("ReShade.ini", edited);

  const auto run = w.world.run("restore");
  const json data = result_data(run);
  EXPECT_EQ(run.lines.size(), 1u) << run.stdout_text;
  EXPECT_EQ(data["message"], kRestored);
  EXPECT_EQ(data["snapshot"], result_data(w.world.run("inspect")));
  EXPECT_EQ(data["snapshot"]["enabled"], false);
  EXPECT_EQ(data["snapshot"]["complete"], false);

  EXPECT_EQ(digests(game_files(w.world.game())), digests(before));
  EXPECT_FALSE(fs::exists(w.rollback()));
  const auto moved = restored_folders(w.world.game());
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_EQ(test::read_file(w.world.game() / moved[0] / "edited-configs" / "ReShade.ini"), edited);
}

INSTANTIATE_TEST_SUITE_P(Games, InstallNative, ::testing::Values(kDx12OnRtx40, kDx11OnRtx50),
                         [](const auto& info) { return std::string(info.param.name); });

// Names the engine writes through before renaming them into place, and the
// probe file of its folder write test: none of them is a real file's name.
bool is_temporary_name(const std::string& relative) {
  const std::string name = fs::path(relative).filename().string();
  return name.ends_with(".part") || name.ends_with(".corvane-part") || name.starts_with(".tmp");
}

// ReShade.ini as the add-on step leaves it, made by that step's own edit on a
// copy of the folder's file before the install.
std::string reshade_ini_after_addon_step(const Files& before, const std::string& addon_tag) {
  test::TempDir folder;
  if (auto ini = before.find("ReShade.ini"); ini != before.end()) folder.write("ReShade.ini", ini->second);
  EXPECT_TRUE(tidy_ruza5_ini_section(folder.path(), addon_tag));
  return fs::exists(folder / "ReShade.ini") ? test::read_file(folder / "ReShade.ini") : std::string();
}

// What an install killed at some point must leave, and how the next
// "inspect", "install" and "restore" answer for that state.
void expect_interrupted_state_handled(const NativeWorld& w, const Files& before, const Inventory& inventory_before) {
  const fs::path game = w.world.game();
  const Files installed = w.installed_files(before);

  // The backup was complete before the first step line: every tracked file
  // has its copy, and the journal records it.
  const auto journal = journal_in(w.rollback());
  ASSERT_TRUE(journal) << "no journal after a step line";
  EXPECT_EQ(journal->before, inventory_before);
  for (const auto& [key, digest] : inventory_before) {
    EXPECT_EQ(test::sha256_hex(test::read_file(w.rollback() / "original" / key)), digest) << key;
  }

  // Every file of the folder holds what it held before or what the install
  // puts there in full; a file the install has not changed yet is as it was.
  const Files now = game_files(game);
  for (const auto& [name, bytes] : before) {
    auto current = now.find(name);
    if (current == now.end() || current->second != bytes) {
      EXPECT_TRUE(inventory_before.contains(name)) << name << " changed without a copy in the rollback folder";
    }
  }
  // ReShade.ini is edited twice: the add-on step tidies its section, then the
  // configuration step writes the whole file; killed in between, the folder
  // holds the first edit, whole.
  const std::string ini_between_steps = reshade_ini_after_addon_step(before, w.road.addon_tag);
  for (const auto& [name, bytes] : now) {
    if (is_temporary_name(name)) continue;
    auto old = before.find(name);
    auto meant = installed.find(name);
    const bool whole = (old != before.end() && old->second == bytes) ||
                       (meant != installed.end() && meant->second == bytes) ||
                       (name == "ReShade.ini" && bytes == ini_between_steps);
    EXPECT_TRUE(whole) << name << " holds neither its content before the install nor the one it is given";
  }

  // "inspect": the rollback folder is there; the setup is complete once its
  // three parts are.
  const json report = result_data(w.world.run("inspect"));
  EXPECT_EQ(report["enabled"], true);
  const bool parts =
      now.contains("dxgi.dll") && now.contains("renodx-ruza5.addon64") && now.contains("nvngx_dlssnr.dll");
  EXPECT_EQ(report["complete"], parts);

  // "install": a placed ReShade or add-on is another integration to it;
  // without one it announces the backup and stops at the rollback folder.
  // Either way nothing changes.
  const auto install = w.world.run("install");
  EXPECT_EQ(install.exit_code, 1);
  if (now.contains("dxgi.dll") || now.contains("renodx-ruza5.addon64")) {
    EXPECT_EQ(install.lines, std::vector<std::string>{test::error_line(kExistingIntegration)});
  } else {
    EXPECT_EQ(install.lines, (std::vector<std::string>{std::string(kBackupLine), test::error_line(kRollbackExists)}));
  }
  EXPECT_EQ(game_files(game), now);

  // "restore": a journal whose outcome was never recorded is refused as an
  // interrupted setup and changes nothing; a recorded one puts the folder back.
  const auto restore = w.world.run("restore");
  if (!journal->after) {
    EXPECT_EQ(restore.exit_code, 1);
    EXPECT_EQ(restore.lines, std::vector<std::string>{test::error_line(kInterrupted)});
    EXPECT_EQ(game_files(game), now);
    EXPECT_TRUE(fs::exists(w.rollback()));
  } else {
    EXPECT_EQ(result_data(restore)["message"], kRestored);
    Files restored = game_files(game);
    std::erase_if(restored, [](const auto& entry) { return is_temporary_name(entry.first); });
    EXPECT_EQ(digests(restored), digests(before));
  }
}

// An install killed right after each "step" line of a real plan, one run per
// line: Start and Done of every step.
TEST(InstallNativeInterrupted, EveryStepBoundaryLeavesAStateTheNextRunsHandle) {
  const Road served;
  const size_t step_lines = 2 * NativeWorld(kDx12OnRtx40, served).expected_steps().size();
  for (size_t n = 1; n <= step_lines; ++n) {
    SCOPED_TRACE(fmt::format("killed after step line {}", n));
    NativeWorld w(kDx12OnRtx40, served);
    const Files before = game_files(w.world.game());
    const Inventory inventory_before = inventory_of(w.world.game());
    test::EngineInvocation install = w.world.invocation("install", w.world.exe());
    install.kill_after_step_lines = n;
    const auto run = test::run_engine_binary(install);
    ASSERT_TRUE(run.killed) << run.stdout_text;
    expect_interrupted_state_handled(w, before, inventory_before);
  }
}

}  // namespace
}  // namespace corvane
