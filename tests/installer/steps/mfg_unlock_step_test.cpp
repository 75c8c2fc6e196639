/*
 * Tests the step that installs the RTX 40 MFG unlock add-on and a frame-generation runtime into a
 * fake game folder. Each test builds a StepWorld, publishes fake releases through publish(), seeds
 * files with put, runs install_mfg_unlock, then checks the returned StepFiles and the folder as
 * game_files reads it. The checks cover several rules. The game's own nvngx_dlssg.dll is moved to
 * a .original copy only once. A .velmora marker records the runtime's tag. An installed add-on is
 * judged only by the length its server reports. Without an NVIDIA release, the runtime comes from
 * the add-on builds repository.
 */
#include "installer/steps/mfg_unlock_step.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>

#include <fmt/format.h>

#include "installer/steps/step_world.h"
#include "support/pe_writer.h"
#include "support/zip_fixture.h"

namespace corvane {
namespace {

using test::FakeRelease;
using test::Reply;
using Files = std::map<std::string, std::string>;

const std::string kAddon = "MFG unlock add-on";
const std::string kGameRuntime = "the game's frame generation";
// A PE32+ image with an .rdata section, which the step accepts as a 64-bit DLL, unlike the pe32
// image used in the failure test.
const std::string kNvidiaRuntime = test::PeWriter::pe32_plus().section(".rdata", "dlssg 310.4").bytes();
// The raw-host path that publish answers with the runtime bytes; its v310.4.0 segment matches the
// NVIDIA release tag.
constexpr std::string_view kRuntimeTarget = "/NVIDIA/DLSS/v310.4.0/lib/Windows_x86_64/rel/nvngx_dlssg.dll";

// Lists every regular file directly in the game folder except Game.exe, keyed by file name, so
// expectations name only what the step wrote. The iterator is not recursive, so files in
// subfolders are not listed.
Files game_files(const test::StepWorld& world) {
  Files files;
  for (const auto& entry : fs::directory_iterator(world.game_dir)) {
    if (entry.is_regular_file() && entry.path().filename() != "Game.exe") {
      files[entry.path().filename().string()] = test::read_file(entry.path());
    }
  }
  return files;
}

// The latest unlock add-on, and NVIDIA's SDK repository serving `runtime`
// as its frame-generation runtime (no NVIDIA release without one).
void publish(test::StepWorld& w, std::optional<std::string> runtime = kNvidiaRuntime) {
  // The add-on release is always published as v1.0 with the single asset the step downloads.
  w.net.add_release(w.net.repository(Repo::MfgAdaUnlock), FakeRelease("v1.0", {{"renodx-mfgunlock.addon64", kAddon}}));
  // With nullopt, NVIDIA/DLSS gets no release at all, which the repository-fallback test relies
  // on.
  if (!runtime) return;
  w.net.add_release("NVIDIA/DLSS", FakeRelease("v310.4.0"));
  w.net.on(HostRole::GithubRaw, std::string(kRuntimeTarget), Reply::bytes(*runtime));
}

// The web-host path of the latest-download link for the add-on; overriding it lets a case make the
// upstream check fail.
std::string latest_target(const test::StepWorld& w) {
  return fmt::format("/{}/releases/latest/download/renodx-mfgunlock.addon64", w.net.repository(Repo::MfgAdaUnlock));
}

std::string asset_target(const test::StepWorld& w) {
  const std::string url = w.net.asset_url(w.net.repository(Repo::MfgAdaUnlock), "v1.0", "renodx-mfgunlock.addon64");
  return url.substr(url.find('/', std::string_view("https://").size()));
}

TEST(MfgUnlockStep, FirstInstallSetsTheGamesRuntimeAsideAndTheNextFindsAllCurrent) {
  test::StepWorld world;
  publish(world);
  // The game's own runtime has no marker beside it, so the step must set it aside as .original
  // before writing NVIDIA's.
  world.put("nvngx_dlssg.dll", kGameRuntime);
  auto files = world.run(install_mfg_unlock);
  ASSERT_TRUE(files) << files.error().chain_text();
  // The runtime entry carries the tag it came from in parentheses.
  EXPECT_EQ(*files, (StepFiles{"renodx-mfgunlock.addon64", "nvngx_dlssg.dll (v310.4.0)"}));
  const Files installed = {{"renodx-mfgunlock.addon64", kAddon},
                           {"nvngx_dlssg.dll", kNvidiaRuntime},
                           {"nvngx_dlssg.dll.velmora", "v310.4.0"},
                           {"nvngx_dlssg.dll.original", kGameRuntime}};
  EXPECT_EQ(game_files(world), installed);
  EXPECT_TRUE(world.progressed(0, "Fetching the RTX 40 MFG unlock"));
  EXPECT_TRUE(world.progressed(0, "Looking up frame-generation runtime releases"));
  // A successful run leaves no temporary files behind in the world's directory.
  EXPECT_TRUE(test::StepWorld::temporary_files(world.dir.path()).empty());

  // The next install: the add-on has the size its server reports, so the
  // step ends there; the runtime is not even looked up.
  world.game.has_mfg_unlock = true;
  // Taken before the rerun; an unchanged count afterwards shows that the rerun made no lookup of
  // NVIDIA's latest release.
  const size_t lookups = world.net.count(HostRole::GithubWeb, "/NVIDIA/DLSS/releases/latest");
  auto again = world.run(install_mfg_unlock);
  ASSERT_TRUE(again) << again.error().chain_text();
  EXPECT_EQ(*again, StepFiles{"renodx-mfgunlock.addon64 already current"});
  EXPECT_EQ(game_files(world), installed);
  EXPECT_EQ(world.net.count(HostRole::GithubWeb, "/NVIDIA/DLSS/releases/latest"), lookups);
}

TEST(MfgUnlockStep, AnInstalledAddonIsJudgedByTheLengthItsServerReports) {
  // A chunked reply carries no length, which is the "no length declared" case.
  Reply chunked = Reply::bytes(kAddon);
  chunked.chunked = true;
  struct Case {
    const char* name;
    std::string local;
    std::optional<std::pair<HostRole, Reply>> answer;  // replaces the release's own
    StepFiles expected;
  };
  // Only the add-on's length matters. "same length" has different bytes of equal size, and "short"
  // differs in length. A failing check keeps the local file with its own message, and only
  // "changed upstream" refetches both the add-on and the runtime.
  const Case cases[] = {
      {"same length", std::string(kAddon.size(), 'x'), std::nullopt, {"renodx-mfgunlock.addon64 already current"}},
      {"no length declared",
       "short",
       std::pair{HostRole::GithubFiles2, chunked},
       {"renodx-mfgunlock.addon64 already current"}},
      {"check fails",
       "short",
       std::pair{HostRole::GithubWeb, Reply::with_status(404)},
       {"renodx-mfgunlock.addon64 present (could not check for a newer one)"}},
      {"changed upstream", "short", std::nullopt, {"renodx-mfgunlock.addon64", "nvngx_dlssg.dll (v310.4.0)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::StepWorld world;
    publish(world);
    if (c.answer) {
      // A web-host answer replaces the latest-download redirect; any other host answer replaces
      // the asset download itself.
      const std::string target = c.answer->first == HostRole::GithubWeb ? latest_target(world) : asset_target(world);
      world.net.on(c.answer->first, target, c.answer->second);
    }
    world.game.has_mfg_unlock = true;
    world.put("renodx-mfgunlock.addon64", c.local);
    world.put("nvngx_dlssg.dll", kGameRuntime);  // no marker: a kept add-on leaves it as it is
    auto files = world.run(install_mfg_unlock);
    ASSERT_TRUE(files) << files.error().chain_text();
    EXPECT_EQ(*files, c.expected);
    // Only the "changed upstream" case expects two entries, so the expected size tells whether the
    // files should have been rewritten.
    const bool refreshed = c.expected.size() == 2;
    EXPECT_EQ(world.read("renodx-mfgunlock.addon64"), refreshed ? kAddon : c.local);
    EXPECT_EQ(world.read("nvngx_dlssg.dll"), refreshed ? kNvidiaRuntime : kGameRuntime);
    // The refresh message is reported only when the add-on was actually refetched.
    EXPECT_EQ(world.progressed(0, "MFG unlock changed upstream, refreshing"), refreshed);
  }
}

TEST(MfgUnlockStep, TheRuntimeIsSetAsideOnceAndACurrentOneIsKept) {
  struct Case {
    const char* name;
    Files before;
    std::string runtime_text;
    Files after;
  };
  // The marker may carry a trailing newline and still match the newest tag; it is then left as
  // written. A fresh marker is written without one. An existing .original is never overwritten,
  // even when the current runtime differs from it.
  const Case cases[] = {
      {"marker names the newest tag: nothing moved or fetched",
       {{"nvngx_dlssg.dll", "ours"}, {"nvngx_dlssg.dll.velmora", "v310.4.0\n"}},
       "nvngx_dlssg.dll already current (v310.4.0)",
       {{"nvngx_dlssg.dll", "ours"}, {"nvngx_dlssg.dll.velmora", "v310.4.0\n"}}},
      {"a copy already set aside is never replaced",
       {{"nvngx_dlssg.dll", "the game's patched runtime"}, {"nvngx_dlssg.dll.original", kGameRuntime}},
       "nvngx_dlssg.dll (v310.4.0)",
       {{"nvngx_dlssg.dll", kNvidiaRuntime},
        {"nvngx_dlssg.dll.velmora", "v310.4.0"},
        {"nvngx_dlssg.dll.original", kGameRuntime}}},
      {"an older runtime of ours is refreshed in place",
       {{"nvngx_dlssg.dll", "ours"}, {"nvngx_dlssg.dll.velmora", "v310.2.0"}},
       "nvngx_dlssg.dll (v310.4.0)",
       {{"nvngx_dlssg.dll", kNvidiaRuntime}, {"nvngx_dlssg.dll.velmora", "v310.4.0"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::StepWorld world;
    publish(world);
    // has_mfg_unlock is not set here, so each case also fetches the add-on.
    for (const auto& [name, bytes] : c.before) world.put(name, bytes);
    auto files = world.run(install_mfg_unlock);
    ASSERT_TRUE(files) << files.error().chain_text();
    EXPECT_EQ(*files, (StepFiles{"renodx-mfgunlock.addon64", c.runtime_text}));
    Files after = c.after;
    // The add-on is written in every case, so it is added to each expected folder rather than
    // repeated in the table.
    after["renodx-mfgunlock.addon64"] = kAddon;
    EXPECT_EQ(game_files(world), after);
  }
}

TEST(MfgUnlockStep, ARuntimeThatIsNotSixtyFourBitFailsAfterTheGamesWasSetAside) {
  test::StepWorld world;
  // A PE32 image, which the step rejects as not 64-bit.
  publish(world, test::PeWriter::pe32().section(".rdata", "32-bit").bytes());
  world.put("nvngx_dlssg.dll", kGameRuntime);
  auto files = world.run(install_mfg_unlock);
  // The failure comes after the game's runtime was moved aside. The folder ends with the add-on
  // and .original, but no nvngx_dlssg.dll and no marker.
  ASSERT_FALSE(files);
  EXPECT_EQ(files.error().chain_text(), "nvngx_dlssg.dll from NVIDIA/DLSS v310.4.0 is not a 64-bit Windows DLL");
  // What the install's rollback puts back.
  EXPECT_EQ(game_files(world),
            (Files{{"renodx-mfgunlock.addon64", kAddon}, {"nvngx_dlssg.dll.original", kGameRuntime}}));
}

TEST(MfgUnlockStep, WithoutNvidiasReleaseTheAddonRepositoryServesTheRuntime) {
  test::StepWorld world;
  // No NVIDIA release, so the step must turn to the add-on builds repository.
  publish(world, std::nullopt);
  const std::string builds = world.net.repository(Repo::AddonBuilds);
  // A release tagged "dlssnr-" does not count; the step looks only for the "dlssg-" tag prefix.
  world.net.add_release(builds,
                        FakeRelease("dlssnr-310.9", {{"m.zip", test::assemble_zip({{"nvngx_dlssnr.dll", "m"}})}}));
  auto missing = world.run(install_mfg_unlock);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().chain_text(), fmt::format("no release with tag prefix 'dlssg-' found on {}/{}/releases",
                                                      world.net.host(HostRole::GithubWeb), builds));

  // The archive member "x64/NVNGX_DLSSG.dll", with its folder and upper-case name, is still what
  // gets installed as nvngx_dlssg.dll.
  world.net.add_release(
      builds, FakeRelease("dlssg-310.5",
                          {{"nvngx_dlssg_310.5.zip", test::assemble_zip({{"x64/NVNGX_DLSSG.dll", "g 310.5"}})}}));
  auto files = world.run(install_mfg_unlock);
  ASSERT_TRUE(files) << files.error().chain_text();
  EXPECT_EQ(*files, (StepFiles{"renodx-mfgunlock.addon64", "nvngx_dlssg.dll (dlssg-310.5)"}));
  EXPECT_EQ(world.read("nvngx_dlssg.dll"), "g 310.5");
  // The marker holds the whole tag, prefix included.
  EXPECT_EQ(world.read("nvngx_dlssg.dll.velmora"), "dlssg-310.5");
  // The game had no runtime of its own, so nothing is set aside.
  EXPECT_FALSE(world.exists("nvngx_dlssg.dll.original"));
}

}  // namespace
}  // namespace corvane
