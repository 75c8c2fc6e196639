/*
 * Tests for the ruza5 add-on install step and the ReShade.ini section it tidies for native-DLSS
 * games. The fixture registers four releases in the add-on builds repository: two add-on builds,
 * the model and a runtime archive. The step places each component next to a ".velmora" marker
 * holding its release tag, and lists one line per component in the returned StepFiles. Other tests
 * vary the world to reach NVIDIA's own runtime with its 64-bit check, games that already ship DLSS
 * files, the host64 folder layout, and pins to the older add-on build from a fault log, a fault
 * record or an environment variable. They also cover truncated downloads and the rules of
 * tidy_ruza5_ini_section.
 */
#include <gtest/gtest.h>

#include "gpu/gpu.h"
#include "installer/steps/driver_fault_pin.h"
#include "installer/steps/ruza5_addon_steps.h"
#include "installer/steps/ruza5_ini_section.h"
#include "installer/steps/step_world.h"
#include "platform/env.h"
#include "support/pe_writer.h"
#include "support/wine_registry.h"
#include "support/zip_fixture.h"

namespace corvane {
namespace {

using test::FakeRelease;
using test::Reply;

const std::string kAddon81 = "add-on build 8.1";
const std::string kAddon455 = "add-on build 4.55";
const std::string kModel = "model 310.9";
const std::string kRuntime = "runtime 310.3";
// The note the step returns when it adds the three default keys to a ReShade.ini section.
constexpr std::string_view kSeeded = "ReShade.ini [RenoDX.RUZA5]: NRHookPoint=1, NRPasses=1, NRDetailStability=2";

// Builds a ZIP holding a single member with the given name and bytes.
std::string zip_of(std::string name, std::string bytes) {
  return test::assemble_zip({{std::move(name), std::move(bytes)}});
}

class Ruza5AddonStep : public ::testing::Test {
 protected:
  // With no pin in force the tests expect the 8.1 tag, and 4.55 is the build used when a fault
  // pins the older one.
  void SetUp() override {
    add("renodx-ruza5-8.1", "renodx-ruza5_8.1.zip", zip_of("addon/renodx-ruza5.addon64", kAddon81));
    add("dlssnr-310.9", "nvngx_dlssnr_310.9.zip", zip_of("nvngx_dlssnr.dll", kModel));
    add("dlss-310.3", "nvngx_dlss_310.3.zip", zip_of("NVNGX_DLSS.DLL", kRuntime));
    add("renodx-ruza5-4.55", "renodx-ruza5_4.55.zip", zip_of("renodx-ruza5.addon64", kAddon455));
  }
  void add(std::string tag, std::string name, std::string bytes) {
    world.net.add_release(repo, FakeRelease(std::move(tag), {{std::move(name), std::move(bytes)}}));
  }
  // NVIDIA's SDK repository serving `dll` as its runtime.
  void nvidia_serves(std::string dll) {
    // This release has no assets: the runtime is served from the raw host under a path built from
    // the release tag.
    world.net.add_release("NVIDIA/DLSS", FakeRelease("v310.4.0"));
    world.net.on(HostRole::GithubRaw, "/NVIDIA/DLSS/v310.4.0/lib/Windows_x86_64/rel/nvngx_dlss.dll",
                 Reply::bytes(std::move(dll)));
  }
  Result<StepFiles> run() { return world.run(install_ruza5_addon); }
  // The fault record lives under the world's appdata folder and holds the driver version a fault
  // was seen with.
  fs::path fault_file() const { return world.dir / "appdata" / "velmora" / "driver-fault.txt"; }

  test::ScopedWinePrefix wine;  // no GPU unless a test writes one
  test::StepWorld world;
  // It is initialised from `world`, so `world` must stay declared before it, because members
  // initialise in declaration order.
  std::string repo = world.net.repository(Repo::AddonBuilds);
};

// With no NVIDIA release the runtime comes from the dlss-310.3 archive, and each marker holds just
// the bare tag.
TEST_F(Ruza5AddonStep, FreshInstallPlacesAllThreeWithMarkers) {
  auto files = run();
  ASSERT_TRUE(files) << files.error().chain_text();
  EXPECT_EQ(*files, (StepFiles{"renodx-ruza5.addon64 (renodx-ruza5-8.1)", "nvngx_dlssnr.dll (dlssnr-310.9)",
                               "nvngx_dlss.dll (dlss-310.3)"}));
  const std::pair<const char*, std::string> placed[] = {
      {"renodx-ruza5.addon64", kAddon81}, {"nvngx_dlssnr.dll", kModel}, {"nvngx_dlss.dll", kRuntime}};
  for (const auto& [name, bytes] : placed) EXPECT_EQ(world.read(name), bytes) << name;
  EXPECT_EQ(world.read("renodx-ruza5.addon64.velmora"), "renodx-ruza5-8.1");
  EXPECT_EQ(world.read("nvngx_dlssnr.dll.velmora"), "dlssnr-310.9");
  EXPECT_EQ(world.read("nvngx_dlss.dll.velmora"), "dlss-310.3");
  EXPECT_FALSE(world.exists("ReShade.ini"));  // not a native-DLSS game
  EXPECT_TRUE(world.progressed(0, "Looking up DLSS 5 add-on releases"));
  EXPECT_TRUE(test::StepWorld::temporary_files(world.game_dir).empty());
}

// A PE32+ file from NVIDIA takes the place of the archive runtime, and its marker records NVIDIA's
// tag. The second world has no dlss- release and NVIDIA serves a 32-bit PE, so the step fails and
// places no runtime.
TEST_F(Ruza5AddonStep, RuntimeFromNvidiaMustBeASixtyFourBitDll) {
  nvidia_serves(test::PeWriter::pe32_plus().bytes());
  auto files = run();
  ASSERT_TRUE(files) << files.error().chain_text();
  EXPECT_EQ(files->back(), "nvngx_dlss.dll (NVIDIA/DLSS v310.4.0)");
  EXPECT_EQ(world.read("nvngx_dlss.dll.velmora"), "v310.4.0");

  test::StepWorld other;
  other.net.add_release(repo, FakeRelease("renodx-ruza5-8.1", {{"a.zip", zip_of("renodx-ruza5.addon64", kAddon81)}}));
  other.net.add_release(repo, FakeRelease("dlssnr-310.9", {{"m.zip", zip_of("nvngx_dlssnr.dll", kModel)}}));
  other.net.add_release("NVIDIA/DLSS", FakeRelease("v310.4.0"));
  other.net.on(HostRole::GithubRaw, "/NVIDIA/DLSS/v310.4.0/lib/Windows_x86_64/rel/nvngx_dlss.dll",
               Reply::bytes(test::PeWriter::pe32().bytes()));
  auto refused = other.run(install_ruza5_addon);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().chain_text(), "nvngx_dlss.dll from NVIDIA/DLSS v310.4.0 is not a 64-bit Windows DLL");
  EXPECT_FALSE(other.exists("nvngx_dlss.dll"));
}

// An unmarked model the game already has is kept and reported as foreign, and the runtime is not
// placed at all. The ini section is seeded and the seeding is recorded in
// renodx-ruza5.settings.velmora. On the second run that record stops a second seeding note.
TEST_F(Ruza5AddonStep, NativeDlssGameKeepsForeignFilesAndSeedsTheIniSectionOnce) {
  world.game.native_dlss = true;
  world.game.has_dlssnr_model = true;
  world.put("nvngx_dlssnr.dll", "the game's model");
  auto files = run();
  ASSERT_TRUE(files) << files.error().chain_text();
  EXPECT_EQ(*files,
            (StepFiles{"renodx-ruza5.addon64 (renodx-ruza5-8.1)", "nvngx_dlssnr.dll present (not placed by this tool)",
                       "nvngx_dlss.dll present (not placed by this tool)", std::string(kSeeded)}));
  EXPECT_EQ(world.read("nvngx_dlssnr.dll"), "the game's model");
  EXPECT_FALSE(world.exists("nvngx_dlss.dll"));
  EXPECT_EQ(world.read("ReShade.ini"), "[RenoDX.RUZA5]\nNRHookPoint=1\nNRPasses=1\nNRDetailStability=2\n");
  EXPECT_TRUE(world.exists("renodx-ruza5.settings.velmora"));

  world.game.has_ruza5_addon = true;
  const size_t downloads = world.downloads();
  auto again = run();
  ASSERT_TRUE(again) << again.error().chain_text();
  EXPECT_EQ(*again, (StepFiles{"renodx-ruza5.addon64 already current (renodx-ruza5-8.1)",
                               "nvngx_dlssnr.dll present (not placed by this tool)",
                               "nvngx_dlss.dll present (not placed by this tool)"}));
  // The add-on archive, needed for its member's size, comes from the download cache.
  EXPECT_EQ(world.downloads(), downloads);
  EXPECT_EQ(world.read("renodx-ruza5.addon64"), kAddon81);
}

// A marker tag that differs from the latest release makes the step replace the model and report
// the refresh in progress.
TEST_F(Ruza5AddonStep, StaleMarkerRefreshesWithANote) {
  world.game.has_dlssnr_model = true;
  world.put("nvngx_dlssnr.dll", "old model");
  world.put("nvngx_dlssnr.dll.velmora", "dlssnr-310.1");
  auto files = run();
  ASSERT_TRUE(files) << files.error().chain_text();
  EXPECT_EQ((*files)[1], "nvngx_dlssnr.dll (dlssnr-310.9)");
  EXPECT_EQ(world.read("nvngx_dlssnr.dll"), kModel);
  EXPECT_TRUE(world.progressed(0, "nvngx_dlssnr.dll: dlssnr-310.9 is out, refreshing"));
}

// In the helper's folder every component from a release archive is named
// with that folder; NVIDIA's own runtime keeps its repository text.
TEST_F(Ruza5AddonStep, Host64LayoutNamesTheFolderOfEveryComponentFromAnArchive) {
  // A 32-bit game and a 64-bit game in helper mode both place every component under host64 and
  // prefix its line with that folder. The line for a runtime from NVIDIA keeps its repository
  // text, although the file still lands in host64.
  struct Case {
    const char* name;
    uint8_t bitness;
    bool helper_mode;
    bool nvidia;
    StepFiles files;
  };
  const Case cases[] = {
      {"32-bit, NVIDIA's lookup fails",
       32,
       false,
       false,
       {"host64/renodx-ruza5.addon64 (renodx-ruza5-8.1)", "host64/nvngx_dlssnr.dll (dlssnr-310.9)",
        "host64/nvngx_dlss.dll (dlss-310.3)"}},
      {"64-bit helper mode, NVIDIA's lookup fails",
       64,
       true,
       false,
       {"host64/renodx-ruza5.addon64 (renodx-ruza5-8.1)", "host64/nvngx_dlssnr.dll (dlssnr-310.9)",
        "host64/nvngx_dlss.dll (dlss-310.3)"}},
      {"64-bit helper mode, runtime from NVIDIA",
       64,
       true,
       true,
       {"host64/renodx-ruza5.addon64 (renodx-ruza5-8.1)", "host64/nvngx_dlssnr.dll (dlssnr-310.9)",
        "nvngx_dlss.dll (NVIDIA/DLSS v310.4.0)"}},
  };
  const std::string nvidia_runtime = test::PeWriter::pe32_plus().bytes();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::StepWorld fresh;
    const std::string addons = fresh.net.repository(Repo::AddonBuilds);
    fresh.net.add_release(addons,
                          FakeRelease("renodx-ruza5-8.1", {{"a.zip", zip_of("renodx-ruza5.addon64", kAddon81)}}));
    fresh.net.add_release(addons, FakeRelease("dlssnr-310.9", {{"m.zip", zip_of("nvngx_dlssnr.dll", kModel)}}));
    fresh.net.add_release(addons, FakeRelease("dlss-310.3", {{"r.zip", zip_of("nvngx_dlss.dll", kRuntime)}}));
    if (c.nvidia) {
      fresh.net.add_release("NVIDIA/DLSS", FakeRelease("v310.4.0"));
      fresh.net.on(HostRole::GithubRaw, "/NVIDIA/DLSS/v310.4.0/lib/Windows_x86_64/rel/nvngx_dlss.dll",
                   Reply::bytes(nvidia_runtime));
    }
    fresh.game.bitness = c.bitness;
    fresh.game.helper_mode = c.helper_mode;
    auto files = fresh.run(install_ruza5_addon);
    ASSERT_TRUE(files) << files.error().chain_text();
    EXPECT_EQ(*files, c.files);
    EXPECT_EQ(fresh.read("host64/renodx-ruza5.addon64"), kAddon81);
    EXPECT_EQ(fresh.read("host64/nvngx_dlssnr.dll"), kModel);
    EXPECT_EQ(fresh.read("host64/nvngx_dlss.dll"), c.nvidia ? nvidia_runtime : kRuntime);
    // Nothing is placed in the game folder's root in this layout.
    EXPECT_FALSE(fresh.exists("nvngx_dlssnr.dll"));
  }
}

// With the add-on in host64, the log is read from the game folder above it. Its failure phrase
// pins build 4.55 for this run, and a note line comes before the component lines. The wine prefix
// has no GPU, so no driver version exists to record, and the pin is not left behind in the
// environment.
TEST_F(Ruza5AddonStep, FaultInAFeederLogPinsTheOlderBuildForThisStepOnly) {
  world.game.bitness = 32;  // the add-on folder is host64; the log lies in its parent
  world.put("ruza5-feed.log", "RUZA5 x driver 999.1 is a combination measured to fail\n");
  auto files = run();
  ASSERT_TRUE(files) << files.error().chain_text();
  EXPECT_EQ(files->front(), "renodx-ruza5-4.55: this game's log reports the newer build faulting in the driver");
  EXPECT_EQ((*files)[1], "host64/renodx-ruza5.addon64 (renodx-ruza5-4.55)");
  EXPECT_EQ(world.read("host64/renodx-ruza5.addon64"), kAddon455);
  EXPECT_FALSE(fs::exists(fault_file()));  // no driver version to record
  EXPECT_FALSE(platform::env_text("VELMORA_RENODX_TAG"));
}

// The environment pin selects 8.1 over the log's failure phrase, and the fault record keeps its
// bytes.
TEST_F(Ruza5AddonStep, UserPinWinsAndTheFaultRecordIsNotTouched) {
  world.put("ruza5-feed.log", "is a combination measured to fail");
  test::write_file(fault_file(), "some driver");
  test::ScopedEnv pin("VELMORA_RENODX_TAG", "renodx-ruza5-8.1");
  auto files = run();
  ASSERT_TRUE(files) << files.error().chain_text();
  EXPECT_EQ(files->front(), "renodx-ruza5.addon64 (renodx-ruza5-8.1)");
  EXPECT_EQ(test::read_file(fault_file()), "some driver");
  EXPECT_EQ(platform::env_text("VELMORA_RENODX_TAG"), "renodx-ruza5-8.1");
}

// The registry gives the machine an NVIDIA adapter so that nvidia_driver_version returns a value.
// A record holding that version pins the older build without any log. A record for another driver
// is ignored and deleted. A failure phrase in ruza5-feed-host.log then writes the current driver
// back without a trailing newline.
TEST_F(Ruza5AddonStep, FaultRecordCountsOnlyForTheSameDriver) {
  test::WineRegistryFile machine;
  machine.key(test::display_adapter_key(0))
      .string("DriverDesc", "NVIDIA GeForce RTX 4080")
      .string("ProviderName", "NVIDIA")
      .string("DriverVersion", "32.0.15.6094");
  wine.write_system_reg(machine);
  const auto driver = nvidia_driver_version();
  ASSERT_TRUE(driver);

  test::write_file(fault_file(), *driver + "\n");
  auto pinned = run();
  ASSERT_TRUE(pinned) << pinned.error().chain_text();
  EXPECT_EQ(pinned->front(), "renodx-ruza5-4.55: this game's log reports the newer build faulting in the driver");

  test::write_file(fault_file(), "1.0");
  auto newest = run();
  ASSERT_TRUE(newest) << newest.error().chain_text();
  EXPECT_EQ(newest->front(), "renodx-ruza5.addon64 (renodx-ruza5-8.1)");
  EXPECT_FALSE(fs::exists(fault_file()));

  world.put("ruza5-feed-host.log", "... is a combination measured to fail");
  ASSERT_TRUE(run());
  EXPECT_EQ(test::read_file(fault_file()), *driver);
}

TEST_F(Ruza5AddonStep, DownloadFailureLeavesNoPartialAddon) {
  const std::string url = world.net.asset_url(repo, "renodx-ruza5-8.1", "renodx-ruza5_8.1.zip");
  Reply truncated = Reply::bytes("PK partial");
  truncated.declared_length = 500;
  truncated.close_after = 4;
  world.net.on(HostRole::GithubFiles2, url.substr(url.find('/', 8)), truncated);
  auto files = run();
  ASSERT_FALSE(files);
  EXPECT_TRUE(files.error().chain_text().starts_with("download failed: renodx-ruza5.addon64"))
      << files.error().chain_text();
  EXPECT_FALSE(world.exists("renodx-ruza5.addon64"));
  EXPECT_FALSE(world.exists("renodx-ruza5.addon64.velmora"));
  EXPECT_TRUE(test::StepWorld::temporary_files(world.dir.path()).empty());
}

// The ReShade.ini stage of a native-DLSS game, by add-on build and what the
// user's file already holds.
TEST(Ruza5IniSection, EditsFollowTheBuildAndTheSeedMarker) {
  struct Case {
    const char* name;
    const char* tag;
    const char* ini;  // nullptr: no ReShade.ini
    bool seeded_before;
    std::optional<std::string> note;
    const char* ini_after;  // nullptr: unchanged (or still absent)
    bool seeded_after;
  };
  const Case cases[] = {
      {"build 4.70 changes nothing", "renodx-ruza5-4.70", nullptr, false, std::nullopt, nullptr, false},
      {"defaults hold: EnableHooks goes", "renodx-ruza5-8.0",
       "[renodx.ruza5]\nEnableHooks=1\nNRHookPoint=1\nNRPasses=1\nNRDetailStability=2\nenablehooks=1\n", true,
       "ReShade.ini [RenoDX.RUZA5]: EnableHooks=1 removed (the add-on picks the hooks itself)",
       "[renodx.ruza5]\nNRHookPoint=1\nNRPasses=1\nNRDetailStability=2\n", true},
      {"user removed NRPasses after seeding", "renodx-ruza5-8.0",
       "[RenoDX.RUZA5]\nEnableHooks=1\nNRHookPoint=1\nNRDetailStability=2\n", true, std::nullopt, nullptr, true},
      {"empty value counts as set", "renodx-ruza5-8.0", "[RenoDX.RUZA5]\nNRHookPoint=\n", false,
       "ReShade.ini [RenoDX.RUZA5]: NRPasses=1, NRDetailStability=2",
       "[RenoDX.RUZA5]\nNRHookPoint=\nNRPasses=1\nNRDetailStability=2\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    if (c.ini != nullptr) dir.write("ReShade.ini", c.ini);
    if (c.seeded_before) dir.write("renodx-ruza5.settings.velmora", "");
    auto note = tidy_ruza5_ini_section(dir.path(), c.tag);
    ASSERT_TRUE(note) << note.error().chain_text();
    EXPECT_EQ(*note, c.note);
    if (c.ini_after != nullptr) {
      EXPECT_EQ(test::read_file(dir / "ReShade.ini"), c.ini_after);
    } else if (c.ini != nullptr) {
      EXPECT_EQ(test::read_file(dir / "ReShade.ini"), c.ini);
    } else {
      EXPECT_FALSE(fs::exists(dir / "ReShade.ini"));
    }
    EXPECT_EQ(fs::exists(dir / "renodx-ruza5.settings.velmora"), c.seeded_after);
  }
}

// Saving the model of a file the INI model cannot read whole would leave the
// user's ReShade.ini holding our section alone: the step fails instead.
TEST(Ruza5IniSection, AFileThatCannotBeReadWholeFailsAndIsLeftAlone) {
  struct Case {
    const char* name;
    std::string ini;
    std::string message_start;  // after the file's path
  };
  const Case cases[] = {
      {"not UTF-8", "[General]\n\xff\n", " is not UTF-8 text, the only kind the engine reads of a configuration file"},
      {"over 512 KiB", "[General]\n;" + std::string(512 * 1024, 'x') + "\n", " is larger than 512 KiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const fs::path file = dir.write("ReShade.ini", c.ini);
    auto note = tidy_ruza5_ini_section(dir.path(), "renodx-ruza5-8.0");
    ASSERT_FALSE(note);
    EXPECT_NE(note.error().chain_text().find(file.string() + c.message_start), std::string::npos)
        << note.error().chain_text();
    EXPECT_EQ(test::read_file(file), c.ini);
    EXPECT_FALSE(fs::exists(dir / "renodx-ruza5.settings.velmora"));
  }
}

}  // namespace
}  // namespace corvane
