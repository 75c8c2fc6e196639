// The "diagnose" operation through the built binary: the findings of a
// prepared ReShade session beside the inspect snapshot, and its errors.
#include <sys/stat.h>

#include <chrono>

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/endpoints.h"
#include "journal/rollback_folder.h"
#include "main/diagnose_flow.h"
#include "support/game_world.h"
#include "support/inspect_expectations.h"
#include "support/pe_writer.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::GameWorld;

// Both session cases expect this as their first ok finding, since each log opens with the
// session_start line.
constexpr std::string_view kReshadeLoaded = "ReShade loaded into the game.";

// A DLSS 5 add-on setup in a DX12 game, finished, with nothing logged yet.
void set_up_dlss5_addon(GameWorld& world) {
  test::write_dx12_dlss_game(world);
  world.nvidia_gpu("NVIDIA GeForce RTX 4080");
  // The backup comes before the setup files and record_after comes after them, so the setup counts
  // as finished: the snapshot shows it as enabled and complete.
  world.back_up();
  world.write("dxgi.dll", test::reshade_dll_bytes());
  world.write("renodx-ruza5.addon64");
  // Build 4.70 matches the base report's route, "ReShade + DLSS 5 add-on 4.70", which
  // dlss5_snapshot keeps unchanged.
  world.write("renodx-ruza5.addon64.velmora", "renodx-ruza5-4.70");
  world.write("nvngx_dlssnr.dll");
  world.record_after();
}

// The first lines of a game session as ReShade writes them.
std::string session_start(const GameWorld& world) {
  // The line names this world's own dxgi.dll and game executable by full path, along with the
  // configured ReShade author; the clock and thread columns are fixed text.
  return fmt::format(
      "11:02:07:311 [ 4412] | INFO  | Initializing {}'s ReShade version '6.3.0' (64-bit) loaded from "
      "\"{}\" into '{}' ...\n",
      default_endpoints().reshade_author, (world.game() / "dxgi.dll").string(), world.exe().string());
}

// nlohmann orders object keys alphabetically, so level comes before text, as in the engine's
// compact lines.
json finding(std::string_view level, std::string_view text) { return {{"level", level}, {"text", text}}; }

// The snapshot of set_up_dlss5_addon with the session's status.
json dlss5_snapshot(const GameWorld& world, json verification) {
  // Starts from the not-installed inspect report and changes only what the finished setup changes.
  // The component flags mark ReShade, the add-on and the model as present, and Feeder and
  // OptiScaler as absent.
  json snapshot = test::dx12_rtx40_report(world);
  snapshot["enabled"] = true;
  snapshot["complete"] = true;
  snapshot["components"] = test::report_components(true, true, true, false, false);
  snapshot["verification"] = std::move(verification);
  return snapshot;
}

// A ReShade log gives no timings, so model time, total time and resolution stay null and samples
// stays 0, unlike the OptiScaler session in the inspect tests.
json session_status(std::string_view state, std::string_view label, std::string_view summary, const json& findings) {
  return {{"findings", findings}, {"label", label}, {"modelMs", nullptr}, {"resolution", nullptr},
          {"samples", 0},         {"state", state}, {"summary", summary}, {"totalMs", nullptr}};
}

TEST(DiagnoseOperation, ReportsTheFindingsOfTheLastSession) {
  struct Case {
    const char* name;
    std::string log_tail;
    std::string_view state;
    std::string_view label;
    std::string_view summary;
    json findings;
  };
  // The first case ends its last line with CRLF. The second turns error code 1114 into a bad
  // finding and sets the state to failed.
  const Case cases[] = {
      {"neural rendering ran",
       "11:02:07:902 [ 4412] | INFO  | Registered add-on 'DLSS 5 Neural Rendering' v1.4.0.\n"
       "11:02:31:118 [ 4412] | INFO  | [ruza5] NR toggled ON\n"
       "11:02:31:140 [ 4412] | INFO  | [ruza5] inline feature 18 evaluation succeeded (count=1)\r\n",
       "verified", "Verified in last session", "Neural rendering verified in your last session.",
       json::array({finding("ok", kReshadeLoaded), finding("ok", "The DLSS 5 Neural Rendering add-on registered."),
                    finding("ok", "Neural rendering was toggled ON (F6)."),
                    finding("ok",
                            "Neural rendering ran: the add-on evaluated the DLSS 5 model on real frames. If the "
                            "picture still looks unchanged, raise NR Intensity / Local Structure in its panel \u2014 "
                            "the default is subtle.")})},
      {"the add-on was refused",
       "11:02:07:902 [ 4412] | ERROR | Failed to load add-on from 'renodx-ruza5.addon64' with error code 1114!\n",
       "failed", "Session needs attention",
       "The last session reported an integration problem. See the log findings below.",
       json::array({finding("ok", kReshadeLoaded),
                    finding("bad",
                            "ReShade refused to load renodx-ruza5.addon64, error code 1114 (the add-on's DLL entry "
                            "point failed; usually a CPU without AVX2 or a mismatched ReShade version)."),
                    finding("bad",
                            "No NGX call was intercepted: this game's own DLSS never ran. Turn DLSS on in the game's "
                            "graphics settings (the add-on hooks the game's DLSS calls; without them it has nothing "
                            "to work with).")})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GameWorld world;
    set_up_dlss5_addon(world);
    // The log is written after set_up_dlss5_addon has recorded the setup, so this session comes
    // after it.
    world.write("ReShade.log", session_start(world) + c.log_tail);
    const json status = session_status(c.state, c.label, c.summary, c.findings);
    // The same findings list appears twice: at the top of the result and inside the snapshot's
    // verification.
    test::expect_result(world.run("diagnose"), {{"findings", c.findings}, {"snapshot", dlss5_snapshot(world, status)}});
  }
}

TEST(DiagnoseOperation, WithoutSetupTheOneFindingIsAWarning) {
  GameWorld world;
  test::write_dx12_dlss_game(world);
  world.nvidia_gpu("NVIDIA GeForce RTX 4080");
  // Without a backup or setup files, the findings hold only the not-installed warning and the
  // snapshot is the bare base report.
  test::expect_result(world.run("diagnose"), {{"findings", {finding("warn", test::kNotInstalledSummary)}},
                                              {"snapshot", test::dx12_rtx40_report(world)}});
}

TEST(DiagnoseOperation, FailsWhereTheReportWouldCarryOn) {
  GameWorld world;
  // A Vulkan-only executable leaves no supported route. Inspect lists that problem and still
  // succeeds, while diagnose fails with it.
  test::PeWriter::pe32_plus().import("vulkan-1.dll", {"vkCreateInstance"}).write(world.exe());
  test::expect_error(world.run("diagnose"), "No supported route was found");

  // An unreadable journal fails the session status, which diagnose reports.
  test::write_dx12_dlss_game(world);
  // An empty rollback folder makes the engine look for a journal that is not there, and the OS
  // error text is the whole message.
  fs::create_directory(rollback_folder(world.game()));
  test::expect_error(world.run("diagnose"), "No such file or directory (os error 2)");
}

// A pipe where ReShade.log belongs cannot be read: the status fails to open
// it, as for any unreadable log, and nothing waits for a writer. The runner
// kills a hung engine, which fails the test.
TEST(DiagnoseOperation, APipeAtTheReshadeLogIsUnreadable) {
  GameWorld world;
  set_up_dlss5_addon(world);
  // A minute bounds the run, so an engine that blocked while opening the pipe is killed instead of
  // stalling the suite.
  world.set_timeout(std::chrono::seconds(60));
  const fs::path log = world.game() / "ReShade.log";
  ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0);
  test::expect_error(world.run("diagnose"), "Not a regular file: " + log.string());
  // Inspect over the same pipe still succeeds and shows the failed status as a null verification.
  test::expect_result(world.run("inspect"), dlss5_snapshot(world, nullptr));
}

TEST(ReportedFindingLevel, OnlyOkAndBadKeepTheirLevel) {
  // Only the exact lowercase ok and bad keep their level; warn, info and the upper-case OK all
  // come back as warn.
  EXPECT_EQ(reported_finding_level("ok"), "ok");
  EXPECT_EQ(reported_finding_level("bad"), "bad");
  EXPECT_EQ(reported_finding_level("warn"), "warn");
  EXPECT_EQ(reported_finding_level("info"), "warn");
  EXPECT_EQ(reported_finding_level("OK"), "warn");
}

}  // namespace
}  // namespace corvane
