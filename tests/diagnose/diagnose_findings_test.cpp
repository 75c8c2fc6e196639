#include "diagnose/findings.h"
#include "util/path_text.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "diagnose/system_hints.h"
#include "platform/files.h"
#include "support/finding_matchers.h"
#include "support/pe_writer.h"
#include "support/temp_dir.h"
#include "support/wine_registry.h"

namespace corvane {
namespace {

using test::Expected;
using test::findings_match;
using test::kBad;
using test::kOk;
using test::kWarn;

constexpr std::string_view kBanner = "Initializing crosire's ReShade version '6.4.1' (64-bit)\n";
constexpr std::string_view kAddonRegistered = "DLSS 5 Neural Rendering\n";

std::string loaded_into(std::string_view exe) {
  return "[12:00] loaded from 'C:\\Games\\X\\dxgi.dll' into 'C:\\Games\\X\\" + std::string(exe) + "'\n";
}

// A game folder with Game.exe, an empty registry, and the record the probe
// would give for a 64-bit Feeder-path game; tests change what they need.
class DiagnoseFindings : public ::testing::Test {
 protected:
  DiagnoseFindings() {
    game_.exe = dir_ / "Game.exe";
    dir_.write("Game.exe", "MZ");
  }

  std::filesystem::path write(const std::filesystem::path& relative, std::string_view text) {
    return dir_.write(relative, text);
  }
  void write_versioned_dll(const std::filesystem::path& relative, const std::string& version) {
    test::PeWriter::pe32_plus().version_resource("040904B0", version).write(dir_ / relative);
  }
  void write_reshade_dll(const std::filesystem::path& relative) {
    std::string bytes(1024 * 1024, '\0');
    const std::string_view banner = "crosire's ReShade version 6.4";
    bytes.replace(100, banner.size(), banner);
    write(relative, bytes);
  }
  std::vector<Finding> run() const { return diagnose_findings(game_); }

  test::TempDir dir_;
  test::ScopedWinePrefix prefix_;
  GameInfo game_;
};

TEST_F(DiagnoseFindings, WithoutAReshadeLogTheListEnds) {
  write("ruza5-feed.log", "CRASH RECORDED");
  EXPECT_EQ(run(), (std::vector<Finding>{finding_bad(
                       "No ReShade.log next to the game exe: ReShade never loaded. Either the game was not started "
                       "since the install, or it does not load dxgi.dll (wrong exe picked, or a launcher starts a "
                       "different one). Check the exe with --check.")}));
}

TEST_F(DiagnoseFindings, Host64LayoutNeedsReshadeBesideTheExeAndInHost64) {
  game_.bitness = 32;
  write("ReShade.log", std::string(kBanner));  // the game folder's log is not the helper's
  EXPECT_TRUE(findings_match(run(), {{kBad,
                                      "No ReShade beside the game exe: dxgi.dll is missing or is not ReShade, so "
                                      "the Home key opens nothing and the feeder never loads. That is upstream of "
                                      "anything in host64\\. Run Remove and then Install again, and if it comes "
                                      "back missing, check antivirus history for dxgi.dll."},
                                     {kBad, "No host64\\ReShade.log: the 64-bit helper's ReShade never loaded"}}));

  write_reshade_dll("dxgi.dll");
  write("host64/ReShade.log", std::string(kBanner) + std::string(kAddonRegistered));
  write("ruza5-feed.log", "feature ready\n");
  EXPECT_TRUE(findings_match(run(), {{kOk, "ReShade loaded into the game."},
                                     {kOk, "The DLSS 5 Neural Rendering add-on registered."},
                                     {kOk, "RUZA5-Feeder built its DLSS feature"},
                                     {kWarn, "No host64\\ruza5-feed-host.log yet"}}));
}

TEST_F(DiagnoseFindings, ReShadeTwoLogStandsInForAMissingReShadeLog) {
  write("ReShade2.log", std::string(kBanner));
  game_.has_ferrow_addon = true;
  EXPECT_TRUE(
      findings_match(run(), {{kOk, "ReShade loaded into the game."}, {kBad, "Ferrow's add-on never attached."}}));
}

TEST_F(DiagnoseFindings, LauncherSessionIsSwappedForTheGamesOwnLog) {
  write("ReShade.log", std::string(kBanner) + loaded_into("Launcher.exe") + std::string(kAddonRegistered));
  write("ReShade.log1", std::string(kBanner) + loaded_into("GAME.EXE") +
                            "shader.fx(3): error: not yet implemented feature 'wave ops'\n");
  write("d3dcompiler_47.dll", "not a PE");
  const std::vector<Finding> findings = run();
  ASSERT_FALSE(findings.empty());
  EXPECT_EQ(findings[0], finding_ok("ReShade.log is Launcher.exe's session (a launcher in the game folder loads "
                                    "dxgi.dll too, and it ran last); the game's own session is ReShade.log1, which is "
                                    "what the findings below read."));
  // The swapped log sets the Wine compiler flag: no advice to rename the
  // game's compiler, the Wine compiler finding instead, and no warning about
  // another executable.
  EXPECT_TRUE(findings_match(findings, {{kOk, "ReShade.log is Launcher.exe's session"},
                                        {kOk, "ReShade loaded into the game."},
                                        {kBad, "The DLSS 5 add-on never registered."},
                                        {kBad,
                                         "own HLSL compiler: shader.fx(3): error: not yet implemented feature "
                                         "'wave ops' That message comes from vkd3d-shader"},
                                        {kBad, "No ruza5-feed.log"}}));
}

TEST_F(DiagnoseFindings, LauncherLogStaysWhenReShadeLogOneIsNotTheGames) {
  write("ReShade.log", std::string(kAddonRegistered) + loaded_into("Launcher.exe"));
  write("ReShade.log1", loaded_into("Other.exe"));
  write("d3dcompiler_47.dll", "not a PE");
  EXPECT_TRUE(findings_match(
      run(), {{kWarn, "The game ships its own d3dcompiler_47.dll (unknown), which Windows loads instead"},
              {kOk, "registered"},
              {kWarn,
               "ReShade loaded into Launcher.exe, but this install was set up for Game.exe. Those are different "
               "executables, and the install is tuned to the one you picked (the DX11 bridge in particular). "
               "Point the tool at Launcher.exe and run Install again."},
              {kBad, "No ruza5-feed.log"}}));
}

TEST_F(DiagnoseFindings, Host64LayoutNeverSwapsOrComparesTheExecutable) {
  game_.helper_mode = true;  // the helper host's ReShade names the helper, not the game
  write_reshade_dll("dxgi.dll");
  write("host64/ReShade.log", std::string(kAddonRegistered) + loaded_into("ruza5-feed-host64.exe"));
  write("host64/ReShade.log1", loaded_into("Game.exe"));
  write("host64/ruza5-feed-host.log", "");
  write("ruza5-feed.log", "");
  EXPECT_TRUE(findings_match(run(), {{kOk, "The DLSS 5 Neural Rendering add-on registered."}}));
}

TEST_F(DiagnoseFindings, CompatibilityLayerFromTheFirstRootThatReadsIt) {
  const std::string name = executable_value_name(game_.exe);
  write("ReShade.log", std::string(kAddonRegistered));
  write("ruza5-feed.log", "");
  const auto layers = [&](test::WineHive hive, std::string_view value) {
    test::WineRegistryFile file(hive);
    file.key(kAppCompatLayersKey).string(name, value);
    return file;
  };

  prefix_.write_system_reg(layers(test::WineHive::Machine, "~ WIN7RTM"));
  EXPECT_TRUE(findings_match(run(), {{kWarn,
                                      "Windows runs this exe under a compatibility layer (~ WIN7RTM). A shimmed "
                                      "process              reports an older Windows to NGX"},
                                     {kOk, "registered"}}));

  // The add-on folder's helper log carrying NGX's refusal makes it bad.
  write("ruza5-feed-host.log", "SuperSampling -> 0xBAD00002");
  EXPECT_TRUE(findings_match(run(), {{kBad, "compatibility layer (~ WIN7RTM)"}, {kOk, "registered"}}));

  // A blank value under HKEY_CURRENT_USER decides: no finding.
  prefix_.write_user_reg(layers(test::WineHive::User, "   "));
  EXPECT_TRUE(findings_match(run(), {{kOk, "registered"}}));

  // A value of another type fails to read and falls through.
  test::WineRegistryFile user(test::WineHive::User);
  user.key(kAppCompatLayersKey).dword(name, 1);
  prefix_.write_user_reg(user);
  EXPECT_TRUE(findings_match(run(), {{kBad, "compatibility layer (~ WIN7RTM)"}, {kOk, "registered"}}));
}

TEST_F(DiagnoseFindings, GameLocalCompilerShowsItsFileVersion) {
  write("ReShade.log", std::string(kAddonRegistered));
  write("ruza5-feed.log", "");
  write_versioned_dll("d3dcompiler_47.dll", "6.3.9600.16384");
  EXPECT_TRUE(findings_match(
      run(), {{kWarn, "The game ships its own d3dcompiler_47.dll (6.3.9600.16384), which"}, {kOk, "registered"}}));
}

TEST_F(DiagnoseFindings, DgVoodooMemoryFigureNeedsTheCommandLineSwitch) {
  write("ReShade.log", std::string(kAddonRegistered));
  write("ruza5-feed.log", "");
  write("dgVoodoo.conf", "[General]\nVRAM = 4096MB\n");
  EXPECT_TRUE(findings_match(run(), {{kOk, "registered"}}));  // no commandline.txt at all

  write("commandline.txt", "-nomovie");
  EXPECT_TRUE(findings_match(run(), {{kWarn,
                                      "dgVoodoo reports 4096 MB of video memory and this game reads that number "
                                      "to size its own memory pools, but commandline.txt does not set "
                                      "-availablevidmem. Add \"-availablevidmem 4032\" to commandline.txt — "},
                                     {kOk, "registered"}}));
  write("commandline.txt", "-nomovie -AvailableVidMem 3000");
  EXPECT_TRUE(findings_match(run(), {{kOk, "registered"}}));
}

TEST_F(DiagnoseFindings, FirstModelFileDecides) {
  game_.bitness = 32;
  write_reshade_dll("dxgi.dll");
  write("host64/ReShade.log", std::string(kAddonRegistered));
  write("ruza5-feed.log", "");
  write("host64/ruza5-feed-host.log", "");
  write("nvngx_dlssnr.dll", "no version resource");
  write_versioned_dll("host64/nvngx_dlssnr.dll", "310.2.1.rq4");
  EXPECT_TRUE(findings_match(run(), {{kOk, "registered"}}));

  std::filesystem::remove(dir_ / "nvngx_dlssnr.dll");
  EXPECT_TRUE(findings_match(
      run(),
      {{kOk, "DLSS 5 model in host64: 310.2.1.rq4 — Ferrow .RQ build (adds Ada/Turing paths)"}, {kOk, "registered"}}));

  game_.bitness = 64;
  write("ReShade.log", std::string(kAddonRegistered));
  write_versioned_dll("nvngx_dlssnr.dll", "310.2.1.0");
  EXPECT_TRUE(findings_match(
      run(), {{kOk, "DLSS 5 model beside the exe: 310.2.1.0 — NVIDIA original build"}, {kOk, "registered"}}));
}

TEST_F(DiagnoseFindings, NeuralUpstreamEndsTheListBeforeTheBridgeAndFeeder) {
  game_.has_neural_upstream = true;
  game_.has_ferrow_addon = true;
  write("ReShade.log", std::string(kBanner) + "[NRPRE] addon registered\nnot yet implemented feature\n");
  write("ruza5-bridge.log", "stopped: bridge\n");
  EXPECT_TRUE(findings_match(run(), {{kOk, "ReShade loaded into the game."},
                                     {kOk, "(RUZA5 NR Pre-Upscale) registered."},
                                     {kBad, "No NGX call was intercepted"}}));
}

TEST_F(DiagnoseFindings, FerrowEndsTheListToo) {
  game_.has_ferrow_addon = true;
  write("ReShade.log", "RenoDX DLSS attached\nsnippet after 40 successful evaluations\n");
  write("ruza5-bridge.log", "stopped: bridge\n");
  EXPECT_TRUE(findings_match(
      run(), {{kOk, "Ferrow's DLSS add-on attached."}, {kOk, "Neural rendering ran: 40 successful evaluations"}}));
}

TEST_F(DiagnoseFindings, Dlss5AddonGoesOnToTheBridge) {
  game_.native_dlss = true;
  game_.has_ruza5_addon = true;
  game_.has_ferrow_addon = true;
  write("ReShade.log", std::string(kAddonRegistered) + "X3506: unrecognized\n");
  write("ruza5-feed.log", "CRASH RECORDED");  // native DLSS: never read
  write("ruza5-bridge.log", "stopped: first\n D3D12CreateDevice failed 0x887E0003 (bridge) \nstopped: last\n");
  write_versioned_dll("D3D12/D3D12Core.dll", "1.614.1.0");
  const std::string core = util::path_text_lossy(dir_ / "D3D12" / "D3D12Core.dll");
  EXPECT_TRUE(findings_match(
      run(), {
                 {kOk, "registered"},
                 {kBad, "No NGX call was intercepted: this game's own DLSS never ran."},
                 {kBad, "X3506: unrecognized — the HLSL compiler in this process is too old"},
                 {kBad, "The DX11 bridge stopped: stopped: last"},
                 {kBad, "D3D12CreateDevice failed 0x887E0003 (bridge) — 0x887E0003 is D3D12_ERROR_INVALID_REDIST"},
             }));
  const std::vector<Finding> findings = run();
  ASSERT_EQ(findings.size(), 5U);
  EXPECT_TRUE(findings[4].text.ends_with(
      "Not something this tool sets. The copy in force here is " + core +
      " (1.614.1.0). Rename it and start the game again: it falls back to the Windows runtime, which every device in "
      "the process can match. If the game will not start without it, verify the game files instead -- a "
      "D3D12Core.dll replaced or truncated by another tool gives exactly this error."));

  std::filesystem::remove_all(dir_ / "D3D12");
  ASSERT_EQ(run().size(), 5U);
  EXPECT_TRUE(
      run()[4].text.ends_with("Not something this tool sets. No D3D12Core.dll is next to the exe or in a D3D12 "
                              "folder here, so the declaration points somewhere else or the file is missing "
                              "outright. Verify the game files."));

  write("ruza5-bridge.log", "frames: 100\n");
  EXPECT_TRUE(findings_match(run(), {{kOk, "registered"},
                                     {kBad, "own DLSS never ran"},
                                     {kBad, "too old"},
                                     {kOk, "The DX11 bridge opened its D3D12 session and is delivering frames."}}));
  write("ruza5-bridge.log", "frames: 100\nsession failed\n");
  EXPECT_EQ(run().size(), 3U);
}

}  // namespace
}  // namespace corvane
