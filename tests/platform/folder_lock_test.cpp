/*
 * FolderLock::try_acquire yields an error, an empty optional when another holder has the folder,
 * or the held lock. The lock survives a move, is freed when its holder leaves scope, and adds no
 * entry to the folder. lock_game_folder turns a busy lock into a message naming the folder and
 * passes on the OS error for a missing one.
 */
#include "platform/folder_lock.h"

#include <gtest/gtest.h>

#include "journal/game_folder_lock.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

TEST(FolderLock, OneHolderAtATimeAndFreeAgainWhenReleased) {
  TempDir dir;
  // Records whether the folder starts empty, so the check at the end can show that locking added
  // nothing.
  const auto before = fs::directory_iterator(dir.path()) == fs::directory_iterator();
  {
    auto held = platform::FolderLock::try_acquire(dir.path());
    ASSERT_TRUE(held) << held.error().chain_text();
    ASSERT_TRUE(held->has_value());
    auto second = platform::FolderLock::try_acquire(dir.path());
    ASSERT_TRUE(second) << second.error().chain_text();
    EXPECT_FALSE(second->has_value());

    // Moving the lock keeps it held.
    platform::FolderLock moved = std::move(**held);
    auto third = platform::FolderLock::try_acquire(dir.path());
    ASSERT_TRUE(third);
    EXPECT_FALSE(third->has_value());
  }
  auto again = platform::FolderLock::try_acquire(dir.path());
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->has_value());
  // Taking the lock leaves nothing in the folder.
  EXPECT_EQ(fs::directory_iterator(dir.path()) == fs::directory_iterator(), before);
}

TEST(GameFolderLock, NamesTheFolderWhileAnotherEngineHoldsIt) {
  TempDir dir;
  auto held = lock_game_folder(dir.path());
  ASSERT_TRUE(held) << held.error().chain_text();
  auto busy = lock_game_folder(dir.path());
  ASSERT_FALSE(busy);
  // The whole message is compared, folder path included.
  EXPECT_EQ(busy.error().chain_text(), "Another RUZA5 engine is already changing the game folder " +
                                           dir.path().string() +
                                           ". Wait until it has finished, then try again; no files were changed.");
  auto missing = lock_game_folder(dir / "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().chain_text(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace corvane
