/*
 * Tests numbered_copy_path, which puts " (n)" before a name's last extension, and
 * keep_edited_copy, which copies a game file into an edited-configs folder and is also handed a
 * staging folder. The fixture writes the file under dir_/game and passes folders under
 * dir_/rollback. Each test checks the path returned, the files left in the edited folder, and that
 * staging ends empty.
 */
#include "journal/edited_configs.h"

#include <sys/stat.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

TEST(EditedCopyName, NumbersTheNameBeforeItsExtension) {
  // The number goes before the last extension only, so "dxgi.dll.velmora" keeps ".dll" in the
  // stem. A name that starts with a dot, or has no extension, gets the number at its end.
  const std::pair<const char*, const char*> cases[] = {
      {"Game.ini", "Game (2).ini"},
      {"reframework/config/Old.ini", "reframework/config/Old (2).ini"},
      {"dxgi.dll.velmora", "dxgi.dll (2).velmora"},
      {".velmora-manifest", ".velmora-manifest (2)"},
      {"licenses/README", "licenses/README (2)"},
  };
  for (const auto& [name, numbered] : cases) {
    // Number 1 leaves the name unchanged, so the first copy keeps the plain name and numbering
    // starts at 2.
    EXPECT_EQ(numbered_copy_path(name, 1), fs::path(name));
    EXPECT_EQ(numbered_copy_path(name, 2), fs::path(numbered)) << name;
  }
  EXPECT_EQ(numbered_copy_path("Game.ini", 13), fs::path("Game (13).ini"));
}

class KeepEditedCopy : public ::testing::Test {
 protected:
  // Only staging is made up front. The edited folder stays absent, so a refused copy can be shown
  // never to create it.
  KeepEditedCopy() { fs::create_directories(staging()); }
  fs::path staging() const { return dir_ / "rollback/restore-staging"; }
  fs::path edited() const { return dir_ / "rollback/edited-configs"; }
  // Each call rewrites the same game file, so successive calls model one config whose content
  // changes between runs.
  Result<fs::path> keep(std::string_view content, const fs::path& relative = "config/Game.ini") {
    test::write_file(dir_ / "game" / relative, content);
    return keep_edited_copy(dir_ / "game" / relative, edited(), relative, staging());
  }
  std::vector<std::string> kept_names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(edited())) {
      if (entry.is_regular_file()) names.push_back(fs::relative(entry.path(), edited()).generic_string());
    }
    // Sorted so the check does not depend on walk order; "Game (2).ini" sorts before "Game.ini"
    // because a space is below a dot.
    std::sort(names.begin(), names.end());
    return names;
  }

  TempDir dir_;
};

TEST_F(KeepEditedCopy, NeverReplacesACopyAndKeepsEachContentOnce) {
  auto first = keep("user edit");
  ASSERT_TRUE(first) << first.error().chain_text();
  EXPECT_EQ(*first, edited() / "config/Game.ini");

  // The same content again (a re-run) needs no second copy.
  auto again = keep("user edit");
  ASSERT_TRUE(again) << again.error().chain_text();
  EXPECT_EQ(*again, edited() / "config/Game.ini");

  // Other content goes beside it; the first copy stays as it was.
  auto other = keep("pre-setup text");
  ASSERT_TRUE(other) << other.error().chain_text();
  EXPECT_EQ(*other, edited() / "config/Game (2).ini");
  auto third = keep("a third text");
  ASSERT_TRUE(third);
  EXPECT_EQ(*third, edited() / "config/Game (3).ini");
  // Content already held by "Game (2).ini" is recognised as well, not just content matching the
  // unnumbered copy. The list below shows that no "Game (4).ini" was made.
  ASSERT_TRUE(keep("pre-setup text"));

  EXPECT_EQ(test::read_file(edited() / "config/Game.ini"), "user edit");
  EXPECT_EQ(test::read_file(edited() / "config/Game (2).ini"), "pre-setup text");
  EXPECT_EQ(test::read_file(edited() / "config/Game (3).ini"), "a third text");
  EXPECT_EQ(kept_names(), (std::vector<std::string>{"config/Game (2).ini", "config/Game (3).ini", "config/Game.ini"}));
  EXPECT_TRUE(fs::is_empty(staging()));
}

TEST_F(KeepEditedCopy, PassesOverANameTakenByAFolderOrALink) {
  fs::create_directories(edited() / "config/Game.ini");
  test::write_file(dir_ / "outside.txt", "user edit");
  // The link points at a file whose bytes equal the content being kept. It is still passed over
  // rather than taken as an existing copy, and its target is never written.
  fs::create_symlink(dir_ / "outside.txt", edited() / "config/Game (2).ini");
  auto kept = keep("user edit");
  ASSERT_TRUE(kept) << kept.error().chain_text();
  EXPECT_EQ(*kept, edited() / "config/Game (3).ini");
  EXPECT_EQ(test::read_file(dir_ / "outside.txt"), "user edit");
  EXPECT_TRUE(fs::is_symlink(edited() / "config/Game (2).ini"));
}

TEST_F(KeepEditedCopy, RefusesWhatIsNotARegularFile) {
  fs::create_directories(dir_ / "game");
  // A FIFO is refused before anything is created; the edited folder stays absent and staging stays
  // empty.
  ASSERT_EQ(::mkfifo((dir_ / "game/Game.ini").c_str(), 0644), 0);
  auto kept = keep_edited_copy(dir_ / "game/Game.ini", edited(), "Game.ini", staging());
  ASSERT_FALSE(kept);
  EXPECT_EQ(kept.error().chain_text(), "Not a regular file: " + (dir_ / "game/Game.ini").string());
  EXPECT_FALSE(fs::exists(edited()));
  EXPECT_TRUE(fs::is_empty(staging()));
}

}  // namespace
}  // namespace corvane
