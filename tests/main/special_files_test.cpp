// Files the engine reads, each replaced by a named pipe and by a 6 GiB sparse
// file, through the built binary: every run answers as the rule answers for a
// file it cannot use (the same line as a run with a stand-in file), within a
// data limit far below the file's size, and never hangs (the runner's
// time-out ends a run that waits).
#include <gtest/gtest.h>

#include <string>

#include <functional>
#include <utility>

#include "core/endpoints.h"
#include "game/component_files.h"
#include "game/marker.h"
#include "game/steam_app_id.h"
#include "installer/steps/driver_fault_pin.h"
#include "journal/journal.h"
#include "journal/rollback_folder.h"
#include "pcgw/pcgw_cache.h"
#include "platform/registry.h"
#include "reshade_ini/ini_file.h"
#include "settings/feeder_config.h"
#include "settings/settings_file.h"
#include "support/game_world.h"
#include "support/pe_writer.h"
#include "support/special_files.h"
#include "support/temp_dir.h"
#include "support/wine_registry.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using test::GameWorld;

// Far more than a run needs, far less than any of the huge files.
constexpr uint64_t kDataLimit = 512ULL << 20;

enum class Special { Fifo, Huge };

// A file a rule reads, and what stands in for a special file there: nullopt
// for no file at all, else a plain file with these bytes.
struct Place {
  const char* name;
  fs::path (*where)(const GameWorld&);
  std::optional<std::string> fifo_like;
  std::optional<std::string> huge_like;
};

fs::path in_game(const GameWorld& world, const char* name) { return world.game() / name; }

const Place kPlaces[] = {
    // A ReShade build is recognised by its bytes; a huge file is none. Any
    // entry of that name is another integration's proxy.
    {"dxgi.dll", [](const GameWorld& w) { return in_game(w, "dxgi.dll"); }, "x", "x"},
    // dgVoodoo2 by its bytes: a huge d3d9.dll is a foreign Direct3D 9
    // wrapper, a pipe no file at all.
    {"d3d9.dll", [](const GameWorld& w) { return in_game(w, "d3d9.dll"); }, std::nullopt, "x"},
    {"dinput8.dll", [](const GameWorld& w) { return in_game(w, "dinput8.dll"); }, std::nullopt, "x"},
    {"a game DLL", [](const GameWorld& w) { return in_game(w, "Engine.dll"); }, std::nullopt, "x"},
    {"RTXMFG marker", [](const GameWorld& w) { return in_game(w, "RTXMFG.dll.velmora"); }, std::nullopt, "x"},
    {"add-on marker", [](const GameWorld& w) { return in_game(w, "renodx-ruza5.addon64.velmora"); }, std::nullopt,
     std::nullopt},
    // The registry: an empty one either way, so no GPU.
    {"system.reg", [](const GameWorld& w) { return w.root() / "wine" / "system.reg"; }, std::nullopt, std::nullopt},
};

void make_special(const fs::path& path, Special kind) {
  if (kind == Special::Fifo) {
    test::make_fifo(path);
  } else {
    test::make_sparse_file(path);
  }
}

TEST(SpecialFiles, InspectAnswersAsForAFileItCannotUse) {
  for (const Place& place : kPlaces) {
    for (const Special kind : {Special::Fifo, Special::Huge}) {
      const std::string label = std::string(place.name) + (kind == Special::Fifo ? " as a pipe" : " as 6 GiB");
      GameWorld world;
      test::PeWriter::pe32_plus().import("d3d12.dll", {"D3D12CreateDevice"}).write(world.exe());
      world.nvidia_gpu("NVIDIA GeForce RTX 4080");
      world.limit_data(kDataLimit);
      const fs::path path = place.where(world);
      fs::remove(path);
      const auto& stand_in = kind == Special::Fifo ? place.fifo_like : place.huge_like;
      if (stand_in) world.write(fs::relative(path, world.game()), *stand_in);
      const auto expected = world.run("inspect");
      ASSERT_EQ(expected.exit_code, 0) << label << expected.stdout_text;

      fs::remove(path);
      make_special(path, kind);
      test::EngineRun got;
      test::returns_despite_fifos([&] { got = world.run("inspect"); }, {path});
      EXPECT_EQ(got.exit_code, 0) << label;
      EXPECT_EQ(got.lines, expected.lines) << label;
    }
  }
}

TEST(SpecialFiles, RestoreReportsAJournalItCannotReadAndChangesNothing) {
  for (const Special kind : {Special::Fifo, Special::Huge}) {
    GameWorld world;
    world.write("Game.exe", "MZ");
    world.write("dxgi.dll", "before");
    world.back_up();
    world.record_after();
    world.limit_data(kDataLimit);
    const fs::path journal = rollback_folder(world.game()) / "journal.json";
    fs::remove(journal);
    make_special(journal, kind);
    const std::string cause = kind == Special::Fifo ? "Not a regular file: " + journal.string()
                                                    : "The file is larger than the engine reads: " + journal.string();
    test::EngineRun got;
    test::returns_despite_fifos([&] { got = world.run("restore"); }, {journal});
    EXPECT_EQ(got.exit_code, 1);
    ASSERT_EQ(got.lines.size(), 1U) << got.stdout_text;
    EXPECT_NE(got.lines[0].find(cause), std::string::npos) << got.lines[0];
    EXPECT_EQ(test::read_file(world.game() / "dxgi.dll"), "before");
  }
}

// A rule that reads one file: where that file lies in a fresh folder, and the
// rule's answer (as text) with whatever lies there.
struct Rule {
  const char* name;
  fs::path file;  // below the folder
  std::function<std::string(const fs::path& folder)> answer;
  // The rule's answer for a file it cannot read; a rule that reports the
  // failure names the file (<file>) and why (<why>).
  std::string unreadable;
  // The answer for the 6 GiB file, when it is not `unreadable`.
  std::string unreadable_huge = {};
};

std::string shown(const std::optional<std::string>& text) { return text ? "\"" + *text + "\"" : "none"; }
std::string shown(bool value) { return value ? "true" : "false"; }

std::vector<Rule> rules() {
  const fs::path steamapps = "lib/steamapps";
  return {
      {"Steam app manifest", steamapps / "appmanifest_111.acf",
       [steamapps](const fs::path& dir) {
         const auto id = steam_app_id(dir / steamapps / "common/Game/Game.exe");
         return id ? std::to_string(*id) : "none";
       },
       "none"},
      {"PCGamingWiki cache", "velmora/pcgw-cache.json",
       [](const fs::path& dir) { return read_pcgw_cache(dir / "velmora/pcgw-cache.json").dump(); }, "{}"},
      {"settings file", "velmora/settings.json",
       [](const fs::path& dir) {
         test::ScopedEnv local("LOCALAPPDATA", dir.c_str());
         return shown(load_settings() == default_settings());
       },
       "true"},
      {"ReShade.ini", "ReShade.ini",
       [](const fs::path& dir) {
         const auto ini = ini_load(dir / "ReShade.ini");
         return ini ? std::to_string(ini->sections.size()) + " sections" : ini.error().chain_text();
       },
       "reading <file>: <why>",
       "<file> is larger than 512 KiB, more than the engine reads of a configuration file, so it was left as it is. "
       "Make it smaller or move it out of the game folder, then Install again"},
      {"add-on marker", "renodx-ruza5.addon64.velmora",
       [](const fs::path& dir) { return shown(read_marker(dir / "renodx-ruza5.addon64.velmora")); }, "none"},
      {"RTX Encore marker", "rtx-encore.dll.velmora",
       [](const fs::path& dir) {
         test::write_file(dir / "version.dll", "MZ");
         return shown(read_encore_marker(dir));
       },
       "none"},
      {"Feeder log, refused work resolution", "ruza5-feed.log",
       [](const fs::path& dir) { return shown(work_resolution_refused(dir)); }, "false"},
      {"Feeder log, driver fault", "addon/ruza5-feed.log",
       [](const fs::path& dir) {
         return shown(driver_fault_pin_applies(dir / "addon", dir / "fault.txt", std::nullopt));
       },
       "false"},
      {"recorded driver fault", "fault.txt",
       [](const fs::path& dir) { return shown(driver_fault_pin_applies(dir / "addon", dir / "fault.txt", "560.94")); },
       "false"},
      {"endpoints file", "endpoints.json",
       [](const fs::path& dir) {
         const auto loaded = load_endpoints_file(dir / "endpoints.json");
         return loaded ? std::string("loaded") : loaded.error().chain_text();
       },
       "Could not read the endpoints file <file>: <why>"},
      {"user.reg", "user.reg",
       [](const fs::path& dir) {
         test::ScopedEnv prefix("WINEPREFIX", dir.c_str());
         platform::reset_registry_cache();
         const auto value = platform::read_registry_string(platform::RegistryRoot::CurrentUser, "Software", "V", 256);
         platform::reset_registry_cache();
         return shown(value);
       },
       "none"},
      {"journal.json", ".corvane-ruza5-rollback/journal.json",
       [](const fs::path& dir) {
         const auto journal = load_journal(dir);
         return journal ? std::string("loaded") : journal.error().chain_text();
       },
       "<why>"},
  };
}

TEST(SpecialFiles, EveryReadingRuleAnswersAsForAnUnreadableFile) {
  for (const Rule& rule : rules()) {
    for (const Special kind : {Special::Fifo, Special::Huge}) {
      const std::string label = std::string(rule.name) + (kind == Special::Fifo ? " as a pipe" : " as 6 GiB");
      test::TempDir dir;
      const fs::path file = dir / rule.file;
      make_special(file, kind);
      std::string answer;
      test::returns_despite_fifos([&] { answer = rule.answer(dir.path()); }, {file});
      const std::string why = kind == Special::Fifo ? "Not a regular file: " + file.string()
                                                    : "The file is larger than the engine reads: " + file.string();
      std::string expected =
          kind == Special::Huge && !rule.unreadable_huge.empty() ? rule.unreadable_huge : rule.unreadable;
      for (const auto& [token, text] : {std::pair<std::string, std::string>{"<why>", why}, {"<file>", file.string()}}) {
        if (const size_t at = expected.find(token); at != std::string::npos) expected.replace(at, token.size(), text);
      }
      EXPECT_EQ(answer, expected) << label;
    }
  }
}

}  // namespace
}  // namespace corvane
