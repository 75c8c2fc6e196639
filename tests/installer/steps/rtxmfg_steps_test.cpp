/*
 * Tests for the RTXMFG install and remove steps. They cover how the proxy DLL name follows from
 * the game's API and executable, and how an install places the release's DLL under that name next
 * to a four-line marker. They also check how an earlier copy or a foreign file under the name
 * changes the outcome, how the archive member is chosen, and how removal trusts the marker. Each
 * test builds a test::StepWorld with a game folder and a fake network and runs one step. It then
 * compares the returned StepFiles, the files left in the game folder, progress messages, downloads
 * and network requests.
 */
#include "installer/steps/rtxmfg_steps.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>

#include <fmt/format.h>

#include "installer/steps/step_world.h"
#include "platform/fault_injection.h"
#include "support/ferrow_road.h"
#include "support/zip_fixture.h"

namespace corvane {
namespace {

using platform::FaultOp;
using platform::FaultPlan;
using platform::InjectedError;
using platform::ScopedFault;
using test::FakeRelease;
using Files = std::map<std::string, std::string>;

const std::string kTag = "v1.3.0";
const std::string kBuild = test::rtxmfg_build("1.3.0");
const std::string kOldBuild = test::rtxmfg_build("1.2.0");

// Builds the marker text the install step is expected to write: the tag, the DLL name, its byte
// size and a fixed last line. For example, marker_of("version.dll", 12) gives
// "v1.3.0\nversion.dll\n12\nwith-ruza5".
std::string marker_of(std::string_view dll, size_t size) {
  return fmt::format("{}\n{}\n{}\nwith-ruza5", kTag, dll, size);
}

// Snapshots the regular files directly in the game folder, keyed by file name, leaving out
// Game.exe so that only placed DLLs, markers and planted files are compared. Subfolders are not
// walked.
Files game_files(const test::StepWorld& world) {
  Files files;
  for (const auto& entry : fs::directory_iterator(world.game_dir)) {
    if (entry.is_regular_file() && entry.path().filename() != "Game.exe") {
      files[entry.path().filename().string()] = test::read_file(entry.path());
    }
  }
  return files;
}

TEST(RtxmfgProxyName, EachGameGetsTheNameItsApiAndExecutableGive) {
  struct Case {
    const char* exe;
    GraphicsApi api;
    std::optional<std::string_view> alone;
    std::optional<std::string_view> beside;
  };
  const Case cases[] = {
      {"Game.exe", GraphicsApi::Dx11, "dxgi.dll", "version.dll"},
      {"Game.exe", GraphicsApi::Dx12, "dxgi.dll", "version.dll"},
      {"Game.exe", GraphicsApi::Unknown, "dxgi.dll", "version.dll"},
      {"Game.exe", GraphicsApi::Vulkan, "version.dll", "version.dll"},
      {"Game.exe", GraphicsApi::Dx9, std::nullopt, std::nullopt},
      {"Game.exe", GraphicsApi::Dx10, std::nullopt, std::nullopt},
      {"WITCHER3.exe", GraphicsApi::Dx12, "winmm.dll", "winmm.dll"},
      {"witcher3", GraphicsApi::Dx11, "winmm.dll", "winmm.dll"},
      {"witcher3.exe", GraphicsApi::Vulkan, "version.dll", "version.dll"},
      {"witcher3.exe", GraphicsApi::Dx10, std::nullopt, std::nullopt},
      {"witcher3.bak.exe", GraphicsApi::Dx11, "dxgi.dll", "version.dll"},
  };
  for (const Case& c : cases) {
    // The folder is fixed, so only the executable's file name varies between cases.
    const fs::path exe = fs::path("C:/Games/bin") / c.exe;
    EXPECT_EQ(rtxmfg_proxy_name(exe, c.api), c.alone) << c.exe << " " << graphics_api_label(c.api);
    EXPECT_EQ(rtxmfg_proxy_name_beside_ruza5(exe, c.api), c.beside) << c.exe << " " << graphics_api_label(c.api);
  }
}

// A DX12 game and the latest MFG-Unlocker release, whose assets include one
// that the asset pattern passes over.
void prepare(test::StepWorld& w) {
  // A DX12 game beside ruza5 maps to version.dll in the table above, which the install tests below
  // rely on.
  w.game.api = GraphicsApi::Dx12;
  w.net.add_release(
      w.net.repository(Repo::RtxMfg),
      FakeRelease(
          kTag, {{"Source-1.3.0.zip", "not this one"},
                 {"RTXMFG-1.3.0.zip", test::assemble_zip({{"README.md", "read me"}, {"RTXMFG/RTXMFG.dll", kBuild}})}}));
}

class RtxmfgInstallStep : public ::testing::Test {
 protected:
  void SetUp() override { prepare(world); }

  test::StepWorld world;
};

// No earlier copy exists, so the step takes the proxy name, and the marker records the full size
// of the placed build. The temporary-file check confirms the download left nothing behind in the
// world's folder.
TEST_F(RtxmfgInstallStep, FreshInstallTakesTheProxyNameAndWritesTheFourLineMarker) {
  auto files = world.run(install_rtxmfg_beside_ruza5);
  ASSERT_TRUE(files) << files.error().chain_text();
  EXPECT_EQ(*files, StepFiles{"version.dll (RTXMFG v1.3.0)"});
  EXPECT_EQ(game_files(world),
            (Files{{"version.dll", kBuild}, {"RTXMFG.dll.velmora", marker_of("version.dll", kBuild.size())}}));
  EXPECT_EQ(world.progress_messages().front(), "Looking up Universal RTXMFG");
  EXPECT_TRUE(test::StepWorld::temporary_files(world.dir.path()).empty());
}

// Each case starts from a fresh world. In the second case, with no marker and the old build under
// two names, dinput8.dll is refreshed and winmm.dll is left as it was. In the last case the
// marker's first line, " v1.3.0 \r", still matches the tag after its spaces and carriage return
// are dropped. Nothing is fetched there, and the stored size of 999 is not compared with the
// 5-byte file.
TEST(RtxmfgInstall, AnEarlierCopyKeepsItsName) {
  struct Case {
    const char* name;
    Files before;
    std::string expected;
    Files after;
  };
  const Case cases[] = {
      {"the marked name, whatever the file holds",
       {{"dinput8.dll", "older"}, {"RTXMFG.dll.velmora", "v1.2.0\ndinput8.dll\n5\nwith-ruza5"}},
       "dinput8.dll (RTXMFG v1.3.0)",
       {{"dinput8.dll", kBuild}, {"RTXMFG.dll.velmora", marker_of("dinput8.dll", kBuild.size())}}},
      {"an RTXMFG build found without a marker",
       {{"dinput8.dll", kOldBuild}, {"winmm.dll", kOldBuild}},
       "dinput8.dll (RTXMFG v1.3.0)",
       {{"dinput8.dll", kBuild},
        {"winmm.dll", kOldBuild},
        {"RTXMFG.dll.velmora", marker_of("dinput8.dll", kBuild.size())}}},
      {"a marked path is no name: the build found is taken",
       {{"winmm.dll", kOldBuild}, {"RTXMFG.dll.velmora", "v1.2.0\nsub\\dinput8.dll\n5\nwith-ruza5"}},
       "winmm.dll (RTXMFG v1.3.0)",
       {{"winmm.dll", kBuild}, {"RTXMFG.dll.velmora", marker_of("winmm.dll", kBuild.size())}}},
      {"a marked name that is gone: the proxy name",
       {{"RTXMFG.dll.velmora", "v1.2.0\ndinput8.dll\n5\nwith-ruza5"}},
       "version.dll (RTXMFG v1.3.0)",
       {{"version.dll", kBuild}, {"RTXMFG.dll.velmora", marker_of("version.dll", kBuild.size())}}},
      {"current: nothing fetched, the marker unchanged",
       {{"dinput8.dll", "older"}, {"RTXMFG.dll.velmora", " v1.3.0 \r\ndinput8.dll\n999"}},
       "dinput8.dll already current (RTXMFG v1.3.0)",
       {{"dinput8.dll", "older"}, {"RTXMFG.dll.velmora", " v1.3.0 \r\ndinput8.dll\n999"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::StepWorld w;
    prepare(w);
    for (const auto& [name, bytes] : c.before) w.put(name, bytes);
    auto files = w.run(install_rtxmfg_beside_ruza5);
    ASSERT_TRUE(files) << files.error().chain_text();
    EXPECT_EQ(*files, StepFiles{c.expected});
    EXPECT_EQ(game_files(w), c.after);
    // A case expects one download exactly when the folder changes, so only the "current" case
    // expects zero.
    EXPECT_EQ(w.downloads(), c.after == c.before ? 0u : 1u);
  }
}

// The marker names a DLL that is gone, so it gives no earlier name. The proxy name is held by a
// file that is neither marked nor an RTXMFG build, and the step refuses and leaves that file's
// bytes untouched.
TEST_F(RtxmfgInstallStep, AnotherToolsFileUnderTheNameRefusesBeforeAnyLookup) {
  for (const std::string proxy : {"version.dll", "winmm.dll"}) {
    SCOPED_TRACE(proxy);
    test::StepWorld w;
    w.game.api = GraphicsApi::Dx11;
    // A witcher3 executable moves the DX11 proxy name to winmm.dll, as in the name table.
    if (proxy == "winmm.dll") w.game.exe = w.game_dir / "witcher3.exe";
    w.put(proxy, "DXVK or some mod");
    w.put("RTXMFG.dll.velmora", "v1.2.0\ndinput8.dll\n5\nwith-ruza5");  // names a DLL that is gone
    auto files = w.run(install_rtxmfg_beside_ruza5);
    ASSERT_FALSE(files);
    EXPECT_EQ(files.error().chain_text(),
              proxy +
                  " already exists in this game and was not placed by this tool (ReShade, OptiScaler, DXVK or "
                  "another mod), and RTXMFG has to take that name. Remove the other one first.");
    // No request at all shows the refusal comes before the release lookup.
    EXPECT_TRUE(w.net.requests().empty());
    EXPECT_EQ(w.read(proxy), "DXVK or some mod");
  }
}

// DX9 and DX10 have no proxy name in the table, so the step fails with the API's label and makes
// no request.
TEST_F(RtxmfgInstallStep, ApisWithoutAProxyNameFail) {
  for (GraphicsApi api : {GraphicsApi::Dx9, GraphicsApi::Dx10}) {
    world.game.api = api;
    auto files = world.run(install_rtxmfg_beside_ruza5);
    ASSERT_FALSE(files);
    EXPECT_EQ(files.error().chain_text(), fmt::format("Universal RTXMFG does not cover {}", graphics_api_label(api)));
  }
  EXPECT_TRUE(world.net.requests().empty());
}

// The DLL may sit in any folder and match either name in any letter case, and the first such
// member in archive order is placed. Errors are matched by prefix because the chain text may carry
// further causes. A failed case leaves neither the DLL nor the marker.
TEST(RtxmfgInstallArchive, TheDllIsTheFirstMemberOfEitherNameAndOnlyAZipWillDo) {
  struct Case {
    const char* name;
    std::string archive;
    std::optional<std::string> placed;  // version.dll afterwards; nullopt: the step fails with `error`
    std::string error;
  };
  const Case cases[] = {
      {"either name, any letter case, first wins",
       test::assemble_zip({{"docs/rtxmfg.txt", "x"}, {"bin/mfgunlocker.DLL", "first"}, {"RTXMFG.dll", "second"}}),
       "first", ""},
      {"no DLL of either name", test::assemble_zip({{"RTXMFG.dll.txt", "x"}, {"MFG.dll", "y"}}), std::nullopt,
       "the MFG release has no MFGUnlocker.dll or RTXMFG.dll - layout changed upstream"},
      {"not a ZIP", "plain text, not an archive", std::nullopt, "RTXMFG download is not a valid zip"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::StepWorld w;
    w.game.api = GraphicsApi::Dx11;
    // The only asset has a different name from the one in prepare, and the game is DX11, so a
    // successful install lands under version.dll.
    w.net.add_release(w.net.repository(Repo::RtxMfg), FakeRelease("v2.0", {{"MFGUnlocker-2.0.zip", c.archive}}));
    auto files = w.run(install_rtxmfg_beside_ruza5);
    if (c.placed) {
      ASSERT_TRUE(files) << files.error().chain_text();
      EXPECT_EQ(w.read("version.dll"), *c.placed);
      continue;
    }
    ASSERT_FALSE(files);
    EXPECT_TRUE(files.error().chain_text().starts_with(c.error)) << files.error().chain_text();
    EXPECT_FALSE(w.exists("version.dll"));
    EXPECT_FALSE(w.exists("RTXMFG.dll.velmora"));
  }
}

// The marker's second line names the DLL and its third line gives the size. With "12345" and size
// 5 the lengths match and the DLL is deleted, but "123456" is 6 bytes and is kept. A missing or
// negative size deletes unchecked. A path, a single line or non-UTF-8 text leaves every DLL alone.
// Where a marker exists it is deleted in every case, and the returned list names only the files
// actually removed.
TEST(RemoveRtxmfg, RemovesTheMarkedDllUnlessItChangedAndAlwaysTheMarker) {
  struct Case {
    const char* name;
    Files before;
    StepFiles expected;
    Files after;
  };
  const Files unrelated = {{"dinput8.dll", "a mod"}};
  const Case cases[] = {
      {"size as marked",
       {{"version.dll", "12345"}, {"RTXMFG.dll.velmora", "v1\nversion.dll\n5"}},
       {"version.dll", "RTXMFG.dll.velmora"},
       {}},
      {"grown since: not ours any more",
       {{"version.dll", "123456"}, {"RTXMFG.dll.velmora", "v1\nversion.dll\n5\nwith-ruza5"}},
       {"RTXMFG.dll.velmora"},
       {{"version.dll", "123456"}}},
      {"no size line: deleted unchecked",
       {{"winmm.dll", "1"}, {"RTXMFG.dll.velmora", "v1\n winmm.dll \n"}},
       {"winmm.dll", "RTXMFG.dll.velmora"},
       {}},
      {"size not a number: deleted unchecked",
       {{"winmm.dll", "1"}, {"RTXMFG.dll.velmora", "v1\nwinmm.dll\n-1"}},
       {"winmm.dll", "RTXMFG.dll.velmora"},
       {}},
      {"a path, not a name: only the marker goes",
       {{"dinput8.dll", "a mod"}, {"RTXMFG.dll.velmora", "v1\n..\\dinput8.dll\n5"}},
       {},
       unrelated},
      {"one line only: only the marker goes", {{"dinput8.dll", "a mod"}, {"RTXMFG.dll.velmora", "v1"}}, {}, unrelated},
      {"not UTF-8: only the marker goes",
       {{"dinput8.dll", "a mod"}, {"RTXMFG.dll.velmora", "v1\ndinput8.dll\xff"}},
       {},
       unrelated},
      {"the named DLL is gone", {{"RTXMFG.dll.velmora", "v1\nversion.dll\n5"}}, {"RTXMFG.dll.velmora"}, {}},
      {"no marker", unrelated, {}, unrelated},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::StepWorld world;
    for (const auto& [name, bytes] : c.before) world.put(name, bytes);
    auto files = world.run(remove_rtxmfg);
    ASSERT_TRUE(files) << files.error().chain_text();
    EXPECT_EQ(*files, c.expected);
    EXPECT_EQ(game_files(world), c.after);
    // Removal reports no progress in any of these cases.
    EXPECT_TRUE(world.progress_messages().empty());
  }
}

// An injected FileInUse on removing version.dll still lets the step succeed. The DLL is left out
// of the returned list and stays on disk, while the marker is deleted.
TEST(RemoveRtxmfg, DeletionsThatFailAreLeftOutAndNeverFailTheStep) {
  test::StepWorld world;
  world.put("version.dll", "12345");
  world.put("RTXMFG.dll.velmora", "v1\nversion.dll\n5");
  ScopedFault fault(FaultPlan::at_path(FaultOp::Remove, "*/version.dll", InjectedError::FileInUse));
  auto files = world.run(remove_rtxmfg);
  ASSERT_TRUE(files) << files.error().chain_text();
  EXPECT_EQ(*files, StepFiles{"RTXMFG.dll.velmora"});
  EXPECT_EQ(game_files(world), (Files{{"version.dll", "12345"}}));

  // The first run deleted the marker, so it is written again before the marker's own removal is
  // made to fail.
  world.put("RTXMFG.dll.velmora", "v1\nversion.dll\n5");
  ScopedFault marker_fault(FaultPlan::at_path(FaultOp::Remove, "*/RTXMFG.dll.velmora", InjectedError::FileInUse));
  auto kept = world.run(remove_rtxmfg);
  ASSERT_TRUE(kept) << kept.error().chain_text();
  // Here the DLL goes, and the marker that could not be removed is left out of the list and stays
  // on disk.
  EXPECT_EQ(*kept, StepFiles{"version.dll"});
  EXPECT_TRUE(world.exists("RTXMFG.dll.velmora"));
}

}  // namespace
}  // namespace corvane
