/*
 * Tests detect_graphics_api, which finds the graphics API of a game executable by trying evidence
 * in a fixed order. It checks the executable's own imports, then the imports of the largest DLLs
 * beside it, then a Unity player log, an Unreal log, a ReShade log and a cached PCGamingWiki
 * answer. Each test builds a World whose user profile and local app data point into a temporary
 * folder, so the log searches see only files the test writes. Helpers for RHI log lines, name and
 * path keys, and bounded text reading are tested alongside.
 */
#include "game/api_detection.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "game/api_log_evidence.h"
#include "pcgw/pcgw_cache.h"
#include "support/pe_writer.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using test::PeWriter;
using test::ScopedEnv;
using test::TempDir;

// A world with its own user profile and local application data, and the
// PCGamingWiki cache switched off unless a test turns it on.
struct World {
  // Declared first because members initialise in declaration order and the paths below are built
  // from dir.
  TempDir dir;
  fs::path profile = dir / "profile";
  fs::path local = dir / "local";
  // These point the profile and local app data searches into dir; the folders need not exist until
  // a test writes into them.
  ScopedEnv user_profile{"USERPROFILE", profile.c_str()};
  ScopedEnv local_app_data{"LOCALAPPDATA", local.c_str()};
  // The cache is off by default; tests that need it unset this variable with their own ScopedEnv.
  ScopedEnv no_pcgw{"VELMORA_NO_PCGW", "1"};

  // A 64-bit executable importing `dll` (none: only kernel32.dll).
  fs::path exe(const fs::path& relative, const char* dll = nullptr) const {
    // Every executable imports ExitProcess, so a null dll still gives a valid PE with no graphics
    // import.
    PeWriter writer = PeWriter::pe32_plus().import("kernel32.dll", {"ExitProcess"});
    if (dll) writer.import(dll, {"CreateDevice"});
    return writer.write(dir / relative);
  }

  // A DLL importing `dll`, padded to roughly `padding` bytes.
  fs::path dll(const fs::path& relative, const char* imported, size_t padding = 0) const {
    PeWriter writer = PeWriter::pe32_plus().import(imported, {"CreateDevice"});
    // The padding section sets the DLL's file size, and size decides whether the DLL is among
    // those examined.
    if (padding) writer.section(".pad", std::string(padding, 'p'));
    return writer.write(dir / relative);
  }

  void write(const fs::path& relative, std::string_view text) const { dir.write(relative, text); }
};

// Gives the path in the form the logs below must quote so the detector can compare it with the
// game's own path.
std::string text_of(const fs::path& path) { return path.string(); }

// Each row checks the executable's own import. A D3D12Core.dll in the game folder, or in a D3D12
// subfolder, turns a d3d11 import into Dx12.
TEST(DetectGraphicsApi, OwnImportsDecideFirst) {
  struct Case {
    const char* import;
    const char* agility_core;  // where D3D12Core.dll lies, if anywhere
    GraphicsApi api;
  };
  const Case cases[] = {
      {"d3d12.dll", nullptr, GraphicsApi::Dx12},
      {"d3d11.dll", nullptr, GraphicsApi::Dx11},
      {"d3d11.dll", "D3D12/D3D12Core.dll", GraphicsApi::Dx12},
      {"d3d11.dll", "D3D12Core.dll", GraphicsApi::Dx12},
      {"d3d10.dll", nullptr, GraphicsApi::Dx10},
      {"vulkan-1.dll", nullptr, GraphicsApi::Vulkan},
      {"d3d9.dll", nullptr, GraphicsApi::Dx9},
      {nullptr, nullptr, GraphicsApi::Unknown},
  };
  for (const Case& c : cases) {
    World world;
    const fs::path exe = world.exe("Game/game.exe", c.import);
    if (c.agility_core) world.write(fs::path("Game") / c.agility_core, "core");
    // A DX11 DLL beside it never overrides the executable's own answer.
    world.dll("Game/engine.dll", "d3d11.dll");
    // With no graphics import of its own, the executable falls through to the engine.dll beside
    // it, so that row expects Dx11 and not Unknown.
    const GraphicsApi expected = c.import ? c.api : GraphicsApi::Dx11;
    EXPECT_EQ(detect_graphics_api(exe), expected)
        << (c.import ? c.import : "none") << " " << (c.agility_core ? c.agility_core : "");
  }
}

// An import from d3d9.dll of only the D3DPERF profiling functions decides nothing at the import
// step, and the search moves on to the DLLs.
TEST(DetectGraphicsApi, Direct3D9ProfilingMarkersAloneDoNotDecide) {
  World world;
  const fs::path exe = PeWriter::pe32_plus()
                           .import("d3d9.dll", {"D3DPERF_BeginEvent", "D3DPERF_EndEvent"})
                           .write(world.dir / "Game/game.exe");
  EXPECT_EQ(detect_graphics_api(exe), GraphicsApi::Unknown);
  world.dll("Game/renderer.dll", "d3d11.dll");
  EXPECT_EQ(detect_graphics_api(exe), GraphicsApi::Dx11);  // the DLL scan went on
}

// A d3d10 import in a game DLL counts only when the DLL name marks it as a renderer; both names
// containing Direct3D10 or D3D10 do, Engine.dll does not.
TEST(DetectGraphicsApi, GameDllsCountDirectX10OnlyFromRendererNames) {
  for (const auto& [name, api] :
       {std::pair{"RenderSystem_Direct3D10.dll", GraphicsApi::Dx10}, std::pair{"MyD3D10Wrapper.dll", GraphicsApi::Dx10},
        std::pair{"Engine.dll", GraphicsApi::Unknown}}) {
    World world;
    const fs::path exe = world.exe("Game/launcher.exe");
    world.dll(fs::path("Game") / name, "d3d10.dll", 100'000);
    EXPECT_EQ(detect_graphics_api(exe), api) << name;
  }
}

// Each added DLL brings a higher API, and the highest API found wins whatever the sizes. The d3d12
// DLL is the smallest, yet it is still among the twelve examined.
TEST(DetectGraphicsApi, GameDllsPreferDirectX12ThenElevenThenTenThenNine) {
  World world;
  const fs::path exe = world.exe("Game/launcher.exe");
  world.dll("Game/render9.dll", "d3d9.dll", 400'000);
  EXPECT_EQ(detect_graphics_api(exe), GraphicsApi::Dx9);
  world.dll("Game/render10.dll", "d3d10.dll", 300'000);
  EXPECT_EQ(detect_graphics_api(exe), GraphicsApi::Dx10);
  world.dll("Game/core11.dll", "d3d11.dll", 200'000);
  EXPECT_EQ(detect_graphics_api(exe), GraphicsApi::Dx11);
  world.dll("Game/small12.dll", "d3d12.dll", 1'000);  // smallest, still within the twelve
  EXPECT_EQ(detect_graphics_api(exe), GraphicsApi::Dx12);
}

// With eleven DLLs of at least 200,000 padding bytes, the unpadded d3d12 DLL is twelfth largest
// and decides. A further DLL with 150,000 bytes pushes it to thirteenth, outside the examined set,
// so the result is Unknown.
TEST(DetectGraphicsApi, OnlyTheTwelveLargestDllsAreExamined) {
  World world;
  const fs::path exe = world.exe("Game/launcher.exe");
  for (int i = 0; i < 11; ++i) world.dll(fmt::format("Game/big{:02}.dll", i), "kernel32.dll", 200'000 + i * 1000);
  world.dll("Game/tiny.dll", "d3d12.dll");
  EXPECT_EQ(detect_graphics_api(exe), GraphicsApi::Dx12);  // twelfth largest
  world.dll("Game/big11.dll", "kernel32.dll", 150'000);
  EXPECT_EQ(detect_graphics_api(exe), GraphicsApi::Unknown);  // now thirteenth
  // The runtime's own DLLs and ReShade are never the game's.
  World other;
  const fs::path other_exe = other.exe("Game/launcher.exe");
  // Each of these names imports d3d12.dll yet is skipped, so the result stays Unknown.
  for (const char* name : {"dxgi.dll", "D3D12Core.dll", "nvngx_dlss.dll", "ReShade64.dll"}) {
    other.dll(fs::path("Game") / name, "d3d12.dll");
  }
  EXPECT_EQ(detect_graphics_api(other_exe), GraphicsApi::Unknown);
}

// Builds a Player.log whose Mono path names game_folder/Hero_Data in upper case, followed by one
// version line.
std::string unity_log(const fs::path& game_folder, std::string_view version_line) {
  // Unity writes Windows paths with forward slashes; the key ignores case.
  std::string folder = text_of(game_folder / "Hero_Data");
  for (char& c : folder) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return fmt::format("Mono path[0] = '{}/Managed'\r\nInitialize engine version: 2022.3.1f1\r\n{}\r\n", folder,
                     version_line);
}

TEST(DetectGraphicsApi, UnityLogOfThisFolderNamesTheApi) {
  World world;
  const fs::path exe = world.exe("Game/Hero.exe");
  world.write("Game/UnityPlayer.dll", "not a PE");
  const fs::path product = world.profile / "AppData/LocalLow/Studio/Hero";
  const fs::path game = exe.parent_path();
  // Player.log names another copy of the game, so only Player-prev.log, whose Mono path is this
  // folder, is used. Its Direct3D 11 line gives Dx11 even though Player.log says 12.
  test::write_file(product / "Player.log",
                   unity_log(world.dir / "Other copy", "    Version:  Direct3D 12 [level 12.1]"));
  test::write_file(product / "Player-prev.log", unity_log(game, "    Version:  Direct3D 11.0 [level 11.1]"));
  EXPECT_EQ(detect_graphics_api(exe), GraphicsApi::Dx11);

  test::write_file(product / "Player-prev.log", unity_log(game, "Version: Vulkan 1.3"));
  EXPECT_EQ(detect_graphics_api(exe), GraphicsApi::Vulkan);
  test::write_file(product / "Player-prev.log", unity_log(game, "Version: OpenGL 4.5"));
  // An OpenGL version line maps to no API, so the result is Unknown.
  EXPECT_EQ(detect_graphics_api(exe), GraphicsApi::Unknown);
}

// The Unity log is read only when the game folder shows Unity signs, such as a Hero_Data folder
// beside Hero.exe. Without USERPROFILE, the LocalLow folder cannot be found.
TEST(DetectGraphicsApi, UnityLogsNeedUnitySignsAndAUserProfile) {
  World world;
  const fs::path exe = world.exe("Game/Hero.exe");
  test::write_file(world.profile / "AppData/LocalLow/Studio/Hero/Player.log",
                   unity_log(exe.parent_path(), "Version: Direct3D 12"));
  EXPECT_EQ(detect_graphics_api(exe), GraphicsApi::Unknown);  // no Unity signs
  fs::create_directories(exe.parent_path() / "Hero_Data");
  EXPECT_EQ(detect_graphics_api(exe), GraphicsApi::Dx12);
  ScopedEnv no_profile("USERPROFILE", nullptr);
  EXPECT_EQ(detect_graphics_api(exe), GraphicsApi::Unknown);
}

// Builds an Unreal log whose first Base Directory line names base_directory with a trailing slash,
// followed by the RHI lines.
std::string unreal_log(const fs::path& base_directory, std::string_view rhi_lines) {
  return fmt::format("LogInit: Base Directory: {}/\nLogInit: Command Line:\n{}", text_of(base_directory), rhi_lines);
}

TEST(DetectGraphicsApi, UnrealLogOfTheProjectFolderNamesTheRhi) {
  World world;
  const fs::path exe = world.exe("Hero/Binaries/Win64/Hero-Win64-Shipping.exe");
  const std::string log = unreal_log(exe.parent_path(), "LogD3D12RHI: Loading RHI module D3D12RHI\n");
  test::write_file(world.local / "HeroicGame/Saved/Logs/HeroicGame.log",
                   unreal_log(exe.parent_path(), "LogInit: Using Default RHI: Vulkan\n"));
  EXPECT_EQ(detect_graphics_api(exe), GraphicsApi::Unknown);  // "hero" is too short a prefix
  // The log folder named exactly Hero is accepted, and its D3D12RHI module line gives Dx12.
  test::write_file(world.local / "Hero/Saved/Logs/Hero.log", log);
  EXPECT_EQ(detect_graphics_api(exe), GraphicsApi::Dx12);
}

// A later Base Directory line naming this folder does not count; only the first such line decides
// which install a log belongs to. A second log file in the same Logs folder is read too.
TEST(DetectGraphicsApi, UnrealLogCountsOnlyForTheFirstBaseDirectoryLine) {
  World world;
  const fs::path exe = world.exe("Hero/Binaries/Win64/Hero-Win64-Shipping.exe");
  const fs::path logs = world.local / "Hero/Saved/Logs";
  test::write_file(logs / "Hero.log", unreal_log(world.dir / "Copy/Hero/Binaries/Win64",
                                                 "LogInit: Base Directory: " + text_of(exe.parent_path()) +
                                                     "\nLogInit: Using Default RHI: D3D12\n"));
  EXPECT_EQ(detect_graphics_api(exe), GraphicsApi::Unknown);
  test::write_file(logs / "Hero-backup.log", unreal_log(exe.parent_path(), "LogInit: Using Default RHI: D3D11\n"));
  EXPECT_EQ(detect_graphics_api(exe), GraphicsApi::Dx11);
}

TEST(DetectGraphicsApi, UnrealProjectFolderNameMatchesLongPrefixes) {
  World world;
  // The stem names nothing useful; the project folder above Binaries does.
  const fs::path exe = world.exe("SpaceOdyssey/Binaries/Win64/Game.exe");
  // SpaceOdy is a prefix of the project folder name SpaceOdyssey and is long enough to match,
  // unlike the four-letter hero case.
  test::write_file(world.local / "SpaceOdy/Saved/Logs/SpaceOdy.log",
                   unreal_log(exe.parent_path(), "LogRHI: GetSelectedDynamicRHIModuleName = Vulkan\n"));
  EXPECT_EQ(detect_graphics_api(exe), GraphicsApi::Vulkan);
  // Without LOCALAPPDATA there is no place to look for Unreal logs.
  ScopedEnv no_local("LOCALAPPDATA", nullptr);
  EXPECT_EQ(detect_graphics_api(exe), GraphicsApi::Unknown);
}

TEST(RhiApiAfter, FirstDecidingLineAfterTheMarker) {
  const std::string text = "Loading RHI module OpenGL\r\nLoading RHI module   D3D11RHI\nLoading RHI module D3D12RHI\n";
  // The first line names OpenGL, which decides nothing, and the extra spaces after the marker are
  // skipped, so D3D11RHI decides before D3D12RHI is reached.
  EXPECT_EQ(rhi_api_after(text, "Loading RHI module "), GraphicsApi::Dx11);
  EXPECT_EQ(rhi_api_after("x Using Default RHI: Vulkan", "Using Default RHI: "), GraphicsApi::Vulkan);
  EXPECT_EQ(rhi_api_after("Using Default RHI: d3d12", "Using Default RHI: "), std::nullopt);  // case as written
  EXPECT_EQ(rhi_api_after("", "Loading RHI module "), std::nullopt);
}

// Names are lowered and have spaces and punctuation removed. Keys shorter than four characters are
// dropped: "S-K-Y" becomes "sky" and "abc" stays three long.
TEST(LongNormalizedNames, KeepsKeysOfFourOrMore) {
  EXPECT_EQ(long_normalized_names({"Hero", "S-K-Y", "My Game 2", "abc"}),
            (std::vector<std::string>{"hero", "mygame2"}));
}

TEST(PathKeys, SlashesAndCaseAndTheExtendedPrefix) {
  EXPECT_EQ(path_text_key("C:\\Games\\Hero\\"), "c:/games/hero/");
  // The match key also removes the extended-length prefix, so both spellings of the same file give
  // one key.
  EXPECT_EQ(path_match_key("\\\\?\\C:\\Games\\Hero.exe"), "c:/games/hero.exe");
  EXPECT_EQ(path_match_key("C:/Games/Hero.exe"), "c:/games/hero.exe");
}

TEST(ReadTextHead, StopsAtTheLimitAndReplacesInvalidBytes) {
  TempDir dir;
  const fs::path file = dir.write("log.txt",
                                  "ab\xff"
                                  "cdef");
  // The limit counts input bytes: with 4, the bytes a, b, 0xFF and c are read, and the invalid
  // 0xFF becomes the three-byte replacement character.
  EXPECT_EQ(read_text_head(file, 4),
            "ab\xEF\xBF\xBD"
            "c");
  EXPECT_EQ(read_text_head(file, 100),
            "ab\xEF\xBF\xBD"
            "cdef");
  EXPECT_EQ(read_text_head(dir / "missing.txt", 100), std::nullopt);
  // A directory gives nullopt, like a missing file.
  EXPECT_EQ(read_text_head(dir.path(), 100), std::nullopt);
  // A pipe would block the read; a device would never end. Neither is read.
  ASSERT_EQ(::mkfifo((dir / "pipe.log").c_str(), 0600), 0);
  EXPECT_EQ(read_text_head(dir / "pipe.log", 100), std::nullopt);
  fs::create_symlink("/dev/zero", dir / "zero.log");
  EXPECT_EQ(read_text_head(dir / "zero.log", 100), std::nullopt);
  // A link to a regular file is followed and read like the file itself.
  fs::create_symlink(file, dir / "link.log");
  EXPECT_EQ(read_text_head(dir / "link.log", 100),
            "ab\xEF\xBF\xBD"
            "cdef");
}

// Builds a ReShade log whose initialising line quotes the process path, followed by the given call
// lines.
std::string reshade_log(const fs::path& process, std::string_view calls) {
  return fmt::format(
      "11:00:00:000 [1] | INFO  | Initializing crosire's ReShade version '6.3.0' (64-bit) loaded from "
      "\"dxgi.dll\" into '{}' ...\n{}",
      text_of(process), calls);
}

// The log decides only when it names this executable and shows device creation of a single kind.
// Both kinds, another process, or no process line leave the answer Unknown.
TEST(DetectGraphicsApi, ReShadeLogOfThisExecutableDecidesWhenOneDeviceKindWasCreated) {
  World world;
  const fs::path exe = world.exe("Game/game.exe");
  const fs::path log = exe.parent_path() / "ReShade.log";
  const std::string d3d11 = "| INFO | Redirecting D3D11CreateDeviceAndSwapChain(...) ...\n";
  const std::string d3d12 = "| INFO | Redirecting D3D12CreateDevice(...) ...\n";
  test::write_file(log, reshade_log(exe, d3d11));
  EXPECT_EQ(detect_graphics_api(exe), GraphicsApi::Dx11);
  test::write_file(log, reshade_log(exe, d3d12));
  EXPECT_EQ(detect_graphics_api(exe), GraphicsApi::Dx12);
  test::write_file(log, reshade_log(exe.parent_path() / "editor.exe", d3d11));
  EXPECT_EQ(detect_graphics_api(exe), GraphicsApi::Unknown);  // another program's log
  test::write_file(log, reshade_log(exe, d3d11 + d3d12));
  EXPECT_EQ(detect_graphics_api(exe), GraphicsApi::Unknown);
  test::write_file(log, d3d11);
  EXPECT_EQ(detect_graphics_api(exe), GraphicsApi::Unknown);  // no process line
}

// A Steam game whose cached PCGamingWiki answer is `answer`.
struct SteamGame {
  World world;
  fs::path exe = world.exe("Library/steamapps/common/Example Game/bin/game.exe");
  explicit SteamGame(std::string_view answer) {
    world.write("Library/steamapps/appmanifest_123.acf", "\"AppState\"\n{\n\t\"installdir\"\t\t\"Example Game\"\n}\n");
    store_pcgw_answer(world.local / "velmora" / "pcgw-cache.json", 123, answer);
  }
};

TEST(DetectGraphicsApi, PcgwCacheIsTheLastEvidenceAndCanBeSwitchedOff) {
  SteamGame game("dx12");
  EXPECT_EQ(detect_graphics_api(game.exe), GraphicsApi::Unknown);  // VELMORA_NO_PCGW is set
  // Unsetting VELMORA_NO_PCGW turns the cache on for the rest of this scope.
  ScopedEnv pcgw_on("VELMORA_NO_PCGW", nullptr);
  EXPECT_EQ(detect_graphics_api(game.exe), GraphicsApi::Dx12);
  // An undecided ReShade log leaves the answer to the cache; a deciding one wins.
  const fs::path log = game.exe.parent_path() / "ReShade.log";
  test::write_file(log, reshade_log(game.exe, "Redirecting D3D11CreateDevice(\nRedirecting D3D12CreateDevice(\n"));
  EXPECT_EQ(detect_graphics_api(game.exe), GraphicsApi::Dx12);
  test::write_file(log, reshade_log(game.exe, "Redirecting D3D11CreateDevice(\n"));
  EXPECT_EQ(detect_graphics_api(game.exe), GraphicsApi::Dx11);

  SteamGame no_api("none");
  // Building no_api's World sets VELMORA_NO_PCGW again, so it must be unset once more; a cached
  // "none" then gives Unknown.
  ScopedEnv pcgw_on_too("VELMORA_NO_PCGW", nullptr);
  EXPECT_EQ(detect_graphics_api(no_api.exe), GraphicsApi::Unknown);
}

// Each kind of evidence points to a different API, and the executable imports nothing graphic.
// Removing each deciding source in turn shows the order: the DLL gives Dx10, then Unity gives
// Vulkan, then Unreal gives Dx12, then ReShade gives Dx11.
TEST(DetectGraphicsApi, EvidenceOrderImportsDllsUnityUnrealReShade) {
  World world;
  const fs::path exe = world.exe("Hero/Binaries/Win64/Hero.exe");
  const fs::path game = exe.parent_path();
  world.write("Hero/Binaries/Win64/UnityPlayer.dll", "x");
  test::write_file(world.profile / "AppData/LocalLow/Studio/Hero/Player.log", unity_log(game, "Version: Vulkan"));
  test::write_file(world.local / "Hero/Saved/Logs/Hero.log", unreal_log(game, "Loading RHI module D3D12RHI\n"));
  test::write_file(game / "ReShade.log", reshade_log(exe, "Redirecting D3D11CreateDevice(\n"));
  world.dll("Hero/Binaries/Win64/render.dll", "d3d10.dll");
  EXPECT_EQ(detect_graphics_api(exe), GraphicsApi::Dx10);
  fs::remove(game / "render.dll");
  EXPECT_EQ(detect_graphics_api(exe), GraphicsApi::Vulkan);
  fs::remove(game / "UnityPlayer.dll");
  EXPECT_EQ(detect_graphics_api(exe), GraphicsApi::Dx12);
  fs::remove_all(world.local / "Hero");
  EXPECT_EQ(detect_graphics_api(exe), GraphicsApi::Dx11);
}

}  // namespace
}  // namespace corvane
