// Logs of games run through Wine name the game with Windows paths ("C:\..."
// inside the prefix's drive_c, "Z:\..." anywhere else) and CRLF line ends:
// the graphics API they show counts as it does for a native game.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "game/api_detection.h"
#include "support/pe_writer.h"
#include "support/temp_dir.h"
#include "support/wine_drives.h"
#include "support/wine_registry.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;

struct WineWorld {
  test::TempDir dir;
  test::ScopedWinePrefix prefix;
  fs::path local = dir / "local";
  ScopedEnv user_profile{"USERPROFILE", (dir / "profile").c_str()};
  ScopedEnv local_app_data{"LOCALAPPDATA", local.c_str()};
  ScopedEnv no_pcgw{"VELMORA_NO_PCGW", "1"};

  WineWorld() { test::make_wine_drives(prefix.path()); }

  // An executable whose imports decide nothing, so only logs can.
  fs::path exe(const fs::path& at) const {
    return test::PeWriter::pe32_plus().import("kernel32.dll", {"ExitProcess"}).write(at);
  }
  std::string windows(const fs::path& path) const { return test::wine_windows_path(prefix.path(), path); }
};

// One game inside the prefix's drive_c, one in a folder of its own.
std::vector<fs::path> game_executables(const WineWorld& world, const std::string& relative) {
  return {world.exe(world.prefix.path() / "drive_c" / "Games" / relative), world.exe(world.dir / "Library" / relative)};
}

TEST(WineLogPaths, ReshadeLogWithTheGamesWindowsPathDecidesTheApi) {
  WineWorld world;
  for (const fs::path& exe : game_executables(world, "Game/Game.exe")) {
    const std::string path = world.windows(exe);
    ASSERT_TRUE(path.starts_with("C:\\Games\\") || path.starts_with("Z:\\")) << path;
    const fs::path log = exe.parent_path() / "ReShade.log";
    test::write_file(log, fmt::format("11:00:00:000 [1] | INFO  | Initializing crosire's ReShade version '6.3.0' "
                                      "(64-bit) loaded from \"dxgi.dll\" into '{}' ...\r\n"
                                      "11:00:01:000 [1] | INFO  | Redirecting D3D12CreateDevice(...) ...\r\n",
                                      path));
    EXPECT_EQ(detect_graphics_api(exe), GraphicsApi::Dx12) << path;
    // Another program of the same folder is still another program.
    test::write_file(log, fmt::format("loaded from \"dxgi.dll\" into '{}' ...\r\nRedirecting D3D12CreateDevice(\r\n",
                                      world.windows(exe.parent_path() / "Editor.exe")));
    EXPECT_EQ(detect_graphics_api(exe), GraphicsApi::Unknown) << path;
  }
}

TEST(WineLogPaths, UnrealBaseDirectoryWithADriveLetterNamesTheGameFolder) {
  WineWorld world;
  for (const fs::path& exe : game_executables(world, "Hero/Binaries/Win64/Hero-Win64-Shipping.exe")) {
    // Unreal writes the folder with "/" after the drive.
    std::string folder = world.windows(exe.parent_path());
    for (char& c : folder) {
      if (c == '\\') c = '/';
    }
    const fs::path log = world.local / "Hero" / "Saved" / "Logs" / "Hero.log";
    test::write_file(log, fmt::format("LogInit: Base Directory: {}/\r\nLogInit: Command Line:\r\n"
                                      "LogD3D12RHI: Loading RHI module D3D12RHI\r\n",
                                      folder));
    EXPECT_EQ(detect_graphics_api(exe), GraphicsApi::Dx12) << folder;
    test::write_file(log, fmt::format("LogInit: Base Directory: {}/Copy/\r\nLogInit: Using Default RHI: D3D11\r\n",
                                      world.windows(world.dir / "Elsewhere")));
    EXPECT_EQ(detect_graphics_api(exe), GraphicsApi::Unknown) << folder;
  }
}

TEST(WineLogPaths, UnityPlayerLogWithADriveLetterNamesTheGameFolder) {
  WineWorld world;
  for (const fs::path& exe : game_executables(world, "Hero/Hero.exe")) {
    fs::create_directories(exe.parent_path() / "Hero_Data");
    // Unity writes the data folder with "/" after the drive.
    const auto player_log = [&](const fs::path& folder) {
      std::string data = world.windows(folder / "Hero_Data");
      for (char& c : data) {
        if (c == '\\') c = '/';
      }
      return fmt::format("Mono path[0] = '{}/Managed'\r\n    Version:  Direct3D 12 [level 12.1]\r\n", data);
    };
    const fs::path log = world.dir / "profile" / "AppData" / "LocalLow" / "Studio" / "Hero" / "Player.log";
    test::write_file(log, player_log(exe.parent_path()));
    EXPECT_EQ(detect_graphics_api(exe), GraphicsApi::Dx12) << world.windows(exe);
    test::write_file(log, player_log(world.dir / "Other copy"));
    EXPECT_EQ(detect_graphics_api(exe), GraphicsApi::Unknown) << world.windows(exe);
  }
}

}  // namespace
}  // namespace corvane
