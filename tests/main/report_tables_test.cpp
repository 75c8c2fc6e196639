/*
 * Exercises the report helpers that judge whether a game's setup is complete, label routes and
 * their hot keys, step through an install plan and collect compatibility errors. Most checks start
 * from a default GameInfo whose executable sits in a temporary folder, switch on flags and compare
 * one helper's result. Two checks also depend on state outside GameInfo: a marker file written
 * into that folder, and an environment variable held by ScopedEnv for its scope.
 */
#include "main/report_tables.h"

#include <functional>

#include <gtest/gtest.h>

#include "game/marker.h"
#include "main/inspect_report.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

using test::TempDir;

// One table row: the name is streamed when the row fails, setup switches flags on a fresh
// GameInfo, and complete is the expected setup_complete result.
struct CompleteCase {
  const char* name;
  std::function<void(GameInfo&)> setup;
  bool complete;
};

// The native DLSS setup with ReShade, the DLSS 5 add-on and the model; rows below clear or add one
// part to show what that part changes.
void native_reshade_parts(GameInfo& g) {
  g.native_dlss = true;
  g.has_reshade = true;
  g.has_ruza5_addon = true;
  g.has_dlssnr_model = true;
}

// Every part the feeder path checks for; native_dlss stays off here.
void feeder_parts(GameInfo& g) {
  g.has_reshade = g.has_shader_headers = g.has_feeder = g.has_lumenite = true;
  g.has_ruza5_addon = g.has_dlssnr_model = g.has_dlss_runtime = true;
}

// Rows are checked one setup_complete call each; where the flags of two rules are both set, the
// expected result shows which rule is applied first.
TEST(SetupComplete, FirstMatchingRuleDecides) {
  const CompleteCase cases[] = {
      {"nothing", [](GameInfo&) {}, false},
      {"aio with its three parts",
       [](GameInfo& g) { g.has_aio = g.has_reshade = g.has_dlssnr_model = g.has_dlss_runtime = true; }, true},
      {"aio without runtime, though native parts are all there",
       [](GameInfo& g) {
         // Native parts are all present, yet the row expects false: with has_aio set, the
         // all-in-one rule decides and fails for want of the DLSS runtime.
         native_reshade_parts(g);
         g.has_aio = true;
       },
       false},
      {"aio beside OptiScaler falls to the native rule",
       [](GameInfo& g) { g.has_aio = g.has_optiscaler = g.native_dlss = g.has_dlssnr_model = true; }, true},
      {"rtxmfg alone", [](GameInfo& g) { g.has_rtxmfg_only = true; }, true},
      {"encore without model",
       [](GameInfo& g) {
         g.has_encore = true;
         native_reshade_parts(g);
         g.has_dlssnr_model = false;
       },
       false},
      {"encore with model", [](GameInfo& g) { g.has_encore = g.has_dlssnr_model = true; }, true},
      {"mfg unlock alone needs ReShade", [](GameInfo& g) { g.has_mfg_unlock_only = true; }, false},
      {"mfg unlock alone with ReShade", [](GameInfo& g) { g.has_mfg_unlock_only = g.has_reshade = true; }, true},
      {"native OptiScaler with model",
       [](GameInfo& g) { g.native_dlss = g.has_optiscaler = g.has_dlssnr_model = true; }, true},
      {"native OptiScaler on AMD without model",
       [](GameInfo& g) {
         // On an RX 7000/9000 card native OptiScaler counts as complete without the model; the
         // same flags on an RTX 40 card in the next row do not.
         g.native_dlss = g.has_optiscaler = true;
         g.gpu = GpuInfo{"Radeon RX 7900", GpuSeries::AmdRx7000_9000};
       },
       true},
      {"native OptiScaler on RTX without model",
       [](GameInfo& g) {
         g.native_dlss = g.has_optiscaler = true;
         g.gpu = GpuInfo{"RTX 4080", GpuSeries::Rtx40};
       },
       false},
      {"native Ferrow with model",
       [](GameInfo& g) { g.native_dlss = g.has_reshade = g.has_ferrow_addon = g.has_dlssnr_model = true; }, true},
      {"native DLSS 5 add-on DX12",
       [](GameInfo& g) {
         native_reshade_parts(g);
         g.api = GraphicsApi::Dx12;
       },
       true},
      {"native Neural Upstream DX12",
       [](GameInfo& g) {
         native_reshade_parts(g);
         g.has_ruza5_addon = false;
         g.has_neural_upstream = true;
       },
       true},
      {"native without ReShade",
       [](GameInfo& g) {
         native_reshade_parts(g);
         g.has_reshade = false;
       },
       false},
      {"native without model",
       [](GameInfo& g) {
         native_reshade_parts(g);
         g.has_dlssnr_model = false;
       },
       false},
      {"native DX11 without marker or bridge",
       [](GameInfo& g) {
         native_reshade_parts(g);
         // DX11 with the add-on needs its marker or the DX11 bridge; no marker file is written
         // into this folder, so the row fails.
         g.api = GraphicsApi::Dx11;
       },
       false},
      {"native DX11 with the bridge",
       [](GameInfo& g) {
         native_reshade_parts(g);
         g.api = GraphicsApi::Dx11;
         g.has_dx11_bridge = true;
       },
       true},
      {"feeder path, all parts", feeder_parts, true},
      {"feeder path without runtime",
       [](GameInfo& g) {
         feeder_parts(g);
         g.has_dlss_runtime = false;
       },
       false},
      {"feeder path, 32-bit without the host",
       [](GameInfo& g) {
         feeder_parts(g);
         // A 32-bit game on the feeder path also needs the 64-bit host and the host's own ReShade,
         // as the next row shows.
         g.bitness = 32;
       },
       false},
      {"feeder path, 32-bit with the host and its ReShade",
       [](GameInfo& g) {
         feeder_parts(g);
         g.bitness = 32;
         g.has_host64_exe = g.has_host64_reshade = true;
       },
       true},
      {"feeder path, helper mode without the host's ReShade",
       [](GameInfo& g) {
         feeder_parts(g);
         g.helper_mode = g.has_host64_exe = true;
       },
       false},
  };
  // The executable lives in a real, empty temporary folder, so any marker lookup beside it finds
  // nothing.
  TempDir dir;
  for (const auto& c : cases) {
    GameInfo game;
    game.exe = dir / "Game.exe";
    c.setup(game);
    EXPECT_EQ(setup_complete(game), c.complete) << c.name;
  }
}

// Only the marker text changes between the checks: the 4.70 tag still needs the bridge, while the
// 8.0 tag, even with a trailing newline, completes DX11 without it.
TEST(SetupComplete, ADx11AddonBuildThatBridgesItselfNeedsNoBridge) {
  TempDir dir;
  GameInfo game;
  game.exe = dir / "Game.exe";
  native_reshade_parts(game);
  game.api = GraphicsApi::Dx11;
  dir.write(std::string(kRuza5AddonMarker), "renodx-ruza5-4.70");
  EXPECT_FALSE(setup_complete(game));
  dir.write(std::string(kRuza5AddonMarker), "renodx-ruza5-8.0\n");
  EXPECT_TRUE(setup_complete(game));
}

TEST(SetupComplete, OptiScalerWithTheAmdNrBuildAskedForNeedsNoModel) {
  TempDir dir;
  GameInfo game;
  game.exe = dir / "Game.exe";
  game.native_dlss = game.has_optiscaler = true;
  game.gpu = GpuInfo{"NVIDIA GeForce RTX 4080", GpuSeries::Rtx40};
  // With the variable unset an RTX card needs the model; while the second guard holds it at amdnr
  // the same game counts as complete. Each guard restores the variable when it leaves scope.
  test::ScopedEnv unset{"VELMORA_OPTI_SOURCE", nullptr};
  EXPECT_FALSE(setup_complete(game));
  test::ScopedEnv amd_nr{"VELMORA_OPTI_SOURCE", "amdnr"};
  EXPECT_TRUE(setup_complete(game));
}

TEST(RouteLabel, EveryRouteShape) {
  EXPECT_EQ(route_label(std::nullopt), "No supported route");
  EXPECT_EQ(route_label(kRuza5Pinned455Route), "ReShade + DLSS 5 add-on 4.55");
  EXPECT_EQ(route_label(kRuza5NewestRoute), "ReShade + DLSS 5 add-on (newest build)");
  EXPECT_EQ(route_label(kFerrowRoute), "ReShade + Ferrow's DLSS add-on");
  EXPECT_EQ(route_label(kOptiScalerRoute), "OptiScaler with its built-in neural rendering pass");
  // Every leading copy of the tag prefix goes, and only leading ones.
  constexpr RouteChoice doubled{"renodx-ruza5-renodx-ruza5-4.70", RouteKind::ReshadeAddon, Consumer::Ruza5Addon};
  EXPECT_EQ(route_label(doubled), "ReShade + DLSS 5 add-on 4.70");
  constexpr RouteChoice inner{"5.02-renodx-ruza5-", RouteKind::ReshadeAddon, Consumer::Ruza5Addon};
  EXPECT_EQ(route_label(inner), "ReShade + DLSS 5 add-on 5.02-renodx-ruza5-");
}

TEST(RouteHotKeys, FerrowAndPinnedBuildsGetTheGenericKey) {
  // Both routes must yield exactly one entry: the Home key with the same generic instruction.
  for (const auto& route : {std::optional(kFerrowRoute), std::optional(kRuza5Pinned470Route)}) {
    const auto keys = route_hot_keys(route);
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0]["key"], "Home");
    EXPECT_EQ(keys[0]["action"],
              "Open ReShade; use the neural add-on panel to enable, bypass or check its toggle binding");
  }
}

// The skipped step stands first, between and last; the cursor is taken by reference and moved past
// every step read or skipped, so after the trailing skip it equals the plan size and the call
// returns nullopt.
TEST(NextListedStepName, SkipsGpuPreferenceWhereverItStands) {
  const InstallPlan plan = {install_step(StepId::LeaveGpuPreference), install_step(StepId::InstallOptiscaler),
                            install_step(StepId::LeaveGpuPreference), install_step(StepId::InstallRuza5Model),
                            install_step(StepId::LeaveGpuPreference)};
  size_t cursor = 0;
  EXPECT_EQ(next_listed_step_name(plan, cursor), "OptiScaler + DLSS Neural Rendering");
  EXPECT_EQ(next_listed_step_name(plan, cursor), "DLSS 5 model (nvngx_dlssnr.dll)");
  EXPECT_EQ(next_listed_step_name(plan, cursor), std::nullopt);
  EXPECT_EQ(cursor, plan.size());
}

// Errors come in a fixed order: every blocker as given, then the GPU, bitness and API messages. A
// default GameInfo already fails the GPU check.
TEST(CompatibilityErrors, BlockersComeFirstThenGpuBitnessAndApi) {
  GameInfo game;
  game.blockers = {"first blocker", "second blocker"};
  game.bitness = 32;
  game.api = GraphicsApi::Vulkan;
  EXPECT_EQ(compatibility_errors(game),
            (std::vector<std::string>{"first blocker", "second blocker", std::string(kUnsupportedGpuMessage),
                                      std::string(k32BitGameMessage), std::string(kUnsupportedApiMessage)}));
  game = GameInfo{};
  game.api = GraphicsApi::Dx11;
  // With DX11 set and the rest default, only the GPU series varies: RTX 50 and RTX 40 give no
  // errors, while RTX 20/30 and the AMD series do.
  for (const auto& [series, supported] :
       {std::pair{GpuSeries::Rtx50, true}, std::pair{GpuSeries::Rtx40, true}, std::pair{GpuSeries::Rtx20_30, false},
        std::pair{GpuSeries::AmdRx7000_9000, false}}) {
    game.gpu = GpuInfo{"adapter", series};
    EXPECT_EQ(compatibility_errors(game).empty(), supported) << gpu_series_label(series);
  }
}

}  // namespace
}  // namespace corvane
