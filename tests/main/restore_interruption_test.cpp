// The "restore" operation through the built binary when it does not run
// alone or does not run to its end: a second engine on the same game folder,
// two restores started together, and an engine killed after each of its file
// operations and started again.
#include <gtest/gtest.h>

#include <future>
#include <map>

#include <nlohmann/json.hpp>

#include "journal/game_folder_lock.h"
#include "journal/journal.h"
#include "journal/rollback_folder.h"
#include "support/game_world.h"
#include "support/inspect_expectations.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using test::GameWorld;

constexpr std::string_view kRestoredMessage =
    "Original files restored. The rollback archive is retained beside the game.";

// Every file under `root` with its content, by generic relative path.
std::map<std::string, std::string> files_under(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file())
      files[fs::relative(entry.path(), root).generic_string()] = test::read_file(entry.path());
  }
  return files;
}

// Every entry under `root`, folders included, by generic relative path.
std::vector<std::string> entries_under(const fs::path& root) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    names.push_back(fs::relative(entry.path(), root).generic_string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The folders beside the game whose names start with `prefix`.
std::vector<fs::path> folders_named(const fs::path& game, std::string_view prefix) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(game)) {
    if (entry.is_directory() && entry.path().filename().string().starts_with(prefix)) found.push_back(entry.path());
  }
  return found;
}

bool finished_with_result(const test::EngineRun& run) {
  if (run.exit_code != 0 || run.lines.empty()) return false;
  const auto last = nlohmann::json::parse(run.lines.back());
  return last["event"] == "result" && last["data"]["message"] == kRestoredMessage;
}

// A setup that changed a configuration the user then edited, replaced the
// DLSS runtime, added ReShade with its configuration (edited too) and removed
// an old configuration, which the user then wrote anew.
void set_up_with_user_files(GameWorld& world) {
  test::write_dx12_dlss_game(world);
  world.nvidia_gpu("NVIDIA GeForce RTX 4080");
  world.write("Game.ini", "[Video]\nWidth=1920\n");
  world.write("nvngx_dlss.dll", "the game's DLSS 3.5");
  world.write("old-upscaler.cfg", "sharpness=1");
  world.back_up();
  world.write("Game.ini", "[Video]\nWidth=1920\nUpscaler=DLSS\n");
  world.write("nvngx_dlss.dll", "DLSS 3.7 placed by setup");
  fs::remove(world.game() / "old-upscaler.cfg");
  world.write("dxgi.dll", test::reshade_dll_bytes());
  world.write("ReShade.ini", "[GENERAL]\nPresetPath=\n");
  world.record_after();
  world.write("Game.ini", "[Video]\nWidth=2560\nUpscaler=DLSS\n");
  world.write("ReShade.ini", "[GENERAL]\nPresetPath=mine.ini\n");
  world.write("old-upscaler.cfg", "sharpness=7");
}

// The user's three files kept, every file of the game back as before setup,
// one restored folder and nothing staged left anywhere.
void expect_restored_keeping_user_files(const GameWorld& world) {
  EXPECT_FALSE(rollback_exists(world.game()));
  const auto restored = folders_named(world.game(), ".corvane-ruza5-restored-");
  ASSERT_EQ(restored.size(), 1u);
  EXPECT_EQ(files_under(restored[0] / "edited-configs"), (std::map<std::string, std::string>{
                                                             {"Game.ini", "[Video]\nWidth=2560\nUpscaler=DLSS\n"},
                                                             {"ReShade.ini", "[GENERAL]\nPresetPath=mine.ini\n"},
                                                             {"old-upscaler.cfg", "sharpness=7"},
                                                         }));
  const auto game = files_under(world.game());
  EXPECT_EQ(game.at("Game.ini"), "[Video]\nWidth=1920\n");
  EXPECT_EQ(game.at("nvngx_dlss.dll"), "the game's DLSS 3.5");
  EXPECT_EQ(game.at("old-upscaler.cfg"), "sharpness=1");
  EXPECT_EQ(game.count("dxgi.dll"), 0u);
  EXPECT_EQ(game.count("ReShade.ini"), 0u);
  // The rollback folder under its new name holds its journal, its copies and
  // the kept files: nothing staged, no staging folder, no journal.next.
  for (const std::string& name : entries_under(restored[0])) {
    EXPECT_TRUE(name == "journal.json" || name == "original" || name.starts_with("original/") ||
                name == "edited-configs" || name.starts_with("edited-configs/"))
        << name;
  }
}

TEST(RestoreInterruption, ASecondEngineOnTheFolderFailsAtOnceAndChangesNothing) {
  GameWorld world;
  set_up_with_user_files(world);
  const auto before = files_under(world.game());
  {
    auto held = lock_game_folder(world.game());
    ASSERT_TRUE(held) << held.error().chain_text();
    const std::string busy = "Another RUZA5 engine is already changing the game folder " + world.game().string() +
                             ". Wait until it has finished, then try again; no files were changed.";
    for (const char* operation : {"restore", "install"}) {
      SCOPED_TRACE(operation);
      test::expect_error(world.run(operation), busy);
      EXPECT_EQ(files_under(world.game()), before);
    }
    EXPECT_FALSE(load_journal(world.game())->restoring);
  }
  // Once the other engine is gone the restore runs.
  EXPECT_TRUE(finished_with_result(world.run("restore")));
  expect_restored_keeping_user_files(world);
}

TEST(RestoreInterruption, TwoRestoresStartedTogetherRestoreOnceAndKeepTheEdits) {
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    GameWorld world;
    set_up_with_user_files(world);
    auto first = std::async(std::launch::async, [&] { return world.run("restore"); });
    auto second = std::async(std::launch::async, [&] { return world.run("restore"); });
    const test::EngineRun runs[] = {first.get(), second.get()};
    int finished = 0;
    for (const auto& run : runs) {
      if (finished_with_result(run)) {
        ++finished;
        continue;
      }
      // The other one either met the lock or, started later, found the
      // rollback folder already renamed.
      ASSERT_EQ(run.exit_code, 1) << run.stdout_text << run.stderr_text;
      const auto error = nlohmann::json::parse(run.lines.back());
      const std::string message = error["message"];
      EXPECT_TRUE(message.starts_with("Another RUZA5 engine is already changing the game folder") ||
                  message == "No such file or directory (os error 2)")
          << message;
    }
    EXPECT_EQ(finished, 1);
    expect_restored_keeping_user_files(world);
  }
}

TEST(RestoreInterruption, KilledAfterAnyFileOperationARerunFinishesAndKeepsTheUserFiles) {
  int killed_runs = 0;
  for (int kill_at = 1;; ++kill_at) {
    SCOPED_TRACE(kill_at);
    ASSERT_LT(kill_at, 100) << "the restore never got past its crash points";
    GameWorld world;
    set_up_with_user_files(world);
    world.set_env("CORVANE_TEST_KILL_AT_FILE_OP", std::to_string(kill_at));
    const auto cut_short = world.run("restore");
    if (finished_with_result(cut_short)) break;  // fewer operations than kill_at
    ASSERT_EQ(cut_short.exit_code, -1) << cut_short.stdout_text << cut_short.stderr_text;
    ++killed_runs;
    EXPECT_TRUE(load_journal(world.game())->restoring);

    world.set_env("CORVANE_TEST_KILL_AT_FILE_OP", "0");
    const auto rerun = world.run("restore");
    ASSERT_TRUE(finished_with_result(rerun)) << rerun.stdout_text;
    expect_restored_keeping_user_files(world);
  }
  // The journal mark, three files set aside, three put back (staged, then
  // renamed), two removed.
  EXPECT_GE(killed_runs, 12);
}

}  // namespace
}  // namespace corvane
