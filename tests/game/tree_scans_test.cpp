/*
 * Checks the folder scans that guess whether a game ships DLSS runtimes and whether it likely uses
 * ray tracing, each walking the tree around an executable to a fixed depth. ships_dlss and
 * has_rt_hints are tested on one folder. game_ships_dlss and game_rt_likely also reach Unreal
 * project and plugin folders, found through unreal_project_folder. Every case builds a fresh
 * TempDir, so no files carry over between cases.
 */
#include "game/tree_scans.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

TEST(ShipsDlss, RuntimesOfTheGameNotThoseTheEnginePlaced) {
  struct Case {
    std::vector<const char*> files;
    bool ships;
  };
  // A .velmora file beside nvngx_dlss.dll or nvngx_dlssg.dll marks that runtime as placed by the
  // engine, so it no longer counts for the game.
  const Case cases[] = {
      {{"nvngx_dlss.dll"}, true},
      {{"NVNGX_DLSS.DLL"}, true},
      {{"nvngx_dlss.dll", "nvngx_dlss.dll.velmora"}, false},
      {{"nvngx_dlssg.dll"}, true},
      {{"nvngx_dlssg.dll", "nvngx_dlssg.dll.velmora"}, false},
      {{"nvngx_dlssd.dll", "nvngx_dlssd.dll.velmora"}, true},  // ray reconstruction has no marker of ours
      {{"sl.interposer.dll"}, true},
      {{"sl.dlss_g.DLL"}, true},
      {{"sl.interposer.json", "nvngx_dlssnr.dll"}, false},
      {{"bin/x64/plugins/streamline/sl.common.dll"}, true},
      {{"a/b/c/d/nvngx_dlss.dll"}, true},
      {{"a/b/c/d/e/nvngx_dlss.dll"}, false},
  };
  for (const Case& c : cases) {
    TempDir dir;
    for (const char* file : c.files) dir.write(file, "x");
    // With kShipsDlssExeFolderDepth a runtime four folders down (a/b/c/d) is found, but not one
    // five folders down.
    EXPECT_EQ(ships_dlss(dir.path(), kShipsDlssExeFolderDepth), c.ships) << c.files.front();
  }
}

TEST(GameShipsDlss, UnrealPluginFoldersAroundTheExecutable) {
  struct Case {
    const char* runtime;
    bool ships;
  };
  const Case cases[] = {
      {"Hero/Binaries/Win64/nvngx_dlss.dll", true},
      {"Hero/Binaries/Win64/Engine/Plugins/DLSS/x/y/z/w/v/nvngx_dlss.dll", true},
      {"Engine/Plugins/Runtime/Nvidia/Streamline/Binaries/ThirdParty/Win64/sl.interposer.dll", true},
      {"Hero/Engine/Plugins/a/sl.dlss.dll", true},
      {"Hero/Plugins/DLSS/Binaries/ThirdParty/Win64/nvngx_dlss.dll", true},
      {"Elsewhere/Plugins/nvngx_dlss.dll", false},
      {"Hero/Content/nvngx_dlss.dll", false},
  };
  // The executable folder is always Hero/Binaries/Win64. Runtimes count there, in Engine/Plugins
  // at the library root or under Hero, and in Hero/Plugins. The second case lies eight folders
  // below the executable folder, deeper than ships_dlss reaches. Elsewhere/Plugins and
  // Hero/Content do not count.
  for (const Case& c : cases) {
    TempDir dir;
    const fs::path exe_folder = dir / "Hero/Binaries/Win64";
    fs::create_directories(exe_folder);
    dir.write(c.runtime, "x");
    EXPECT_EQ(game_ships_dlss(exe_folder), c.ships) << c.runtime;
  }
}

TEST(HasRtHints, NamesOfEntries) {
  struct Case {
    const char* entry;
    bool hints;
  };
  const Case cases[] = {
      {"RayTracing.pak", true},
      {"ray_tracing_shaders", true},
      {"RTXGI/probe.bin", true},
      {"nvngx_dlssd.dll", true},
      {"LumenHardware.bin", true},
      {"Lumen.bin", false},
      {"a/b/c/raytracing.bin", true},
      {"a/b/c/d/raytracing.bin", false},
      {"data.pak/raytracing.bin", false},  // folders with a dot are not entered
      {"readme.md", false},
  };
  // Entry names count on hints such as RayTracing, RTXGI or LumenHardware, though Lumen alone is
  // not enough. An entry three folders deep is found, one four deep is not.
  for (const Case& c : cases) {
    TempDir dir;
    dir.write(c.entry, "x");
    EXPECT_EQ(has_rt_hints(dir.path(), kRtHintsExeFolderDepth), c.hints) << c.entry;
  }
}

TEST(HasRtHints, SettingsFilesUpToTheirFirstCharacters) {
  struct Case {
    const char* name;
    std::string text;
    bool hints;
  };
  // The hint text is 11 characters. So far + "ray tracing" ends exactly at kRtHintsSettingsChars,
  // while "xray tracing" ends one past it. far ends in x as well, so only the limit tells the two
  // apart.
  const std::string far(kRtHintsSettingsChars - 11, 'x');
  // Two-byte characters: the limit counts characters, not bytes.
  std::string wide;
  for (size_t i = 0; i < kRtHintsSettingsChars - 11; ++i) wide += "\xC3\xA9";
  const Case cases[] = {
      {"Engine.ini", "[/Script/Engine.RendererSettings]\nr.RayTracing=True\n", true},
      {"settings.cfg", "HardwareRayTracing 1", true},
      {"notes.txt", "Ray Tracing: on", true},
      {"options.ini", "DLSS-RR=1", true},
      {"options.ini", "RayReconstruction", true},
      {"options.ini", "raytracing = 1", false},
      {"options.json", "RayTracing=1", false},
      {"options.ini", far + "ray tracing", true},
      {"options.ini", far + "xray tracing", false},
      {"options.ini", wide + "ray tracing", true},
      {"options.ini", "\xff ray tracing", false},  // not UTF-8
      // Only the head is searched, but the whole file must be UTF-8, even
      // bytes far past the head.
      {"options.ini", "ray tracing" + std::string(1 << 20, 'x') + "\xff", false},
      {"options.ini", "ray tracing" + std::string(1 << 20, 'x') + "\xC3", false},
      {"options.ini", "ray tracing" + std::string(1 << 20, 'x') + "\xC3\xA9", true},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.write(fs::path("Config") / c.name, c.text);
    EXPECT_EQ(has_rt_hints(dir.path(), kRtHintsExeFolderDepth), c.hints) << c.name << " " << c.text.substr(0, 40);
  }
}

TEST(HasRtHints, ASettingsFileIsReadThroughALink) {
  TempDir dir;
  dir.write("elsewhere/real.txt", "ray tracing");
  fs::create_directories(dir / "Game");
  fs::create_symlink(dir / "elsewhere/real.txt", dir / "Game/notes.txt");
  EXPECT_TRUE(has_rt_hints(dir / "Game", kRtHintsExeFolderDepth));
}

TEST(GameRtLikely, UnrealProjectPlugins) {
  TempDir dir;
  const fs::path exe_folder = dir / "Hero/Binaries/Win64";
  fs::create_directories(exe_folder);
  EXPECT_FALSE(game_rt_likely(exe_folder));
  dir.write("Hero/Plugins/a/b/c/d/RayTracingPlugin.uplugin", "x");
  // The .uplugin sits four folders under Hero/Plugins and is reached from the executable folder
  // through the Unreal project folder.
  EXPECT_TRUE(game_rt_likely(exe_folder));
}

TEST(UnrealProjectFolder, ParentOfBinariesInAnyCase) {
  EXPECT_EQ(unreal_project_folder("/g/Hero/BINARIES/Win64"), fs::path("/g/Hero"));
  EXPECT_EQ(unreal_project_folder("/g/Hero/Bin/Win64"), std::nullopt);
  // A Binaries folder at the root gives the root itself as the project folder, and the root has no
  // parent.
  EXPECT_EQ(unreal_project_folder("/Binaries/Win64"), fs::path("/"));
  EXPECT_EQ(parent_folder("/"), std::nullopt);
}

}  // namespace
}  // namespace corvane
