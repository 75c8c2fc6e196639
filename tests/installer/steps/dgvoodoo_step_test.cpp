// The dgVoodoo step on the probe record of a Direct3D 9 game (the install
// flow refuses such games before any step runs, so the step is tested here):
// the member for the game's bitness out of an archive laid out like the
// release, an existing dgVoodoo kept with its configuration merged, and a
// foreign d3d9.dll never overwritten.
#include <gtest/gtest.h>

#include <optional>

#include "installer/steps/around_route_steps.h"
#include "installer/steps/step_world.h"
#include "support/reframework_road.h"
#include "support/zip_fixture.h"

namespace corvane {
namespace {

using test::RawMember;

// The one StepFiles entry the step returns when it keeps an existing dgVoodoo and only merges its
// configuration, in place of the names of placed files.
constexpr std::string_view kMerged = "dgVoodoo.conf (OutputAPI/VRAM merged)";

// One StepWorld is shared by every case of a test, so cases remove what an earlier case wrote;
// release is the default release the fake network serves once publish is called.
class DgVoodooStep : public ::testing::Test {
 protected:
  // The step is tested on a Direct3D 9 record; tests that build their own StepWorld set the api
  // again on it.
  DgVoodooStep() { world.game.api = GraphicsApi::Dx9; }

  // Registers the release with the fake network; it must run before world.run, or the step has
  // nothing to download.
  void publish(const test::DgvoodooRelease& release) { test::publish_dgvoodoo_release(world.net, release); }
  // A release whose archive holds `members` in this order.
  void publish(std::vector<RawMember> members) {
    test::DgvoodooRelease release;
    release.members = std::move(members);
    // The archive is built from the same members it records, so a test can compare placed bytes
    // with a member's contents.
    release.zip = test::assemble_zip(release.members);
    publish(release);
  }
  std::string conf() const { return world.read("dgVoodoo.conf"); }

  test::StepWorld world;
  // Its d3d9_x64 and d3d9_x86 fields hold the bytes the first test expects from MS/x64/D3D9.dll
  // and MS/x86/D3D9.dll.
  test::DgvoodooRelease release = test::dgvoodoo_release();
};

TEST_F(DgVoodooStep, PlacesTheBuildForTheGamesBitnessWithTheTemplateAndItsMarker) {
  publish(release);
  struct Case {
    uint8_t bitness;
    const char* member;
    std::string dll;
  };
  const Case cases[] = {{64, "MS/x64/D3D9.dll", release.d3d9_x64}, {32, "MS/x86/D3D9.dll", release.d3d9_x86}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.member);
    // Removing what the earlier case placed makes the second bitness find an empty folder, as the
    // first did; otherwise its d3d9.dll would be taken for an existing install.
    for (const char* name : {"d3d9.dll", "d3d9.dll.velmora", "dgVoodoo.conf"}) fs::remove(world.game_dir / name);
    world.game.bitness = c.bitness;
    // Cleared so the progressed() checks below see only this run's calls.
    world.progress.calls.clear();

    auto files = world.run(install_dgvoodoo);
    ASSERT_TRUE(files) << files.error().chain_text();
    // A fresh install returns the DLL and the configuration, not the marker written beside the
    // DLL.
    EXPECT_EQ(*files, (StepFiles{"d3d9.dll", "dgVoodoo.conf"}));
    EXPECT_EQ(world.read("d3d9.dll"), c.dll);
    // The marker beside the DLL is expected byte for byte: the release tag, then a second line.
    EXPECT_EQ(world.read("d3d9.dll.velmora"), "v2.87.5\nconf-ours\n");
    // No configuration existed, so the template is written and nothing is backed up.
    EXPECT_TRUE(conf().starts_with("; Written by Velmora — official dgVoodoo 2.87.5")) << conf();
    EXPECT_FALSE(world.exists("dgVoodoo.conf.bak"));
    // Only the one member is extracted; the archive's other members and its MS folder never reach
    // the game folder.
    for (const char* other : {"dgVoodooCpl.exe", "D3D8.dll", "DDraw.dll", "MS"}) EXPECT_FALSE(world.exists(other));
    EXPECT_TRUE(world.progressed(0, "Downloading dgVoodoo v2.87.5"));
    // Extraction reports 90 and names the member chosen for the bitness.
    EXPECT_TRUE(world.progressed(90, std::string("Extracting ") + c.member));
    EXPECT_TRUE(world.progressed(100, "dgVoodoo 2.87.5 ready"));
  }
  // Checked once after both runs: no temporary file from download or extraction is left behind.
  EXPECT_TRUE(test::StepWorld::temporary_files(world.dir.path()).empty());
}

TEST_F(DgVoodooStep, TheMemberIsFoundByItsPathInAnyCaseOrBelowAFolderFirstListedFirst) {
  struct Case {
    const char* name;
    std::vector<RawMember> members;
    std::string placed;
  };
  // The match ignores case, takes backslashes as separators and allows any leading folder. In the
  // last case the x86 member is passed over and old/MS/x64/D3D9.dll, listed before
  // MS/x64/D3D9.dll, is placed.
  const Case cases[] = {
      {"other case", {{"ms/X64/d3d9.DLL", "lower dgVoodoo"}}, "lower dgVoodoo"},
      {"backslashes", {{"MS\\x64\\D3D9.dll", "backslashed dgVoodoo"}}, "backslashed dgVoodoo"},
      {"inside a release folder", {{"dgVoodoo2_87_5/MS/x64/D3D9.dll", "nested dgVoodoo"}}, "nested dgVoodoo"},
      {"the first listed wins",
       {{"MS/x86/D3D9.dll", "x86 dgVoodoo"},
        {"old/MS/x64/D3D9.dll", "first dgVoodoo"},
        {"MS/x64/D3D9.dll", "second dgVoodoo"}},
       "first dgVoodoo"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh world with its own archive keeps the fixture's default release out of the lookup;
    // the expected bytes show that a fresh record leads to the x64 member.
    test::StepWorld fresh;
    fresh.game.api = GraphicsApi::Dx9;
    test::DgvoodooRelease own;
    own.zip = test::assemble_zip(c.members);
    test::publish_dgvoodoo_release(fresh.net, own);
    auto files = fresh.run(install_dgvoodoo);
    ASSERT_TRUE(files) << files.error().chain_text();
    EXPECT_EQ(fresh.read("d3d9.dll"), c.placed);
  }
}

TEST_F(DgVoodooStep, ArchivesThatDoNotServeFailWithoutPlacingAnything) {
  struct Case {
    const char* name;
    std::string zip;
    std::string failure;  // the start of the error chain
  };
  // The first archive holds only near misses for x64, a .txt suffix and an extra leading X, so the
  // member's name must match whole; the error names the path the bitness needed.
  const Case cases[] = {
      {"no member for the bitness",
       test::assemble_zip(
           {{"MS/x86/D3D9.dll", "x86 only"}, {"MS/x64/D3D9.dll.txt", "not it"}, {"MS/x64/XD3D9.dll", "not it either"}}),
       "dgVoodoo zip does not contain MS/x64/D3D9.dll — unexpected release layout"},
      {"not an archive", "<html>rate limited</html>", "dgVoodoo download is not a valid zip: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::StepWorld fresh;
    fresh.game.api = GraphicsApi::Dx9;
    test::DgvoodooRelease own;
    own.zip = c.zip;
    test::publish_dgvoodoo_release(fresh.net, own);
    auto files = fresh.run(install_dgvoodoo);
    ASSERT_FALSE(files);
    EXPECT_TRUE(files.error().chain_text().starts_with(c.failure)) << files.error().chain_text();
    // Either failure leaves none of the three files the step would write.
    for (const char* name : {"d3d9.dll", "d3d9.dll.velmora", "dgVoodoo.conf"}) EXPECT_FALSE(fresh.exists(name));
  }
}

TEST_F(DgVoodooStep, AnExistingDgVoodooIsKeptAndOnlyItsConfigurationMerged) {
  publish(release);
  // The user's file has CRLF line ends, a trailing space after the value and a unit after VRAM.
  const std::string users_conf = "; mine\r\n[General]\r\nOutputAPI = d3d12_fl12_1 \r\n[DirectX]\r\nVRAM = 8192 MB\r\n";
  // After the merge: LF line ends, OutputAPI set to d3d11_fl11_0, VRAM kept as 8192 with its unit
  // dropped, the comment and sections kept, and dgVoodooWatermark = false added after VRAM.
  const std::string merged =
      "; mine\n[General]\nOutputAPI = d3d11_fl11_0\n[DirectX]\nVRAM = 8192\n"
      "dgVoodooWatermark = false\n";
  struct Case {
    const char* name;
    std::optional<std::string> dll;  // d3d9.dll
    bool cpl;                        // dgVoodooCpl.exe
    bool users_conf;                 // else no dgVoodoo.conf: the template is written
  };
  // dgVoodoo shows by its DLL (its name as bytes or UTF-16), its control
  // panel or its configuration alone.
  using namespace std::string_literals;
  // The UTF-16 case spells the name with a zero byte after each letter; the s literal keeps those
  // zeros in the string instead of ending it at the first one.
  const Case cases[] = {
      {"a DLL naming dgVoodoo, no configuration", "the user's own DGVOODOO 2.81 build"s, false, false},
      {"a DLL naming it in UTF-16", "x d\0g\0V\0o\0o\0d\0o\0o\0"s, false, true},
      {"the control panel", std::nullopt, true, true},
      {"the configuration alone", std::nullopt, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The backup goes too, so each case shows whether its own run made one.
    for (const char* name : {"d3d9.dll", "dgVoodooCpl.exe", "dgVoodoo.conf", "dgVoodoo.conf.bak"}) {
      fs::remove(world.game_dir / name);
    }
    if (c.dll) world.put("d3d9.dll", *c.dll);
    if (c.cpl) world.put("dgVoodooCpl.exe", "control panel");
    if (c.users_conf) world.put("dgVoodoo.conf", users_conf);
    world.progress.calls.clear();

    auto files = world.run(install_dgvoodoo);
    ASSERT_TRUE(files) << files.error().chain_text();
    // The kept-install path returns only kMerged, whatever form the existing install took.
    EXPECT_EQ(*files, StepFiles{std::string(kMerged)});
    if (c.users_conf) {
      EXPECT_EQ(conf(), merged);
      EXPECT_EQ(world.read("dgVoodoo.conf.bak"), users_conf);
    } else {
      EXPECT_TRUE(conf().starts_with("; Written by Velmora")) << conf();
      EXPECT_FALSE(world.exists("dgVoodoo.conf.bak"));
    }
    // The DLL is there only when the case put one there; in the control panel and configuration
    // cases the step places none.
    EXPECT_EQ(world.exists("d3d9.dll"), c.dll.has_value());
    if (c.dll) {
      EXPECT_EQ(world.read("d3d9.dll"), *c.dll);
    }
    // Keeping someone else's dgVoodoo writes no marker of its own.
    EXPECT_FALSE(world.exists("d3d9.dll.velmora"));
    EXPECT_EQ(world.progress_messages(),
              (std::vector<std::string>{"dgVoodoo DLL present — merging conf", "dgVoodoo conf merged"}));
  }
  // None of the four cases downloaded anything: an existing dgVoodoo skips the download.
  EXPECT_TRUE(world.net.requests().empty());

  // A later install merges again; the first backup stays.
  world.put("dgVoodoo.conf", merged + "Resolution = max\n");
  auto again = world.run(install_dgvoodoo);
  ASSERT_TRUE(again) << again.error().chain_text();
  // The backup still holds the user's first file, not the once-merged one.
  EXPECT_EQ(world.read("dgVoodoo.conf.bak"), users_conf);
  EXPECT_EQ(conf(), merged + "Resolution = max\n");
}

TEST_F(DgVoodooStep, AConfigurationThatIsNotUtf8FailsTheStep) {
  publish(release);
  // The lone byte 0xE9 is not valid UTF-8, so the whole file fails to decode.
  const std::string latin1 = "[General]\nOutputAPI = d3d9 ; \xe9\n";
  world.put("dgVoodoo.conf", latin1);
  auto files = world.run(install_dgvoodoo);
  ASSERT_FALSE(files);
  EXPECT_EQ(files.error().chain_text(), (world.game_dir / "dgVoodoo.conf").string() +
                                            " is not UTF-8 text, the only kind the engine reads of a configuration "
                                            "file, so it was left as it is. Save it as UTF-8 or move it out of the "
                                            "game folder, then Install again");
  // The file is left byte for byte, and no backup is made of it.
  EXPECT_EQ(conf(), latin1);
  EXPECT_FALSE(world.exists("dgVoodoo.conf.bak"));
}

TEST_F(DgVoodooStep, AConfigurationOverTheBoundFailsTheStepNamingTheBound) {
  // 512 * 1024 x characters plus the header lines come to more than 512 KiB; no release is
  // published, and the step fails on the size first.
  const std::string oversize = "[General]\nOutputAPI = d3d9\n;" + std::string(512 * 1024, 'x') + "\n";
  const fs::path file = world.put("dgVoodoo.conf", oversize);
  auto files = world.run(install_dgvoodoo);
  ASSERT_FALSE(files);
  EXPECT_EQ(files.error().chain_text(),
            file.string() +
                " is larger than 512 KiB, more than the engine reads of a configuration file, so it was left as it is. "
                "Make it smaller or move it out of the game folder, then Install again");
  EXPECT_EQ(conf(), oversize);
  EXPECT_FALSE(world.exists("dgVoodoo.conf.bak"));
}

// d3d9.dll holds bytes that do not name dgVoodoo, and there is no control panel or configuration,
// so it is taken as another program's DLL.
TEST_F(DgVoodooStep, AForeignD3d9IsNeverOverwritten) {
  publish(release);
  struct Case {
    uint8_t bitness;
    const char* failure;
  };
  const Case cases[] = {
      {64,
       "a d3d9.dll that is not dgVoodoo is already present; remove or replace it with dgVoodoo 2.87.5 "
       "(MS/x64/D3D9.dll), then Install again"},
      {32,
       "a d3d9.dll that is not dgVoodoo is already present; remove or replace it with dgVoodoo 2.87.5 "
       "(MS/x86/D3D9.dll), then Install again"},
  };
  // The same foreign DLL serves both bitnesses; each error names the member of that bitness's
  // dgVoodoo build.
  world.put("d3d9.dll", "another wrapper's d3d9.dll");
  for (const Case& c : cases) {
    world.game.bitness = c.bitness;
    auto files = world.run(install_dgvoodoo);
    ASSERT_FALSE(files);
    EXPECT_EQ(files.error().chain_text(), c.failure);
  }
  EXPECT_EQ(world.read("d3d9.dll"), "another wrapper's d3d9.dll");
  EXPECT_FALSE(world.exists("dgVoodoo.conf"));
  EXPECT_FALSE(world.exists("d3d9.dll.velmora"));
  // The refusal comes before the download: no request reaches the network.
  EXPECT_TRUE(world.net.requests().empty());
}

TEST_F(DgVoodooStep, AForeignD3d9ThatAppearsWhileTheArchiveArrivesIsNotOverwrittenEither) {
  publish(release);
  // Another program drops its d3d9.dll in the folder while the download runs.
  const std::string url = world.net.asset_url(world.net.repository(Repo::DgVoodoo), "v2.87.5", "dgVoodoo2_87_5.zip");
  world.net.on(HostRole::GithubFiles2, url.substr(url.find('/', std::string_view("https://").size())),
               [&](const test::FakeRequest&) {
                 // The DLL is written inside the download handler, after the check made before the
                 // download has already passed.
                 world.put("d3d9.dll", "another wrapper's d3d9.dll");
                 return test::Reply::bytes(release.zip);
               });
  auto files = world.run(install_dgvoodoo);
  ASSERT_FALSE(files);
  // This message names no member, unlike the check before the download, so the folder is checked
  // again after the archive arrives and before anything is placed.
  EXPECT_EQ(files.error().chain_text(),
            "a d3d9.dll that is not dgVoodoo is already present; remove or replace it, then Install again");
  EXPECT_EQ(world.read("d3d9.dll"), "another wrapper's d3d9.dll");
  EXPECT_FALSE(world.exists("dgVoodoo.conf"));
  EXPECT_FALSE(world.exists("d3d9.dll.velmora"));
}

}  // namespace
}  // namespace corvane
