/*
 * Sets up the starting point for install tests and checks what an install leaves. InstallWorld's
 * constructor writes the DX12 DLSS game, overwrites its DLSS DLL with recognisable bytes, adds
 * Engine.ini and an old shader, and gives runs a private TMPDIR. tree_of snapshots a folder as a
 * map from path to content, for before-and-after comparisons and for temporary_files. The line
 * builders produce the sorted-key JSON event lines tests match against. expect_restored combines
 * these to check a failed install's automatic restore.
 */
#include "support/install_world.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "journal/journal.h"
#include "journal/rollback_folder.h"
#include "support/inspect_expectations.h"

namespace corvane::test {

using nlohmann::json;

InstallWorld::InstallWorld() {
  write_dx12_dlss_game(world);
  world.nvidia_gpu("NVIDIA GeForce RTX 4080");
  // This overwrites the "x" that write_dx12_dlss_game wrote, so expect_restored can recognise this
  // exact content in the backup copy.
  world.write("nvngx_dlss.dll", "the game's DLSS 3.5");
  world.write("Engine.ini", "[Core]\nr.Upscaler=1\n");
  world.write("reshade-shaders/Shaders/Old.fx", "old shader");
  fs::create_directories(temp());
  // env_ is read at invocation time, so this applies to every run the test makes afterwards.
  world.set_env("TMPDIR", temp().string());
}

std::map<std::string, std::string> tree_of(const fs::path& root) {
  std::map<std::string, std::string> tree;
  // The iterator does not descend into linked folders by default. is_symlink is checked first
  // because is_directory follows the link.
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    // generic_string uses '/' separators, giving keys like "reshade-shaders/Shaders/Old.fx" on
    // every platform.
    const std::string name = fs::relative(entry.path(), root).generic_string();
    if (entry.is_symlink()) {
      tree[name] = "<link>";
    } else if (entry.is_directory()) {
      tree[name] = "<folder>";
    } else {
      tree[name] = read_file(entry.path());
    }
  }
  return tree;
}

std::vector<std::string> names_starting(const fs::path& folder, std::string_view prefix) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename().string().starts_with(prefix)) names.push_back(entry.path().filename().string());
  }
  return names;
}

std::vector<std::string> temporary_files(const fs::path& folder) {
  std::vector<std::string> found;
  for (const auto& [name, content] : tree_of(folder)) {
    // tree_of lists folders as well as files, so a folder named this way counts too. Matches are
    // returned as full paths under `folder`, for a readable failure message.
    if (name.ends_with(".part") || name.ends_with("restore-part") || name.ends_with("journal.next")) {
      found.push_back((folder / name).string());
    }
  }
  return found;
}

std::string backup_line() {
  return json{{"event", "progress"}, {"message", "Backing up original graphics files…"}, {"percent", 0}}.dump();
}

std::string step_line(uint64_t index, std::string_view name, std::string_view state, std::string_view detail) {
  // "total" is always kReshadePlanSteps (4). An omitted detail is dumped as "".
  return json{{"detail", detail}, {"event", "step"}, {"index", index},
              {"name", name},     {"state", state},  {"total", kReshadePlanSteps}}
      .dump();
}

std::string restored_error_line(std::string_view failure) {
  // For example, failure "download failed" gives the message "Setup failed: download failed.
  // Original files were restored automatically."
  return error_line("Setup failed: " + std::string(failure) + ". Original files were restored automatically.");
}

std::vector<std::string> without_progress(const std::vector<std::string>& lines) {
  std::vector<std::string> kept;
  for (const std::string& line : lines) {
    // Each line must be JSON with a string "event": parse, at and the string conversion throw
    // otherwise.
    const std::string event = json::parse(line).at("event");
    if (event != "progress" && event != "download") kept.push_back(line);
  }
  return kept;
}

void expect_restored(const InstallWorld& w, const std::map<std::string, std::string>& game_before,
                     const std::vector<std::string>& placed) {
  const fs::path game = w.world.game();
  EXPECT_FALSE(rollback_exists(game));
  // Exactly one restored folder must exist. The ASSERT returns before restored[0] is used when
  // there are none or several.
  const auto restored = names_starting(game, ".corvane-ruza5-restored-");
  ASSERT_EQ(restored.size(), 1u);
  std::map<std::string, std::string> game_after;
  for (auto& [name, content] : tree_of(game)) {
    // The '/' guard drops only the restored folder and its contents, not a sibling whose name
    // merely begins with the same text.
    if (name != restored[0] && !name.starts_with(restored[0] + "/")) game_after.emplace(name, content);
  }
  EXPECT_EQ(game_after, game_before);

  // The backup holds every tracked file, and the journal the outcome.
  const fs::path moved = game / restored[0];
  EXPECT_EQ(read_file(moved / "original/nvngx_dlss.dll"), "the game's DLSS 3.5");
  EXPECT_EQ(read_file(moved / "original/reshade-shaders/Shaders/Old.fx"), "old shader");
  auto journal = read_journal(read_file(moved / "journal.json"));
  ASSERT_TRUE(journal) << journal.error().chain_text();
  ASSERT_TRUE(journal->after.has_value());
  std::vector<std::string> added;
  // Added keys are gathered in the order `after` iterates, so `placed` must list them in that
  // order to compare equal.
  for (const auto& [key, digest] : *journal->after) {
    if (!journal->before.contains(key)) added.push_back(key);
  }
  EXPECT_EQ(added, placed);
  EXPECT_FALSE(fs::exists(moved / "setup.json"));

  for (const fs::path& folder : {game, w.local(), w.temp()}) {
    EXPECT_EQ(temporary_files(folder), std::vector<std::string>{}) << folder;
  }
  // fs::is_empty throws if TMPDIR is missing; the constructor created it.
  EXPECT_TRUE(fs::is_empty(w.temp())) << "the work folder is left in TMPDIR";
}

}  // namespace corvane::test
