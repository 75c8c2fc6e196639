/*
 * Checks rollback_exists against every kind of entry that can sit at the rollback folder's name in
 * a game folder: nothing, a directory, a plain file, a link to a directory, a link to a file and a
 * dangling link. It also checks a game folder that does not exist. Only a directory, or a link
 * that resolves to one, counts.
 */
#include "journal/rollback_folder.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

TEST(RollbackExists, ADirectoryByThatNameLinkedOrNot) {
  struct Case {
    const char* name;
    void (*lay_out)(const test::TempDir& game, const test::TempDir& elsewhere);
    bool exists;
  };
  const Case cases[] = {
      {"nothing there", [](const test::TempDir&, const test::TempDir&) {}, false},
      {"a directory",
       [](const test::TempDir& game, const test::TempDir&) { fs::create_directory(rollback_folder(game.path())); },
       true},
      {"a file", [](const test::TempDir& game, const test::TempDir&) { game.write(".corvane-ruza5-rollback", "x"); },
       false},
      // A link to a directory is a directory by that name: an install must
      // not go on and write its backup through it.
      {"a link to a directory",
       [](const test::TempDir& game, const test::TempDir& elsewhere) {
         fs::create_directory_symlink(elsewhere.path(), rollback_folder(game.path()));
       },
       true},
      {"a link to a file",
       [](const test::TempDir& game, const test::TempDir& elsewhere) {
         fs::create_symlink(elsewhere.write("file", "x"), rollback_folder(game.path()));
       },
       false},
      {"a dangling link",
       [](const test::TempDir& game, const test::TempDir& elsewhere) {
         fs::create_directory_symlink(elsewhere / "gone", rollback_folder(game.path()));
       },
       false},
  };
  for (const Case& c : cases) {
    // Each case gets fresh temporary folders, so no case sees another case's entries.
    test::TempDir game;
    test::TempDir elsewhere;
    c.lay_out(game, elsewhere);
    EXPECT_EQ(rollback_exists(game.path()), c.exists) << c.name;
  }
  // A game folder that does not exist yields false rather than an error.
  EXPECT_FALSE(rollback_exists("/no/such/game/folder"));
}

}  // namespace
}  // namespace corvane
