// The inspect report's own failures, called directly: the probe's error and
// a processing preset that does not parse.
#include "main/inspect_report.h"

#include <gtest/gtest.h>

#include "support/pe_writer.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

Request inspect_request(std::string quality) {
  return Request{"inspect", {}, "auto", "auto", std::move(quality), "auto"};
}

TEST(InspectReport, FailsOnlyWithTheProbesErrorOrAnUnknownPreset) {
  test::TempDir dir;
  test::ScopedEnv prefix("WINEPREFIX", (dir / "wine").c_str());  // an empty machine
  const auto exe = dir / "Game" / "Game.exe";

  auto missing = inspect_report(exe, inspect_request("auto"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().chain_text(), "game executable not found: " + exe.string());

  test::PeWriter::pe32_plus().import("d3d12.dll", {"D3D12CreateDevice"}).write(exe);
  auto unknown = inspect_report(exe, inspect_request("ultra"));
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().chain_text(), "Unknown processing preset");

  auto report = inspect_report(exe, inspect_request("quality"));
  ASSERT_TRUE(report) << report.error().chain_text();
  EXPECT_EQ((*report)["api"], "DX12");
}

}  // namespace
}  // namespace corvane
