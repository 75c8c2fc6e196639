/*
 * Tests for the DX11 bridge step and the DLSS 5 model step. The bridge fixture is a native-DLSS
 * DX11 game with a v2.0 bridge release. The add-on marker decides whether a separate bridge is
 * needed, and an installed bridge is judged against the length the server reports for the latest
 * download. The model fixture serves a ZIP whose DLL sits in a subfolder under an upper-case name,
 * and the step's own marker decides whether a present model is current, foreign or stale. Failure
 * tests check that a cut-short download leaves no DLL, marker or temporary file, and that a
 * missing release fails before the disk is read.
 */
#include <gtest/gtest.h>

#include "installer/steps/ruza5_addon_steps.h"
#include "installer/steps/step_world.h"
#include "support/zip_fixture.h"

namespace corvane {
namespace {

using test::FakeRelease;
using test::Reply;

const std::string kBridge = "bridge add-on bytes";

class Dx11BridgeStep : public ::testing::Test {
 protected:
  void SetUp() override {
    world.game.native_dlss = true;
    world.game.api = GraphicsApi::Dx11;
    world.net.add_release(repo, FakeRelease("v2.0", {{"ruza5-bridge.addon64", kBridge}}));
  }
  // Writes the tag text that the add-on's marker holds.
  void addon_marker(const char* tag) { world.put("renodx-ruza5.addon64.velmora", tag); }
  // Plants a bridge file and sets the flag the step reads to learn a bridge is installed.
  void installed_bridge(std::string_view name, std::string_view bytes) {
    world.put(fs::path(std::string(name)), bytes);
    world.game.has_dx11_bridge = true;
  }
  // The asset's target on the file host.
  std::string asset_target() const {
    const std::string url = world.net.asset_url(repo, "v2.0", "ruza5-bridge.addon64");
    return url.substr(url.find('/', std::string_view("https://").size()));
  }
  // The path on the web host that the latest-download check asks for.
  std::string latest_target() const { return "/" + repo + "/releases/latest/download/ruza5-bridge.addon64"; }

  test::StepWorld world;
  // It reads `world`, so `world` must stay declared before it.
  std::string repo = world.net.repository(Repo::Dx11Bridge);
};

// The marker's surrounding newlines are dropped, leaving renodx-ruza5-8.0, which bridges Direct3D
// 11 itself. Both bridge names are removed without any request. The second run has nothing left to
// remove and returns only the note.
TEST_F(Dx11BridgeStep, AddonBuildsThatBridgeThemselvesRemoveBothOldBridges) {
  addon_marker("\nrenodx-ruza5-8.0\n");
  installed_bridge("ruza5-bridge.addon64", kBridge);
  installed_bridge("ruza5-dx11-bridge.addon64", "older");
  auto files = world.run(install_dx11_bridge);
  ASSERT_TRUE(files) << files.error().chain_text();
  EXPECT_EQ(*files, (StepFiles{"removed ruza5-bridge.addon64", "removed ruza5-dx11-bridge.addon64",
                               "no separate DX11 bridge: renodx-ruza5-8.0 bridges Direct3D 11 itself"}));
  EXPECT_FALSE(world.exists("ruza5-bridge.addon64"));
  EXPECT_FALSE(world.exists("ruza5-dx11-bridge.addon64"));
  EXPECT_TRUE(world.progressed(100, "DX11 bridge not needed"));
  EXPECT_TRUE(world.net.requests().empty());

  auto again = world.run(install_dx11_bridge);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, (StepFiles{"no separate DX11 bridge: renodx-ruza5-8.0 bridges Direct3D 11 itself"}));
}

// No marker, an older build and another add-on's tag each still need the bridge. The file is
// deleted before each pass so that every pass fetches it afresh.
TEST_F(Dx11BridgeStep, OlderOrUnknownBuildsGetTheBridge) {
  for (const char* marker : {static_cast<const char*>(nullptr), "renodx-ruza5-4.70", "renodx-dlss-RQ-9.0"}) {
    SCOPED_TRACE(marker ? marker : "(no marker)");
    fs::remove(world.game_dir / "ruza5-bridge.addon64");
    if (marker != nullptr) addon_marker(marker);
    auto files = world.run(install_dx11_bridge);
    ASSERT_TRUE(files) << files.error().chain_text();
    EXPECT_EQ(*files, (StepFiles{"ruza5-bridge.addon64"}));
    EXPECT_EQ(world.read("ruza5-bridge.addon64"), kBridge);
  }
  EXPECT_TRUE(world.progressed(0, "Fetching latest ruza5-bridge"));
}

// Only lengths are compared. A local file of the same length but different bytes counts as
// current, and the 5-byte "short" against the 19-byte release is refreshed. A chunked reply gives
// no length, so the local file is kept, and a 404 on the check keeps it with a note. Progress is
// cleared so each case sees only its own run.
TEST_F(Dx11BridgeStep, InstalledBridgeIsJudgedByTheLengthTheServerReports) {
  addon_marker("renodx-ruza5-4.70");
  Reply chunked = Reply::bytes(kBridge);
  chunked.chunked = true;
  struct Case {
    const char* name;
    std::string local;
    std::optional<Reply> answer;  // on the latest-download link; nullopt: the release's own
    std::string expected;
    std::string left;
  };
  // In this order: each answer below replaces the release's own for the rest of the test.
  const Case cases[] = {
      {"same length", std::string(kBridge.size(), 'x'), std::nullopt, "ruza5-bridge.addon64 already current",
       std::string(kBridge.size(), 'x')},
      {"changed upstream", "short", std::nullopt, "ruza5-bridge.addon64", kBridge},
      {"no length", "short", chunked, "ruza5-bridge.addon64 already current", "short"},
      {"check fails", "short", Reply::with_status(404),
       "ruza5-bridge.addon64 present (could not check for a newer one)", "short"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The 404 is routed to the web host's latest link, and the chunked reply to the files host's
    // asset path.
    if (c.answer)
      world.net.on(c.answer->status == 404 ? HostRole::GithubWeb : HostRole::GithubFiles2,
                   c.answer->status == 404 ? latest_target() : asset_target(), *c.answer);
    installed_bridge("ruza5-bridge.addon64", c.local);
    world.progress.calls.clear();

    auto files = world.run(install_dx11_bridge);
    ASSERT_TRUE(files) << files.error().chain_text();
    EXPECT_EQ(*files, StepFiles{c.expected});
    EXPECT_EQ(world.read("ruza5-bridge.addon64"), c.left);
    EXPECT_EQ(world.progressed(0, "ruza5-bridge changed upstream, refreshing"), c.left == kBridge);
  }
}

// A file under the old name alone does not count as the bridge, so the current one is fetched and
// the old file is kept.
TEST_F(Dx11BridgeStep, OnlyTheOldNamePresentFetchesTheCurrentOneAndKeepsTheOld) {
  addon_marker("renodx-ruza5-4.70");
  installed_bridge("ruza5-dx11-bridge.addon64", "older");
  auto files = world.run(install_dx11_bridge);
  ASSERT_TRUE(files) << files.error().chain_text();
  EXPECT_EQ(*files, (StepFiles{"ruza5-bridge.addon64"}));
  EXPECT_EQ(world.read("ruza5-dx11-bridge.addon64"), "older");
}

// The reply declares 50 bytes more than it holds and closes after 4, so the download fails.
TEST_F(Dx11BridgeStep, DownloadFailureLeavesNoPartialBridge) {
  Reply truncated = Reply::bytes(kBridge);
  truncated.declared_length = kBridge.size() + 50;
  truncated.close_after = 4;
  world.net.on(HostRole::GithubFiles2, asset_target(), truncated);
  auto files = world.run(install_dx11_bridge);
  ASSERT_FALSE(files);
  EXPECT_TRUE(files.error().chain_text().starts_with("download failed: ruza5-bridge.addon64"))
      << files.error().chain_text();
  EXPECT_FALSE(world.exists("ruza5-bridge.addon64"));
  EXPECT_TRUE(test::StepWorld::temporary_files(world.dir.path()).empty());
}

const std::string kModel = "model bytes 310.9";

class ModelStep : public ::testing::Test {
 protected:
  void SetUp() override {
    world.net.add_release(repo, FakeRelease("dlssnr-310.9", {{"nvngx_dlssnr_310.9.zip", model_zip()}}));
  }
  // The DLL sits in a subfolder under an upper-case name, yet the step places it as
  // nvngx_dlssnr.dll.
  static std::string model_zip() {
    return test::assemble_zip({{"readme.txt", "read me"}, {"bin/NVNGX_DLSSNR.dll", kModel}});
  }
  test::StepWorld world;
  // It reads `world`, so `world` must stay declared before it.
  std::string repo = world.net.repository(Repo::AddonBuilds);
};

// With no model present the stale marker is not read, and it is overwritten with the new tag.
TEST_F(ModelStep, FreshInstallPlacesTheModelWithItsMarker) {
  world.put("nvngx_dlssnr.dll.velmora", "dlssnr-310.1");  // stale, but no model: not consulted
  auto files = world.run(install_ruza5_model);
  ASSERT_TRUE(files) << files.error().chain_text();
  EXPECT_EQ(*files, (StepFiles{"nvngx_dlssnr.dll (dlssnr-310.9)"}));
  EXPECT_EQ(world.read("nvngx_dlssnr.dll"), kModel);
  EXPECT_EQ(world.read("nvngx_dlssnr.dll.velmora"), "dlssnr-310.9");
  EXPECT_TRUE(world.progressed(0, "Looking up DLSS 5 model releases"));
  EXPECT_TRUE(test::StepWorld::temporary_files(world.game_dir).empty());
}

// Each pass replants the model and resets its marker. A marker whose trimmed text matches the tag
// counts as current, no marker means the model is foreign, and an older tag replaces it. Comparing
// download counts shows that only the replacement fetches.
TEST_F(ModelStep, PresentModelIsJudgedByItsMarker) {
  struct Case {
    const char* marker;
    std::string expected;
    bool replaced;
  };
  const Case cases[] = {
      {" dlssnr-310.9\n", "nvngx_dlssnr.dll already current (dlssnr-310.9)", false},
      {nullptr, "nvngx_dlssnr.dll present (not placed by this tool)", false},
      {"dlssnr-310.1", "nvngx_dlssnr.dll (dlssnr-310.9)", true},
  };
  world.game.has_dlssnr_model = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    world.put("nvngx_dlssnr.dll", "the game's model");
    fs::remove(world.game_dir / "nvngx_dlssnr.dll.velmora");
    if (c.marker != nullptr) world.put("nvngx_dlssnr.dll.velmora", c.marker);
    const size_t downloads = world.downloads();
    auto files = world.run(install_ruza5_model);
    ASSERT_TRUE(files) << files.error().chain_text();
    EXPECT_EQ(*files, StepFiles{c.expected});
    EXPECT_EQ(world.read("nvngx_dlssnr.dll"), c.replaced ? kModel : "the game's model");
    EXPECT_EQ(world.downloads() > downloads, c.replaced);
  }
  EXPECT_TRUE(world.progressed(0, "nvngx_dlssnr.dll: dlssnr-310.9 is out, refreshing"));
}

TEST_F(ModelStep, FailuresLeaveTheModelFolderAsItWas) {
  // The release's archive arrives cut short.
  Reply truncated = Reply::bytes(model_zip());
  // The reply claims 10 bytes more than the archive holds and closes after 8.
  truncated.declared_length = model_zip().size() + 10;
  truncated.close_after = 8;
  const std::string url = world.net.asset_url(repo, "dlssnr-310.9", "nvngx_dlssnr_310.9.zip");
  world.net.on(HostRole::GithubFiles2, url.substr(url.find('/', 8)), truncated);
  auto files = world.run(install_ruza5_model);
  ASSERT_FALSE(files);
  EXPECT_TRUE(files.error().chain_text().starts_with("download failed: nvngx_dlssnr.dll"))
      << files.error().chain_text();
  EXPECT_FALSE(world.exists("nvngx_dlssnr.dll"));
  EXPECT_FALSE(world.exists("nvngx_dlssnr.dll.velmora"));
  EXPECT_TRUE(test::StepWorld::temporary_files(world.dir.path()).empty());
}

// The only release lacks the dlssnr- prefix, so the step fails, and the game's own model is left
// with its bytes.
TEST(ModelStepLookup, NoModelReleaseFailsBeforeTheDiskIsLookedAt) {
  test::StepWorld world;
  world.net.add_release(world.net.repository(Repo::AddonBuilds), FakeRelease("renodx-ruza5-8.1", {{"a.zip", "a"}}));
  world.game.has_dlssnr_model = true;
  world.put("nvngx_dlssnr.dll", "model");
  auto files = world.run(install_ruza5_model);
  ASSERT_FALSE(files);
  EXPECT_TRUE(files.error().chain_text().starts_with("no release with tag prefix 'dlssnr-' found"))
      << files.error().chain_text();
  EXPECT_EQ(world.read("nvngx_dlssnr.dll"), "model");
}

}  // namespace
}  // namespace corvane
