/*
 * Checks plan_install against a table in which each row fixes the route, the game facts and four
 * environment variables, then expects the exact ordered list of step labels. Every planned step's
 * label must also equal install_step(id).label, so the kXxx strings, the catalogue and the planner
 * have to change together. Further tests pin down the behaviour around the table. The environment
 * readers treat any set value as on. Labels in INSTALL_STEPS are unique, so a label identifies one
 * step. step_done_detail joins file notes or reports that nothing was needed.
 */
#include "installer/plan.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace corvane {
namespace {

// make_game defaults to kRtx40; kAmd appears only in the OptiScaler source rows.
const GpuInfo kRtx40{"NVIDIA GeForce RTX 4080", GpuSeries::Rtx40};
const GpuInfo kAmd{"AMD Radeon RX 9070 XT", GpuSeries::AmdRx7000_9000};

using Flags = std::initializer_list<bool GameInfo::*>;

// Sets api and detected_api to the same value. Passing std::nullopt for gpu gives the "without a
// GPU" row.
GameInfo make_game(GraphicsApi api, Flags flags = {}, uint8_t bitness = 64, std::optional<GpuInfo> gpu = kRtx40) {
  GameInfo game;
  game.exe = "Game.exe";
  game.api = api;
  game.detected_api = api;
  game.bitness = bitness;
  game.gpu = std::move(gpu);
  // Each pointer-to-member names a bool field to set true; all other fields keep GameInfo's
  // defaults.
  for (bool GameInfo::*flag : flags) game.*flag = true;
  return game;
}

// Environment of one case; nullptr leaves the variable unset.
struct Env {
  // In order, these feed VELMORA_CONSUMER, VELMORA_RTXMFG, VELMORA_ADA_MFG and
  // VELMORA_OPTI_SOURCE. An empty string is a set variable and differs from nullptr: with the
  // source on kAmd, "" adds kModel while unset does not.
  const char* consumer = nullptr;
  const char* rtxmfg = nullptr;
  const char* ada_mfg = nullptr;
  const char* opti_source = nullptr;
};

struct PlanCase {
  const char* name;
  RouteKind route;
  GameInfo game;
  Env env;
  std::vector<std::string> labels;
};

// These must match the catalogue labels byte for byte, including the arrow in kDgVoodoo.
constexpr const char* kReShade = "ReShade (add-on build)";
constexpr const char* kHost64 = "64-bit ReShade for the host64 helper";
constexpr const char* kRemoveAio = "Remove the standalone AIO add-on (another consumer replaces it)";
constexpr const char* kRemoveFerrow = "Remove the Ferrow DLSS add-on (another neural add-on replaces it)";
constexpr const char* kHeaders = "ReShade shader headers";
constexpr const char* kFeeder = "RUZA5-Feeder";
constexpr const char* kLumenite = "LumeniteFX motion vectors";
constexpr const char* kAddon = "DLSS 5 add-on + models";
constexpr const char* kConfig = "ReShade config";
constexpr const char* kRemoveFeeder = "Remove RUZA5-Feeder (game has native DLSS)";
constexpr const char* kRemoveRenodx = "Remove the RenoDX DLSS 5 add-on (another neural add-on replaces it)";
constexpr const char* kRemoveReplaced = "Remove add-ons Ferrow's replaces (Neural Upstream, DX11 bridge)";
constexpr const char* kFerrow = "Ferrow DLSS add-on";
constexpr const char* kBridge = "DLSS 5 DX11 bridge";
constexpr const char* kMfg = "RTX 40 multi-frame generation add-on";
constexpr const char* kReframework = "REFramework (RE Engine needs it before ReShade)";
constexpr const char* kRemoveRtxmfg = "Remove Universal RTXMFG (this route takes over)";
constexpr const char* kRtxmfg = "Universal RTXMFG (beside DLSS 5)";
constexpr const char* kDgVoodoo = "dgVoodoo 2.87.5 (DX9 → D3D11)";
constexpr const char* kGpuPref = "GPU preference";
constexpr const char* kOpti = "OptiScaler + DLSS Neural Rendering";
constexpr const char* kModel = "DLSS 5 model (nvngx_dlssnr.dll)";

std::vector<PlanCase> plan_cases() {
  using GI = GameInfo;
  using A = GraphicsApi;
  // On route R, a game without native DLSS takes the feeder path (kHeaders, kFeeder, kLumenite
  // before kAddon). On that path a consumer changes nothing, and RTXMFG is dropped on DX10 or
  // 32-bit. kHost64 follows kReShade for 32-bit games and for helper_mode.
  const RouteKind R = RouteKind::ReshadeAddon;
  // On route O, kModel is left out for kAmd with the source unset or "amdnr\xff", and for kRtx40
  // with "AMDNR". It is kept for "presr", "", " amdnr" and no GPU. The RTX 40 switch and an
  // existing AIO add-on are ignored.
  const RouteKind O = RouteKind::OptiScaler;
  const GameInfo native12 = make_game(A::Dx12, {&GI::native_dlss});
  const GameInfo native11 = make_game(A::Dx11, {&GI::native_dlss});
  // Plan b, the DLSS 5 add-on without feeder steps. The DX11 form adds kBridge after kAddon.
  const std::vector<std::string> plan_b12 = {kReShade, kAddon, kConfig, kGpuPref};
  // Plan c, chosen by the consumer values "RQ", "Ferrow" and "rq", so case is ignored. "rq " and
  // "rq\xff" fall back to plan b, and a 32-bit game gets plan b with kBridge.
  const std::vector<std::string> plan_c = {kReShade, kFerrow, kModel, kConfig, kGpuPref};

  // Across the rows, kDgVoodoo, kRemoveRtxmfg and kReframework come before kReShade in that order.
  // Removals follow kReShade, with kRemoveAio first. kMfg comes after the add-on or model and
  // before kConfig. kRtxmfg sits between kConfig and kGpuPref, and every row ends with kGpuPref.
  return {
      // The three worked examples.
      {"feeder path DX12",
       R,
       make_game(A::Dx12),
       {},
       {kReShade, kHeaders, kFeeder, kLumenite, kAddon, kConfig, kGpuPref}},
      {"native DX11 consumer ruza5",
       R,
       native11,
       {.consumer = "ruza5"},
       {kReShade, kAddon, kBridge, kConfig, kGpuPref}},
      {"OptiScaler RE Engine",
       O,
       make_game(A::Dx12, {&GI::native_dlss, &GI::re_engine}),
       {},
       {kReframework, kOpti, kModel, kGpuPref}},

      // The AMD NR build and VELMORA_OPTI_SOURCE.
      {"OptiScaler AMD, source unset", O, make_game(A::Dx12, {&GI::native_dlss}, 64, kAmd), {}, {kOpti, kGpuPref}},
      {"OptiScaler AMD, source presr",
       O,
       make_game(A::Dx12, {&GI::native_dlss}, 64, kAmd),
       {.opti_source = "presr"},
       {kOpti, kModel, kGpuPref}},
      {"OptiScaler AMD, source empty",
       O,
       make_game(A::Dx12, {&GI::native_dlss}, 64, kAmd),
       {.opti_source = ""},
       {kOpti, kModel, kGpuPref}},
      {"OptiScaler AMD, source not Unicode",
       O,
       make_game(A::Dx12, {&GI::native_dlss}, 64, kAmd),
       {.opti_source = "amdnr\xff"},
       {kOpti, kGpuPref}},
      {"OptiScaler NVIDIA, source AMDNR", O, native12, {.opti_source = "AMDNR"}, {kOpti, kGpuPref}},
      {"OptiScaler NVIDIA, source untrimmed", O, native12, {.opti_source = " amdnr"}, {kOpti, kModel, kGpuPref}},
      {"OptiScaler without a GPU",
       O,
       make_game(A::Dx12, {&GI::native_dlss}, 64, std::nullopt),
       {},
       {kOpti, kModel, kGpuPref}},

      // VELMORA_CONSUMER on native-DLSS games.
      {"consumer RQ", R, native12, {.consumer = "RQ"}, plan_c},
      {"consumer Ferrow", R, native12, {.consumer = "Ferrow"}, plan_c},
      {"consumer empty", R, native12, {.consumer = ""}, plan_b12},
      {"consumer unset", R, native12, {}, plan_b12},
      {"consumer padded", R, native12, {.consumer = "rq "}, plan_b12},
      {"consumer not Unicode", R, native12, {.consumer = "rq\xff"}, plan_b12},
      {"Ferrow replaces what is there",
       R,
       make_game(A::Dx12, {&GI::native_dlss, &GI::has_feeder, &GI::has_ruza5_addon, &GI::has_neural_upstream,
                           &GI::has_ferrow_addon}),
       {.consumer = "rq"},
       {kReShade, kRemoveFeeder, kRemoveRenodx, kRemoveReplaced, kFerrow, kModel, kConfig, kGpuPref}},
      {"Ferrow removes the DX11 bridge",
       R,
       make_game(A::Dx11, {&GI::native_dlss, &GI::has_dx11_bridge}),
       {.consumer = "rq"},
       {kReShade, kRemoveReplaced, kFerrow, kModel, kConfig, kGpuPref}},
      {"Ferrow forced on a 32-bit game",
       R,
       make_game(A::Dx11, {&GI::native_dlss}, 32),
       {.consumer = "rq"},
       {kReShade, kAddon, kBridge, kConfig, kGpuPref}},
      {"Ferrow forced on the feeder path",
       R,
       make_game(A::Dx12),
       {.consumer = "rq"},
       {kReShade, kHeaders, kFeeder, kLumenite, kAddon, kConfig, kGpuPref}},
      {"plan b removes Feeder and Ferrow",
       R,
       make_game(A::Dx12, {&GI::native_dlss, &GI::has_feeder, &GI::has_ferrow_addon}),
       {},
       {kReShade, kRemoveFeeder, kRemoveFerrow, kAddon, kConfig, kGpuPref}},

      // 32-bit games and the helper.
      {"32-bit feeder never gets RTX 40 or RTXMFG",
       R,
       make_game(A::Dx11, {&GI::has_ferrow_addon, &GI::has_mfg_unlock, &GI::has_rtxmfg_with_ruza5}, 32),
       {.rtxmfg = "1", .ada_mfg = "1"},
       {kReShade, kHost64, kRemoveFerrow, kHeaders, kFeeder, kLumenite, kAddon, kConfig, kGpuPref}},
      {"helper mode on a 64-bit game",
       R,
       make_game(A::Dx11, {&GI::helper_mode}),
       {},
       {kReShade, kHost64, kHeaders, kFeeder, kLumenite, kAddon, kConfig, kGpuPref}},

      // Front insertions and their order.
      {"DX9 RE Engine with RTXMFG only",
       R,
       make_game(A::Dx9, {&GI::re_engine, &GI::has_rtxmfg_only}),
       {.rtxmfg = ""},
       {kDgVoodoo, kRemoveRtxmfg, kReframework, kReShade, kHeaders, kFeeder, kLumenite, kAddon, kConfig, kGpuPref}},
      {"OptiScaler removes RTXMFG",
       O,
       make_game(A::Dx12, {&GI::native_dlss, &GI::has_rtxmfg_only}),
       {},
       {kRemoveRtxmfg, kOpti, kModel, kGpuPref}},

      // Universal RTXMFG and the RTX 40 add-on.
      {"RTXMFG requested on DX10",
       R,
       make_game(A::Dx10),
       {.rtxmfg = "1"},
       {kReShade, kHeaders, kFeeder, kLumenite, kAddon, kConfig, kGpuPref}},
      {"RTXMFG requested with an empty value",
       R,
       native12,
       {.rtxmfg = ""},
       {kReShade, kAddon, kConfig, kRtxmfg, kGpuPref}},
      {"RTXMFG found beside DLSS 5 on OptiScaler",
       O,
       make_game(A::Dx12, {&GI::native_dlss, &GI::has_rtxmfg_with_ruza5}),
       {},
       {kOpti, kModel, kRtxmfg, kGpuPref}},
      {"RTX 40 add-on found, switch unset",
       R,
       make_game(A::Dx12, {&GI::native_dlss, &GI::has_mfg_unlock}),
       {},
       {kReShade, kAddon, kMfg, kConfig, kGpuPref}},
      {"RTX 40 add-on switch with an empty value",
       R,
       make_game(A::Dx12),
       {.ada_mfg = ""},
       {kReShade, kHeaders, kFeeder, kLumenite, kAddon, kMfg, kConfig, kGpuPref}},
      {"RTX 40 add-on on the Ferrow plan",
       R,
       native12,
       {.consumer = "rq", .ada_mfg = "1"},
       {kReShade, kFerrow, kModel, kMfg, kConfig, kGpuPref}},
      {"RTX 40 switch ignored on OptiScaler", O, native12, {.ada_mfg = "1"}, {kOpti, kModel, kGpuPref}},

      // The AIO add-on.
      {"AIO removed right after ReShade",
       R,
       make_game(A::Dx11, {&GI::native_dlss, &GI::has_aio, &GI::has_feeder, &GI::has_ferrow_addon}),
       {.rtxmfg = "1", .ada_mfg = "1"},
       {kReShade, kRemoveAio, kRemoveFeeder, kRemoveFerrow, kAddon, kBridge, kMfg, kConfig, kRtxmfg, kGpuPref}},
      {"AIO left alone on OptiScaler",
       O,
       make_game(A::Dx12, {&GI::native_dlss, &GI::has_aio}),
       {},
       {kOpti, kModel, kGpuPref}},
  };
}

std::vector<std::string> labels_of(const InstallPlan& plan) {
  std::vector<std::string> labels;
  // Keeps plan order, so the comparison below checks order as well as membership.
  for (const InstallStep& step : plan) labels.emplace_back(step.label);
  return labels;
}

TEST(InstallPlan, OrdersStepsByRouteGameAndSwitches) {
  for (const PlanCase& c : plan_cases()) {
    // All four variables are set or unset on every pass, so neither the previous row nor the real
    // environment leaks in. The destructors at the end of each iteration restore the previous
    // values.
    test::ScopedEnv consumer("VELMORA_CONSUMER", c.env.consumer);
    test::ScopedEnv rtxmfg("VELMORA_RTXMFG", c.env.rtxmfg);
    test::ScopedEnv ada("VELMORA_ADA_MFG", c.env.ada_mfg);
    test::ScopedEnv source("VELMORA_OPTI_SOURCE", c.env.opti_source);
    const InstallPlan plan = plan_install(c.route, c.game);
    EXPECT_EQ(labels_of(plan), c.labels) << c.name;
    for (const InstallStep& step : plan) {
      // Ties each planned step to its catalogue entry by id, so a step cannot carry a label its id
      // does not have.
      EXPECT_EQ(install_step(step.id).label, step.label) << c.name;
    }
  }
}

// "0", an empty value and "\xff" all count as on; only whether the variable exists matters.
// ada_mfg_setting reports this as the text "true" or "false", not a bool.
TEST(InstallPlan, EnvironmentReadersSeePresenceOnly) {
  test::ScopedEnv ada("VELMORA_ADA_MFG", nullptr);
  test::ScopedEnv ampere("VELMORA_AMPERE_MFG", nullptr);
  test::ScopedEnv rtxmfg("VELMORA_RTXMFG", nullptr);
  EXPECT_EQ(ada_mfg_setting(), "false");
  EXPECT_FALSE(ampere_mfg_enabled());
  EXPECT_FALSE(rtxmfg_requested());
  {
    test::ScopedEnv ada_on("VELMORA_ADA_MFG", "0");
    test::ScopedEnv ampere_on("VELMORA_AMPERE_MFG", "");
    test::ScopedEnv rtxmfg_on("VELMORA_RTXMFG", "\xff");
    EXPECT_EQ(ada_mfg_setting(), "true");
    EXPECT_TRUE(ampere_mfg_enabled());
    EXPECT_TRUE(rtxmfg_requested());
  }
  EXPECT_EQ(ada_mfg_setting(), "false");  // read afresh on every call
}

TEST(StepContract, StepLabelsAreDistinct) {
  std::set<std::string_view> labels;
  for (const InstallStep& step : INSTALL_STEPS) labels.insert(step.label);
  // The set shrinks on any duplicate, so equal sizes prove each label is unique.
  EXPECT_EQ(labels.size(), INSTALL_STEPS.size());
}

TEST(StepContract, DoneDetailJoinsFilesOrSaysAlreadyPresent) {
  // An empty list means nothing was written. Otherwise the notes are joined with ", " in the order
  // given.
  EXPECT_EQ(step_done_detail({}), "already present");
  EXPECT_EQ(step_done_detail({"ReShade64.dll (6.4.1)"}), "ReShade64.dll (6.4.1)");
  EXPECT_EQ(step_done_detail({"a.dll already current (v1)", "b.ini"}), "a.dll already current (v1), b.ini");
}

}  // namespace
}  // namespace corvane
