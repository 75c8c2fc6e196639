/*
 * Tests how choose_route picks a RouteChoice from a game's facts, a route text and what an earlier
 * install left beside the executable. It also covers the candidate lists, require_route and the
 * environment a route sets. Each RouteCase builds its GameInfo with make_game and gets a fresh
 * TempDir, where lay_out creates the rollback folder and add-on marker files. Its result is then
 * compared through describe, or its error text is compared with the expected message. The exe path
 * is set inside the folder before lay_out and choose_route run.
 */
#include "setup/route.h"

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/marker.h"
#include "journal/rollback_folder.h"
#include "platform/env.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

// make_game gives an RTX 40 GPU unless told otherwise; kAmd drives the AMD cases.
const GpuInfo kRtx40{"NVIDIA GeForce RTX 4080", GpuSeries::Rtx40};
const GpuInfo kAmd{"AMD Radeon RX 7900 XTX", GpuSeries::AmdRx7000_9000};

// What an earlier install left in the game folder.
struct Setup {
  // rollback creates the rollback folder; a marker text, when present, is written as that add-on's
  // marker file, and no value means no file.
  bool rollback = false;
  std::optional<std::string_view> ruza5_marker = {};
  std::optional<std::string_view> ferrow_marker = {};
};

struct RouteCase {
  const char* name;
  const char* exe;
  GameInfo game;  // `exe` is filled in per case
  Setup setup;
  const char* route;
  std::optional<RouteChoice> expected;  // nullopt: the error below
  // Only checked when expected is nullopt.
  std::string_view error = {};
};

const RouteChoice kPinned470 = kRuza5Pinned470Route;
const RouteChoice kPinned455 = kRuza5Pinned455Route;
const RouteChoice kNewest = kRuza5NewestRoute;
const RouteChoice kOpti = kOptiScalerRoute;
const RouteChoice kFerrow = kFerrowRoute;

using Flags = std::initializer_list<bool GameInfo::*>;

// Sets api and detected_api to the same value, then turns on each named bool field through its
// member pointer. For example, make_game(A::Dx12, {&GI::native_dlss}) yields a 64-bit DX12 game on
// an RTX 40 with only native_dlss set and exe left at its default.
GameInfo make_game(GraphicsApi api, Flags flags = {}, uint8_t bitness = 64, std::optional<GpuInfo> gpu = kRtx40) {
  GameInfo game;
  game.api = api;
  game.detected_api = api;
  game.bitness = bitness;
  game.gpu = std::move(gpu);
  for (bool GameInfo::*flag : flags) game.*flag = true;
  return game;
}

const Setup kNoSetup{};
const Setup kRollbackOnly{.rollback = true};

std::vector<RouteCase> route_cases() {
  using GI = GameInfo;
  using A = GraphicsApi;
  // In these names "native" means native_dlss is set and "feeder" means it is not.
  const GameInfo native12 = make_game(A::Dx12, {&GI::native_dlss});
  const GameInfo feeder12 = make_game(A::Dx12);
  const GameInfo native11_32 = make_game(A::Dx11, {&GI::native_dlss}, 32);
  const GameInfo vulkan_native = make_game(A::Vulkan, {&GI::native_dlss});
  const GameInfo vulkan_native_32 = make_game(A::Vulkan, {&GI::native_dlss}, 32);
  const GameInfo vulkan_feeder = make_game(A::Vulkan);
  const GameInfo no_gpu_feeder11 = make_game(A::Dx11, {}, 64, std::nullopt);
  const GameInfo amd_native12 = make_game(A::Dx12, {&GI::native_dlss}, 64, kAmd);
  const GameInfo amd_native12_32 = make_game(A::Dx12, {&GI::native_dlss}, 32, kAmd);
  const GameInfo amd_feeder12 = make_game(A::Dx12, {}, 64, kAmd);
  const GameInfo reshade_native12 = make_game(A::Dx12, {&GI::native_dlss, &GI::has_reshade});

  // Existing setups.
  const GameInfo opti_feeder12 = make_game(A::Dx12, {&GI::has_optiscaler});
  const GameInfo opti_vulkan = make_game(A::Vulkan, {&GI::has_optiscaler});
  const GameInfo ruza5_native12 = make_game(A::Dx12, {&GI::native_dlss, &GI::has_reshade, &GI::has_ruza5_addon});
  const GameInfo ruza5_feeder11_32 = make_game(A::Dx11, {&GI::has_reshade, &GI::has_ruza5_addon}, 32);
  // Per the table, the Ferrow marker leads to the Ferrow route only while ReShade is present, and
  // a ruza5 add-on with its 4.55 marker beside Ferrow gives the pinned 4.55 route instead.
  const GameInfo ferrow_native12 = make_game(A::Dx12, {&GI::native_dlss, &GI::has_reshade, &GI::has_ferrow_addon});
  const GameInfo ferrow_and_ruza5 =
      make_game(A::Dx12, {&GI::native_dlss, &GI::has_reshade, &GI::has_ruza5_addon, &GI::has_ferrow_addon});
  const GameInfo ferrow_without_reshade = make_game(A::Dx12, {&GI::native_dlss, &GI::has_ferrow_addon});
  // Per the table, Neural Upstream or Encore beside OptiScaler makes the existing setup count for
  // nothing, while AIO does so only when OptiScaler is absent.
  const GameInfo opti_upstream = make_game(A::Dx12, {&GI::has_optiscaler, &GI::has_neural_upstream});
  const GameInfo opti_encore = make_game(A::Dx12, {&GI::has_optiscaler, &GI::has_encore});
  const GameInfo opti_aio = make_game(A::Dx12, {&GI::has_optiscaler, &GI::has_aio});
  const GameInfo ruza5_aio =
      make_game(A::Dx12, {&GI::native_dlss, &GI::has_reshade, &GI::has_ruza5_addon, &GI::has_aio});

  // A trailing line break still reads as 4.55. An unknown build leads to the newest route. A
  // trailing 0xC0 byte makes the text invalid UTF-8, which the table treats like a missing marker.
  const Setup marker455{.rollback = true, .ruza5_marker = "renodx-ruza5-4.55\n"};
  const Setup marker470{.rollback = true, .ruza5_marker = "  renodx-ruza5-4.70\r\n"};
  const Setup marker_other{.rollback = true, .ruza5_marker = "renodx-ruza5-5.10"};
  const Setup marker_not_utf8{.rollback = true, .ruza5_marker = "renodx-ruza5-4.55\xc0"};
  const Setup ferrow_marker{.rollback = true, .ferrow_marker = "renodx-dlss-RQ-1.2"};
  // A marker without the rollback folder is ignored, as the table's case for it expects.
  const Setup marker455_no_rollback{.ruza5_marker = "renodx-ruza5-4.55"};

  // Read by rows, the table expects several rules. Vulkan or AMD with native DLSS gets OptiScaler
  // unless the game is 32-bit, in which case no route remains. The cyberpunk2077.exe name matches
  // in any letter case but only as a whole, and it gives way to the pinned 4.70 route once ReShade
  // is present. An AMD feeder gets no route, even as dd2.exe. The reshade route text gives the
  // pinned 4.70 route in every row that uses it.
  return {
      // Candidate rules, no earlier setup.
      {"native DX12 RTX auto", "Game.exe", native12, kNoSetup, "auto", kPinned470},
      {"native DX12 reshade", "Game.exe", native12, kNoSetup, "reshade", kPinned470},
      {"native DX12 optiscaler", "Game.exe", native12, kNoSetup, "optiscaler", kOpti},
      {"feeder DX12 auto", "Game.exe", feeder12, kNoSetup, "auto", kPinned470},
      {"feeder optiscaler", "Game.exe", feeder12, kNoSetup, "optiscaler", {}, kOptiScalerNeedsNativeDlss},
      {"unknown route text", "Game.exe", native12, kNoSetup, "bogus", {}, kUnknownRoute},
      {"route text is case-sensitive", "Game.exe", native12, kNoSetup, "Auto", {}, kUnknownRoute},
      {"unknown route on a game without candidates", "Game.exe", vulkan_feeder, kNoSetup, "x", {}, kUnknownRoute},
      {"native 32-bit DX11 auto", "Game.exe", native11_32, kNoSetup, "auto", kPinned470},
      {"no GPU known", "Game.exe", no_gpu_feeder11, kNoSetup, "auto", kPinned470},
      {"Vulkan native auto", "Game.exe", vulkan_native, kNoSetup, "auto", kOpti},
      {"Vulkan native 32-bit auto", "Game.exe", vulkan_native_32, kNoSetup, "auto", {}, kNoSupportedRoute},
      {"Vulkan feeder auto", "Game.exe", vulkan_feeder, kNoSetup, "auto", {}, kNoSupportedRoute},
      {"Vulkan feeder reshade", "Game.exe", vulkan_feeder, kNoSetup, "reshade", kPinned470},
      {"cyberpunk auto", "cyberpunk2077.exe", native12, kNoSetup, "auto", kOpti},
      {"cyberpunk capitals", "Cyberpunk2077.EXE", native12, kNoSetup, "auto", kOpti},
      {"cyberpunk with ReShade", "Cyberpunk2077.exe", reshade_native12, kNoSetup, "auto", kPinned470},
      {"cyberpunk on the feeder path", "cyberpunk2077.exe", feeder12, kNoSetup, "auto", kOpti},
      {"name must match whole", "cyberpunk2077.exe.bak", native12, kNoSetup, "auto", kPinned470},
      {"dd2 native", "DD2.exe", native12, kNoSetup, "auto", kPinned470},
      {"dd2 Vulkan feeder", "dd2.exe", vulkan_feeder, kNoSetup, "auto", kPinned470},
      {"AMD native auto", "Game.exe", amd_native12, kNoSetup, "auto", kOpti},
      {"AMD native 32-bit", "Game.exe", amd_native12_32, kNoSetup, "auto", {}, kNoSupportedRoute},
      {"AMD feeder auto", "Game.exe", amd_feeder12, kNoSetup, "auto", {}, kNoSupportedRoute},
      {"AMD beats the override", "dd2.exe", amd_feeder12, kNoSetup, "auto", {}, kNoSupportedRoute},
      {"AMD reshade", "Game.exe", amd_feeder12, kNoSetup, "reshade", kPinned470},

      // Existing setups beside the executable.
      {"existing OptiScaler", "Game.exe", opti_feeder12, kRollbackOnly, "auto", kOpti},
      {"existing OptiScaler on Vulkan", "Game.exe", opti_vulkan, kRollbackOnly, "auto", kOpti},
      {"OptiScaler without rollback folder", "Game.exe", opti_feeder12, kNoSetup, "auto", kPinned470},
      {"marker 4.55 with line break", "Game.exe", ruza5_native12, marker455, "auto", kPinned455},
      {"marker 4.70 with blanks", "Game.exe", ruza5_native12, marker470, "auto", kPinned470},
      {"marker of another build", "Game.exe", ruza5_native12, marker_other, "auto", kNewest},
      {"marker missing", "Game.exe", ruza5_native12, kRollbackOnly, "auto", kPinned470},
      {"marker not UTF-8", "Game.exe", ruza5_native12, marker_not_utf8, "auto", kPinned470},
      {"marker read from host64", "Game.exe", ruza5_feeder11_32, marker455, "auto", kPinned455},
      {"marker without rollback folder", "Game.exe", ruza5_native12, marker455_no_rollback, "auto", kPinned470},
      {"Ferrow with marker", "Game.exe", ferrow_native12, ferrow_marker, "auto", kFerrow},
      {"Ferrow without marker", "Game.exe", ferrow_native12, kRollbackOnly, "auto", kPinned470},
      {"Ferrow without ReShade", "Game.exe", ferrow_without_reshade, ferrow_marker, "auto", kPinned470},
      {"Ferrow and DLSS 5 add-on", "Game.exe", ferrow_and_ruza5, marker455, "auto", kPinned455},
      {"ReShade without add-on", "Game.exe", reshade_native12, kRollbackOnly, "auto", kPinned470},
      {"Neural Upstream skips the setup", "Game.exe", opti_upstream, kRollbackOnly, "auto", kPinned470},
      {"Encore skips the setup", "Game.exe", opti_encore, kRollbackOnly, "auto", kPinned470},
      {"AIO beside OptiScaler keeps it", "Game.exe", opti_aio, kRollbackOnly, "auto", kOpti},
      {"AIO without OptiScaler skips it", "Game.exe", ruza5_aio, marker455, "auto", kPinned470},
      {"reshade ignores the setup", "Game.exe", ruza5_native12, marker455, "reshade", kPinned470},
      {"optiscaler ignores the setup",
       "Game.exe",
       opti_feeder12,
       kRollbackOnly,
       "optiscaler",
       {},
       kOptiScalerNeedsNativeDlss},
  };
}

// Called after game.exe is set, because the marker files go into addon_folder(game);
// create_directory makes a single level inside the existing temporary folder.
void lay_out(const test::TempDir& dir, const GameInfo& game, const Setup& setup) {
  if (setup.rollback) std::filesystem::create_directory(rollback_folder(dir.path()));
  if (setup.ruza5_marker) test::write_file(addon_folder(game) / kRuza5AddonMarker, *setup.ruza5_marker);
  if (setup.ferrow_marker) {
    test::write_file(addon_folder(game) / kFerrowAddonMarker, *setup.ferrow_marker);
  }
}

// Prints only tag, kind and consumer; for example, an untagged OptiScaler route for ruza5 reads
// "none/opti/ruza5". Any kind other than OptiScaler prints /reshade, and any consumer other than
// FerrowAddon prints /ruza5, so comparing these strings compares just those fields and shows
// mismatches readably.
std::string describe(const RouteChoice& c) {
  return std::string(c.tag.value_or("none")) + (c.kind == RouteKind::OptiScaler ? "/opti" : "/reshade") +
         (c.consumer == Consumer::FerrowAddon ? "/ferrow" : "/ruza5");
}

TEST(RouteChoice, ChoosesByGameRouteAndExistingSetup) {
  for (const auto& c : route_cases()) {
    // A fresh folder per case keeps one case's rollback folder and markers from reaching the next
    // case.
    test::TempDir dir;
    GameInfo game = c.game;
    game.exe = dir / c.exe;
    lay_out(dir, game, c.setup);
    const auto chosen = choose_route(game, c.route);
    if (c.expected) {
      ASSERT_TRUE(chosen) << c.name << ": " << chosen.error().chain_text();
      EXPECT_EQ(describe(*chosen), describe(*c.expected)) << c.name;
    } else {
      // The message is built only when the assertion fails, that is when chosen holds a value, so
      // describe(*chosen) runs only on a present route.
      ASSERT_FALSE(chosen) << c.name << ": got " << describe(*chosen);
      EXPECT_EQ(chosen.error().chain_text(), c.error) << c.name;
    }
  }
}

// With OptiScaler present, a real rollback folder would make OptiScaler the choice; a plain file
// under that name must not count, so the pinned 4.70 route comes back.
TEST(RouteChoice, RollbackNameHeldByAFileIsNoSetup) {
  test::TempDir dir;
  GameInfo game = make_game(GraphicsApi::Dx12, {&GameInfo::has_optiscaler});
  game.exe = dir / "Game.exe";
  dir.write(std::string(kRollbackFolderName), "not a folder");
  EXPECT_EQ(choose_route(game, "auto"), kRuza5Pinned470Route);
}

// A native DX12 game gets the five-row list and a non-native one the three-row list, each in its
// declared order.
TEST(RouteChoice, CandidateListsKeepTheirOrder) {
  const GameInfo native12 = make_game(GraphicsApi::Dx12, {&GameInfo::native_dlss});
  GameInfo game = native12;
  game.exe = "Game.exe";
  EXPECT_EQ(route_candidates(game), std::vector<RouteChoice>(FIVE_ROW_ROUTES.begin(), FIVE_ROW_ROUTES.end()));

  game.native_dlss = false;
  EXPECT_EQ(route_candidates(game), std::vector<RouteChoice>(THREE_ROW_ROUTES.begin(), THREE_ROW_ROUTES.end()));

  // With ReShade present, the OptiScaler row of the Cyberpunk list moves to the end.
  game = native12;
  game.exe = "cyberpunk2077.exe";
  game.has_reshade = true;
  const std::vector<RouteChoice> expected = {kRuza5NewestRoute, kFerrowRoute, kRuza5Pinned470Route,
                                             kRuza5Pinned455Route, kOptiScalerRoute};
  EXPECT_EQ(route_candidates(game), expected);

  // Dragon's Dogma 2 starts with no OptiScaler row, so nothing moves.
  game.exe = "dd2.exe";
  EXPECT_EQ(route_candidates(game),
            std::vector<RouteChoice>(DRAGONS_DOGMA_2_ROUTES.begin(), DRAGONS_DOGMA_2_ROUTES.end()));
}

// require_route passes a present route through unchanged and turns nullopt into the fixed error
// text.
TEST(RouteChoice, RequireRouteFailsWithoutCandidate) {
  EXPECT_EQ(require_route(kOptiScalerRoute), kOptiScalerRoute);
  auto none = require_route(std::nullopt);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().chain_text(), "No supported route was found");
}

TEST(RouteEnvironment, CarriesConsumerTagAndOptiScalerPin) {
  // Starting state: no consumer, a stale RenoDX tag, no soft flag and an inherited OptiScaler tag.
  // The scoped variables persist across the three calls, so each call sees what the one before it
  // left.
  test::ScopedEnv consumer("VELMORA_CONSUMER", nullptr);
  test::ScopedEnv tag("VELMORA_RENODX_TAG", "stale");
  test::ScopedEnv soft("VELMORA_RENODX_TAG_SOFT", nullptr);
  test::ScopedEnv opti("VELMORA_OPTI_TAG", "inherited");

  // The Ferrow route sets consumer "rq", removes the stale tag, sets the soft flag to "1" and
  // leaves the OptiScaler tag alone.
  apply_route_environment(kFerrowRoute);
  EXPECT_EQ(platform::env_text("VELMORA_CONSUMER"), "rq");
  EXPECT_EQ(platform::get_env("VELMORA_RENODX_TAG").presence, platform::EnvPresence::Absent);
  EXPECT_EQ(platform::env_text("VELMORA_RENODX_TAG_SOFT"), "1");
  EXPECT_EQ(platform::env_text("VELMORA_OPTI_TAG"), "inherited");

  // The pinned 4.55 route sets its tag to the same text the 4.55 marker file holds.
  apply_route_environment(kRuza5Pinned455Route);
  EXPECT_EQ(platform::env_text("VELMORA_CONSUMER"), "ruza5");
  EXPECT_EQ(platform::env_text("VELMORA_RENODX_TAG"), "renodx-ruza5-4.55");

  // The OptiScaler route removes the RenoDX tag set just before and replaces the inherited
  // OptiScaler pin.
  apply_route_environment(kOptiScalerRoute);
  EXPECT_EQ(platform::env_text("VELMORA_CONSUMER"), "ruza5");
  EXPECT_EQ(platform::get_env("VELMORA_RENODX_TAG").presence, platform::EnvPresence::Absent);
  EXPECT_EQ(platform::env_text("VELMORA_OPTI_TAG"), "v0.2.0-dlssnr");
}

}  // namespace
}  // namespace corvane
