/*
 * Checks the small helpers install steps share. These are the fixed result sentences, the verdict
 * from a dll's marker sidecar file, the rule for which download names may become paths, file
 * removal that refuses links and folders, and copying into place through a temporary sibling. Each
 * test works in its own TempDir. The fetch test uses a StepWorld and looks at its fake network log
 * to show the name check comes before any request.
 */
#include "installer/step_kit.h"

#include <gtest/gtest.h>

#include "installer/steps/step_world.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

using test::read_file;
using test::TempDir;
using test::write_file;

TEST(StepKitTexts, FixedResultSentences) {
  EXPECT_EQ(kit::placed_text("nvngx_dlssnr.dll", "dlssnr-310.9"), "nvngx_dlssnr.dll (dlssnr-310.9)");
  EXPECT_EQ(kit::current_text("nvngx_dlssnr.dll", "dlssnr-310.9"), "nvngx_dlssnr.dll already current (dlssnr-310.9)");
  EXPECT_EQ(kit::foreign_text("nvngx_dlssnr.dll"), "nvngx_dlssnr.dll present (not placed by this tool)");
}

// judge_marker compares the sidecar's text, with surrounding blanks and line ends trimmed, against
// the expected tag. A missing sidecar or one that is not UTF-8 gives Foreign, a match gives
// Current, and anything else, the empty file included, gives Stale.
TEST(StepKitMarker, VerdictTrimsAndTreatsUnreadableAsForeign) {
  TempDir dir;
  const fs::path dll = dir / "x.dll";
  struct Case {
    const char* marker;  // nullptr: no marker file
    kit::MarkerVerdict verdict;
  };
  const Case cases[] = {
      {nullptr, kit::MarkerVerdict::Foreign}, {"\xff\xfe", kit::MarkerVerdict::Foreign},  // not UTF-8
      {"tag-1", kit::MarkerVerdict::Current}, {"  tag-1\r\n", kit::MarkerVerdict::Current},
      {"tag-0", kit::MarkerVerdict::Stale},   {"", kit::MarkerVerdict::Stale},
  };
  for (const Case& c : cases) {
    // Cleared on every pass so a marker written for one case cannot carry into the next, in
    // particular the no-marker case.
    fs::remove(kit::marker_path(dll));
    if (c.marker != nullptr) write_file(kit::marker_path(dll), c.marker);
    EXPECT_EQ(kit::judge_marker(dll, "tag-1"), c.verdict) << (c.marker ? c.marker : "(none)");
  }
  // The marker sits at the dll's name plus ".velmora", and no ".part" file is left behind once it
  // is written.
  ASSERT_TRUE(kit::write_component_marker(dll, "tag-2"));
  EXPECT_EQ(read_file(dir / "x.dll.velmora"), "tag-2");
  EXPECT_FALSE(fs::exists(dir / "x.dll.velmora.part"));
}

TEST(StepKitNames, OnlyPlainFileNamesBecomePaths) {
  struct Case {
    const char* name;
    bool plain;
  };
  // ".." inside a name is fine. The empty name, "." and "..", either slash and a drive prefix such
  // as "C:" are all refused.
  const Case cases[] = {
      {"renodx-ruza5-4.70.zip", true},
      {"a..b.zip", true},
      {"", false},
      {".", false},
      {"..", false},
      {"../x.zip", false},
      {"a/b.zip", false},
      {"a\\b.zip", false},
      {"C:x.zip", false},
  };
  for (const Case& c : cases) EXPECT_EQ(kit::is_plain_file_name(c.name), c.plain) << c.name;
}

// remove_plain_file returns a Result<bool>. It is true only when a regular file was deleted. A
// symlink, a directory and a missing path give false rather than an error.
TEST(StepKitRemoval, RemovesPlainFilesOnlyNeverThroughALink) {
  TempDir dir;
  const fs::path outside = dir.write("outside/keep.dll", "keep");
  fs::create_directories(dir / "game");
  fs::create_symlink(outside, dir / "game" / "link.dll");
  fs::create_directories(dir / "game" / "folder.dll");
  const fs::path plain = dir.write("game/plain.dll", "x");

  auto removed = kit::remove_plain_file(plain);
  ASSERT_TRUE(removed);
  EXPECT_TRUE(*removed);
  EXPECT_FALSE(fs::exists(plain));
  for (const char* name : {"link.dll", "folder.dll", "missing.dll"}) {
    auto passed = kit::remove_plain_file(dir / "game" / name);
    ASSERT_TRUE(passed) << name;
    EXPECT_FALSE(*passed) << name;
  }
  // The link's target outside the game folder is untouched, and the link itself is kept too.
  EXPECT_EQ(read_file(outside), "keep");
  EXPECT_TRUE(fs::is_symlink(dir / "game" / "link.dll"));
}

// place_copy writes "<name>.corvane-part" next to the destination and then replaces the
// destination. When the source is missing it returns an error, the destination keeps its previous
// bytes, and no part file is left.
TEST(StepKitPlace, ReplacesTheDestinationThroughATemporarySibling) {
  TempDir dir;
  const fs::path source = dir.write("work/new.dll", "new bytes");
  const fs::path destination = dir.write("game/x.dll", "old");
  ASSERT_TRUE(kit::place_copy(source, destination));
  EXPECT_EQ(read_file(destination), "new bytes");
  EXPECT_FALSE(fs::exists(dir / "game" / "x.dll.corvane-part"));

  auto missing = kit::place_copy(dir / "work" / "missing.dll", destination);
  ASSERT_FALSE(missing);
  EXPECT_EQ(read_file(destination), "new bytes");
  EXPECT_FALSE(fs::exists(dir / "game" / "x.dll.corvane-part"));
}

TEST(StepKitFetch, RefusesADownloadNameThatWouldLeaveTheWorkFolder) {
  test::StepWorld world;
  const StepContext context{world.client, world.game, world.work, world.progress};
  // The name "../escape.zip" would resolve outside the work folder.
  auto fetched = kit::fetch_to_work(context, world.net.url(HostRole::GithubWeb, "/x.zip"), "../escape.zip", "Tool");
  ASSERT_FALSE(fetched);
  // The error starts with the tool label and quotes the refused name.
  EXPECT_EQ(fetched.error().chain_text(), "Tool: the download name \"../escape.zip\" is not a plain file name");
  // No request was made, so the name is checked before any download.
  EXPECT_TRUE(world.net.requests().empty());
}

}  // namespace
}  // namespace corvane
