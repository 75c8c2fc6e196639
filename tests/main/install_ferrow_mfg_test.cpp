// "install" then "restore" through the built binary where another neural
// add-on or a frame-generation extra is in play, every component served by
// the fake services: what each step reports, what the folder holds after the
// install, the snapshot's components and completeness, and a restore that
// returns the folder byte for byte.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "journal/rollback_folder.h"
#include "support/ferrow_road.h"
#include "support/game_snapshot.h"
#include "support/game_world.h"
#include "support/install_world.h"
#include "support/pe_writer.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::digests;
using test::events_of;
using test::Files;
using test::game_digests;
using test::result_data;
// Each step's label with the detail of its last "step" line (Done or Error).
using StepDetails = std::vector<std::pair<std::string, std::string>>;

constexpr std::string_view kRestored = "Original files restored. The rollback archive is retained beside the game.";
constexpr std::string_view kGpuPreference = "GPU preference";
constexpr std::string_view kConfig = "ReShade config";

StepDetails step_details(const test::EngineRun& run) {
  StepDetails steps;
  for (const json& event : events_of(run)) {
    if (event.value("event", "") != "step" || event.value("state", "") == "Start") continue;
    steps.emplace_back(event["name"], event["detail"]);
  }
  return steps;
}

// A 64-bit game with DLSS of its own on an RTX 40 machine, its executable
// importing `d3d_dll`, the road served.
class RoadWorld {
 public:
  // `extra`: the game's files besides its executable, DLSS and Engine.ini.
  RoadWorld(std::string_view exe_name, const char* d3d_dll,
            const std::function<Files(const test::FerrowRoad&)>& extra = {})
      : exe(world.game() / exe_name) {
    test::PeWriter::pe32_plus().import(d3d_dll, {"CreateDevice"}).write(exe);
    world.write("nvngx_dlss.dll", "the game's DLSS");
    world.write("Engine.ini", "[Core]\nr.Upscaler=1\n");
    if (extra) {
      for (const auto& [name, bytes] : extra(road)) world.write(name, bytes);
    }
    world.nvidia_gpu("NVIDIA GeForce RTX 4080");
    world.set_env("VELMORA_ENDPOINTS", net.endpoints_file().string());
    fs::create_directories(world.root() / "tmp");
    world.set_env("TMPDIR", (world.root() / "tmp").string());
    before = game_digests(world.game());
  }

  // The steps every plan of these games shares, with what they report here.
  std::pair<std::string, std::string> reshade() const { return {"ReShade (add-on build)", "dxgi.dll"}; }
  std::pair<std::string, std::string> dlss5() const {
    return {"DLSS 5 add-on + models",
            fmt::format("renodx-ruza5.addon64 ({}), nvngx_dlssnr.dll ({}), nvngx_dlss.dll present (not placed by this "
                        "tool)",
                        road.native.addon_tag, road.native.model_tag)};
  }

  // The folder after an install: the game's files with `removed` gone, the
  // native road's files and `added` placed. ReShade.ini is checked apart.
  Files installed(const std::vector<std::string>& removed, const Files& added, bool dx11) const {
    Files files = before;
    for (const std::string& name : removed) files.erase(name);
    for (const auto& [name, digest] : test::digests(road.native.placed(dx11))) files[name] = digest;
    for (const auto& [name, digest] : test::digests(added)) files[name] = digest;
    return files;
  }

  // Installs, checks the step reports, the folder and the snapshot, then
  // restores and checks the folder is back as it was.
  void install_and_restore(const StepDetails& steps, const Files& after) {
    const auto install = world.run("install", exe);
    ASSERT_EQ(install.exit_code, 0) << install.stdout_text;
    EXPECT_EQ(step_details(install), steps);
    Files now = game_digests(world.game());
    EXPECT_EQ(now.erase("ReShade.ini"), 1u);
    EXPECT_EQ(now, after);

    // The snapshot is what "inspect" reports after the install.
    const json snapshot = events_of(install).back()["data"]["snapshot"];
    EXPECT_EQ(snapshot["enabled"], true);
    EXPECT_EQ(snapshot["complete"], true);
    EXPECT_EQ(snapshot["components"], json::parse(R"([{"name":"ReShade","present":true},
        {"name":"Neural add-on","present":true},{"name":"Neural model","present":true},
        {"name":"Feeder","present":false},{"name":"OptiScaler","present":false}])"));

    const auto restore = world.run("restore", exe);
    ASSERT_EQ(restore.exit_code, 0) << restore.stdout_text;
    EXPECT_EQ(events_of(restore).back()["data"]["message"], kRestored);
    EXPECT_EQ(game_digests(world.game()), before);
  }

  test::FakeServices net;
  test::FerrowRoad road = test::publish_ferrow_road(net);
  test::GameWorld world;
  fs::path exe;
  Files before;  // by digest
};

// The folder an earlier setup of this engine left when its rollback folder
// was removed by hand: Ferrow's add-on with its markers, and Universal
// RTXMFG beside DLSS 5 under a name of its own. The DLSS 5 route takes the
// add-on out and keeps RTXMFG, which is current.
TEST(InstallOverEarlierSetup, RemovesTheMarkedFerrowAddonAndKeepsRtxmfgBesideDlss5) {
  RoadWorld w("Game.exe", "d3d12.dll", [](const test::FerrowRoad& road) {
    return Files{{"renodx-dlss.addon64", "Ferrow 1.2"},
                 {"renodx-dlss.addon64.velmora", road.older_ferrow_tag},
                 {"renodx-dlss.addon64.chosen.velmora", ""},
                 {"dinput8.dll", road.rtxmfg},
                 {"RTXMFG.dll.velmora", road.rtxmfg_marker("dinput8.dll")}};
  });
  const StepDetails steps = {
      w.reshade(),
      {"Remove the Ferrow DLSS add-on (another neural add-on replaces it)",
       "renodx-dlss.addon64, renodx-dlss.addon64.velmora"},
      w.dlss5(),
      {std::string(kConfig), "ReShade.ini"},
      {"Universal RTXMFG (beside DLSS 5)", "dinput8.dll already current (RTXMFG v1.3.0)"},
      {std::string(kGpuPreference), "already present"},
  };
  w.install_and_restore(
      steps, w.installed({"renodx-dlss.addon64", "renodx-dlss.addon64.velmora", "renodx-dlss.addon64.chosen.velmora"},
                         {}, false));
}

// Someone else's Ferrow add-on (no marker): the removal refuses, the install
// fails and the folder is restored at once.
TEST(InstallOverEarlierSetup, AFerrowAddonSomeoneElsePlacedEndsTheInstallRestored) {
  RoadWorld w("Game.exe", "d3d12.dll", [](const auto&) { return Files{{"renodx-dlss.addon64", "theirs"}}; });
  const auto install = w.world.run("install", w.exe);
  EXPECT_EQ(install.exit_code, 1);
  const std::string refusal =
      "renodx-dlss.addon64 is in this game but was not placed by this tool, and two neural add-ons cannot run "
      "together. Remove it by hand, or choose Ferrow's add-on under Advanced.";
  EXPECT_EQ(step_details(install),
            (StepDetails{w.reshade(), {"Remove the Ferrow DLSS add-on (another neural add-on replaces it)", refusal}}));
  EXPECT_EQ(install.lines.back(),
            test::restored_error_line("Remove the Ferrow DLSS add-on (another neural add-on replaces it): " + refusal));
  EXPECT_EQ(game_digests(w.world.game()), w.before);
  EXPECT_FALSE(fs::exists(rollback_folder(w.world.game())));
}

// VELMORA_RTXMFG on a DX12 game that holds Universal RTXMFG set up on its own:
// that one goes first, and the new one takes the name beside DLSS 5.
TEST(InstallRtxmfg, Dx12TakesVersionDllAfterRemovingAStandaloneCopy) {
  const std::string standalone = test::rtxmfg_build("1.2.0");
  RoadWorld w("Game.exe", "d3d12.dll", [&](const auto&) {
    return Files{{"dinput8.dll", standalone},
                 {"RTXMFG.dll.velmora", fmt::format("v1.2.0\ndinput8.dll\n{}", standalone.size())}};
  });
  w.world.set_env("VELMORA_RTXMFG", "1");
  const StepDetails steps = {
      {"Remove Universal RTXMFG (this route takes over)", "dinput8.dll, RTXMFG.dll.velmora"},
      w.reshade(),
      w.dlss5(),
      {std::string(kConfig), "ReShade.ini"},
      {"Universal RTXMFG (beside DLSS 5)", "version.dll (RTXMFG v1.3.0)"},
      {std::string(kGpuPreference), "already present"},
  };
  w.install_and_restore(
      steps, w.installed({"dinput8.dll"},
                         {{"version.dll", w.road.rtxmfg}, {"RTXMFG.dll.velmora", w.road.rtxmfg_marker("version.dll")}},
                         false));
}

// VELMORA_RTXMFG on The Witcher 3's DX11 executable: its own proxy name.
TEST(InstallRtxmfg, Dx11Witcher3TakesWinmmDll) {
  RoadWorld w("witcher3.exe", "d3d11.dll");
  w.world.set_env("VELMORA_RTXMFG", "");
  const StepDetails steps = {
      w.reshade(),
      w.dlss5(),
      {"DLSS 5 DX11 bridge", "ruza5-bridge.addon64"},
      {std::string(kConfig), "ReShade.ini"},
      {"Universal RTXMFG (beside DLSS 5)", "winmm.dll (RTXMFG v1.3.0)"},
      {std::string(kGpuPreference), "already present"},
  };
  w.install_and_restore(
      steps,
      w.installed({}, {{"winmm.dll", w.road.rtxmfg}, {"RTXMFG.dll.velmora", w.road.rtxmfg_marker("winmm.dll")}}, true));
}

// VELMORA_ADA_MFG on an RTX 40 machine: the unlock add-on and NVIDIA's
// frame-generation runtime, the game's own runtime kept beside it; the
// restore puts the game's runtime back under its own name.
TEST(InstallMfgUnlock, Rtx40GetsTheAddonAndRuntimeAndRestoreReturnsTheGamesRuntime) {
  const std::string games_runtime = "the game's frame generation";
  RoadWorld w("Game.exe", "d3d12.dll", [&](const auto&) { return Files{{"nvngx_dlssg.dll", games_runtime}}; });
  w.world.set_env("VELMORA_ADA_MFG", "1");
  const StepDetails steps = {
      w.reshade(),
      w.dlss5(),
      {"RTX 40 multi-frame generation add-on",
       fmt::format("renodx-mfgunlock.addon64, nvngx_dlssg.dll ({})", w.road.frame_gen_tag)},
      {std::string(kConfig), "ReShade.ini"},
      {std::string(kGpuPreference), "already present"},
  };
  w.install_and_restore(steps, w.installed({},
                                           {{"renodx-mfgunlock.addon64", w.road.mfg_unlock},
                                            {"nvngx_dlssg.dll", w.road.frame_gen},
                                            {"nvngx_dlssg.dll.velmora", w.road.frame_gen_tag},
                                            {"nvngx_dlssg.dll.original", games_runtime}},
                                           false));
  EXPECT_EQ(test::read_file(w.world.game() / "nvngx_dlssg.dll"), games_runtime);
  EXPECT_FALSE(fs::exists(w.world.game() / "nvngx_dlssg.dll.original"));
}

}  // namespace
}  // namespace corvane
