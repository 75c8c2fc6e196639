/*
 * Tests for install_optiscaler, each run inside a test::StepWorld that bundles a game folder, a
 * fake release server (world.net) and a progress recorder. A typical test publishes a release
 * tagged kTag whose ZIP assets are built by test::assemble_zip. It may also plant an earlier
 * manifest with installed() and a backup journal with backed_up() or back_up_game_folder. It then
 * runs the step and checks the returned file list, the folder's bytes, the manifest text, the
 * rewritten OptiScaler.ini, the progress lines and the requests made. The fixture's ScopedEnv
 * members pin the tag and unset the other switches, and a test overrides one by declaring its own
 * ScopedEnv for the same variable.
 */
#include "installer/steps/optiscaler_step.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "installer/install_operation.h"
#include "installer/plan.h"
#include "installer/steps/optiscaler_ini.h"
#include "installer/steps/step_world.h"
#include "journal/backup.h"
#include "journal/journal.h"
#include "journal/rollback_folder.h"
#include "platform/fault_injection.h"
#include "support/game_world.h"
#include "support/zip_fixture.h"

namespace corvane {
namespace {

using platform::FaultOp;
using platform::FaultPlan;
using platform::InjectedError;
using platform::ScopedFault;
using test::FakeAsset;
using test::FakeRelease;
using test::RawMember;
using test::ScopedEnv;

// The tag every fake release carries. It is the same text the fixture puts in VELMORA_OPTI_TAG, so
// a manifest whose "# tag" line holds it counts as the wanted release.
constexpr std::string_view kTag = "v0.2.0-dlssnr";
// The file the step writes into the game folder to list what it placed. Tests read it back, and
// plant their own copy to stand for an earlier install.
constexpr std::string_view kManifest = ".velmora-optiscaler-manifest";

// A package laid out as the releases are: the DLL in a subfolder, the
// configuration, companions, and what the install leaves out.
std::string package(std::string_view dll) {
  // Traced through the fresh-install test, bin/OptiScaler.dll is placed as dxgi.dll.
  // OptiScaler.ini, the Licenses folder, bin/LICENSE and libxess.dll are placed too. The "bin/"
  // entry, docs, README.md, LICENSE, "!!Read me.txt" and setup_windows.bat are left out. Because
  // the DLL's bytes are the argument, a test can tell which package ended up in the folder, and
  // the ini starts with Enabled=false so the settings pass can be seen.
  return test::assemble_zip({
      RawMember("bin/", ""),
      RawMember("bin/OptiScaler.dll", std::string(dll)),
      RawMember("OptiScaler.ini", "[DlssNr]\nEnabled=false\n"),
      RawMember("docs/readme.md", "docs"),
      RawMember("Licenses/ThirdParty.md", "licences"),
      RawMember("README.md", "read me"),
      RawMember("LICENSE", "licence"),
      RawMember("bin/LICENSE", "bin licence"),
      RawMember("!!Read me.txt", "read me first"),
      RawMember("setup_windows.bat", "@echo off"),
      RawMember("libxess.dll", "xess"),
  });
}
// What the step returns for package(), in the order it returns them. EXPECT_EQ compares whole
// vectors, so this order is part of what the tests check.
const std::vector<std::string> kPackageEntries{"dxgi.dll", "OptiScaler.ini", "Licenses/ThirdParty.md", "bin/LICENSE",
                                               "libxess.dll"};

class OptiScalerStep : public ::testing::Test {
 protected:
  // Every test here starts with native_dlss set. Tests that build their own StepWorld set the flag
  // again on that world.
  OptiScalerStep() { world.game.native_dlss = true; }

  // Returns the placed paths, a one-item status text, or an error whose chain_text the tests
  // compare word for word.
  Result<StepFiles> run() { return world.run(install_optiscaler); }
  // The repository name the fake server files a role under. It is used both to publish and to
  // build the expected "# repo" line.
  std::string repo(Repo role) const { return world.net.repository(role); }
  void publish(Repo role, std::vector<FakeAsset> assets) {
    world.net.add_release(repo(role), FakeRelease(std::string(kTag), std::move(assets)));
  }
  // The standard repository's release under a name no checksum pin covers.
  void publish_standard(std::string_view dll = "opti standard") {
    // The dll text lets a reinstall test tell the new dxgi.dll from the one it planted.
    publish(Repo::OptiDlssNr, {FakeAsset("OptiScaler-DLSSNR-v0.2.0-test.zip", package(dll))});
  }
  // Builds the manifest text the step is expected to write: a "# tag" line, a "# repo" line, then
  // the entries joined by "\n" with no newline after the last one. For example, OptiDlssNr with
  // {"dxgi.dll"} gives "# tag v0.2.0-dlssnr\n# repo <repo>\ndxgi.dll".
  std::string manifest_of(Repo role, const std::vector<std::string>& entries) const {
    std::string text = fmt::format("# tag {}\n# repo {}\n", kTag, repo(role));
    for (size_t i = 0; i < entries.size(); ++i) text += (i ? "\n" : "") + entries[i];
    return text;
  }
  // Writes the manifest text exactly as given, so tests can feed old, unrecorded or malformed
  // manifests. It also sets has_optiscaler so the game looks already set up.
  void installed(std::string_view manifest) {
    world.put(std::string(kManifest), manifest);
    world.game.has_optiscaler = true;
  }
  // The install's backup as its journal records it: `keys` under `before`.
  void backed_up(const std::vector<std::string>& keys) {
    fs::create_directories(rollback_folder(world.game_dir));
    Journal journal;
    // Each key gets a fixed placeholder value. The tests depend on which keys the journal's before
    // map holds.
    for (const std::string& key : keys) journal.before.emplace(key, std::string(64, '0'));
    // A fatal assertion inside a void helper only returns from the helper, and the calling test
    // carries on.
    ASSERT_TRUE(write_journal(world.game_dir, journal));
  }
  // Filters the recorded progress messages by prefix and keeps their order. This lets tests
  // compare the "removed ", "kept " or "OptiScaler v0.2.0" lines exactly, without the download
  // progress getting in the way.
  std::vector<std::string> messages_starting(std::string_view start) const {
    std::vector<std::string> found;
    for (const std::string& message : world.progress_messages()) {
      if (message.starts_with(start)) found.push_back(message);
    }
    return found;
  }
  std::vector<std::string> with_manifest(std::vector<std::string> entries) const {
    // The step reports the manifest last, after the package entries.
    entries.emplace_back(kManifest);
    return entries;
  }

  test::StepWorld world;
  // The same text as kTag. WithoutAReleaseTagNothingIsLookedUp overrides it with blanks.
  ScopedEnv tag{"VELMORA_OPTI_TAG", "v0.2.0-dlssnr"};
  // A null value leaves the variable unset, so the standard repository is chosen,
  // Repo::OptiDlssNr. TheSwitchesChooseTheRepositoryAndTheManifestNamesIt and the Repo::OptiAmdNr
  // tests set it instead.
  ScopedEnv source{"VELMORA_OPTI_SOURCE", nullptr};
  // With these unset, the fresh install writes WorkingScale=1.0, AdaMfgUnlock=false and
  // AmpereMfgUnlock=false.
  ScopedEnv ada{"VELMORA_ADA_MFG", nullptr};
  ScopedEnv ampere{"VELMORA_AMPERE_MFG", nullptr};
  ScopedEnv scale{"VELMORA_WORKING_SCALE", nullptr};
  ScopedEnv fg{"VELMORA_OPTI_FG", nullptr};
};

TEST_F(OptiScalerStep, FreshInstallPlacesThePackageWritesTheManifestAndAppliesSettings) {
  publish_standard();
  auto files = run();
  ASSERT_TRUE(files) << files.error().chain_text();
  EXPECT_EQ(*files, with_manifest(kPackageEntries));
  // The DLL is taken out of bin/ and renamed, so the folder gets dxgi.dll and neither the original
  // name nor its folder.
  EXPECT_EQ(world.read("dxgi.dll"), "opti standard");
  EXPECT_EQ(world.read("Licenses/ThirdParty.md"), "licences");
  EXPECT_EQ(world.read("bin/LICENSE"), "bin licence");
  for (const char* left_out :
       {"OptiScaler.dll", "bin/OptiScaler.dll", "docs", "README.md", "LICENSE", "!!Read me.txt", "setup_windows.bat"}) {
    EXPECT_FALSE(world.exists(left_out)) << left_out;
  }
  EXPECT_EQ(world.read(std::string(kManifest)), manifest_of(Repo::OptiDlssNr, kPackageEntries));
  // Enabled is flipped in place and WorkingScale=1.0 is appended to the existing [DlssNr] section.
  // After a blank line, a new [DLSSG] section carries the two unlock switches.
  EXPECT_EQ(world.read("OptiScaler.ini"),
            "[DlssNr]\nEnabled=true\nWorkingScale=1.0\n\n[DLSSG]\nAdaMfgUnlock=false\nAmpereMfgUnlock=false\n");
  EXPECT_TRUE(world.progressed(0, "Looking up latest OptiScaler DLSS-NR release"));
  EXPECT_TRUE(world.progressed(100, "OptiScaler DLSS-NR: downloaded"));
  // The download and extraction leave no temporary file in the game folder.
  EXPECT_TRUE(test::StepWorld::temporary_files(world.game_dir).empty());
}

TEST_F(OptiScalerStep, PackageNamesArePreferredByTheMfgSwitch) {
  struct Case {
    const char* name;
    bool ada;
    std::vector<std::string> assets;  // in release order
    std::string taken;
  };
  // The first case, with the switch off: a package with a version number (OptiScaler-v1.zip) wins
  // even though b-mfg.zip comes first in the release. The last case: notes.txt is not a ZIP and
  // nothing is numbered, so the first ZIP, b-mfg.zip, is taken even though it is an -mfg one.
  const Case cases[] = {
      {"a numbered package before an -mfg one",
       false,
       {"b-mfg.zip", "OptiScaler-v1.zip", "any.zip"},
       "OptiScaler-v1.zip"},
      {"-mfg when the switch is on", true, {"OptiScaler-v1.zip", "b-mfg.zip"}, "b-mfg.zip"},
      {"no -mfg package: the first ZIP", true, {"OptiScaler-v1.zip", "c.zip"}, "OptiScaler-v1.zip"},
      {"no numbered package: the first ZIP", false, {"notes.txt", "b-mfg.zip", "c.zip"}, "b-mfg.zip"},
  };
  for (const Case& c : cases) {
    // A fresh world per case, so releases published by earlier cases do not pile up under the same
    // repository.
    test::StepWorld fresh;
    std::vector<FakeAsset> assets;
    for (const std::string& name : c.assets) assets.emplace_back(name, package(name));
    const std::string standard = fresh.net.repository(Repo::OptiDlssNr);
    fresh.net.add_release(standard, FakeRelease(std::string(kTag), std::move(assets)));
    // Sets the variable to an empty value when the case wants the switch, and unsets it otherwise.
    // The switch is also passed to find_optiscaler_asset directly.
    ScopedEnv ada_set{"VELMORA_ADA_MFG", c.ada ? "" : nullptr};
    auto url = find_optiscaler_asset(fresh.client, standard, c.ada, kTag, false);
    ASSERT_TRUE(url) << c.name << ": " << url.error().chain_text();
    // The call returns a download URL, so the chosen asset is checked by its final path segment.
    EXPECT_TRUE(url->ends_with("/" + c.taken)) << c.name << ": " << *url;
  }
}

TEST_F(OptiScalerStep, TheSwitchesChooseTheRepositoryAndTheManifestNamesIt) {
  publish(Repo::OptiPresr, {FakeAsset("PreSR-v0.2.1.zip", package("presr fork"))});
  // The upper-case value selects Repo::OptiPresr, and the "# repo" line then names that
  // repository.
  ScopedEnv presr{"VELMORA_OPTI_SOURCE", "PRESR"};
  auto files = run();
  ASSERT_TRUE(files) << files.error().chain_text();
  EXPECT_EQ(world.read("dxgi.dll"), "presr fork");
  EXPECT_EQ(world.read(std::string(kManifest)), manifest_of(Repo::OptiPresr, kPackageEntries));
}

// An RX 7900 takes the AMD NR build on its own; its package lacks the
// runtime, which comes from the release's separate package. No DLSS model is
// planned or expected afterwards.
TEST_F(OptiScalerStep, AnRx7900TakesTheAmdNrBuildWithItsRuntimeAndExpectsNoModel) {
  // No VELMORA_OPTI_SOURCE is set here. The GPU series alone routes the step to the
  // Repo::OptiAmdNr release.
  world.game.gpu = GpuInfo{"AMD Radeon RX 7900 XTX", GpuSeries::AmdRx7000_9000};
  const std::string runtime =
      test::assemble_zip({RawMember("TovikNrRuntime.pak", "pak"), RawMember("TovikNrRuntime.dll", "runtime dll")});
  // The release holds three assets: the runtime, a numbered package and the AMDNR build. The step
  // takes AMDNR-v1.0R2.zip as the build, not the numbered package, and takes AMDNR-tovik-1.0R2.zip
  // as the runtime, even though it is listed first.
  publish(Repo::OptiAmdNr, {FakeAsset("AMDNR-tovik-1.0R2.zip", runtime),
                            FakeAsset("OptiScaler-v0.2.0.zip", package("not the AMD NR one")),
                            FakeAsset("AMDNR-v1.0R2.zip", package("amd nr"))});
  world.put("OptiScaler.ini", "[DlssNr]\nEnabled=false\n");
  auto files = run();
  ASSERT_TRUE(files) << files.error().chain_text();
  std::vector<std::string> entries = kPackageEntries;
  // The runtime's files come after the package entries, the dll before the pak, and the manifest
  // lists them too.
  entries.insert(entries.end(), {"TovikNrRuntime.dll", "TovikNrRuntime.pak"});
  EXPECT_EQ(*files, with_manifest(entries));
  EXPECT_EQ(world.read("dxgi.dll"), "amd nr");
  EXPECT_EQ(world.read("TovikNrRuntime.dll"), "runtime dll");
  EXPECT_EQ(world.read("TovikNrRuntime.pak"), "pak");
  EXPECT_EQ(world.read(std::string(kManifest)), manifest_of(Repo::OptiAmdNr, entries));
  // The user's file stays theirs, and no DLSS-NR rule touches it.
  EXPECT_EQ(world.read("OptiScaler.ini"), "[DlssNr]\nEnabled=false\n");
  EXPECT_TRUE(world.progressed(100, "AMDNR: downloaded"));
  EXPECT_TRUE(world.progressed(100, "AMDNR tovik runtime (about 750 MB): downloaded"));

  // After the install, the plan for this game holds only the install step and LeaveGpuPreference,
  // and no setup file is reported missing.
  world.game.has_optiscaler = true;
  const InstallPlan plan = plan_install(RouteKind::OptiScaler, world.game);
  EXPECT_EQ(plan, (InstallPlan{install_step(StepId::InstallOptiscaler), install_step(StepId::LeaveGpuPreference)}));
  EXPECT_TRUE(missing_setup_files(world.game).empty());
}

TEST_F(OptiScalerStep, RuntimeInsideAFolderOfThePackageStillFetchesTheSeparateOne) {
  ScopedEnv amd{"VELMORA_OPTI_SOURCE", "amdnr"};
  // The runtime files sit only under rt/, which does not count as having the runtime, so the
  // separate tovik asset is still downloaded.
  const std::string with_folder_runtime =
      test::assemble_zip({RawMember("OptiScaler.dll", "amd"), RawMember("rt/TovikNrRuntime.dll", "inner dll"),
                          RawMember("rt/TovikNrRuntime.pak", "inner pak")});
  const std::string runtime =
      test::assemble_zip({RawMember("TovikNrRuntime.dll", "dll"), RawMember("TovikNrRuntime.pak", "pak")});
  publish(Repo::OptiAmdNr, {FakeAsset("AMDNR-v2.zip", with_folder_runtime), FakeAsset("AMDNR-tovik-2.zip", runtime)});
  auto files = run();
  ASSERT_TRUE(files) << files.error().chain_text();
  // Both copies are kept. The package's rt/ files are placed where they were, and the separate
  // runtime lands at the top of the folder.
  EXPECT_EQ(*files, (StepFiles{"dxgi.dll", "rt/TovikNrRuntime.dll", "rt/TovikNrRuntime.pak", "TovikNrRuntime.dll",
                               "TovikNrRuntime.pak", std::string(kManifest)}));
  EXPECT_EQ(world.read("TovikNrRuntime.dll"), "dll");
  EXPECT_EQ(world.read("rt/TovikNrRuntime.pak"), "inner pak");
}

TEST_F(OptiScalerStep, ARuntimeInThePackageNeedsNoSeparateDownload) {
  ScopedEnv amd{"VELMORA_OPTI_SOURCE", "amdnr"};
  // A runtime at the top of the package counts whatever the case of its name. The separate asset's
  // bytes are not a ZIP, so fetching it would show up in the download count.
  publish(Repo::OptiAmdNr, {FakeAsset("AMDNR-v2.zip", test::assemble_zip({RawMember("OptiScaler.dll", "amd"),
                                                                          RawMember("toviknrruntime.DLL", "dll"),
                                                                          RawMember("TovikNrRuntime.pak", "pak")})),
                            FakeAsset("AMDNR-tovik-2.zip", "never fetched")});
  auto files = run();
  ASSERT_TRUE(files) << files.error().chain_text();
  EXPECT_EQ(*files, (StepFiles{"dxgi.dll", "toviknrruntime.DLL", "TovikNrRuntime.pak", std::string(kManifest)}));
  // Only the package was downloaded.
  EXPECT_EQ(world.downloads(), 1u);
}

TEST_F(OptiScalerStep, AnAmdNrReleaseWithoutAnyRuntimeFails) {
  ScopedEnv amd{"VELMORA_OPTI_SOURCE", "amdnr"};
  publish(Repo::OptiAmdNr, {FakeAsset("AMDNR-v2.zip", package("amd"))});
  auto files = run();
  ASSERT_FALSE(files);
  // The message names the asset pattern that was searched for, the repository and the tag.
  EXPECT_EQ(files.error().chain_text(),
            fmt::format("this AMDNR release has no tovik runtime in its package or beside it: no asset matching "
                        "AMDNR-tovik-[\\d.]+(?:R\\d+)?\\.zip in {} {}",
                        repo(Repo::OptiAmdNr), kTag));
  // The missing runtime is found before anything is placed.
  EXPECT_FALSE(world.exists("dxgi.dll"));
}

TEST_F(OptiScalerStep, ACurrentBuildOnlyGetsTheSettings) {
  // The tag and repository match, and the one listed file exists, so the build is current.
  installed(manifest_of(Repo::OptiDlssNr, {"dxgi.dll"}));
  world.put("dxgi.dll", "installed build");
  world.put("OptiScaler.ini", "[DlssNr]\r\nEnabled=false\r\n");
  auto files = run();
  ASSERT_TRUE(files) << files.error().chain_text();
  // A current build returns one status text in place of file names.
  EXPECT_EQ(*files, StepFiles{"OptiScaler already current (v0.2.0-dlssnr), settings applied"});
  EXPECT_EQ(world.read("dxgi.dll"), "installed build");
  EXPECT_EQ(world.read("OptiScaler.ini"),
            "[DlssNr]\r\nEnabled=true\r\nWorkingScale=1.0\r\n\n[DLSSG]\nAdaMfgUnlock=false\nAmpereMfgUnlock=false\r\n");
  // A current build needs no release lookup at all.
  EXPECT_TRUE(world.net.requests().empty());
}

// An OptiScaler.ini over the bound is neither passed over nor rewritten: the
// step fails naming the file and the bound, on a fresh install (before the
// manifest) as on a current one, and the file keeps every byte.
TEST_F(OptiScalerStep, AnOptiScalerIniOverTheBoundFailsTheStepAndStaysAsItWas) {
  // Over 512 KiB, because the run of 'x' alone is 512 KiB and the section header, line and comment
  // marker come on top.
  const std::string oversize = "[DlssNr]\r\nEnabled=false\r\n;" + std::string(512 * 1024, 'x') + "\r\n";
  for (const bool current : {false, true}) {
    SCOPED_TRACE(current ? "already current" : "fresh install");
    // What the fresh install placed before it failed goes again.
    for (const auto& entry : fs::directory_iterator(world.game_dir)) {
      if (entry.path() != world.game.exe) fs::remove_all(entry.path());
    }
    if (current) {
      installed(manifest_of(Repo::OptiDlssNr, {"dxgi.dll"}));
      world.put("dxgi.dll", "installed build");
    } else {
      publish_standard();
    }
    const fs::path ini = world.put("OptiScaler.ini", oversize);
    auto files = run();
    ASSERT_FALSE(files);
    EXPECT_EQ(files.error().chain_text(),
              ini.string() +
                  " is larger than 512 KiB, more than the engine reads of a configuration file, so it was left as it "
                  "is. Make it smaller or move it out of the game folder, then Install again");
    EXPECT_EQ(world.read("OptiScaler.ini"), oversize);
    if (!current) {
      // On a fresh install the manifest is never written, so the ini is checked before the
      // manifest write.
      EXPECT_FALSE(world.exists(std::string(kManifest)));
    }
  }
}

// The same release of another build is not current: the build chosen now
// replaces it, and the manifest then names its repository. A manifest that
// records no repository says so; one whose repository differs only in ASCII
// case names the build chosen now (GitHub reads those names case-blind).
TEST_F(OptiScalerStep, TheSameTagFromAnotherOrAnUnrecordedRepositoryIsReplaced) {
  publish_standard("standard build");
  const std::string standard = repo(Repo::OptiDlssNr);
  std::string shouted = standard;
  // Upper-cases the repository name byte by byte. The cast to unsigned char keeps std::toupper
  // away from negative values, which it does not accept.
  for (char& c : shouted) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // A pair with an empty message means the manifest must be taken as current. A non-empty one is
  // the exact progress line expected before the reinstall.
  const std::pair<std::string, std::string> cases[] = {
      {manifest_of(Repo::OptiAmdNr, {"dxgi.dll"}),
       fmt::format("OptiScaler v0.2.0-dlssnr from another build, installing the one from {}", standard)},
      {"# tag v0.2.0-dlssnr\ndxgi.dll",
       fmt::format("OptiScaler v0.2.0-dlssnr of an unrecorded build, installing the one from {}", standard)},
      {fmt::format("# tag v0.2.0-dlssnr\n# repo {}\ndxgi.dll", shouted), ""},
  };
  for (const auto& [manifest, message] : cases) {
    SCOPED_TRACE(manifest);
    // The manifest is planted again each round, because the previous round's reinstall overwrote
    // it.
    installed(manifest);
    // Reset, because an earlier round's reinstall left the standard build in dxgi.dll.
    world.put("dxgi.dll", "AMD NR build");
    // Clears the progress log so messages_starting sees only this round.
    world.progress.calls.clear();
    auto files = run();
    ASSERT_TRUE(files) << files.error().chain_text();
    if (message.empty()) {
      EXPECT_EQ(*files, StepFiles{"OptiScaler already current (v0.2.0-dlssnr), settings applied"});
      EXPECT_EQ(world.read("dxgi.dll"), "AMD NR build");
      EXPECT_TRUE(messages_starting("OptiScaler v0.2.0").empty());
      continue;
    }
    EXPECT_EQ(*files, with_manifest(kPackageEntries));
    EXPECT_EQ(world.read("dxgi.dll"), "standard build");
    EXPECT_EQ(world.read(std::string(kManifest)), manifest_of(Repo::OptiDlssNr, kPackageEntries));
    EXPECT_EQ(messages_starting("OptiScaler v0.2.0"), std::vector<std::string>{message});
  }
}

// The current tag of the build chosen now is current only while every file
// its manifest lists is there; otherwise the package is installed again.
TEST_F(OptiScalerStep, ACurrentTagIsCurrentOnlyWithEveryListedFile) {
  publish_standard("fresh copy");
  struct Case {
    const char* name;
    std::vector<std::string> absent;  // listed files not put in the folder
    std::string missing;              // what the progress line names; "" when current
  };
  const Case cases[] = {
      {"every file there", {}, ""},
      {"no dxgi.dll", {"dxgi.dll"}, "dxgi.dll"},
      {"no companions", {"libxess.dll", "Licenses/ThirdParty.md"}, "libxess.dll, Licenses/ThirdParty.md"},
  };
  const std::vector<std::string> listed{"dxgi.dll", "OptiScaler.ini", "libxess.dll", "Licenses/ThirdParty.md"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the Licenses folder too, so a case that lists Licenses/ThirdParty.md as absent
    // really has no copy left from an earlier round's reinstall.
    fs::remove_all(world.game_dir / "Licenses");
    for (const std::string& name : listed) fs::remove_all(world.game_dir / name);
    for (const std::string& name : listed) {
      // Every listed file except the case's absent ones is planted with recognisable text.
      if (std::find(c.absent.begin(), c.absent.end(), name) == c.absent.end()) world.put(name, "installed " + name);
    }
    installed(manifest_of(Repo::OptiDlssNr, listed));
    world.progress.calls.clear();
    // Earlier rounds made requests, so a current build is checked by the count not growing.
    const size_t requests_before = world.net.requests().size();
    auto files = run();
    ASSERT_TRUE(files) << files.error().chain_text();
    if (c.missing.empty()) {
      EXPECT_EQ(*files, StepFiles{"OptiScaler already current (v0.2.0-dlssnr), settings applied"});
      EXPECT_EQ(world.read("dxgi.dll"), "installed dxgi.dll");
      EXPECT_EQ(world.net.requests().size(), requests_before);
      continue;
    }
    EXPECT_EQ(messages_starting("OptiScaler v0.2.0"),
              std::vector<std::string>{
                  fmt::format("OptiScaler v0.2.0-dlssnr is missing {}, installing it again", c.missing)});
    EXPECT_EQ(*files, with_manifest(kPackageEntries));
    EXPECT_EQ(world.read("dxgi.dll"), "fresh copy");
    EXPECT_EQ(world.read(std::string(kManifest)), manifest_of(Repo::OptiDlssNr, kPackageEntries));
  }
}

TEST_F(OptiScalerStep, AManifestThatCannotBeReadIsSomeoneElsesInstall) {
  // A manifest whose text the step cannot read leads to kOptiForeignText, with no settings applied
  // and no request made.
  installed("# tag v0.2.0-dlssnr\n\xff\n");
  world.put("OptiScaler.ini", "[DlssNr]\nEnabled=false\n");
  auto files = run();
  ASSERT_TRUE(files) << files.error().chain_text();
  EXPECT_EQ(*files, StepFiles{std::string(kOptiForeignText)});
  EXPECT_EQ(world.read("OptiScaler.ini"), "[DlssNr]\nEnabled=false\n");
  EXPECT_TRUE(world.net.requests().empty());
}

TEST_F(OptiScalerStep, AnUnrecordedOrOlderTagIsRefreshed) {
  publish_standard("new build");
  const std::pair<const char*, const char*> cases[] = {
      {"# Tag v0.2.0-dlssnr\ndxgi.dll", "OptiScaler version not recorded, refreshing"},
      {"# tag v0.1.9\ndxgi.dll", "OptiScaler v0.1.9 is out, v0.2.0-dlssnr available"},
  };
  for (const auto& [manifest, message] : cases) {
    installed(manifest);
    world.put("dxgi.dll", "old build");
    world.progress.calls.clear();
    auto files = run();
    ASSERT_TRUE(files) << files.error().chain_text();
    EXPECT_TRUE(world.progressed(0, message)) << message;
    EXPECT_EQ(world.read("dxgi.dll"), "new build");
  }
}

// A reinstall over an older build: what the old manifest lists, the new
// package lacks and the backup holds goes, read as paths inside the game
// folder only; everything else stays, the user's OptiScaler.ini and a file an
// entry with ".." might be taken for included.
TEST_F(OptiScalerStep, ReinstallDeletesWhatTheOldBuildPlacedAndTheNewOneLacks) {
  publish_standard("new build");
  const fs::path outside = world.dir.write("outside.dll", "next to the game folder");
  const fs::path victim = world.dir.write("elsewhere/victim.dll", "not the game's");
  // A symlink inside the game folder that points at a folder outside it.
  fs::create_symlink(victim.parent_path(), world.game_dir / "linked");
  world.put("old.dll", "old");
  world.put("reshade-shaders/old.fx", "old in a tracked folder");
  world.put("sub/old.dll", "old in a folder the backup does not track");
  world.put("outside.dll", "inside the game folder");
  world.put("DXGI.DLL.bak", "unlisted");
  world.put("folder/x.dll", "kept");
  world.put("OptiScaler.ini", "; mine\n[DlssNr]\nEnabled=false\n");
  // The entries are old.dll with CRLF, a backslash path, an untracked sub\old.dll, a "../" entry,
  // a drive path and a path through the symlink. After them come a whole folder, a missing file,
  // the ini and libxess.dll in other cases, and the manifest itself.
  installed(
      "# tag v0.1.0\n# repo someone/old\n"
      "old.dll\r\nreshade-shaders\\old.fx\nsub\\old.dll\n../outside.dll\nC:/drive.dll\nlinked/victim.dll\nfolder\n"
      "missing.dll\noptiscaler.INI\nLIBXESS.DLL\n.velmora-optiscaler-manifest\n");
  // The journal also holds outside.dll, linked/victim.dll and folder/x.dll. Yet the "../" entry,
  // the symlinked path and the folder entry do not remove them.
  backed_up({"old.dll", "reshade-shaders/old.fx", "outside.dll", "linked/victim.dll", "folder/x.dll", "OptiScaler.ini",
             "libxess.dll", ".velmora-optiscaler-manifest"});

  auto files = run();
  ASSERT_TRUE(files) << files.error().chain_text();
  EXPECT_EQ(*files, with_manifest(kPackageEntries));
  // Only these two entries are listed, tracked by the backup and absent from the new package, so
  // only they go. The CRLF and the backslash do not stop the match.
  for (const char* gone : {"old.dll", "reshade-shaders/old.fx"}) EXPECT_FALSE(world.exists(gone)) << gone;
  EXPECT_EQ(world.read("sub/old.dll"), "old in a folder the backup does not track");
  EXPECT_EQ(test::read_file(outside), "next to the game folder");
  EXPECT_EQ(world.read("outside.dll"), "inside the game folder");
  EXPECT_EQ(test::read_file(victim), "not the game's");
  EXPECT_EQ(world.read("DXGI.DLL.bak"), "unlisted");
  EXPECT_EQ(world.read("folder/x.dll"), "kept");
  // LIBXESS.DLL in the old manifest names the new package's libxess.dll, which stays.
  EXPECT_EQ(world.read("libxess.dll"), "xess");
  EXPECT_EQ(world.read("OptiScaler.ini"),
            "; mine\n[DlssNr]\nEnabled=true\nWorkingScale=1.0\n\n[DLSSG]\nAdaMfgUnlock=false\n"
            "AmpereMfgUnlock=false\n");
  EXPECT_EQ(world.read(std::string(kManifest)), manifest_of(Repo::OptiDlssNr, kPackageEntries));
  // The removal lines keep the manifest's own spelling, backslash included.
  EXPECT_EQ(messages_starting("removed "),
            (std::vector<std::string>{"removed old.dll, which this build does not use",
                                      "removed reshade-shaders\\old.fx, which this build does not use"}));
  // Only sub\old.dll, an existing file the backup does not track, is named as kept. The missing
  // file, the folder and the entries outside the folder are not named.
  EXPECT_EQ(messages_starting("kept "),
            std::vector<std::string>{fmt::format(fmt::runtime(kOptiKeptText), "sub\\old.dll")});
}

// An old manifest that lists the game, the rollback records, a file outside
// the folder and the files just placed under other spellings: only the one
// file the old build placed and the new one lacks goes.
TEST_F(OptiScalerStep, AnOldManifestNeverDeletesTheGameTheRollbackOrAFileJustPlaced) {
  // The new package places dxgi.dll, sub/x.dll and libxess.dll, so the old manifest's other
  // spellings of these names must not delete them.
  publish(Repo::OptiDlssNr, {FakeAsset("Opti-1.zip", test::assemble_zip({RawMember("OptiScaler.dll", "new build"),
                                                                         RawMember("sub/x.dll", "new x"),
                                                                         RawMember("libxess.dll", "xess")}))});
  const fs::path outside = world.dir.write("outside.dat", "beside the game folder");
  const std::vector<std::pair<std::string, std::string>> kept{
      {"Game.exe", "MZ"},
      {".corvane-ruza5-rollback/original/dxgi.dll", "the user's dxgi.dll"},
      {".corvane-ruza5-restored-1765612800000000000/original/old.dll", "an earlier restore's copy"},
      {"outside.dat", "the game's data"},
      {"OptiScaler.ini", "[DlssNr]\nEnabled=true\n"},
  };
  for (const auto& [name, bytes] : kept) world.put(name, bytes);
  world.put("dxgi.dll", "old build");
  world.put("sub/x.dll", "old x");
  world.put("old.dll", "old");
  // Entries name the game, the rollback journal, a backed-up original through backslashes, a
  // restored copy and a file outside the folder. Others are the ini through "./", and the new
  // dxgi.dll as DXGI.dll and ".\dxgi.dll". Only old.dll is none of these.
  installed(
      "# tag v0.1.0\n# repo someone/old\n"
      "Game.exe\n.corvane-ruza5-rollback/journal.json\n.corvane-ruza5-rollback\\original\\dxgi.dll\n"
      ".corvane-ruza5-restored-1765612800000000000/original/old.dll\n../outside.dat\n./OptiScaler.ini\n"
      "DXGI.dll\n.\\dxgi.dll\nsub//x.dll\nold.dll\n");
  // The backup holding a name never makes it deletable when it is protected.
  backed_up({"Game.exe", ".corvane-ruza5-rollback/journal.json", "outside.dat", "OptiScaler.ini", "dxgi.dll",
             "sub/x.dll", "old.dll"});
  // The journal's bytes are taken after backed_up wrote it, so the test can show the run left it
  // unchanged.
  const std::string journal = world.read(".corvane-ruza5-rollback/journal.json");

  auto files = run();
  ASSERT_TRUE(files) << files.error().chain_text();
  for (const auto& [name, bytes] : kept) {
    if (name != "OptiScaler.ini") {
      EXPECT_EQ(world.read(name), bytes) << name;
    }
  }
  EXPECT_EQ(world.read(".corvane-ruza5-rollback/journal.json"), journal);
  EXPECT_TRUE(world.exists("OptiScaler.ini"));
  EXPECT_EQ(test::read_file(outside), "beside the game folder");
  EXPECT_EQ(world.read("dxgi.dll"), "new build");
  EXPECT_EQ(world.read("sub/x.dll"), "new x");
  EXPECT_FALSE(world.exists("old.dll"));
  EXPECT_EQ(messages_starting("removed "), std::vector<std::string>{"removed old.dll, which this build does not use"});
}

// The folder of a user whose older manifest lists their own files: only an
// entry naming, byte for byte, a file the install's backup copied is deleted
// (a restore brings it back); a file the backup never tracks, one that came
// after the backup, a short name or another spelling stays, and one progress
// line names the files kept.
TEST_F(OptiScalerStep, AnOldEntryIsDeletedOnlyWhenTheBackupHoldsItsFile) {
  publish_standard("new build");
  const std::vector<std::pair<std::string, std::string>> users{
      {"GameLauncher.exe", "the launcher"},
      {"saves/slot1.sav", "a save"},
      {"sub/important.dll", "the game's own"},
      {"old2.dll", "tracked, listed as OLD2.DLL"},
  };
  for (const auto& [name, bytes] : users) world.put(name, bytes);
  world.put("nvngx_dlss.dll", "the game's DLSS");
  world.put("old.dll", "the old build's companion");
  // A real backup of the folder as it is now, so late.dll, written afterwards, is not in it.
  ASSERT_TRUE(back_up_game_folder(world.game_dir));
  world.put("late.dll", "came after the backup");
  // Of these entries only old.dll goes. GameLauncher.exe, saves/slot1.sav, sub\important.dll and
  // late.dll are kept and named, in manifest order. nvngx_dlss.dll, OLD2.DLL, GAMELA~1.EXE and
  // missing.dll stay without being named.
  installed(
      "# tag v0.1.9-dlssnr\n# repo someone/OptiScaler_DLSSNR\n"
      "GameLauncher.exe\nsaves/slot1.sav\nsub\\important.dll\nnvngx_dlss.dll\nold.dll\nOLD2.DLL\nlate.dll\n"
      "GAMELA~1.EXE\nmissing.dll\n");

  auto files = run();
  ASSERT_TRUE(files) << files.error().chain_text();
  EXPECT_EQ(*files, with_manifest(kPackageEntries));
  for (const auto& [name, bytes] : users) EXPECT_EQ(world.read(name), bytes) << name;
  EXPECT_EQ(world.read("late.dll"), "came after the backup");
  EXPECT_EQ(world.read("nvngx_dlss.dll"), "the game's DLSS");
  EXPECT_FALSE(world.exists("old.dll"));
  EXPECT_EQ(messages_starting("removed "), std::vector<std::string>{"removed old.dll, which this build does not use"});
  EXPECT_EQ(messages_starting("kept "),
            std::vector<std::string>{fmt::format(fmt::runtime(kOptiKeptText),
                                                 "GameLauncher.exe, saves/slot1.sav, sub\\important.dll, late.dll")});
}

// Without a journal to read nothing is known to be restorable: every old
// entry stays and is named.
TEST_F(OptiScalerStep, WithoutAReadableJournalNoOldEntryIsDeleted) {
  publish_standard("new build");
  world.put("old.dll", "the old build's companion");
  installed("# tag v0.1.9-dlssnr\nold.dll\n");
  // Two rounds. The first has no journal file, and the second has a journal whose "before" is a
  // number, not a map of names.
  for (const char* journal : {"", "{\"before\": 7}"}) {
    SCOPED_TRACE(journal);
    // The empty text stands for no journal at all, so nothing is written in that round.
    if (*journal) world.put(".corvane-ruza5-rollback/journal.json", journal);
    // Planted again because the previous round's run rewrote the manifest.
    installed("# tag v0.1.9-dlssnr\nold.dll\n");
    world.progress.calls.clear();
    auto files = run();
    ASSERT_TRUE(files) << files.error().chain_text();
    EXPECT_EQ(world.read("old.dll"), "the old build's companion");
    EXPECT_EQ(messages_starting("kept "),
              std::vector<std::string>{fmt::format(fmt::runtime(kOptiKeptText), "old.dll")});
  }
}

TEST_F(OptiScalerStep, AManifestWriteFailureDeletesNothingOld) {
  publish_standard();
  world.put("old.dll", "old");
  installed("# tag v0.1.0\nold.dll\n");
  backed_up({"old.dll"});
  // Renaming the new manifest into place fails with a full disk.
  ScopedFault fault(FaultPlan::at_path(FaultOp::Rename, "*/.velmora-optiscaler-manifest", InjectedError::DiskFull));
  auto files = run();
  ASSERT_FALSE(files);
  EXPECT_NE(files.error().chain_text().find("No space left on device"), std::string::npos);
  // The old file is deleted only after the new manifest is written, so the failed write leaves it.
  EXPECT_EQ(world.read("old.dll"), "old");
}

// Both downloads are checked against the digests GitHub lists, in the
// repository the build comes from.
TEST_F(OptiScalerStep, DownloadsThatDoNotMatchGithubsDigestAreRejected) {
  ScopedEnv amd{"VELMORA_OPTI_SOURCE", "amdnr"};
  const std::string wrong = "sha256:" + std::string(64, '0');
  const std::string runtime =
      test::assemble_zip({RawMember("TovikNrRuntime.dll", "dll"), RawMember("TovikNrRuntime.pak", "pak")});
  // Each round lists the digest `wrong` for exactly one of the two assets and none for the other,
  // so the error must name the asset whose download does not match.
  for (const bool runtime_wrong : {false, true}) {
    // A fresh world per round, so the first round's release is not reused.
    test::StepWorld fresh;
    fresh.game.native_dlss = true;
    fresh.net.add_release(
        fresh.net.repository(Repo::OptiAmdNr),
        FakeRelease(std::string(kTag),
                    {FakeAsset("AMDNR-v2.zip", package("amd"), runtime_wrong ? std::nullopt : std::optional(wrong)),
                     FakeAsset("AMDNR-tovik-2.zip", runtime, runtime_wrong ? std::optional(wrong) : std::nullopt)}));
    auto files = fresh.run(install_optiscaler);
    ASSERT_FALSE(files) << runtime_wrong;
    EXPECT_EQ(files.error().chain_text(),
              fmt::format("the {} download does not match the checksum GitHub lists for it; try again",
                          runtime_wrong ? "AMDNR-tovik-2.zip" : "AMDNR-v2.zip"));
    // Even a runtime mismatch leaves dxgi.dll unplaced, so both downloads are checked before
    // anything is placed.
    EXPECT_FALSE(fresh.exists("dxgi.dll"));
  }
}

TEST_F(OptiScalerStep, BrokenPackagesFailWithTheirOwnTexts) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string message_start;
  };
  const Case cases[] = {
      {"no DLL", test::assemble_zip({RawMember("bin/other.dll", "x")}),
       "the OptiScaler release had no OptiScaler.dll — layout changed upstream"},
      {"not a ZIP", "not a zip at all", "OptiScaler download is not a valid zip: "},
      {"escaping member", test::assemble_zip({RawMember("OptiScaler.dll", "x"), RawMember("../evil.dll", "x")}),
       "Unsafe archive member: ../evil.dll"},
  };
  for (const Case& c : cases) {
    test::StepWorld fresh;
    fresh.game.native_dlss = true;
    fresh.net.add_release(fresh.net.repository(Repo::OptiDlssNr),
                          FakeRelease(std::string(kTag), {FakeAsset("Opti-1.zip", c.bytes)}));
    auto files = fresh.run(install_optiscaler);
    ASSERT_FALSE(files) << c.name;
    EXPECT_TRUE(files.error().chain_text().starts_with(c.message_start))
        << c.name << ": " << files.error().chain_text();
    // No case gets as far as writing the manifest.
    EXPECT_FALSE(fresh.exists(std::string(kManifest))) << c.name;
  }
}

TEST_F(OptiScalerStep, AReshadeDxgiIsRefusedBeforeAnythingElse) {
  publish_standard();
  // A dxgi.dll whose bytes come from test::reshade_dll_bytes is already in the folder.
  world.put("dxgi.dll", test::reshade_dll_bytes());
  auto files = run();
  ASSERT_FALSE(files);
  EXPECT_EQ(files.error().chain_text(), kOptiReshadeRefusal);
  // No progress and no request, so this check comes before the release lookup.
  EXPECT_TRUE(world.progress.calls.empty());
  EXPECT_TRUE(world.net.requests().empty());
}

TEST_F(OptiScalerStep, WithoutAReleaseTagNothingIsLookedUp) {
  publish_standard();
  // A tag of only blanks counts as no tag at all.
  ScopedEnv unset{"VELMORA_OPTI_TAG", "  "};
  auto files = run();
  ASSERT_FALSE(files);
  EXPECT_EQ(files.error().chain_text(), kOptiNoTag);
  EXPECT_TRUE(world.net.requests().empty());
}

TEST_F(OptiScalerStep, APackageNeverWritesThroughALinkedFolder) {
  const fs::path elsewhere = world.dir / "elsewhere";
  fs::create_directories(elsewhere);
  // "bin" in the game folder is a symlink to a folder outside it.
  fs::create_symlink(elsewhere, world.game_dir / "bin");
  publish(Repo::OptiDlssNr, {FakeAsset("Opti-1.zip", test::assemble_zip({RawMember("OptiScaler.dll", "x"),
                                                                         RawMember("bin/nvngx.dll", "y")}))});
  auto files = run();
  ASSERT_FALSE(files);
  EXPECT_EQ(files.error().chain_text(), "Unsafe archive member: bin/nvngx.dll");
  // The refusal comes before any byte is written through the link.
  EXPECT_TRUE(fs::is_empty(elsewhere));
}

}  // namespace
}  // namespace corvane
