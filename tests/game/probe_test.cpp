/*
 * Tests how probe_game_read_only and probe_game_for_write turn a game executable and the files
 * beside it into a GameInfo. The GameInfo holds bitness, detected and chosen graphics API, engine
 * kind, installed add-ons, anti-cheat, GPU, and ordered blocker messages. Each test builds a
 * ProbeWorld with the engine's switches cleared and no display adapter. It then adds files, a
 * registry adapter or environment variables, and checks which flags and blockers follow.
 * Table-driven tests build a fresh ProbeWorld per row, so files written for one row never reach
 * the next. The probe helper keeps tests going after an unexpected error by returning an empty
 * GameInfo.
 */
#include "game/probe.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "game/anticheat.h"
#include "game/probe_blockers.h"
#include "game/store_copy.h"
#include "game/write_probe.h"
#include "platform/fault_injection.h"
#include "support/pe_writer.h"
#include "support/temp_dir.h"
#include "support/wine_registry.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using test::PeWriter;
using test::ScopedEnv;
using test::ScopedWinePrefix;
using test::TempDir;
using test::WineRegistryFile;

// Size of the fake ReShade build from reshade_build.
constexpr size_t kMiB = 1'048'576;

// A machine without display adapters and an environment without any of the
// engine's switches, so each test states what it needs.
struct ProbeWorld {
  TempDir dir;
  ScopedWinePrefix prefix;
  ScopedEnv api{"VELMORA_API", nullptr};
  ScopedEnv mode{"VELMORA_MODE", nullptr};
  ScopedEnv ignore{"VELMORA_IGNORE_ANTICHEAT", nullptr};
  ScopedEnv eac_off{std::string(kEasyAntiCheatOffVariable), nullptr};
  ScopedEnv skip_gpu{"VELMORA_SKIP_GPU_CHECK", nullptr};
  ScopedEnv profile{"USERPROFILE", nullptr};
  ScopedEnv local{"LOCALAPPDATA", nullptr};
  // The one variable set rather than cleared; no test here unsets it.
  ScopedEnv no_pcgw{"VELMORA_NO_PCGW", "1"};

  // An executable importing `dll`; 32-bit when `bits` is 32.
  fs::path exe(const fs::path& relative = "Game/game.exe", const char* dll = "d3d11.dll", int bits = 64) const {
    // Any value other than 32 gives a PE32+ image.
    PeWriter writer = bits == 32 ? PeWriter::pe32() : PeWriter::pe32_plus();
    // Each executable imports CreateDevice from `dll`, so only the DLL name differs between tests;
    // the detected API and bitness follow from it.
    return writer.import(dll, {"CreateDevice"}).write(dir / relative);
  }

  void gpu(std::string_view name) const {
    WineRegistryFile machine;
    // Registers display adapter 0 with `name` as its DriverDesc; the tests expect game.gpu->name
    // to equal this text.
    machine.key(test::display_adapter_key(0)).string("DriverDesc", name).string("ProviderName", "Vendor");
    prefix.write_system_reg(machine);
  }

  // Most marker files only need to exist, so the content defaults to one byte.
  fs::path write(const fs::path& relative, std::string_view bytes = "x") const { return dir.write(relative, bytes); }
};

// Probes where success is expected: a failure is recorded with its cause chain and an empty
// GameInfo comes back, so the test reaches its later checks.
GameInfo probe(const fs::path& exe) {
  auto game = probe_game_read_only(exe);
  EXPECT_TRUE(game) << game.error().chain_text();
  return game ? *game : GameInfo{};
}

std::string reshade_build() {
  // A 1 MiB file of zeros with "ReShade" at offset 100; as dxgi.dll the probe counts it as a
  // ReShade build (the "plain" row below).
  std::string bytes(kMiB, '\0');
  bytes.replace(100, 7, "ReShade");
  return bytes;
}

TEST(ProbeGame, ErrorsForMissingOrUnreadableExecutables) {
  ProbeWorld world;
  const fs::path missing = world.dir / "Game/missing.exe";
  auto game = probe_game_read_only(missing);
  ASSERT_FALSE(game);
  EXPECT_EQ(game.error().chain_text(), "game executable not found: " + missing.string());
  // A directory with an .exe name gets the same not-found message as a missing file.
  fs::create_directories(world.dir / "Game/folder.exe");
  game = probe_game_read_only(world.dir / "Game/folder.exe");
  ASSERT_FALSE(game);
  EXPECT_EQ(game.error().message(), "game executable not found: " + (world.dir / "Game/folder.exe").string());

  const fs::path not_pe = world.write("Game/tool.exe", std::string(64, 'z'));
  game = probe_game_read_only(not_pe);
  ASSERT_FALSE(game);
  // The whole chain equals the bitness message, so the probe passes that error on with no context
  // of its own.
  EXPECT_EQ(game.error().chain_text(), not_pe.string() + " is not a Windows executable");

  const fs::path arm = PeWriter::pe32_plus().machine(0xAA64).write(world.dir / "Game/arm.exe");
  game = probe_game_read_only(arm);
  ASSERT_FALSE(game);
  EXPECT_EQ(game.error().chain_text(), arm.string() + ": unsupported machine type 0xaa64");
}

TEST(ProbeGame, ExecutableWithoutParentFolder) {
  ProbeWorld world;
  world.exe("game.exe");
  const fs::path previous = fs::current_path();
  // A bare file name has an empty parent_path, which the probe rejects; moving the working
  // directory makes the file exist under that name.
  fs::current_path(world.dir.path());
  const auto game = probe_game_read_only("game.exe");
  // Restored before any assertion, so a failing ASSERT cannot leave the process in the temp
  // folder.
  fs::current_path(previous);
  ASSERT_FALSE(game);
  EXPECT_EQ(game.error().message(), "exe has no parent directory");
}

TEST(ProbeGame, StoreCopyRefusingWritesFailsOnlyTheWriteProbe) {
  ProbeWorld world;
  // MicrosoftGame.config in Store marks the folders below it as a Store copy; the refusal message
  // names that root folder.
  world.write("Store/MicrosoftGame.config", "<Game/>");
  const fs::path exe = world.exe("Store/Content/Binaries/game.exe");
  EXPECT_TRUE(probe_game_for_write(exe));  // an unprotected Store copy is probed like any other
  // Refuses writes to any .tmp* path in the exe folder with access denied, which fails only the
  // probe's test write.
  platform::ScopedFault refusal(platform::FaultPlan::at_every_path(
      platform::FaultOp::Write, (exe.parent_path() / ".tmp*").generic_string(), platform::InjectedError::AccessDenied));
  const auto for_write = probe_game_for_write(exe);
  ASSERT_FALSE(for_write);
  EXPECT_EQ(for_write.error().chain_text(), store_copy_message(world.dir / "Store"));
  EXPECT_NE(for_write.error().message().find("Game Pass / Microsoft Store copy"), std::string::npos);
  // The read-only probe makes no write, so the same copy still probes.
  const auto read_only = probe_game_read_only(exe);
  ASSERT_TRUE(read_only);
  EXPECT_EQ(read_only->exe, exe);
  // Outside a Store copy the write test is not made at all.
  const fs::path steam = world.exe("Steam/game.exe");
  // With writes refused on every path, fired() staying false shows no write was tried for a copy
  // outside the Store.
  platform::ScopedFault everywhere(
      platform::FaultPlan::at_every_path(platform::FaultOp::Write, "*", platform::InjectedError::AccessDenied));
  EXPECT_TRUE(probe_game_for_write(steam));
  EXPECT_FALSE(everywhere.fired());
}

TEST(ProbeGame, EasyAntiCheatBlockerCarriesTheSwitchOffHint) {
  ProbeWorld world;
  const fs::path exe = world.exe();
  fs::create_directories(world.dir / "Game/EasyAntiCheat");
  GameInfo game = probe(exe);
  EXPECT_EQ(game.anticheat, "Easy Anti-Cheat");
  ASSERT_EQ(game.blockers.size(), 1u);
  const std::string& text = game.blockers[0];
  EXPECT_TRUE(
      text.starts_with("Easy Anti-Cheat anti-cheat found in this game. ReShade add-on injection is what it "
                       "detects: kick at best, ban at worst. Refused. "))
      << text;
  EXPECT_NE(text.find("EOS_USE_ANTICHEATCLIENTNULL=1"), std::string::npos);
  EXPECT_NE(text.find("launcher"), std::string::npos);
  EXPECT_NE(text.find("online"), std::string::npos);

  // "0" and an empty value do not switch Easy Anti-Cheat off; only "1" below does.
  for (const char* value : {"0", ""}) {
    ScopedEnv off(std::string(kEasyAntiCheatOffVariable), value);
    EXPECT_EQ(probe(exe).anticheat, "Easy Anti-Cheat") << '"' << value << '"';
  }
  {
    ScopedEnv off(std::string(kEasyAntiCheatOffVariable), "1");
    game = probe(exe);
    EXPECT_EQ(game.anticheat, std::nullopt);
    EXPECT_TRUE(game.blockers.empty());
  }
  // Unlike the switch-off variable, VELMORA_IGNORE_ANTICHEAT counts even when empty. The
  // anti-cheat is still reported but no longer blocks.
  ScopedEnv ignore("VELMORA_IGNORE_ANTICHEAT", "");
  game = probe(exe);
  EXPECT_EQ(game.anticheat, "Easy Anti-Cheat");
  EXPECT_TRUE(game.blockers.empty());
}

TEST(ProbeGame, OtherAntiCheatsHaveNoHint) {
  ProbeWorld world;
  const fs::path exe = world.exe();
  // A BattlEye service file two folders below the game folder is still found.
  world.write("Game/a/b/BEService_x64.exe");
  EXPECT_EQ(probe(exe).blockers,
            std::vector<std::string>{"BattlEye anti-cheat found in this game. ReShade add-on injection is what it "
                                     "detects: kick at best, ban at worst. Refused."});
}

TEST(ProbeGame, GpuBlockerForCardsWithoutTensorCores) {
  struct Case {
    const char* adapter;
    std::optional<std::string> blocker;
  };
  // Rows show a GeForce GTX card and an Intel adapter get blockers with different reasons, while
  // an RTX card, an AMD card and the basic display adapter get none.
  const Case cases[] = {
      {"NVIDIA GeForce GTX 1080 Ti",
       "GPU is NVIDIA GeForce GTX 1080 Ti (no tensor cores): the DLSS 5 model runs on NVIDIA RTX only (it needs "
       "tensor cores and NGX). Misdetected, or running through Remote Desktop? Tick the box below, or set "
       "VELMORA_SKIP_GPU_CHECK=1."},
      {"Intel(R) UHD Graphics 770",
       "GPU is Intel(R) UHD Graphics 770 (not NVIDIA): the DLSS 5 model runs on NVIDIA RTX only (it needs tensor "
       "cores and NGX). Misdetected, or running through Remote Desktop? Tick the box below, or set "
       "VELMORA_SKIP_GPU_CHECK=1."},
      {"NVIDIA GeForce RTX 4090", std::nullopt},
      {"AMD Radeon RX 7900 XTX", std::nullopt},
      {"Microsoft Basic Display Adapter", std::nullopt},
  };
  for (const Case& c : cases) {
    ProbeWorld world;
    world.gpu(c.adapter);
    const fs::path exe = world.exe();
    GameInfo game = probe(exe);
    ASSERT_TRUE(game.gpu) << c.adapter;
    EXPECT_EQ(game.gpu->name, c.adapter);
    EXPECT_EQ(game.blockers, c.blocker ? std::vector<std::string>{*c.blocker} : std::vector<std::string>{})
        << c.adapter;
    // An empty VELMORA_SKIP_GPU_CHECK is enough to drop the GPU blocker for every adapter.
    ScopedEnv skip("VELMORA_SKIP_GPU_CHECK", "");
    EXPECT_TRUE(probe(exe).blockers.empty()) << c.adapter;
  }
  // With no adapter registered there is no GPU and no blocker, so a failed lookup never blocks.
  ProbeWorld no_adapter;
  const GameInfo game = probe(no_adapter.exe());
  EXPECT_EQ(game.gpu, std::nullopt);
  EXPECT_TRUE(game.blockers.empty());
}

TEST(ProbeGame, Direct3D9ProxyThatIsNotDgVoodoo) {
  ProbeWorld world;
  const fs::path exe = world.exe("Game/game.exe", "d3d9.dll");
  world.write("Game/d3d9.dll", "MZ some proxy");
  // A d3d9.dll beside a game importing d3d9.dll blocks unless dgVoodoo.conf or a dxgi.dll sits
  // beside it.
  EXPECT_EQ(probe(exe).blockers, std::vector<std::string>{std::string(kDirect3d9ProxyBlocker)});
  world.write("Game/dgVoodoo.conf");
  EXPECT_TRUE(probe(exe).blockers.empty());
  fs::remove(world.dir / "Game/dgVoodoo.conf");
  world.write("Game/dxgi.dll");  // a ReShade setup in front of the proxy
  EXPECT_TRUE(probe(exe).blockers.empty());
}

TEST(ProbeBlockers, Direct3D9ProxyTextKeepsItsFourRunsOfFourteenSpaces) {
  const std::string text(kDirect3d9ProxyBlocker);
  std::vector<size_t> runs;
  // Each search resumes at the end of the previous run, so a run is counted once and single spaces
  // never match.
  for (size_t at = text.find("  "); at != std::string::npos; at = text.find("  ", at)) {
    const size_t end = text.find_first_not_of(' ', at);
    runs.push_back(end - at);
    at = end;
  }
  // Other tests compare this text by value; this pins its layout of exactly four runs, each of 14
  // spaces.
  EXPECT_EQ(runs, (std::vector<size_t>{14, 14, 14, 14}));
  EXPECT_TRUE(text.starts_with("A d3d9.dll proxy is present that is not dgVoodoo2. DirectX 9 itself is not a dead "));
  EXPECT_NE(text.find("(MS\\x86 or MS\\x64\\D3D9.dll plus"), std::string::npos);
  EXPECT_TRUE(text.ends_with("VRAM >= 4096) and run Install again."));
}

TEST(ProbeGame, ThirtyTwoBitDirect3D12AndTheBlockerOrder) {
  ProbeWorld world;
  const fs::path exe = world.exe("Game/game.exe", "d3d11.dll", 32);
  world.write("Game/nvngx_dlss.dll");
  // The override asks for D3D12 on a 32-bit game, and the "native" mode still leaves native_dlss
  // off for it.
  ScopedEnv api("VELMORA_API", "D3D12");
  ScopedEnv mode("VELMORA_MODE", "native");
  GameInfo game = probe(exe);
  EXPECT_EQ(game.bitness, 32);
  EXPECT_EQ(game.detected_api, GraphicsApi::Dx11);
  EXPECT_EQ(game.api, GraphicsApi::Dx12);
  EXPECT_EQ(game.blockers, std::vector<std::string>{std::string(kDirect3d12On32BitBlocker)});
  // The runtime DLL alone does not count as the game shipping DLSS.
  EXPECT_FALSE(game.ships_dlss);
  EXPECT_FALSE(game.native_dlss);
  EXPECT_FALSE(game.helper_mode);
  // 32-bit games take their add-ons from host64 even without helper mode.
  EXPECT_EQ(addon_folder(game), exe.parent_path() / "host64");

  // Every blocker at once, in their fixed order.
  world.gpu("NVIDIA GeForce GTX 1060");
  fs::create_directories(world.dir / "Game/EasyAntiCheat");
  world.write("Game/d3d9.dll", "MZ proxy");
  game = probe(exe);
  ASSERT_EQ(game.blockers.size(), 4u);
  EXPECT_TRUE(game.blockers[0].starts_with("Easy Anti-Cheat anti-cheat found"));
  EXPECT_TRUE(game.blockers[1].starts_with("GPU is NVIDIA GeForce GTX 1060 (no tensor cores)"));
  EXPECT_EQ(game.blockers[2], kDirect3d9ProxyBlocker);
  EXPECT_EQ(game.blockers[3], kDirect3d12On32BitBlocker);
}

TEST(ProbeGame, ApiOverrideValues) {
  struct Case {
    const char* value;
    GraphicsApi api;
  };
  // The override matches dx11, d3d11, dx12 and d3d12 in any case; "vulkan" or an empty value
  // leaves the detected Dx10.
  const Case cases[] = {{"dx11", GraphicsApi::Dx11},  {"D3D11", GraphicsApi::Dx11},  {"Dx12", GraphicsApi::Dx12},
                        {"d3d12", GraphicsApi::Dx12}, {"vulkan", GraphicsApi::Dx10}, {"", GraphicsApi::Dx10}};
  ProbeWorld world;
  const fs::path exe = world.exe("Game/game.exe", "d3d10.dll");
  for (const Case& c : cases) {
    ScopedEnv api("VELMORA_API", c.value);
    const GameInfo game = probe(exe);
    EXPECT_EQ(game.api, c.api) << c.value;
    EXPECT_EQ(game.detected_api, GraphicsApi::Dx10);
  }
}

// One row of the mode rule: `native` and `helper` are the expected native_dlss and helper_mode for
// the given import, shipped DLSS, helper file and VELMORA_MODE.
struct ModeCase {
  const char* name;
  const char* imported;
  bool game_dlss;
  const char* mode;
  bool helper_file;
  bool native;
  bool helper;
};

TEST(ProbeGame, ModeRuleForSixtyFourBitGames) {
  // Without a mode, native follows whether the game ships DLSS. "Feeder" and "nodlss" turn native
  // off, "DLSS" turns it on for a game without DLSS, and "auto" counts as unknown. Helper mode
  // comes from the helper add-on file or a DX10 import, except that "native" wins over the helper
  // file.
  const ModeCase cases[] = {
      {"ships, no mode", "d3d11.dll", true, nullptr, false, true, false},
      {"ships, feeder", "d3d11.dll", true, "Feeder", false, false, false},
      {"ships, nodlss", "d3d11.dll", true, "nodlss", false, false, false},
      {"no DLSS, no mode", "d3d11.dll", false, nullptr, false, false, false},
      {"no DLSS, dlss", "d3d11.dll", false, "DLSS", false, true, false},
      {"no DLSS, unknown mode", "d3d11.dll", false, "auto", false, false, false},
      {"helper file present", "d3d11.dll", false, "no-dlss", true, false, true},
      {"DX10 on the Feeder path", "d3d10.dll", false, nullptr, false, false, true},
      {"DX10 native", "d3d10.dll", false, "native", true, true, false},
  };
  for (const ModeCase& c : cases) {
    ProbeWorld world;
    const fs::path exe = world.exe("Game/game.exe", c.imported);
    if (c.game_dlss) world.write("Game/sl.interposer.dll");
    if (c.helper_file) world.write("Game/ruza5-feed-helper.addon64");
    ScopedEnv mode("VELMORA_MODE", c.mode);
    const GameInfo game = probe(exe);
    EXPECT_EQ(game.ships_dlss, c.game_dlss) << c.name;
    EXPECT_EQ(game.native_dlss, c.native) << c.name;
    EXPECT_EQ(game.helper_mode, c.helper) << c.name;
    // Helper mode moves the add-on folder to host64 beside the exe.
    EXPECT_EQ(addon_folder(game), c.helper ? exe.parent_path() / "host64" : exe.parent_path()) << c.name;
  }
}

TEST(ProbeGame, LayoutDecidesTheFeederAddonAndTheAddonFolder) {
  struct Case {
    const char* name;
    const char* imported;
    int bits;
    const char* feeder_addon;
    std::vector<const char*> other_addons;  // Feeder add-ons of other layouts
  };
  // Each layout has one Feeder add-on; the add-ons of the other layouts, written beside it, must
  // not count.
  const Case cases[] = {
      {"32-bit", "d3d11.dll", 32, "ruza5-feed.addon32", {"ruza5-feed.addon64", "ruza5-feed-helper.addon64"}},
      {"64-bit helper", "d3d10.dll", 64, "ruza5-feed-helper.addon64", {"ruza5-feed.addon64", "ruza5-feed.addon32"}},
      {"64-bit", "d3d11.dll", 64, "ruza5-feed.addon64", {"ruza5-feed.addon32"}},
  };
  for (const Case& c : cases) {
    ProbeWorld world;
    const fs::path exe = world.exe("Game/game.exe", c.imported, c.bits);
    world.write("Game/reshade-shaders/Shaders/RUZA5_Feed.fx");
    for (const char* other : c.other_addons) world.write(fs::path("Game") / other);
    world.write("Game/host64/renodx-ruza5.addon64");
    world.write("Game/host64/ruza5-feed-host64.exe");
    world.write("Game/host64/dxgi.dll", reshade_build());
    GameInfo game = probe(exe);
    EXPECT_FALSE(game.has_feeder) << c.name;
    // The host64 layout applies to 32-bit games and to helper mode; the next check confirms only
    // the plain 64-bit row lacks it.
    const bool host64 = c.bits == 32 || game.helper_mode;
    EXPECT_EQ(host64, std::string_view(c.name) != "64-bit") << c.name;
    EXPECT_EQ(addon_folder(game), host64 ? exe.parent_path() / "host64" : exe.parent_path()) << c.name;
    // The host64 add-on, helper exe and ReShade build count only when the layout uses host64.
    EXPECT_EQ(game.has_ruza5_addon, host64) << c.name;
    EXPECT_EQ(game.has_host64_exe, host64) << c.name;
    EXPECT_EQ(game.has_host64_reshade, host64) << c.name;
    // The Feeder add-on is looked for in the exe folder, whatever the layout.
    world.write(fs::path("Game") / c.feeder_addon);
    EXPECT_TRUE(probe(exe).has_feeder) << c.name;
    // has_feeder needs the shader as well as the add-on, so removing RUZA5_Feed.fx turns it off.
    fs::remove(world.dir / "Game/reshade-shaders/Shaders/RUZA5_Feed.fx");
    EXPECT_FALSE(probe(exe).has_feeder) << c.name;
  }
}

TEST(ProbeGame, ShipsRuleIgnoresTheEnginesOwnRuntimeAndFindsUnrealPlugins) {
  ProbeWorld world;
  const fs::path exe = world.exe("Game/game.exe");
  world.write("Game/nvngx_dlss.dll");
  // The .velmora marker beside nvngx_dlss.dll marks the runtime as the engine's own, so it does
  // not make the game ship DLSS.
  world.write("Game/nvngx_dlss.dll.velmora", "v310.2.1");
  GameInfo game = probe(exe);
  EXPECT_FALSE(game.ships_dlss);
  EXPECT_FALSE(game.native_dlss);
  EXPECT_TRUE(game.has_dlss_runtime);

  const fs::path unreal = world.exe("Hero/Binaries/Win64/Hero-Win64-Shipping.exe");
  // For an Unreal exe in Binaries/Win64, a Streamline interposer under Engine/Plugins counts as
  // shipped DLSS.
  world.write("Hero/Engine/Plugins/Streamline/Binaries/ThirdParty/Win64/sl.interposer.dll");
  game = probe(unreal);
  EXPECT_TRUE(game.ships_dlss);
  EXPECT_TRUE(game.native_dlss);
  EXPECT_TRUE(game.unreal);
}

TEST(ProbeGame, ReShadeFlagRespectsMarkersThatClaimDxgi) {
  struct Case {
    const char* name;
    const char* file;
    const char* text;
    bool reshade;
  };
  // A marker that names dxgi.dll (on its second line, or as the OptiScaler manifest's text) claims
  // that file, so the ReShade build in dxgi.dll no longer counts; naming version.dll leaves it
  // counted.
  const Case cases[] = {
      {"plain", nullptr, nullptr, true},
      {"RTXMFG as dxgi.dll", "RTXMFG.dll.velmora", "v1\ndxgi.dll\n1048576\nwith-ruza5", false},
      {"RTXMFG as version.dll", "RTXMFG.dll.velmora", "v1\nversion.dll\n1048576\nwith-ruza5", true},
      {"RTX Encore as dxgi.dll", "rtx-encore.dll.velmora", "v2\ndxgi.dll\n1048576", false},
      {"OptiScaler manifest", ".velmora-optiscaler-manifest", "dxgi.dll", false},
  };
  for (const Case& c : cases) {
    ProbeWorld world;
    const fs::path exe = world.exe();
    world.write("Game/dxgi.dll", reshade_build());
    world.write("Game/version.dll", "MZ");
    if (c.file) world.write(fs::path("Game") / c.file, c.text);
    EXPECT_EQ(probe(exe).has_reshade, c.reshade) << c.name;
  }
}

TEST(ProbeGame, PresenceFlagsEachFollowTheirFiles) {
  using Files = std::vector<std::pair<const char*, const char*>>;
  struct Case {
    const char* name;
    // Pointer to the bool member under test, so one loop covers every flag.
    bool GameInfo::*flag;
    Files files;
  };
  const Case cases[] = {
      {"bridge", &GameInfo::has_dx11_bridge, {{"ruza5-dx11-bridge.addon64", "x"}}},
      {"bridge, new name", &GameInfo::has_dx11_bridge, {{"ruza5-bridge.addon64", "x"}}},
      {"optiscaler", &GameInfo::has_optiscaler, {{".velmora-optiscaler-manifest", "dxgi.dll"}}},
      {"shader headers",
       &GameInfo::has_shader_headers,
       {{"reshade-shaders/Shaders/ReShade.fxh", "x"},
        {"reshade-shaders/Shaders/ReShadeUI.fxh", "x"},
        {"reshade-shaders/Shaders/DrawText.fxh", "x"}}},
      {"lumenite",
       &GameInfo::has_lumenite,
       {{"reshade-shaders/Shaders/lumenite_Kernel.fx", "x"},
        {"reshade-shaders/Textures/lumenite_bluenoise256.png", "x"}}},
      {"ruza5 add-on", &GameInfo::has_ruza5_addon, {{"renodx-ruza5.addon64", "x"}}},
      {"ferrow add-on", &GameInfo::has_ferrow_addon, {{"renodx-dlss.addon64", "x"}}},
      {"model", &GameInfo::has_dlssnr_model, {{"nvngx_dlssnr.dll", "x"}}},
      {"runtime", &GameInfo::has_dlss_runtime, {{"nvngx_dlss.dll", "x"}}},
      {"re engine", &GameInfo::re_engine, {{"re_chunk_000.pak", "x"}}},
      {"reframework", &GameInfo::has_reframework, {{"dinput8.dll", "MZ REFramework"}}},
      {"neural upstream", &GameInfo::has_neural_upstream, {{"nvngx.dll.addon64", "x"}}},
      {"aio", &GameInfo::has_aio, {{"standalone-dlssnr.addon64", "x"}}},
      {"rtxmfg only",
       &GameInfo::has_rtxmfg_only,
       {{"RTXMFG.dll.velmora", "v1\nversion.dll\n9"}, {"version.dll", "MZ"}}},
      {"rtxmfg with ruza5",
       &GameInfo::has_rtxmfg_with_ruza5,
       {{"RTXMFG.dll.velmora", "v1\nversion.dll\n9\nwith-ruza5"}, {"version.dll", "MZ"}}},
      {"encore", &GameInfo::has_encore, {{"rtx-encore.dll.velmora", "v1\nencore.dll\n9"}, {"encore.dll", "MZ"}}},
      {"mfg unlock", &GameInfo::has_mfg_unlock, {{"renodx-mfgunlock.addon64", "x"}}},
      {"mfg unlock only", &GameInfo::has_mfg_unlock_only, {{"renodx-mfgunlock.addon64", "x"}}},
      {"ray tracing", &GameInfo::rt_likely, {{"Config/Engine.ini", "r.RayTracing=1"}}},
      {"unity", &GameInfo::unity, {{"UnityPlayer.dll", "x"}}},
  };
  for (const Case& c : cases) {
    ProbeWorld world;
    const fs::path exe = world.exe();
    // Each flag must start false in an empty game folder, so it is truly set by the files.
    EXPECT_FALSE(probe(exe).*c.flag) << c.name;
    for (const auto& [file, text] : c.files) world.write(fs::path("Game") / file, text);
    EXPECT_TRUE(probe(exe).*c.flag) << c.name;
    // Any one file missing turns it off again.
    if (c.files.size() > 1 && std::string_view(c.files.back().first) != "version.dll") {
      fs::remove(world.dir / "Game" / c.files.back().first);
      EXPECT_FALSE(probe(exe).*c.flag) << c.name << " without " << c.files.back().first;
    }
  }
}

TEST(ProbeGame, MfgUnlockOnlyWhenNoOtherSetupIsBesideIt) {
  // Any other setup beside the unlock clears has_mfg_unlock_only while has_mfg_unlock stays set.
  for (const char* other : {"ruza5-feed.addon64", "ruza5-feed.addon32", "ruza5-feed-helper.addon64",
                            "renodx-ruza5.addon64", "renodx-dlss.addon64", "nvngx.dll.addon64",
                            "standalone-dlssnr.addon64", ".velmora-optiscaler-manifest", "RTXMFG.dll.velmora"}) {
    ProbeWorld world;
    const fs::path exe = world.exe();
    world.write("Game/renodx-mfgunlock.addon64");
    world.write(fs::path("Game") / other);
    const GameInfo game = probe(exe);
    EXPECT_TRUE(game.has_mfg_unlock) << other;
    EXPECT_FALSE(game.has_mfg_unlock_only) << other;
  }
}

TEST(ProbeGame, EngineKindsByNameAndFolders) {
  struct Case {
    const char* exe;
    const char* unity_player;
    bool unreal;
    bool unity;
  };
  // Rows show "shipping" at the end of the name matches in any case, as does a Binaries/Win64
  // folder, while shipping-tool.exe does not. UnityPlayer.dll counts in the exe folder or one
  // level up, but not two.
  const Case cases[] = {
      {"Game/Game-Win64-Shipping.exe", nullptr, true, false},
      {"Game/GAMESHIPPING.exe", nullptr, true, false},
      {"Game/Binaries/Win64/game.exe", nullptr, true, false},
      {"Game/bin/game.exe", "Game/UnityPlayer.dll", false, true},
      {"Game/game.exe", "Game/UnityPlayer.dll", false, true},
      {"Game/bin/x64/game.exe", "Game/UnityPlayer.dll", false, false},  // two levels up
      {"Game/shipping-tool.exe", nullptr, false, false},
  };
  for (const Case& c : cases) {
    ProbeWorld world;
    const fs::path exe = world.exe(c.exe);
    if (c.unity_player) world.write(c.unity_player);
    const GameInfo game = probe(exe);
    EXPECT_EQ(game.unreal, c.unreal) << c.exe << " " << (c.unity_player ? c.unity_player : "");
    EXPECT_EQ(game.unity, c.unity) << c.exe << " " << (c.unity_player ? c.unity_player : "");
  }
}

}  // namespace
}  // namespace corvane
