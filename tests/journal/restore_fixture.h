// restore_fixture.h — a game folder with the rollback folder an install
// leaves (made with the inventory and the journal writer), a typical ReShade
// setup, and the check that a refused restore changed nothing.
#pragma once

#include <map>
#include <string>

#include <gtest/gtest.h>

#include "journal/inventory.h"
#include "journal/journal.h"
#include "journal/restore.h"
#include "journal/rollback_folder.h"
#include "support/temp_dir.h"

namespace corvane {

namespace fs = std::filesystem;
using test::TempDir;

// Every entry under `root`: file content, "dir", "link:" and the target, or
// "special" for a pipe, socket or device (never opened).
inline std::map<std::string, std::string> tree_of(const fs::path& root) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string key = fs::relative(entry.path(), root).generic_string();
    if (entry.is_symlink()) {
      tree[key] = "link:" + fs::read_symlink(entry.path()).string();
    } else if (entry.is_directory()) {
      tree[key] = "dir";
    } else if (!entry.is_regular_file()) {
      tree[key] = "special";
    } else {
      tree[key] = test::read_file(entry.path());
    }
  }
  return tree;
}

// Does to a game folder what an install does around its steps: the backup
// (inventory, copies in `original`, journal with `after` null) and, after
// the caller changed the game's files, the journal with `after` recorded.
class FakeSetup {
 public:
  explicit FakeSetup(fs::path game) : game_(std::move(game)) {}

  fs::path rollback() const { return rollback_folder(game_); }
  fs::path copy(const std::string& key) const { return rollback() / "original" / key; }
  const Journal& journal() const { return journal_; }

  void back_up() {
    auto inventory = inventory_game_folder(game_);
    ASSERT_TRUE(inventory) << inventory.error().chain_text();
    fs::create_directories(rollback() / "original");
    for (const auto& [key, digest] : *inventory) {
      fs::create_directories(copy(key).parent_path());
      fs::copy_file(game_ / key, copy(key));
    }
    journal_.before = *inventory;
    ASSERT_TRUE(write_journal(game_, journal_));
  }

  void record_after() {
    auto inventory = inventory_game_folder(game_);
    ASSERT_TRUE(inventory) << inventory.error().chain_text();
    journal_.after = *inventory;
    ASSERT_TRUE(write_journal(game_, journal_));
  }

 private:
  fs::path game_;
  Journal journal_;
};

class RestoreTest : public ::testing::Test {
 protected:
  RestoreTest() : game_(world_ / "game"), setup_(game_) {
    fs::create_directories(game_);
    fs::create_directories(world_ / "outside");
  }

  void write(const std::string& key, std::string_view bytes) { test::write_file(game_ / key, bytes); }
  std::string read(const std::string& key) const { return test::read_file(game_ / key); }

  // A game with ReShade's files put in by setup on top of its own DLLs.
  void install_reshade() {
    write("Game.exe", "MZ game");
    write("dxgi.dll", "system dxgi");
    write("d3d9.dll", "old wrapper");
    write("steam_api64.dll", "steam");
    write("Settings.ini", "[Video]\nWidth=1920\n");
    write("reshade-shaders/Shaders/Old.fx", "old shader");
    write("saves/slot1.sav", "progress");
    setup_.back_up();
    write("dxgi.dll", "reshade dxgi");
    write("dxgi.dll.velmora", "v6.4.1");
    write("ReShade.ini", "[GENERAL]\nEffectSearchPaths=.\\reshade-shaders\\Shaders\n");
    write("Settings.ini", "[Video]\nWidth=1920\nUpscaler=DLSS\n");
    write("reshade-shaders/Shaders/Old.fx", "new shader");
    write("reshade-shaders/Shaders/New.fx", "added shader");
    fs::remove(game_ / "d3d9.dll");
    setup_.record_after();
  }

  void expect_refused(std::string_view message) {
    const auto tree = tree_of(world_.path());
    auto restored = restore_from_rollback(game_);
    ASSERT_FALSE(restored);
    EXPECT_EQ(restored.error().chain_text(), message);
    EXPECT_EQ(tree_of(world_.path()), tree) << "a refused restore changed files";
    auto journal = load_journal(game_);
    ASSERT_TRUE(journal) << journal.error().chain_text();
    EXPECT_FALSE(journal->restoring);
  }

  TempDir world_;
  fs::path game_;
  FakeSetup setup_;
};

}  // namespace corvane
