// The binary end to end for the operations that settle or list a target.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/engine_runner.h"
#include "support/pe_writer.h"
#include "support/temp_dir.h"

namespace corvane {
namespace {

using test::EngineInvocation;
using test::TempDir;

// Serialises a request holding only the two required fields as compact one-line JSON, so the
// binary must supply every optional field itself.
std::string request(std::string_view operation, const std::filesystem::path& target) {
  return nlohmann::json{{"operation", operation}, {"target", target.string()}}.dump();
}

// Game.exe is written as a 64-bit image importing D3D11CreateDevice and Launcher.exe as a 32-bit
// image; the single result must list both, with Game.exe first.
TEST(OperationsEndToEnd, ExecutablesListsTheGameBeforeItsLauncher) {
  TempDir dir;
  test::PeWriter::pe32_plus().import("d3d11.dll", {"D3D11CreateDevice"}).write(dir / "Game" / "Game.exe");
  test::PeWriter::pe32().write(dir / "Game" / "Launcher.exe");
  auto run = test::run_engine_binary(request("executables", dir / "Game"));
  // The captured output is streamed on failure, so a non-zero exit shows what the binary wrote.
  ASSERT_EQ(run.exit_code, 0) << run.stdout_text;
  ASSERT_EQ(run.lines.size(), 1u);
  const auto line = nlohmann::json::parse(run.lines[0]);
  EXPECT_EQ(line["event"], "result");
  ASSERT_EQ(line["data"]["executables"].size(), 2u);
  EXPECT_EQ(line["data"]["executables"][0], (dir / "Game" / "Game.exe").string());
}

TEST(OperationsEndToEnd, AMissingTargetEndsWithOneErrorLine) {
  TempDir dir;
  // Each of the three operations must stop at the absent path with exit code 1 and exactly one
  // error line whose message is not empty.
  for (const char* operation : {"inspect", "restore", "diagnose"}) {
    auto run = test::run_engine_binary(request(operation, dir / "absent" / "Game.exe"));
    EXPECT_EQ(run.exit_code, 1) << operation;
    ASSERT_EQ(run.lines.size(), 1u) << operation;
    const auto line = nlohmann::json::parse(run.lines[0]);
    EXPECT_EQ(line["event"], "error");
    EXPECT_FALSE(line["message"].get<std::string>().empty());
  }
}

}  // namespace
}  // namespace corvane
