/*
 * Checks the steps that place ReShade's dxgi.dll in a game folder and in its host64 subfolder,
 * along with the release lookup they rely on. A fixture's StepWorld fakes the ReShade site. Its
 * root page links an installer built as an executable stub followed by a zip holding synthetic 64-
 * and 32-bit PE images. The cases cover the choice of bitness and the .velmora marker, which
 * records the placed version and decides whether an existing DLL is refreshed or left alone. They
 * also cover the offline fallback to the download cache, cut-off downloads, a foreign dxgi.dll and
 * version parsing.
 */
#include "installer/steps/reshade_steps.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/file_digest.h"
#include "game/pe_reader.h"
#include "installer/steps/reshade_release.h"
#include "installer/steps/step_world.h"
#include "net/download_cache.h"
#include "support/pe_writer.h"
#include "support/zip_fixture.h"

namespace corvane {
namespace {

using test::ConnectionFault;
using test::read_file;
using test::Reply;
using test::write_file;

// PE32+ and PE32 images, which exe_bitness tells apart; the section text makes their bytes differ,
// so a read-back shows which one was placed.
const std::string kReshade64 = test::PeWriter::pe32_plus().section(".rs64", "ReShade 64-bit").bytes();
const std::string kReshade32 = test::PeWriter::pe32().section(".rs32", "ReShade 32-bit").bytes();

// The official installer: an executable stub carrying the archive at its end.
std::string installer_bytes(bool with_64 = true) {
  // Leaving out the 64-bit member lets a test check the error for a missing DLL.
  std::vector<test::RawMember> members;
  if (with_64) members.emplace_back("ReShade64.dll", kReshade64);
  members.emplace_back("ReShade32.dll", kReshade32);
  return test::assemble_zip(members, {.prefix = test::exe_stub()});
}

class ReshadeSteps : public ::testing::Test {
 protected:
  // The site links `version` and serves its installer.
  void publish(std::string_view version, std::string installer = installer_bytes()) {
    // The release lookup takes the version from the first installer link on the root page, so
    // publishing means serving both that page and the linked file.
    const std::string link = fmt::format("/downloads/ReShade_Setup_{}_Addon.exe", version);
    world.net.on(HostRole::ReshadeSite, "/", Reply::text(fmt::format(R"(<a href="{}">Add-on</a>)", link)));
    world.net.on(HostRole::ReshadeSite, link, Reply::bytes(std::move(installer)));
  }
  void site_unreachable() { world.net.set_connection_fault(HostRole::ReshadeSite, ConnectionFault::Refuse); }

  // A complete cached installer of `version`, as the download cache stores it.
  void cache_installer(std::string_view version) {
    // The entry's path is derived from the installer's URL, and the sidecar holds the file's
    // SHA-256 hex. Together they make a cached entry the offline test accepts; a file named only
    // like an installer is not taken.
    const auto entry = download_cache_path(reshade_installer_url(version));
    ASSERT_TRUE(entry);
    write_file(*entry, installer_bytes());
    write_file(cache_sidecar_path(*entry), *sha256_file_hex(*entry));
  }

  void installed(const fs::path& relative, const std::string& dll, const char* marker) {
    world.put(relative, dll);
    // A null marker leaves the DLL unmarked, which the steps treat as the user's own.
    if (marker != nullptr) world.put(relative.string() + ".velmora", marker);
  }

  size_t installer_fetches() const {
    size_t count = 0;
    // Counts installer downloads only, not page lookups, by their /downloads/ target; each bool
    // adds 0 or 1.
    for (const auto& request : world.net.requests()) count += request.target.starts_with("/downloads/");
    return count;
  }

  test::StepWorld world;
};

TEST_F(ReshadeSteps, FreshInstallPlacesTheDllOfTheGamesBitnessWithItsMarker) {
  publish("6.9.1");
  // Both bitnesses run in one world, so the previous DLL and marker are removed first to force a
  // fresh install each time.
  for (uint8_t bits : {64, 32}) {
    SCOPED_TRACE(bits);
    fs::remove_all(world.game_dir / "dxgi.dll");
    fs::remove(world.game_dir / "dxgi.dll.velmora");
    world.game.bitness = bits;
    auto files = world.run(install_reshade);
    ASSERT_TRUE(files) << files.error().chain_text();
    EXPECT_EQ(*files, (StepFiles{"dxgi.dll"}));
    EXPECT_EQ(world.read("dxgi.dll"), bits == 64 ? kReshade64 : kReshade32);
    EXPECT_EQ(world.read("dxgi.dll.velmora"), "6.9.1");
    // The downloaded installer stays in the work folder under its site name.
    EXPECT_TRUE(fs::exists(world.work / "ReShade_Setup_6.9.1_Addon.exe"));
    EXPECT_TRUE(test::StepWorld::temporary_files(world.game_dir).empty());
  }
  EXPECT_TRUE(world.progressed(0, "Looking up latest ReShade"));
}

TEST_F(ReshadeSteps, InstalledReshadeIsJudgedByItsMarker) {
  struct Case {
    const char* marker;  // nullptr: none
    bool online;
    std::string expected;
    bool replaced;
  };
  const std::string host = world.net.host(HostRole::ReshadeSite);
  // A marker equal to the site's version counts as current, even with a trailing CRLF. No marker
  // means the DLL is left as is. An older marker is refreshed only when the site answers; a 404
  // page keeps the old DLL and the message names the host. Only the refreshed row downloads an
  // installer.
  const Case cases[] = {
      {"6.9.1", true, "ReShade already current (6.9.1)", false},
      {"6.9.1\r\n", true, "ReShade already current (6.9.1)", false},
      {nullptr, true, "ReShade present (not placed by this tool, left as is)", false},
      {"6.7.0", false, fmt::format("ReShade present ({} could not be reached, so not refreshed)", host), false},
      {"6.7.0", true, "dxgi.dll", true},
  };
  world.game.has_reshade = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.marker ? c.marker : "(no marker)");
    fs::remove(world.game_dir / "dxgi.dll.velmora");
    installed("dxgi.dll", "old reshade", c.marker);
    if (c.online) {
      publish("6.9.1");
    } else {
      world.net.on(HostRole::ReshadeSite, "/", Reply::with_status(404));
    }
    // Taken before the run, so each row counts only its own downloads.
    const size_t fetches = installer_fetches();

    auto files = world.run(install_reshade);
    ASSERT_TRUE(files) << files.error().chain_text();
    EXPECT_EQ(*files, StepFiles{c.expected});
    EXPECT_EQ(world.read("dxgi.dll") == kReshade64, c.replaced);
    EXPECT_EQ(installer_fetches() > fetches, c.replaced);
    if (c.replaced) {
      EXPECT_TRUE(world.progressed(0, "ReShade 6.9.1 is out, refreshing"));
      EXPECT_EQ(world.read("dxgi.dll.velmora"), "6.9.1");
    }
  }
}

TEST_F(ReshadeSteps, ThirtyTwoBitGameGetsItsOwnBitnessAndLosesTheSixtyFourBitFeederAddon) {
  publish("6.9.1");
  world.game.bitness = 32;
  world.game.has_reshade = true;
  // A 64-bit ReShade with a current marker is still replaced because its bitness does not match
  // the game. The 64-bit Feeder add-on is removed too, and each change is reported after the file.
  installed("dxgi.dll", kReshade64, "6.9.1");
  world.put("ruza5-feed.addon64", "feeder");

  auto files = world.run(install_reshade);
  ASSERT_TRUE(files) << files.error().chain_text();
  EXPECT_EQ(*files, (StepFiles{"dxgi.dll", "dxgi.dll was 64-bit in a 32-bit game and has been replaced",
                               "ruza5-feed.addon64 removed (64-bit add-on in a 32-bit game)"}));
  EXPECT_EQ(world.read("dxgi.dll"), kReshade32);
  EXPECT_EQ(*exe_bitness(world.game_dir / "dxgi.dll"), 32);
  EXPECT_FALSE(world.exists("ruza5-feed.addon64"));
}

TEST_F(ReshadeSteps, ForeignDxgiStopsTheInstallBeforeAnyRequest) {
  publish("6.9.1");
  // has_reshade is not set, so this dxgi.dll counts as foreign: the step fails and leaves the file
  // unchanged.
  world.put("dxgi.dll", "dxvk");
  auto files = world.run(install_reshade);
  ASSERT_FALSE(files);
  EXPECT_EQ(files.error().chain_text(),
            "dxgi.dll exists but is not ReShade (DXVK, Special K, another injector?). Remove it first.");
  EXPECT_EQ(world.read("dxgi.dll"), "dxvk");
  EXPECT_TRUE(world.net.requests().empty());
}

TEST_F(ReshadeSteps, OfflineInstallTakesTheNewestCompleteCachedInstaller) {
  site_unreachable();
  cache_installer("6.7.1");
  // Choosing 6.10.0 over 6.7.1 needs a numeric comparison of the parts; compared as text, "6.7.1"
  // would sort after "6.10.0".
  cache_installer("6.10.0");
  // Named like an installer but not the cache's name for that version's address.
  write_file(download_cache_dir() / "0123456789abcdef-ReShade_Setup_6.11.0_Addon.exe", installer_bytes());

  auto files = world.run(install_reshade);
  ASSERT_TRUE(files) << files.error().chain_text();
  EXPECT_EQ(*files, (StepFiles{"dxgi.dll"}));
  EXPECT_EQ(world.read("dxgi.dll.velmora"), "6.10.0");
  EXPECT_EQ(world.read("dxgi.dll"), kReshade64);
}

TEST_F(ReshadeSteps, DownloadFailureLeavesNoPartialFile) {
  publish("6.9.1");
  Reply truncated = Reply::bytes(installer_bytes());
  // The connection closes after 100 bytes, so the download ends short of the full installer.
  truncated.close_after = 100;
  world.net.on(HostRole::ReshadeSite, "/downloads/ReShade_Setup_6.9.1_Addon.exe", truncated);

  auto files = world.run(install_reshade);
  ASSERT_FALSE(files);
  EXPECT_TRUE(files.error().chain_text().starts_with("download failed: ReShade")) << files.error().chain_text();
  EXPECT_FALSE(world.exists("dxgi.dll"));
  EXPECT_FALSE(world.exists("dxgi.dll.velmora"));
  // Checks the whole test directory rather than only game_dir.
  EXPECT_TRUE(test::StepWorld::temporary_files(world.dir.path()).empty());
}

TEST_F(ReshadeSteps, InstallerWithoutTheMemberNamesBoth) {
  publish("6.9.1", installer_bytes(/*with_64=*/false));
  auto files = world.run(install_reshade);
  ASSERT_FALSE(files);
  // The error names the downloaded installer's path and the missing member, followed by the cause.
  const std::string installer = (world.work / "ReShade_Setup_6.9.1_Addon.exe").string();
  EXPECT_TRUE(files.error().chain_text().starts_with(installer + " does not contain ReShade64.dll: "))
      << files.error().chain_text();
  EXPECT_FALSE(world.exists("dxgi.dll"));
  EXPECT_FALSE(world.exists("dxgi.dll.velmora"));
}

TEST_F(ReshadeSteps, Host64GetsTheSixtyFourBitDllOverAnythingButAnUnmarkedReshade) {
  publish("6.9.1");
  world.game.bitness = 32;
  // host64 gets the 64-bit DLL even though the game itself is 32-bit.
  auto files = world.run(install_host64_reshade);
  ASSERT_TRUE(files) << files.error().chain_text();
  EXPECT_EQ(*files, (StepFiles{"host64/dxgi.dll"}));
  EXPECT_EQ(world.read("host64/dxgi.dll"), kReshade64);
  EXPECT_EQ(world.read("host64/dxgi.dll.velmora"), "6.9.1");

  world.game.has_host64_reshade = true;
  auto again = world.run(install_host64_reshade);
  ASSERT_TRUE(again) << again.error().chain_text();
  EXPECT_EQ(*again, (StepFiles{"host64/dxgi.dll already current (6.9.1)"}));

  // A ReShade without marker is the user's and stays.
  fs::remove(world.game_dir / "host64" / "dxgi.dll.velmora");
  auto unmarked = world.run(install_host64_reshade);
  ASSERT_TRUE(unmarked) << unmarked.error().chain_text();
  EXPECT_EQ(*unmarked, (StepFiles{"host64/dxgi.dll present (not placed by this tool)"}));
  EXPECT_EQ(world.read("host64/dxgi.dll"), kReshade64);
  EXPECT_FALSE(world.exists("host64/dxgi.dll.velmora"));

  // Any dxgi.dll there that is not ReShade is overwritten, whatever its bitness.
  world.game.has_host64_reshade = false;
  for (const std::string& other : {std::string("another injector's dxgi.dll"), test::PeWriter::pe32().bytes()}) {
    world.put("host64/dxgi.dll", other);
    fs::remove(world.game_dir / "host64" / "dxgi.dll.velmora");
    auto replaced = world.run(install_host64_reshade);
    ASSERT_TRUE(replaced) << replaced.error().chain_text();
    EXPECT_EQ(*replaced, (StepFiles{"host64/dxgi.dll"}));
    EXPECT_EQ(world.read("host64/dxgi.dll"), kReshade64);
    EXPECT_EQ(world.read("host64/dxgi.dll.velmora"), "6.9.1");
  }
}

TEST(ReshadeRelease, FirstLinkOnTheSiteWinsAndOfflineFallsBackToTheDefault) {
  test::StepWorld world;
  world.net.on(HostRole::ReshadeSite, "/", Reply::text(R"(<a href="/downloads/ReShade_Setup_6.9.1_Addon.exe"></a>
                              <a href="/downloads/ReShade_Setup_6.10.0_Addon.exe"></a>)"));
  const std::string root = "https://" + world.net.host(HostRole::ReshadeSite);
  // The first link wins even though 6.10.0 further down is newer. The last field is true here and
  // false below, where no link is found.
  EXPECT_EQ(latest_reshade_release(world.client),
            (ReshadeRelease{"6.9.1", root + "/downloads/ReShade_Setup_6.9.1_Addon.exe", true}));

  world.net.on(HostRole::ReshadeSite, "/", Reply::text("<p>no installer linked</p>"));
  // With no link the default 6.8.0 is used, and its URL is built on the same site.
  EXPECT_EQ(latest_reshade_release(world.client),
            (ReshadeRelease{"6.8.0", root + "/downloads/ReShade_Setup_6.8.0_Addon.exe", false}));
}

TEST(ReshadeRelease, VersionPartsReadNumbersAndZeroForTheRest) {
  EXPECT_EQ(parse_version_parts("6.10.0"), (std::vector<uint32_t>{6, 10, 0}));
  // Parts are split on dots, and a part that is not a number, including an empty one, reads 0.
  EXPECT_EQ(parse_version_parts("6.x..1"), (std::vector<uint32_t>{6, 0, 0, 1}));
  // 99999999999 is above the uint32_t maximum, so it also reads 0.
  EXPECT_EQ(parse_version_parts("99999999999"), (std::vector<uint32_t>{0}));
}

}  // namespace
}  // namespace corvane
