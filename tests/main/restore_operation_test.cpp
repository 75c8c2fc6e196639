// The "restore" operation through the built binary: a rollback folder written
// with the journal writer, the result line, and the game folder afterwards.
#include <gtest/gtest.h>

#include <map>

#include <nlohmann/json.hpp>

#include "journal/journal.h"
#include "journal/rollback_folder.h"
#include "support/game_world.h"
#include "support/inspect_expectations.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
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

// The folders beside the game whose names start with `prefix`.
std::vector<fs::path> folders_named(const fs::path& game, std::string_view prefix) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(game)) {
    if (entry.is_directory() && entry.path().filename().string().starts_with(prefix)) found.push_back(entry.path());
  }
  return found;
}

// A setup that updated the game's DLSS runtime, removed an old config, added
// ReShade with its config and marker; the user then edited ReShade.ini.
void set_up_reshade_over(GameWorld& world) {
  test::write_dx12_dlss_game(world);
  world.nvidia_gpu("NVIDIA GeForce RTX 4080");
  world.write("nvngx_dlss.dll", "the game's DLSS 3.5");
  world.write("old-upscaler.cfg", "sharpness=1");
  world.back_up();
  world.write("nvngx_dlss.dll", "DLSS 3.7 placed by setup");
  fs::remove(world.game() / "old-upscaler.cfg");
  world.write("dxgi.dll", test::reshade_dll_bytes());
  world.write("dxgi.dll.velmora", "v6.3.0");
  world.write("ReShade.ini", "[GENERAL]\nPresetPath=\n");
  world.record_after();
  world.write("ReShade.ini", "[GENERAL]\nPresetPath=mine.ini\n");
}

TEST(RestoreOperation, PutsTheFolderBackAndReportsTheGameWithoutSetup) {
  GameWorld world;
  set_up_reshade_over(world);
  // The request's other choices are ignored by "restore".
  const auto run = world.run("restore", world.exe(), {{"api", "dx9"}, {"quality", "ultra"}, {"route", "none"}});
  test::expect_result(run, {{"message", kRestoredMessage}, {"snapshot", test::dx12_rtx40_report(world)}});

  const auto game_files = files_under(world.game());
  const auto restored = folders_named(world.game(), ".corvane-ruza5-restored-");
  ASSERT_EQ(restored.size(), 1u);
  EXPECT_FALSE(rollback_exists(world.game()));
  const std::string restored_name = restored[0].filename().string();
  EXPECT_EQ(game_files.at("nvngx_dlss.dll"), "the game's DLSS 3.5");
  EXPECT_EQ(game_files.at("old-upscaler.cfg"), "sharpness=1");
  EXPECT_EQ(game_files.count("dxgi.dll"), 0u);
  EXPECT_EQ(game_files.count("dxgi.dll.velmora"), 0u);
  EXPECT_EQ(game_files.count("ReShade.ini"), 0u);
  EXPECT_EQ(game_files.at(restored_name + "/edited-configs/ReShade.ini"), "[GENERAL]\nPresetPath=mine.ini\n");
  // Everything the game folder holds now: the executable, the two restored
  // files, and the renamed rollback folder with its copies and journal.
  std::vector<std::string> names;
  for (const auto& [name, content] : game_files) {
    if (!name.starts_with(restored_name + "/")) names.push_back(name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Game.exe", "nvngx_dlss.dll", "old-upscaler.cfg"}));
  auto journal = read_journal(game_files.at(restored_name + "/journal.json"));
  ASSERT_TRUE(journal) << journal.error().chain_text();
  EXPECT_TRUE(journal->restoring);
}

TEST(RestoreOperation, RefusesWhenAnotherToolReplacedAFileSinceSetup) {
  GameWorld world;
  set_up_reshade_over(world);
  world.write("dxgi.dll", "another tool's proxy");
  const auto before = files_under(world.game());
  test::expect_error(world.run("restore"),
                     "dxgi.dll changed since setup. No files were restored or removed; keep the rollback folder for "
                     "review.");
  EXPECT_EQ(files_under(world.game()), before);
  auto journal = load_journal(world.game());
  ASSERT_TRUE(journal) << journal.error().chain_text();
  EXPECT_FALSE(journal->restoring);
}

// The fault seam armed through the environment, as the end-to-end tests of
// failing disks and permissions use it.
struct InjectedRestoreFailure {
  const char* fault;
  const char* message;    // "{game}" and "{rollback}" stand for the two folders
  bool folder_unchanged;  // false: the files before the failure were restored
};

const InjectedRestoreFailure kInjectedRestoreFailures[] = {
    // The first rename and the first write are the journal's: nothing in the
    // game has changed yet.
    {"rename:disk-full:1",
     "Could not mark the rollback journal in {rollback} as restoring; no files were changed: No space left on device "
     "(os error 28)",
     true},
    {"write:access-denied:1",
     "Could not mark the rollback journal in {rollback} as restoring; no files were changed: Access is denied. (os "
     "error 13)",
     true},
    // The last one sets the rollback folder aside once every file is back.
    {"rename:disk-full:path=*/.corvane-ruza5-restored-*",
     "Could not rename .corvane-ruza5-rollback in {game}. Run restore again to finish: No space left on device (os "
     "error 28)",
     false},
    {"remove:in-use:path=*/dxgi.dll",
     "Could not remove dxgi.dll in {game}. Run restore again to finish: Device or resource busy (os error 16)", false},
    {"mkdir:disk-full:path=*/restore-staging",
     "Could not prepare restore-staging in {rollback}. Run restore again to finish: No space left on device (os error "
     "28)",
     false},
    {"rename:access-denied:path=*/nvngx_dlss.dll",
     "Could not restore nvngx_dlss.dll in {game}. Run restore again to finish: Access is denied. (os error 13)", false},
    {"write:disk-full:path=*/restore-staging/*",
     "Could not set aside ReShade.ini in {rollback}/edited-configs. Run restore again to finish: No space left on "
     "device (os error 28)",
     false},
    // A plan the seam cannot read fails the first change the seam is asked about.
    {"rename:full:1",
     "Could not mark the rollback journal in {rollback} as restoring; no files were changed: CORVANE_FAULT is not "
     "understood: unknown error \"full\"",
     true},
};

std::string with_folders(std::string text, const GameWorld& world) {
  const std::pair<std::string, std::string> folders[] = {{"{game}", world.game().string()},
                                                         {"{rollback}", rollback_folder(world.game()).string()}};
  for (const auto& [placeholder, folder] : folders) {
    for (size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder)) {
      text.replace(at, placeholder.size(), folder);
    }
  }
  return text;
}

TEST(RestoreOperation, AnInjectedFileSystemFailureNamesTheFileAndARerunFinishes) {
  for (const InjectedRestoreFailure& c : kInjectedRestoreFailures) {
    SCOPED_TRACE(c.fault);
    GameWorld world;
    set_up_reshade_over(world);
    const auto before = files_under(world.game());
    world.set_env("CORVANE_FAULT", c.fault);
    test::expect_error(world.run("restore"), with_folders(c.message, world));
    EXPECT_TRUE(rollback_exists(world.game()));
    EXPECT_TRUE(folders_named(world.game(), ".corvane-ruza5-restored-").empty());
    const auto after = files_under(world.game());
    if (c.folder_unchanged) {
      EXPECT_EQ(after, before);
    } else {
      EXPECT_NE(after, before);
      auto journal = load_journal(world.game());
      ASSERT_TRUE(journal) << journal.error().chain_text();
      EXPECT_TRUE(journal->restoring);
    }

    // Once the disk has room again (or the file is free), restore finishes.
    world.set_env("CORVANE_FAULT", "");
    const auto rerun = world.run("restore");
    ASSERT_EQ(rerun.exit_code, 0) << rerun.stdout_text;
    const auto restored = folders_named(world.game(), ".corvane-ruza5-restored-");
    ASSERT_EQ(restored.size(), 1u);
    const auto game_files = files_under(world.game());
    EXPECT_EQ(game_files.at("nvngx_dlss.dll"), "the game's DLSS 3.5");
    EXPECT_EQ(game_files.at("old-upscaler.cfg"), "sharpness=1");
    EXPECT_EQ(game_files.count("dxgi.dll"), 0u);
    EXPECT_EQ(game_files.count("ReShade.ini"), 0u);
    EXPECT_EQ(files_under(restored[0] / "edited-configs"),
              (std::map<std::string, std::string>{{"ReShade.ini", "[GENERAL]\nPresetPath=mine.ini\n"}}));
  }
}

}  // namespace
}  // namespace corvane
