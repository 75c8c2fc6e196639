/*
 * Tests for install_reframework, each run in a test::StepWorld with re_engine set. A test
 * publishes a release through publish_reframework_road or add_zip_release, runs the step, then
 * checks dinput8.dll's bytes, the returned files, the marker file, progress and requests. The step
 * takes the first dinput8.dll the archive lists, in any folder and any case. It skips the whole
 * download when the game already has the build, replaces another mod's dinput8.dll, and writes its
 * marker only after placing the DLL.
 */
#include <gtest/gtest.h>

#include "installer/steps/around_route_steps.h"
#include "installer/steps/step_world.h"
#include "platform/fault_injection.h"
#include "support/native_road.h"
#include "support/reframework_road.h"
#include "support/zip_fixture.h"

namespace corvane {
namespace {

using test::RawMember;

class ReframeworkStep : public ::testing::Test {
 protected:
  // Tests that build their own StepWorld do not set re_engine.
  ReframeworkStep() { world.game.re_engine = true; }

  test::StepWorld world;
};

TEST_F(ReframeworkStep, PlacesTheNightlyDllAndAnEmptyMarker) {
  const test::ReframeworkRoad road = test::publish_reframework_road(world.net);
  // A marker with old text is already there. road.placed() lists the bytes expected after the run.
  world.put(".velmora-reframework", "left by an older tool");
  auto files = world.run(install_reframework);
  ASSERT_TRUE(files) << files.error().chain_text();
  // Only dinput8.dll is reported, even though other files are checked.
  EXPECT_EQ(*files, StepFiles{"dinput8.dll"});
  for (const auto& [name, bytes] : road.placed()) EXPECT_EQ(world.read(name), bytes) << name;
  for (const char* other : {"LICENSE", "reframework"}) EXPECT_FALSE(world.exists(other));
  EXPECT_TRUE(world.progressed(100, "REFramework: downloaded"));
  // Checked across the whole world directory, not just the game folder.
  EXPECT_TRUE(test::StepWorld::temporary_files(world.dir.path()).empty());
}

TEST_F(ReframeworkStep, AnInstalledReframeworkIsLeftAloneWithoutAnyRequest) {
  test::publish_reframework_road(world.net);
  world.put("dinput8.dll", "someone's REFramework build");
  // With has_reframework set, the step returns no files, "already present" as its detail, one
  // progress call, no request and no marker.
  world.game.has_reframework = true;
  auto files = world.run(install_reframework);
  ASSERT_TRUE(files) << files.error().chain_text();
  EXPECT_TRUE(files->empty());
  EXPECT_EQ(step_done_detail(*files), "already present");
  EXPECT_EQ(world.progress.calls, (std::vector<test::ProgressCall>{{100, "REFramework already present"}}));
  EXPECT_EQ(world.read("dinput8.dll"), "someone's REFramework build");
  EXPECT_FALSE(world.exists(".velmora-reframework"));
  EXPECT_TRUE(world.net.requests().empty());
}

TEST_F(ReframeworkStep, TheFirstDinput8InTheArchiveWinsWhateverItsFolderOrCase) {
  struct Case {
    const char* name;
    std::vector<RawMember> members;
    std::string placed;
  };
  // In the look-alike case, a directory entry, a prefixed name, a ".bak" suffix and a name holding
  // a backslash are all passed over. The first real match is SF6/dinput8.dll.
  const Case cases[] = {
      {"a game's folder before the top", {{"RE4/dinput8.dll", "RE4 build"}, {"dinput8.dll", "top build"}}, "RE4 build"},
      {"the top before a game's folder",
       {{"readme.txt", "x"}, {"dinput8.dll", "top build"}, {"RE4/dinput8.dll", "RE4 build"}},
       "top build"},
      {"upper case", {{"DINPUT8.DLL", "upper-case build"}}, "upper-case build"},
      {"look-alike names skipped",
       {{"dinput8.dll/", ""},
        {"xdinput8.dll", "no"},
        {"dinput8.dll.bak", "no"},
        {"SF6\\dinput8.dll", "no"},
        {"SF6/dinput8.dll", "SF6 build"}},
       "SF6 build"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::StepWorld fresh;
    test::add_zip_release(fresh.net, fresh.net.repository(Repo::ReFramework), "nightly-2", "REFramework.zip",
                          test::assemble_zip(c.members));
    auto files = fresh.run(install_reframework);
    ASSERT_TRUE(files) << files.error().chain_text();
    EXPECT_EQ(fresh.read("dinput8.dll"), c.placed);
  }
}

TEST_F(ReframeworkStep, AnotherModsDinput8IsReplaced) {
  const test::ReframeworkRoad road = test::publish_reframework_road(world.net);
  // has_reframework stays false, so an existing dinput8.dll is overwritten.
  world.put("dinput8.dll", "an input remapper's dinput8.dll");
  auto files = world.run(install_reframework);
  ASSERT_TRUE(files) << files.error().chain_text();
  EXPECT_EQ(world.read("dinput8.dll"), road.dll);
}

TEST_F(ReframeworkStep, FailuresSayWhatWasWrongWithTheDownload) {
  struct Case {
    const char* name;
    std::string zip;
    std::string failure;  // the start of the error chain
  };
  const Case cases[] = {
      {"no dinput8.dll", test::assemble_zip({{"dinput8.txt", "x"}, {"RE4/", ""}}),
       "REFramework.zip has no dinput8.dll"},
      {"not an archive", "<html>not found</html>", "REFramework download is not a valid zip: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::StepWorld fresh;
    test::add_zip_release(fresh.net, fresh.net.repository(Repo::ReFramework), "nightly-2", "REFramework.zip", c.zip);
    auto files = fresh.run(install_reframework);
    ASSERT_FALSE(files);
    EXPECT_TRUE(files.error().chain_text().starts_with(c.failure)) << files.error().chain_text();
    EXPECT_FALSE(fresh.exists("dinput8.dll"));
    // A failed download leaves no marker either.
    EXPECT_FALSE(fresh.exists(".velmora-reframework"));
  }
}

TEST_F(ReframeworkStep, AMarkerThatCannotBeWrittenFailsTheStepAfterTheDll) {
  const test::ReframeworkRoad road = test::publish_reframework_road(world.net);
  // Renaming the marker into place fails with access denied.
  platform::ScopedFault fault(platform::FaultPlan::at_path(platform::FaultOp::Rename, "*/.velmora-reframework",
                                                           platform::InjectedError::AccessDenied));
  auto files = world.run(install_reframework);
  ASSERT_FALSE(files);
  EXPECT_EQ(files.error().chain_text(), "Access is denied. (os error 13)");
  // The DLL is placed before the marker write fails, and it stays.
  EXPECT_EQ(world.read("dinput8.dll"), road.dll);
  EXPECT_FALSE(world.exists(".velmora-reframework"));
}

}  // namespace
}  // namespace corvane
