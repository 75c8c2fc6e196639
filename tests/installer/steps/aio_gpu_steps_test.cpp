/*
 * Tests two install steps through the StepWorld harness, which gives each test a game folder and
 * records progress calls. remove_standalone_aio deletes only what .velmora-aio-manifest lists,
 * then the manifest itself. It skips missing files and entries that pass through a symlink or
 * carry a drive name, and it removes the licenses folder only when it ends up empty.
 * leave_gpu_preference changes no files and reports one progress call.
 */
#include "installer/steps/aio_gpu_steps.h"

#include <gtest/gtest.h>

#include "installer/steps/step_world.h"

namespace corvane {
namespace {

class AioRemoval : public ::testing::Test {
 protected:
  // Runs remove_standalone_aio against this test's world and returns the files it reports as
  // removed.
  Result<StepFiles> run() { return world.run(remove_standalone_aio); }
  test::StepWorld world;
};

TEST_F(AioRemoval, WithoutAReadableManifestNothingIsDeleted) {
  world.put("standalone-dlssnr.addon64", "aio");
  // The cast makes both list elements const char*, covering no manifest and a manifest with a line
  // that is not UTF-8.
  for (const char* manifest : {static_cast<const char*>(nullptr), "standalone-dlssnr.addon64\n\xff\n"}) {
    if (manifest != nullptr) world.put(".velmora-aio-manifest", manifest);
    auto files = run();
    ASSERT_TRUE(files) << files.error().chain_text();
    EXPECT_TRUE(files->empty());
    EXPECT_TRUE(world.exists("standalone-dlssnr.addon64"));
  }
  // The progress text is reported at 0 even though nothing was removed.
  EXPECT_TRUE(world.progressed(0, "Removing the standalone AIO add-on"));
}

// Lines starting with "#" and blank or all-blank lines are skipped, and CRLF is cut. A name with a
// leading blank, " #kept.dll", is a file name, not a comment. missing.dll, the directory "sub" and
// "./" are left out of the result. The manifest comes last in the list, and Game.exe stays.
TEST_F(AioRemoval, DeletesListedFilesAnEmptyLicensesFolderAndTheManifest) {
  world.put("standalone-dlssnr.addon64", "aio");
  world.put("licenses/LICENSE.txt", "license");
  world.put("outside.dll", "inside the game folder");
  world.put(" #kept.dll", "a name, not a comment");
  world.put("sub/keep.dll", "unlisted");
  world.put(".velmora-aio-manifest",
            "# tag aio-1.2\n# repo someone/aio\n\n   \nstandalone-dlssnr.addon64\r\nlicenses/LICENSE.txt\n"
            "missing.dll\n../outside.dll\n #kept.dll\nsub\n./\n");

  auto files = run();
  ASSERT_TRUE(files) << files.error().chain_text();
  EXPECT_EQ(*files, (StepFiles{"standalone-dlssnr.addon64", "licenses/LICENSE.txt", "../outside.dll", " #kept.dll",
                               ".velmora-aio-manifest"}));
  for (const char* gone :
       {"standalone-dlssnr.addon64", "licenses", "outside.dll", " #kept.dll", ".velmora-aio-manifest"}) {
    EXPECT_FALSE(world.exists(gone)) << gone;
  }
  EXPECT_TRUE(world.exists("sub/keep.dll"));
  EXPECT_EQ(world.read("../Game/Game.exe"), "MZ");
}

// A licenses folder holding another file is kept; the manifest is still removed.
TEST_F(AioRemoval, LicensesFolderWithAnotherFileStays) {
  world.put("licenses/LICENSE.txt", "license");
  world.put("licenses/OTHER.txt", "someone else's");
  world.put(".velmora-aio-manifest", "licenses/LICENSE.txt\n");
  auto files = run();
  ASSERT_TRUE(files) << files.error().chain_text();
  EXPECT_EQ(*files, (StepFiles{"licenses/LICENSE.txt", ".velmora-aio-manifest"}));
  EXPECT_TRUE(world.exists("licenses/OTHER.txt"));
}

// A path through a symlinked folder, a "C:" name and a symlinked file are all skipped without
// error, so only the manifest is reported.
TEST_F(AioRemoval, NeverDeletesThroughALinkOrADriveName) {
  const fs::path outside = world.dir.write("elsewhere/victim.dll", "not the game's");
  fs::create_symlink(outside.parent_path(), world.game_dir / "linked");
  fs::create_symlink(outside, world.game_dir / "victim-link.dll");
  world.put(".velmora-aio-manifest", "linked/victim.dll\nC:/victim.dll\nvictim-link.dll\n");

  auto files = run();
  ASSERT_TRUE(files) << files.error().chain_text();
  EXPECT_EQ(*files, (StepFiles{".velmora-aio-manifest"}));
  EXPECT_EQ(test::read_file(outside), "not the game's");
  EXPECT_TRUE(fs::is_symlink(world.game_dir / "victim-link.dll"));
}

TEST(GpuPreference, ChangesNothingAndSaysSo) {
  test::StepWorld world;
  auto files = world.run(leave_gpu_preference);
  ASSERT_TRUE(files);
  EXPECT_TRUE(files->empty());
  // step_done_detail turns the empty file list into "already present".
  EXPECT_EQ(step_done_detail(*files), "already present");
  EXPECT_EQ(world.progress.calls,
            (std::vector<test::ProgressCall>{{100, "Windows GPU preference unchanged in Corvane preview"}}));
}

}  // namespace
}  // namespace corvane
