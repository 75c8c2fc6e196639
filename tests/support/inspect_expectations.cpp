/*
 * Fixtures for inspect tests. write_dx12_dlss_game writes a PE32+ Game.exe importing
 * D3D12CreateDevice from d3d12.dll, with an nvngx_dlss.dll beside it. dx12_rtx40_report builds the
 * JSON report expected for that game with nothing set up, from report_components and
 * single_finding_status. expect_result and expect_error compare a run's only stdout line, byte for
 * byte, with the line result_line or error_line dumps.
 */
#include "support/inspect_expectations.h"

#include <gtest/gtest.h>

#include "support/pe_writer.h"

namespace corvane::test {

using nlohmann::json;

void write_dx12_dlss_game(const GameWorld& world) {
  PeWriter::pe32_plus().import("d3d12.dll", {"D3D12CreateDevice"}).write(world.exe());
  // The DLL gets the default content "x"; only its presence matters to the report.
  world.write("nvngx_dlss.dll");
}

json report_components(bool reshade, bool addon, bool model, bool feeder, bool optiscaler) {
  return json::array({
      {{"name", "ReShade"}, {"present", reshade}},
      {{"name", "Neural add-on"}, {"present", addon}},
      {{"name", "Neural model"}, {"present", model}},
      {{"name", "Feeder"}, {"present", feeder}},
      {{"name", "OptiScaler"}, {"present", optiscaler}},
  });
}

json single_finding_status(std::string_view state, std::string_view label, std::string_view summary,
                           std::string_view level) {
  // nlohmann::json objects keep their keys sorted, so the dump order is alphabetical whatever
  // order is written here. The summary appears both as the status summary and as the single
  // finding's text.
  return {{"findings", json::array({{{"level", level}, {"text", summary}}})},
          {"label", label},
          {"modelMs", nullptr},
          {"resolution", nullptr},
          {"samples", 0},
          {"state", state},
          {"summary", summary},
          {"totalMs", nullptr}};
}

// The expected "driver" 560.94 is what the engine must report from kDriver56094 ("32.0.15.6094"),
// the default version nvidia_gpu writes.
json dx12_rtx40_report(const GameWorld& world) {
  return {
      {"api", "DX12"},
      {"complete", false},
      {"components", report_components(false, false, false, false, false)},
      {"detectedApi", "DX12"},
      {"driver", "560.94"},
      {"enabled", false},
      {"errors", json::array()},
      {"exe", world.exe().string()},
      {"gpu", "NVIDIA GeForce RTX 4080"},
      {"keys", json::array({{{"action", kGenericHomeAction}, {"key", "Home"}}})},
      {"nativeDlss", true},
      {"route", "ReShade + DLSS 5 add-on 4.70"},
      {"steps", {"ReShade (add-on build)", "DLSS 5 add-on + models", "ReShade config"}},
      {"verification", single_finding_status("disabled", "Not installed", kNotInstalledSummary, "warn")},
  };
}

void expect_result(const EngineRun& run, const json& data) {
  EXPECT_EQ(run.exit_code, 0) << run.stderr_text;
  // ASSERT rather than EXPECT, so lines[0] is never read when the run printed no line or several.
  ASSERT_EQ(run.lines.size(), 1u) << run.stdout_text;
  EXPECT_EQ(run.lines[0], result_line(data));
}

void expect_error(const EngineRun& run, std::string_view message) {
  EXPECT_EQ(run.exit_code, 1) << run.stderr_text;
  ASSERT_EQ(run.lines.size(), 1u) << run.stdout_text;
  EXPECT_EQ(run.lines[0], error_line(message));
}

}  // namespace corvane::test
