// The "inspect" operation through the built binary: whole result lines for
// games and machines described by test code.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "journal/rollback_folder.h"
#include "support/game_world.h"
#include "support/inspect_expectations.h"
#include "support/pe_writer.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::dx12_rtx40_report;
using test::expect_result;
using test::GameWorld;
using test::PeWriter;

// The generic hot key as the line carries it.
constexpr std::string_view kGenericHomeKey =
    R"({"action":"Open ReShade; use the neural add-on panel to enable, bypass or check its toggle binding","key":"Home"})";

TEST(InspectOperation, Dx12GameOnAnRtx40MachineWithoutSetup) {
  GameWorld world;
  test::write_dx12_dlss_game(world);
  world.nvidia_gpu("NVIDIA GeForce RTX 4080");
  // The target is the game folder, yet the expected exe field is world.exe(), so the folder
  // resolves to its executable.
  const auto run = world.run("inspect", world.game());
  EXPECT_EQ(run.exit_code, 0);
  ASSERT_EQ(run.lines.size(), 1u) << run.stdout_text;
  // Written out once in full: the key order and the compact form are part of the contract.
  const std::string line =
      fmt::format(R"j({{"data":{{"api":"DX12","complete":false,"components":[{{"name":"ReShade","present":false}},)j"
                  R"j({{"name":"Neural add-on","present":false}},{{"name":"Neural model","present":false}},)j"
                  R"j({{"name":"Feeder","present":false}},{{"name":"OptiScaler","present":false}}],)j"
                  R"j("detectedApi":"DX12","driver":"560.94","enabled":false,"errors":[],"exe":"{}",)j"
                  R"j("gpu":"NVIDIA GeForce RTX 4080","keys":[{}],"nativeDlss":true,)j"
                  R"j("route":"ReShade + DLSS 5 add-on 4.70",)j"
                  R"j("steps":["ReShade (add-on build)","DLSS 5 add-on + models","ReShade config"],)j"
                  R"j("verification":{{"findings":[{{"level":"warn","text":"{}"}}],"label":"Not installed",)j"
                  R"j("modelMs":null,"resolution":null,"samples":0,"state":"disabled","summary":"{}",)j"
                  R"j("totalMs":null}}}},"event":"result"}})j",
                  world.exe().string(), kGenericHomeKey, test::kNotInstalledSummary, test::kNotInstalledSummary);
  // fmt turns the doubled braces into single ones. The arguments fill in the exe, the key object
  // and the not-installed summary twice: once as the finding text and once as the summary.
  EXPECT_EQ(run.lines[0], line);
}

TEST(InspectOperation, AnRtx30MachineIsReportedWhileTheRouteIsStillComputed) {
  GameWorld world;
  test::write_dx12_dlss_game(world);
  world.nvidia_gpu("NVIDIA GeForce RTX 3080");
  // Only the GPU name and the error change; the route and steps stay as in the RTX 40 report.
  json expected = dx12_rtx40_report(world);
  expected["gpu"] = "NVIDIA GeForce RTX 3080";
  expected["errors"] = {"This test build supports detected NVIDIA RTX 40 and 50 series GPUs."};
  expect_result(world.run("inspect"), expected);
}

TEST(InspectOperation, TheRequestedApiIsUsedWhileTheDetectedOneIsShownBeside) {
  GameWorld world;
  test::write_dx12_dlss_game(world);
  world.nvidia_gpu("NVIDIA GeForce RTX 4080");
  json expected = dx12_rtx40_report(world);
  // The requested DX11 sets api while detectedApi stays DX12, and a DX11 bridge step joins just
  // before the config step.
  expected["api"] = "DX11";
  expected["steps"] = {"ReShade (add-on build)", "DLSS 5 add-on + models", "DLSS 5 DX11 bridge", "ReShade config"};
  expect_result(world.run("inspect", world.exe(), {{"api", "dx11"}}), expected);
}

TEST(InspectOperation, A32BitDx9GameListsTheBitnessBeforeTheApiProblem) {
  GameWorld world;
  // A 32-bit image that imports only d3d9, so nativeDlss is false and the bitness error comes
  // before the API error.
  PeWriter::pe32().import("d3d9.dll", {"Direct3DCreate9"}).write(world.exe());
  world.nvidia_gpu("NVIDIA GeForce RTX 4080");
  json expected = dx12_rtx40_report(world);
  expected["api"] = "DX9";
  expected["detectedApi"] = "DX9";
  expected["nativeDlss"] = false;
  expected["errors"] = {"The first prototype supports 64-bit games.",
                        "Select the DX11 or DX12 renderer actually used by the game. Auto could not select a "
                        "supported route."};
  // The DX9 step list starts with the dgVoodoo wrapper and includes the feeder and motion-vector
  // steps.
  expected["steps"] = {"dgVoodoo 2.87.5 (DX9 \u2192 D3D11)",
                       "ReShade (add-on build)",
                       "64-bit ReShade for the host64 helper",
                       "ReShade shader headers",
                       "RUZA5-Feeder",
                       "LumeniteFX motion vectors",
                       "DLSS 5 add-on + models",
                       "ReShade config"};
  expect_result(world.run("inspect"), expected);
}

TEST(InspectOperation, AForeignProxyDllIsAProblemOnlyWithoutARollbackFolder) {
  GameWorld world;
  test::write_dx12_dlss_game(world);
  world.nvidia_gpu("NVIDIA GeForce RTX 4080");
  // Content that is not the ReShade DLL, unlike the reshade_dll_bytes used in the setup tests.
  world.write("dxgi.dll", "another tool's proxy");
  json expected = dx12_rtx40_report(world);
  expected["errors"] = {
      "Another graphics integration occupies this folder. Restore it with its original manager before installing "
      "RUZA5 here."};
  expect_result(world.run("inspect"), expected);

  // With a rollback folder the DLL counts as this engine's; its journal is
  // missing, so the last-session status fails and shows as null.
  fs::create_directory(rollback_folder(world.game()));
  // The errors become an empty array rather than a missing field.
  expected["errors"] = json::array();
  expected["enabled"] = true;
  expected["verification"] = nullptr;
  expect_result(world.run("inspect"), expected);
}

TEST(InspectOperation, WithoutADisplayAdapterTheGpuAndDriverAreNull) {
  GameWorld world;
  test::write_dx12_dlss_game(world);
  // There is no nvidia_gpu call and so no adapter: gpu and driver are null, and the build-support
  // error still appears.
  json expected = dx12_rtx40_report(world);
  expected["gpu"] = nullptr;
  expected["driver"] = nullptr;
  expected["errors"] = {"This test build supports detected NVIDIA RTX 40 and 50 series GPUs."};
  expect_result(world.run("inspect"), expected);
}

// Every problem at once. They are listed in this order, and inspect still exits 0, whereas
// diagnose fails on the route problem.
TEST(InspectOperation, TheProblemsComeInTheirOrder) {
  GameWorld world;
  PeWriter::pe32_plus().import("vulkan-1.dll", {"vkCreateInstance"}).write(world.exe());
  world.nvidia_gpu("NVIDIA GeForce GTX 1080");
  world.write("dxgi.dll", "another tool's proxy");
  const auto run = world.run("inspect");
  ASSERT_EQ(run.exit_code, 0) << run.stdout_text;
  ASSERT_EQ(run.lines.size(), 1u) << run.stdout_text;
  // The GTX message names VELMORA_SKIP_GPU_CHECK=1 next to the checkbox as a way past the GPU
  // check.
  EXPECT_EQ(json::parse(run.lines[0])["data"]["errors"],
            json({"GPU is NVIDIA GeForce GTX 1080 (no tensor cores): the DLSS 5 model runs on NVIDIA RTX only (it "
                  "needs tensor cores and NGX). Misdetected, or running through Remote Desktop? Tick the box below, "
                  "or set VELMORA_SKIP_GPU_CHECK=1.",
                  "This test build supports detected NVIDIA RTX 40 and 50 series GPUs.",
                  "Select the DX11 or DX12 renderer actually used by the game. Auto could not select a supported "
                  "route.",
                  "Another graphics integration occupies this folder. Restore it with its original manager before "
                  "installing RUZA5 here.",
                  "No supported route was found"}));
}

// A finished OptiScaler setup, verified from its own log rather than from ReShade.log.
TEST(InspectOperation, AVerifiedOptiScalerSetup) {
  GameWorld world;
  test::write_dx12_dlss_game(world);
  world.nvidia_gpu("NVIDIA GeForce RTX 4090");
  world.back_up();
  // The manifest names OptiScaler.dll as part of this setup.
  world.write(".velmora-optiscaler-manifest", "OptiScaler.dll\n");
  // nvngx_dlssnr.dll is the model file named in the second step.
  world.write("OptiScaler.dll");
  world.write("nvngx_dlssnr.dll");
  world.record_after();
  // Written after record_after, so the log counts as updated after the setup, which gives the
  // first ok finding.
  world.write("OptiScaler.log",
              "[I] DLSS-NR forwarder loaded from nvngx_dlssnr.dll\n"
              "[I] DLSS-NR running at 2560x1440\n"
              "[I] DLSS-NR cost: 3.25 ms total = 2.5 ms model\n");

  json expected = dx12_rtx40_report(world);
  expected["gpu"] = "NVIDIA GeForce RTX 4090";
  expected["enabled"] = true;
  expected["complete"] = true;
  // The flags follow component order: only the neural model and OptiScaler are present.
  expected["components"] = test::report_components(false, false, true, false, true);
  expected["route"] = "OptiScaler with its built-in neural rendering pass";
  // A single key, Insert, replaces the generic ReShade key.
  expected["keys"] = {
      {{"action", "Open OptiScaler; toggle Neural Rendering in its DLSS-NR section"}, {"key", "Insert"}}};
  expected["steps"] = {"OptiScaler + DLSS Neural Rendering", "DLSS 5 model (nvngx_dlssnr.dll)"};
  // The log yields 2560 × 1440 with a multiplication sign, 3.25 ms total and 2.5 ms for the model;
  // with one cost line, samples is 1.
  expected["verification"] = {
      {"findings",
       {{{"level", "ok"}, {"text", "OptiScaler.log was updated after this setup."}},
        {{"level", "ok"}, {"text", "Neural rendering verified in your last session."}}}},
      {"label", "Verified in last session"},
      {"modelMs", 2.5},
      {"resolution", "2560 \u00D7 1440"},
      {"samples", 1},
      {"state", "verified"},
      {"summary", "Neural rendering verified in your last session."},
      {"totalMs", 3.25},
  };
  expect_result(world.run("inspect"), expected);
}

TEST(InspectOperation, AnUnknownDlss5AddonBuildGetsTheNewestBuildRouteAndItsTwoKeys) {
  GameWorld world;
  test::write_dx12_dlss_game(world);
  world.nvidia_gpu("NVIDIA GeForce RTX 4080");
  world.back_up();
  world.write("dxgi.dll", test::reshade_dll_bytes());
  world.write("renodx-ruza5.addon64");
  // Build 5.02 is not a known build, so the route falls back to the newest build, with its Home
  // and F6 keys.
  world.write("renodx-ruza5.addon64.velmora", "renodx-ruza5-5.02\n");
  world.write("nvngx_dlssnr.dll");
  world.record_after();

  json expected = dx12_rtx40_report(world);
  expected["enabled"] = true;
  expected["complete"] = true;
  expected["components"] = test::report_components(true, true, true, false, false);
  expected["route"] = "ReShade + DLSS 5 add-on (newest build)";
  expected["keys"] = {{{"action", "Open ReShade settings"}, {"key", "Home"}},
                      {{"action", "Toggle the current RUZA5 add-on effect (check overlay if rebound)"}, {"key", "F6"}}};
  // No ReShade.log exists, so the status is still waiting for a session and carries a single warn
  // finding.
  expected["verification"] = test::single_finding_status(
      "unverified", "Awaiting a game session",
      "No current ReShade.log session was found after this setup. Launch the game and enter gameplay, then "
      "check again.",
      "warn");
  expect_result(world.run("inspect"), expected);
}

TEST(InspectOperation, AFailedRouteChoiceStandsInTheProblemsWordForWord) {
  GameWorld world;
  PeWriter::pe32_plus().import("vulkan-1.dll", {"vkCreateInstance"}).write(world.exe());
  world.nvidia_gpu("NVIDIA GeForce RTX 4080");
  json expected = dx12_rtx40_report(world);
  expected["api"] = "Vulkan";
  // The request asks for auto, so Vulkan shows as both the requested and the detected API.
  expected["detectedApi"] = "Vulkan";
  expected["nativeDlss"] = false;
  expected["errors"] = {
      "Select the DX11 or DX12 renderer actually used by the game. Auto could not select a supported route.",
      "No supported route was found"};
  // With no route, the steps are empty and the verification is null.
  expected["route"] = "No supported route";
  expected["steps"] = json::array();
  expected["verification"] = nullptr;
  expect_result(world.run("inspect"), expected);

  // A route text of the request is checked only after the candidates.
  expected["errors"][1] = "Unknown integration route";
  // The invalid route text replaces only the final error; the API selection error before it stays.
  expect_result(world.run("inspect", world.exe(), {{"route", "vulkan"}}), expected);
}

}  // namespace
}  // namespace corvane
