#include "journal/backup.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>

#include "journal/inventory.h"
#include "journal/journal.h"
#include "journal/rollback_folder.h"
#include "platform/fault_injection.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using platform::FaultOp;
using platform::FaultPlan;
using platform::InjectedError;
using platform::ScopedFault;
using test::TempDir;

// A game folder with tracked files at the top and in a tracked folder, an
// untracked save, and one of the two marked logs.
void write_game(const TempDir& game) {
  game.write("Game.exe", "exe");
  game.write("dxgi.dll", "proxy");
  game.write("ReShade.ini", "[GENERAL]\n");
  game.write("reshade-shaders/Shaders/A.fx", "shader");
  game.write("Saves/slot1.sav", "save");
  game.write("ReShade.log", "line one\n");
}

TEST(BackUpGameFolder, CopiesEveryTrackedFileAndWritesTheJournalWithoutAfter) {
  TempDir game;
  write_game(game);
  ASSERT_TRUE(back_up_game_folder(game.path()));

  const auto inventory = inventory_game_folder(game.path());
  ASSERT_TRUE(inventory);
  const fs::path original = rollback_folder(game.path()) / "original";
  for (const auto& [key, digest] : *inventory) {
    EXPECT_EQ(test::read_file(original / key), test::read_file(game / key)) << key;
  }
  EXPECT_FALSE(fs::exists(original / "Game.exe"));
  EXPECT_FALSE(fs::exists(original / "Saves"));

  auto journal = load_journal(game.path());
  ASSERT_TRUE(journal) << journal.error().chain_text();
  EXPECT_EQ(journal->before, *inventory);
  EXPECT_FALSE(journal->after.has_value());
  ASSERT_EQ(journal->logs.size(), 1u);
  EXPECT_EQ(journal->logs.at("ReShade.log").size, 9u);
  EXPECT_FALSE(journal->restoring);
}

TEST(BackUpGameFolder, AnExistingRollbackFolderIsNeverBackedUpInto) {
  TempDir game;
  write_game(game);
  game.write(".corvane-ruza5-rollback/original/dxgi.dll", "an earlier copy");
  EXPECT_FALSE(back_up_game_folder(game.path()));
  EXPECT_EQ(test::read_file(rollback_folder(game.path()) / "original/dxgi.dll"), "an earlier copy");
}

TEST(BackUpGameFolder, AFailedCopyRemovesTheRollbackFolderItMade) {
  TempDir game;
  write_game(game);
  ScopedFault fault(FaultPlan::at_path(FaultOp::Write, "*/original/reshade-shaders/*", InjectedError::DiskFull));
  const auto backed_up = back_up_game_folder(game.path());
  ASSERT_FALSE(backed_up);
  EXPECT_TRUE(fault.fired());
  EXPECT_TRUE(
      backed_up.error().chain_text().starts_with("Could not back up the original files: copying reshade-shaders/"))
      << backed_up.error().chain_text();
  EXPECT_TRUE(
      backed_up.error().chain_text().ends_with(": No space left on device (os error 28). No game files were changed."))
      << backed_up.error().chain_text();
  EXPECT_FALSE(fs::exists(rollback_folder(game.path())));
}

TEST(BackUpGameFolder, AFileChangedAfterTheInventoryFailsTheBackup) {
  // The copy's bytes are hashed as they pass and compared with the
  // inventory: a file saved between the two is never recorded with a digest
  // its copy does not have.
  struct Case {
    std::function<void(const fs::path&)> meanwhile;  // done to ReShade.ini just before its copy
    std::string cause;
  };
  const Case cases[] = {
      {[](const fs::path& file) { test::write_file(file, "[GENERAL]\nsaved by the running game\n"); },
       "the file changed while it was backed up; close the game and install again"},
      {[](const fs::path& file) { fs::remove(file); }, "No such file or directory (os error 2)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cause);
    TempDir game;
    write_game(game);
    const CopyStarter copier = [&](const fs::path& from, const fs::path& to) {
      if (from.filename() == "ReShade.ini") c.meanwhile(from);
      return start_copy_file_sha256(from, to);
    };
    const auto backed_up = back_up_game_folder(game.path(), copier);
    ASSERT_FALSE(backed_up);
    EXPECT_EQ(backed_up.error().chain_text(), "Could not back up the original files: copying ReShade.ini: " + c.cause +
                                                  ". No game files were changed.");
    EXPECT_FALSE(fs::exists(rollback_folder(game.path())));
  }
}

TEST(BackUpGameFolder, ACopyThatThrowsFailsTheBackupAndRemovesTheFolder) {
  // A throw at the last copy, while the earlier ones are still in flight,
  // must not leave a rollback folder without its journal, which
  // every later install and restore would refuse.
  struct Case {
    std::string name;
    std::function<void()> raise;
    std::string cause;
  };
  const Case cases[] = {
      {"bad_alloc", [] { throw std::bad_alloc(); },
       "The engine ran out of memory. Close other programs and try again."},
      {"runtime_error", [] { throw std::runtime_error("copier broke"); },
       "The engine stopped on an unexpected failure: copier broke"},
      {"an int", [] { throw 7; }, "The engine stopped on an unexpected failure: unknown exception"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir game;
    write_game(game);
    const auto before = test::read_file(game / "ReShade.ini");
    const CopyStarter copier = [&](const fs::path& from, const fs::path& to) {
      if (from.filename() == "A.fx") c.raise();
      return start_copy_file_sha256(from, to);
    };
    const auto backed_up = back_up_game_folder(game.path(), copier);
    ASSERT_FALSE(backed_up);
    EXPECT_EQ(backed_up.error().chain_text(),
              "Could not back up the original files: " + c.cause + ". No game files were changed.");
    EXPECT_FALSE(fs::exists(rollback_folder(game.path())));
    EXPECT_EQ(test::read_file(game / "ReShade.ini"), before);
  }
}

TEST(BackUpGameFolder, EveryCopyIsWholeWhenManyAreInFlight) {
  // More files than copies in flight at once: each is flushed and closed in
  // turn, and the journal names only whole copies.
  TempDir game;
  for (int i = 0; i < 100; ++i) {
    game.write("reshade-shaders/Textures/t" + std::to_string(i) + ".png", std::string(1000 + i * 997, 'a' + i % 26));
  }
  ASSERT_TRUE(back_up_game_folder(game.path()));
  auto journal = load_journal(game.path());
  ASSERT_TRUE(journal) << journal.error().chain_text();
  ASSERT_EQ(journal->before.size(), 100u);
  for (const auto& [key, digest] : journal->before) {
    EXPECT_EQ(*sha256_file_hex_64k(rollback_folder(game.path()) / "original" / key), digest) << key;
  }
}

}  // namespace
}  // namespace corvane
