// The crash and fault matrix's rows for the routes beyond the native-DLSS
// road (support/crash_matrix.h): 64-bit games without DLSS on the Feeder
// path, plain and in helper mode, the removals of an earlier Ferrow add-on and
// a standalone Universal RTXMFG with RTXMFG placed beside DLSS 5, the RTX 40
// multi-frame-generation add-on, OptiScaler with its DLSS-NR and AMD NR
// builds, and an RE Engine game that REFramework leads.
#include <gtest/gtest.h>

#include <chrono>

#include <fmt/format.h>

#include "support/crash_matrix.h"
#include "support/feeder_road.h"
#include "support/ferrow_road.h"
#include "support/native_road.h"
#include "support/opti_road.h"
#include "support/pe_writer.h"
#include "support/reframework_road.h"
#include "support/zip_fixture.h"

namespace corvane::test {
namespace {

constexpr size_t kLargePadding = 4 * 1024 * 1024;

Reply slowly(std::string body) {
  Reply slow = Reply::bytes(std::move(body));
  slow.piece_delay = std::chrono::milliseconds(10);
  return slow;
}

// The ReShade add-on installer of `road`, padded to several MiB and sent
// slowly.
void send_reshade_slowly(FakeServices& net, const NativeRoad& road) {
  const std::vector<RawMember> dlls{RawMember("ReShade64.dll", road.reshade64),
                                    RawMember("ReShade32.dll", road.reshade32)};
  net.on(HostRole::ReshadeSite, fmt::format("/downloads/ReShade_Setup_{}_Addon.exe", road.reshade_version),
         slowly(assemble_zip(dlls, {.prefix = exe_stub() + std::string(kLargePadding, 'P')})));
}

// A release asset sent slowly, with the very bytes its release lists.
void send_asset_slowly(FakeServices& net, const std::string& repo, const std::string& tag, const std::string& name,
                       std::string bytes) {
  const std::string url = net.asset_url(repo, tag, name);
  const std::string prefix = "https://" + net.host(HostRole::GithubFiles2);
  net.on(HostRole::GithubFiles2, url.substr(prefix.size()), slowly(std::move(bytes)));
}

const std::vector<std::string> kNativeParts = {"dxgi.dll", "renodx-ruza5.addon64", "nvngx_dlssnr.dll"};

// What "inspect" needs for a Feeder setup: ReShade, the shader headers, the
// Feeder's add-on `feeder_addon` and shader, LumeniteFX, and the DLSS 5
// add-on, model and runtime in `runtime_folder` ("" or "host64/").
std::vector<std::string> feeder_parts(const std::string& feeder_addon, const std::string& runtime_folder) {
  std::vector<std::string> parts = {"dxgi.dll",
                                    "reshade-shaders/Shaders/ReShade.fxh",
                                    "reshade-shaders/Shaders/ReShadeUI.fxh",
                                    "reshade-shaders/Shaders/DrawText.fxh",
                                    feeder_addon,
                                    "reshade-shaders/Shaders/RUZA5_Feed.fx",
                                    "reshade-shaders/Shaders/lumenite_Kernel.fx",
                                    "reshade-shaders/Textures/lumenite_bluenoise256.png"};
  for (const char* name : {"renodx-ruza5.addon64", "nvngx_dlssnr.dll", "nvngx_dlss.dll"}) {
    parts.push_back(runtime_folder + name);
  }
  return parts;
}

// A 64-bit DirectX 12 game without DLSS: the Feeder path, with the shader
// headers, the Feeder, LumeniteFX and NVIDIA's runtime beside the native
// road's components, and the user's preset edited.
CrashMatrixRow feeder_row() {
  CrashMatrixRow row;
  row.name = "FeederDx12";
  row.build_game = [](GameWorld& world) {
    PeWriter::pe32_plus().import("d3d12.dll", {"D3D12CreateDevice"}).write(world.exe());
    world.write("ReShadePreset.ini", "Techniques=SMAA@SMAA.fx\n");
    world.write("Engine.ini", "[Core]\n");
    world.write("Saves/slot1.sav", "a save");
    world.nvidia_gpu("NVIDIA GeForce RTX 4080");
  };
  row.publish = [](FakeServices& net) { publish_feeder_road(net); };
  row.publish_slow = [](FakeServices& net) { send_reshade_slowly(net, publish_feeder_road(net).native); };
  row.setup_parts = feeder_parts("ruza5-feed.addon64", "");
  row.late_failure = "rename:access-denied:path=*/Game/ReShade.ini";
  return row;
}

// A 64-bit DirectX 11 game in the Feeder's helper mode (an older helper
// add-on in its folder): ReShade, the add-on, the model and the runtime go
// into the host64 folder too, and the helper add-on is replaced.
CrashMatrixRow feeder_helper_row() {
  CrashMatrixRow row;
  row.name = "FeederHelperDx11";
  row.build_game = [](GameWorld& world) {
    PeWriter::pe32_plus().import("d3d11.dll", {"D3D11CreateDevice"}).write(world.exe());
    world.write("ruza5-feed-helper.addon64", "an older helper add-on");
    world.write("Engine.ini", "[Core]\n");
    world.nvidia_gpu("NVIDIA GeForce RTX 4080");
  };
  row.publish = [](FakeServices& net) { publish_feeder_road(net); };
  row.publish_slow = [](FakeServices& net) { send_reshade_slowly(net, publish_feeder_road(net).native); };
  row.setup_parts = feeder_parts("ruza5-feed-helper.addon64", "host64/");
  row.setup_parts.insert(row.setup_parts.end(), {"host64/ruza5-feed-host64.exe", "host64/dxgi.dll"});
  row.late_failure = "rename:disk-full:path=*/Game/ReShade.ini";
  return row;
}

// A DirectX 12 game left with an earlier setup's Ferrow add-on (its markers
// say the engine placed it) and a Universal RTXMFG set up on its own, with
// VELMORA_RTXMFG: both are taken out, and RTXMFG goes in again beside DLSS 5.
CrashMatrixRow ferrow_removal_rtxmfg_row() {
  CrashMatrixRow row;
  row.name = "FerrowRemovalRtxmfg";
  row.build_game = [](GameWorld& world) {
    PeWriter::pe32_plus().import("d3d12.dll", {"D3D12CreateDevice"}).write(world.exe());
    world.write("nvngx_dlss.dll", "the game's DLSS");
    world.write("renodx-dlss.addon64", "Ferrow 1.2");
    world.write("renodx-dlss.addon64.velmora", "renodx-dlss-RQ-1.2");
    world.write("renodx-dlss.addon64.chosen.velmora", "");
    const std::string standalone = rtxmfg_build("1.2.0");
    world.write("dinput8.dll", standalone);
    world.write("RTXMFG.dll.velmora", fmt::format("v1.2.0\ndinput8.dll\n{}", standalone.size()));
    world.write("Engine.ini", "[Core]\nr.Upscaler=1\n");
    world.nvidia_gpu("NVIDIA GeForce RTX 4080");
  };
  row.publish = [](FakeServices& net) { publish_ferrow_road(net); };
  row.publish_slow = [](FakeServices& net) { send_reshade_slowly(net, publish_ferrow_road(net).native); };
  row.env = {{"VELMORA_RTXMFG", "1"}};
  // A restore brings the Ferrow add-on back while the model may still be
  // there: that is a whole Ferrow setup.
  row.setup_parts = {"dxgi.dll", "renodx-ruza5.addon64|renodx-dlss.addon64", "nvngx_dlssnr.dll"};
  // Universal RTXMFG set up on its own, its DLL there, counts as a setup of
  // its own.
  row.also_complete = [](const Files& files) {
    const auto marker = files.find("RTXMFG.dll.velmora");
    return marker != files.end() && !marker->second.ends_with("with-ruza5") && files.contains("dinput8.dll");
  };
  row.late_failure = "rename:in-use:path=*/Game/ReShade.ini";
  return row;
}

// VELMORA_ADA_MFG on an RTX 40: the unlock add-on and NVIDIA's frame
// generation runtime, the game's own runtime kept as its ".original".
CrashMatrixRow ada_mfg_row() {
  CrashMatrixRow row;
  row.name = "AdaMfgUnlock";
  row.build_game = [](GameWorld& world) {
    PeWriter::pe32_plus().import("d3d12.dll", {"D3D12CreateDevice"}).write(world.exe());
    world.write("nvngx_dlss.dll", "the game's DLSS");
    world.write("nvngx_dlssg.dll", "the game's frame generation");
    world.write("Engine.ini", "[Core]\nr.Upscaler=1\n");
    world.nvidia_gpu("NVIDIA GeForce RTX 4080");
  };
  row.publish = [](FakeServices& net) { publish_ferrow_road(net); };
  row.publish_slow = [](FakeServices& net) { send_reshade_slowly(net, publish_ferrow_road(net).native); };
  row.env = {{"VELMORA_ADA_MFG", "1"}};
  row.setup_parts = kNativeParts;
  row.late_failure = "rename:disk-full:path=*/Game/ReShade.ini";
  return row;
}

// OptiScaler on a DirectX 12 game with DLSS: the package, the DLSS model and
// the user's OptiScaler.ini edited; the package arrives slowly.
CrashMatrixRow optiscaler_row(bool amdnr) {
  CrashMatrixRow row;
  row.name = amdnr ? "OptiScalerAmdNr" : "OptiScalerDlssNr";
  row.build_game = [](GameWorld& world) {
    PeWriter::pe32_plus().import("d3d12.dll", {"D3D12CreateDevice"}).write(world.exe());
    world.write("nvngx_dlss.dll", "the game's DLSS 3.5");
    world.write("OptiScaler.ini", "; my settings\r\n[DlssNr]\r\nWorkingScale=0.5\r\n");
    world.write("Engine.ini", "[Core]\nr.Upscaler=1\n");
    world.nvidia_gpu("NVIDIA GeForce RTX 4080");
  };
  row.publish = [](FakeServices& net) { publish_opti_road(net); };
  row.publish_slow = [amdnr](FakeServices& net) {
    const OptiRoad road = publish_opti_road(net, kLargePadding);
    if (amdnr) {
      send_asset_slowly(net, road.repository(net, OptiBuild::AmdNr), road.tag, "AMDNR-v1.0R2.zip", road.amdnr_package);
    } else {
      send_asset_slowly(net, road.repository(net, OptiBuild::DlssNr), road.tag, "OptiScaler-DLSSNR-v0.2.0.zip",
                        road.dlssnr_package);
    }
  };
  row.request = {{"route", "optiscaler"}};
  if (amdnr) {
    row.env = {{"VELMORA_OPTI_SOURCE", "amdnr"}};
    row.setup_parts = {".velmora-optiscaler-manifest"};
    row.late_failure = "rename:in-use:path=*/Game/.velmora-optiscaler-manifest";
  } else {
    row.setup_parts = {".velmora-optiscaler-manifest", "nvngx_dlssnr.dll"};
    row.late_failure = "rename:access-denied:path=*/Game/nvngx_dlssnr.dll";
  }
  return row;
}

// An RE Engine game with DLSS: REFramework leads the ReShade plan.
CrashMatrixRow re_engine_row() {
  CrashMatrixRow row;
  row.name = "ReEngine";
  row.build_game = [](GameWorld& world) {
    PeWriter::pe32_plus().import("d3d12.dll", {"D3D12CreateDevice"}).write(world.exe());
    world.write("nvngx_dlss.dll", "the game's DLSS 3.5");
    world.write("re_chunk_000.pak", "RE Engine data");
    world.write("reshade-shaders/Shaders/Old.fx", "old shader");
    world.nvidia_gpu("NVIDIA GeForce RTX 4080");
  };
  row.publish = [](FakeServices& net) {
    publish_native_road(net);
    publish_reframework_road(net);
  };
  row.publish_slow = [](FakeServices& net) {
    send_reshade_slowly(net, publish_native_road(net));
    publish_reframework_road(net);
  };
  row.setup_parts = kNativeParts;
  row.late_failure = "rename:in-use:path=*/Game/ReShade.ini";
  return row;
}

INSTANTIATE_TEST_SUITE_P(Routes, CrashMatrix,
                         ::testing::Values(feeder_row(), feeder_helper_row(), ferrow_removal_rtxmfg_row(),
                                           ada_mfg_row(), optiscaler_row(false), optiscaler_row(true), re_engine_row()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace corvane::test
