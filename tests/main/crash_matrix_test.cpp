// The crash and fault matrix through the built binary, for every row a route
// adds (support/crash_matrix.h), and the rows of the native-DLSS road: a
// DirectX 12 game, and a DirectX 11 game that needs the bridge. ctest labels
// these tests "matrix"; CI runs them in the default build only.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "support/crash_matrix.h"
#include "support/native_road.h"
#include "support/pe_writer.h"
#include "support/zip_fixture.h"

namespace corvane::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The injected errors cycle through these three names, and os_error_text turns each name into the
// text that failure messages must contain.
constexpr const char* kErrors[] = {"access-denied", "disk-full", "in-use"};

// One error per kind of write, taken in turn, so every error meets several
// kinds of write while the matrix stays within CI's time.
const char* error_for_turn(size_t& turn) { return kErrors[turn++ % std::size(kErrors)]; }
// Only this start of the busy message is compared, because the rest of the message differs from
// run to run.
constexpr std::string_view kBusyStart = "Another RUZA5 engine is already changing the game folder ";

json last_event(const EngineRun& run) {
  if (run.lines.empty()) return json();
  // The parse runs without exceptions, and an empty run gives a null json, so a bad last line does
  // not throw here.
  return json::parse(run.lines.back(), nullptr, false);
}

std::string message_of(const EngineRun& run) { return last_event(run).value("message", ""); }
// A run counts as finished only when it exits with 0 and its last event is a result. Earlier
// events are ignored.
bool finished(const EngineRun& run) { return run.exit_code == 0 && last_event(run).value("event", "") == "result"; }

bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// Where the first rename of a journal.next over journal.json from `from` on
// is, or calls.size().
size_t journal_rename_after(const std::vector<FileCall>& calls, size_t from) {
  // The journal update is taken to be a rename whose other path ends in /journal.json. Returning
  // calls.size() when none is found lets callers detect a miss by comparing with the size.
  for (size_t i = from; i < calls.size(); ++i) {
    if (calls[i].kind == "rename" && calls[i].other.ends_with("/journal.json")) return i;
  }
  return calls.size();
}

size_t first_journal_call_after(const std::vector<FileCall>& calls, size_t from) {
  // This finds the first call of any kind on journal.next, which marks the start of the next
  // journal write.
  for (size_t i = from; i < calls.size(); ++i) {
    if (calls[i].path.ends_with("/journal.next")) return i;
  }
  return calls.size();
}

// The points of a restore at which its crash point stops it: early ones one
// by one, later ones further apart.
constexpr int kRestoreKillPoints[] = {1, 2, 3, 5, 8, 12, 17, 23, 30, 40};

// Parts of an install, as the journal's writes divide it.
enum class Phase { Backup, Steps, Record, Final };

TEST_P(CrashMatrix, KilledRightAfterEveryStepLine) {
  const CrashMatrixRow& row = GetParam();
  const RowServices services(row, false);
  const MatrixReference ref = reference_install(row, services.net);
  // At least two step lines are required, so that kills fall both early and later in the install.
  // With 5 step lines, for example, 5 fresh installs are each killed after a different line.
  ASSERT_GE(ref.step_lines, 2u);
  const MatrixChecks checks(row, ref);
  for (size_t n = 1; n <= ref.step_lines; ++n) {
    SCOPED_TRACE(fmt::format("killed after step line {}", n));
    const MatrixWorld w(row, services.net);
    EngineInvocation install = w.invocation("install");
    install.kill_after_step_lines = n;
    const EngineRun run = run_engine_binary(install);
    ASSERT_TRUE(run.killed) << run.stdout_text;
    checks.expect_nothing_lost(w);
    checks.expect_next_runs_handle(w);
  }
}

TEST_P(CrashMatrix, KilledWhileALargeDownloadArrives) {
  const CrashMatrixRow& row = GetParam();
  const RowServices plain(row, false);
  const MatrixReference ref = reference_install(row, plain.net);
  const MatrixChecks checks(row, ref);

  const RowServices slow(row, true);
  const MatrixWorld w(row, slow.net);
  EngineInvocation install = w.invocation("install");
  // The kill comes on a download event that reports some bytes but fewer than the total, so the
  // download is partway through.
  install.kill_when = [](const json& event) {
    return event.value("event", "") == "download" && event["totalBytes"].is_number() &&
           event["downloadedBytes"].get<uint64_t>() > 0 &&
           event["downloadedBytes"].get<uint64_t>() < event["totalBytes"].get<uint64_t>();
  };
  const EngineRun run = run_engine_binary(install);
  ASSERT_TRUE(run.killed) << run.stdout_text;
  // The download was cut short: what arrived lies under its temporary name.
  bool partial = false;
  // Partial downloads may lie in the game folder or in the temp folder, so both are searched for a
  // .part file.
  for (const fs::path& folder : {w.game(), w.temp()}) {
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      partial = partial || (entry.is_regular_file() && entry.path().filename().string().ends_with(".part"));
    }
  }
  EXPECT_TRUE(partial) << "no download was arriving when the engine was killed";
  checks.expect_nothing_lost(w);
  checks.expect_next_runs_handle(w);
}

TEST_P(CrashMatrix, ARestoreKilledAtSeveralPointsFinishesWhenRunAgain) {
  const CrashMatrixRow& row = GetParam();
  const RowServices services(row, false);
  const MatrixWorld installed(row, services.net);
  // The reference is built from this one install instead of reference_install, because every
  // restore world is a copy of this installed folder.
  MatrixReference ref;
  ref.game = installed.game();
  ref.before = game_files(installed.game());
  ASSERT_TRUE(finished(installed.run("install")));
  ref.installed = game_files(installed.game());
  const MatrixChecks checks(row, ref);

  int killed = 0;
  // Each point kills a fresh copy after that many file operations. The first point past the
  // restore's last operation lets it finish and ends the loop, and at least three points must have
  // killed a restore. With 10 operations, for example, points 1 to 8 kill it and 12 lets it
  // finish.
  for (int point : kRestoreKillPoints) {
    SCOPED_TRACE(fmt::format("restore killed after file operation {}", point));
    const MatrixWorld w(row, services.net);
    w.copy_game_from(installed);
    EngineInvocation restore = w.invocation("restore");
    restore.env.emplace_back("CORVANE_TEST_KILL_AT_FILE_OP", std::to_string(point));
    const EngineRun run = run_engine_binary(restore);
    if (finished(run)) {
      checks.expect_as_before(w);
      break;
    }
    // A killed run shows up as exit code -1, and anything else that did not finish is a real
    // failure.
    ASSERT_EQ(run.exit_code, -1) << run.stdout_text << run.stderr_text;
    ++killed;
    checks.expect_nothing_lost(w);
    checks.expect_next_runs_handle(w);
  }
  EXPECT_GE(killed, 3);
}

TEST_P(CrashMatrix, AnAutomaticRestoreKilledAtSeveralPointsFinishesWhenRunAgain) {
  const CrashMatrixRow& row = GetParam();
  const RowServices services(row, false);
  const MatrixReference ref = reference_install(row, services.net);
  const MatrixChecks checks(row, ref);

  int killed = 0;
  for (int point : kRestoreKillPoints) {
    SCOPED_TRACE(fmt::format("automatic restore killed after file operation {}", point));
    const MatrixWorld w(row, services.net);
    EngineInvocation install = w.invocation("install");
    // The row's late_failure makes the install fail after its changes, so an automatic restore
    // runs within the same process that the kill points cut.
    install.env.emplace_back("CORVANE_FAULT", row.late_failure);
    install.env.emplace_back("CORVANE_TEST_KILL_AT_FILE_OP", std::to_string(point));
    const EngineRun run = run_engine_binary(install);
    // Any exit other than a kill means the points went past the automatic restore, which must then
    // report that the original files came back.
    if (run.exit_code != -1) {
      EXPECT_TRUE(message_of(run).ends_with("Original files were restored automatically.")) << run.stdout_text;
      checks.expect_as_before(w);
      break;
    }
    ++killed;
    checks.expect_nothing_lost(w);
    checks.expect_next_runs_handle(w);
  }
  EXPECT_GE(killed, 3);
}

TEST_P(CrashMatrix, EveryKindOfInstallWriteFailsWithItsMessageAndLosesNothing) {
  const CrashMatrixRow& row = GetParam();
  const RowServices services(row, false);
  const MatrixWorld traced(row, services.net);
  MatrixReference ref;
  ref.game = traced.game();
  ref.before = game_files(traced.game());
  const auto traced_run = traced.run_traced("install");
  const EngineRun& install = traced_run.first;
  const std::vector<FileCall>& calls = traced_run.second;
  ASSERT_TRUE(finished(install)) << install.stdout_text;
  ref.installed = game_files(traced.game());
  const MatrixChecks checks(row, ref);

  // The traced calls are split into phases at the journal writes. The first journal rename ends
  // the backup, the next call on journal.next starts the record, and the rename after it ends the
  // record.
  const size_t backed_up = journal_rename_after(calls, 0);
  const size_t recording = first_journal_call_after(calls, backed_up + 1);
  const size_t recorded = journal_rename_after(calls, recording);
  ASSERT_LT(recorded, calls.size()) << "the install wrote its journal fewer than twice";
  // The call is found in the trace by kind and ordinal, and its index is mapped to a phase. The
  // boundary calls fall in Backup and Record because those comparisons include equality.
  auto phase_of = [&](const FileCall& call) {
    const auto at = static_cast<size_t>(
        std::find_if(calls.begin(), calls.end(),
                     [&](const FileCall& c) { return c.kind == call.kind && c.ordinal == call.ordinal; }) -
        calls.begin());
    if (at <= backed_up) return Phase::Backup;
    if (at < recording) return Phase::Steps;
    if (at <= recorded) return Phase::Record;
    return Phase::Final;
  };

  size_t turn = 0;
  // one_call_per_kind picks one traced call of each kind, and each one is failed in a fresh world
  // with the next error in the cycle. The inner loop runs once and only names that error.
  for (const auto& [kind, call] : one_call_per_kind(calls, 0, traced)) {
    for (const char* error : {error_for_turn(turn)}) {
      const std::string plan = fault_plan_for(call, error);
      SCOPED_TRACE(fmt::format("{} ({}, {})", kind, plan, call.path));
      const MatrixWorld w(row, services.net);
      const EngineRun run = w.run_with_fault("install", plan);
      const std::string message = message_of(run);
      const Phase phase = phase_of(call);
      // Only a step-phase failure may be passed over while the install still finishes; every other
      // failure must exit with 1 and carry the OS error text.
      if (phase != Phase::Steps || !finished(run)) {
        EXPECT_EQ(run.exit_code, 1) << run.stdout_text;
        EXPECT_TRUE(contains(message, os_error_text(error))) << message;
      }
      // A removal the install passes over leaves that file in place, and a
      // later step may then take its name: the install differs from the
      // reference, but every file must still come back.
      const bool removal_passed_over = phase == Phase::Steps && finished(run) && call.kind == "remove";
      checks.expect_nothing_lost(w, !removal_passed_over);
      if (removal_passed_over) {
        checks.expect_restore_finishes(w);
        continue;
      }
      switch (phase) {
        case Phase::Backup:
          // The rollback folder that cannot be made at all gives the
          // file system's error; every later backup failure says more.
          if (message != os_error_text(error)) {
            EXPECT_TRUE(message.starts_with("Could not back up the original files: ")) << message;
            EXPECT_TRUE(contains(message, ". No game files were changed")) << message;
          } else {
            EXPECT_TRUE(call.path.ends_with("/.corvane-ruza5-rollback")) << message;
          }
          // A backup failure must leave every game file as it was before and leave no rollback
          // folder behind.
          EXPECT_EQ(game_files(w.game()), ref.before);
          EXPECT_FALSE(fs::exists(w.rollback()));
          break;
        case Phase::Steps:
          // A write whose failure the install may pass over (the download
          // cache, clearing up its work folder) still gives a whole install.
          if (finished(run)) {
            checks.expect_installed(w);
            break;
          }
          EXPECT_TRUE(message.starts_with("Setup failed: ")) << message;
          EXPECT_TRUE(message.ends_with(". Original files were restored automatically.")) << message;
          checks.expect_as_before(w);
          break;
        case Phase::Record:
          // A failure while recording keeps the rollback folder, and the next runs must cope with
          // whatever journal state is left.
          EXPECT_TRUE(message.starts_with("Could not record the installation changes: ")) << message;
          EXPECT_TRUE(message.ends_with(". The rollback folder is retained; do not remove it.")) << message;
          checks.expect_next_runs_handle(w);
          break;
        case Phase::Final:
          // Nothing is asserted about the run's message here; the rollback folder must remain, and
          // a restore from it must finish.
          EXPECT_TRUE(fs::exists(w.rollback()));
          checks.expect_restore_finishes(w);
          break;
      }
    }
  }
}

TEST_P(CrashMatrix, EveryKindOfWriteOfTheAutomaticRestoreFailsWithItsMessageAndLosesNothing) {
  const CrashMatrixRow& row = GetParam();
  const RowServices services(row, false);
  const MatrixReference ref = reference_install(row, services.net);
  const MatrixChecks checks(row, ref);
  const MatrixWorld traced(row, services.net);
  // The traced install carries the late failure, so its calls include the automatic restore that
  // follows.
  const auto [install, calls] = traced.run_traced("install", row.late_failure);
  const std::string failed = message_of(install);
  ASSERT_TRUE(failed.ends_with(". Original files were restored automatically.")) << install.stdout_text;
  // recorded ends the record phase, found as in the install test, and only the calls after it are
  // failed.
  const size_t recorded =
      journal_rename_after(calls, first_journal_call_after(calls, journal_rename_after(calls, 0) + 1));
  ASSERT_LT(recorded, calls.size());

  size_t turn = 0;
  for (const auto& [kind, call] : one_call_per_kind(calls, recorded + 1, traced)) {
    for (const char* error : {error_for_turn(turn)}) {
      // The late failure stays in the plan, joined by ';', so the install still fails and each
      // extra fault lands in the recovery that follows.
      const std::string plan = row.late_failure + ";" + fault_plan_for(call, error);
      SCOPED_TRACE(fmt::format("{} ({}, {})", kind, plan, call.path));
      const MatrixWorld w(row, services.net);
      const EngineRun run = w.run_with_fault("install", plan);
      const std::string message = message_of(run);
      EXPECT_EQ(run.exit_code, 1) << run.stdout_text;
      checks.expect_nothing_lost(w);
      // A fault that the automatic restore passes over, such as one while clearing its staging,
      // still ends with the folder as before.
      if (message.ends_with(". Original files were restored automatically.")) {
        // A failure the restore may pass over (clearing up its staging).
        checks.expect_as_before(w);
        continue;
      }
      EXPECT_TRUE(message.starts_with("Setup failed: ")) << message;
      EXPECT_TRUE(contains(message, ". Recovery needs attention: ")) << message;
      EXPECT_TRUE(contains(message, os_error_text(error))) << message;
      EXPECT_TRUE(message.ends_with(". Keep the rollback folder intact.")) << message;
      checks.expect_restore_finishes(w);
    }
  }
}

TEST_P(CrashMatrix, EveryKindOfRestoreWriteFailsWithItsMessageAndLosesNothing) {
  const CrashMatrixRow& row = GetParam();
  const RowServices services(row, false);
  const MatrixWorld installed(row, services.net);
  MatrixReference ref;
  ref.game = installed.game();
  ref.before = game_files(installed.game());
  ASSERT_TRUE(finished(installed.run("install")));
  ref.installed = game_files(installed.game());
  const MatrixChecks checks(row, ref);

  // The traced restore runs on a copy, so the installed world stays the source for every faulted
  // copy.
  const MatrixWorld traced(row, services.net);
  traced.copy_game_from(installed);
  const auto [restore, calls] = traced.run_traced("restore");
  ASSERT_TRUE(finished(restore)) << restore.stdout_text;

  size_t turn = 0;
  for (const auto& [kind, call] : one_call_per_kind(calls, 0, traced)) {
    for (const char* error : {error_for_turn(turn)}) {
      const std::string plan = fault_plan_for(call, error);
      SCOPED_TRACE(fmt::format("{} ({}, {})", kind, plan, call.path));
      const MatrixWorld w(row, services.net);
      w.copy_game_from(installed);
      const EngineRun run = w.run_with_fault("restore", plan);
      checks.expect_nothing_lost(w);
      // A restore that passes over its fault must still leave every file as it was before the
      // install.
      if (finished(run)) {
        checks.expect_as_before(w);
        continue;
      }
      EXPECT_EQ(run.exit_code, 1) << run.stdout_text;
      EXPECT_TRUE(contains(message_of(run), os_error_text(error))) << message_of(run);
      checks.expect_restore_finishes(w);
    }
  }
}

// A second engine started while an install works on the game folder (its
// slow download keeps it busy) fails at once; the install finishes, and a
// restore afterwards brings every file back. (The slow download's bytes are
// not the reference's, so the installed folder is not compared with it.)
TEST_P(CrashMatrix, ASecondEngineDuringAnInstallFailsClearlyAndTheInstallWins) {
  const CrashMatrixRow& row = GetParam();
  const RowServices plain(row, false);
  const MatrixReference ref = reference_install(row, plain.net);
  const MatrixChecks checks(row, ref);
  const RowServices slow(row, true);
  // Both a second install and a second restore are tried while the first install is running.
  for (const char* second : {"install", "restore"}) {
    SCOPED_TRACE(fmt::format("install + {}", second));
    const MatrixWorld w(row, slow.net);
    auto first = std::async(std::launch::async, [&] { return w.run("install"); });
    // The install holds the game folder once its rollback folder is there.
    for (int i = 0; i < 1000 && !fs::exists(w.rollback() / "journal.json"); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const EngineRun other = w.run(second);
    const EngineRun install = first.get();
    EXPECT_TRUE(finished(install)) << install.stdout_text;
    EXPECT_EQ(other.exit_code, 1);
    EXPECT_TRUE(message_of(other).starts_with(kBusyStart)) << other.stdout_text;
    // The second engine prints exactly one line, its busy error, before it exits.
    EXPECT_EQ(other.lines.size(), 1u) << other.stdout_text;
    // Every file comes back with its digest before the install.
    checks.expect_restore_finishes(w);
  }
}

// The native-DLSS road.

constexpr std::string_view kUserReshadeIni =
    "; my settings\n"
    "[GENERAL]\n"
    "EffectSearchPaths=C:/My Shaders\n"
    "PresetPath=.\\MyPreset.ini\n";

// The ReShade add-on installer, padded to several MiB and sent slowly.
void publish_native_slowly(FakeServices& net, bool slow_bridge) {
  // The native road is published first, and then one download is replaced by a slow reply padded
  // with 4 MiB: the bridge asset or the add-on installer.
  const NativeRoad road = publish_native_road(net);
  Reply slow;
  slow.piece_delay = std::chrono::milliseconds(10);
  if (slow_bridge) {
    // The bridge goes straight into the game folder.
    slow.body = road.bridge + std::string(4 * 1024 * 1024, 'B');
    const std::string repo = net.repository(Repo::Dx11Bridge);
    const std::string url = net.asset_url(repo, "v2.0", "ruza5-bridge.addon64");
    // net.on takes the path under a host, so the absolute asset URL loses its scheme and host
    // prefix.
    const std::string prefix = "https://" + net.host(HostRole::GithubFiles2);
    net.on(HostRole::GithubFiles2, url.substr(prefix.size()), slow);
    return;
  }
  const std::vector<RawMember> dlls{RawMember("ReShade64.dll", road.reshade64),
                                    RawMember("ReShade32.dll", road.reshade32)};
  // The zip gets an executable stub and padding in front of its members before it is sent slowly.
  slow.body = assemble_zip(dlls, {.prefix = exe_stub() + std::string(4 * 1024 * 1024, 'P')});
  net.on(HostRole::ReshadeSite, fmt::format("/downloads/ReShade_Setup_{}_Addon.exe", road.reshade_version), slow);
}

CrashMatrixRow native_dx12_row() {
  CrashMatrixRow row;
  row.name = "NativeDx12";
  row.build_game = [](GameWorld& world) {
    // The game imports D3D12CreateDevice from d3d12.dll and ships its own DLSS and a user-edited
    // ReShade.ini, alongside an old shader and a save that must survive.
    PeWriter::pe32_plus().import("d3d12.dll", {"D3D12CreateDevice"}).write(world.exe());
    world.write("nvngx_dlss.dll", "the game's DLSS 3.5");
    world.write("ReShade.ini", kUserReshadeIni);
    world.write("Engine.ini", "[Core]\nr.Upscaler=1\n");
    world.write("reshade-shaders/Shaders/Old.fx", "old shader");
    world.write("Saves/slot1.sav", "a save");
    world.nvidia_gpu("NVIDIA GeForce RTX 4080");
  };
  row.publish = [](FakeServices& net) { publish_native_road(net); };
  row.publish_slow = [](FakeServices& net) { publish_native_slowly(net, false); };
  row.setup_parts = {"dxgi.dll", "renodx-ruza5.addon64", "nvngx_dlssnr.dll"};
  row.late_failure = "rename:access-denied:path=*/Game/ReShade.ini";
  return row;
}

CrashMatrixRow native_dx11_bridge_row() {
  CrashMatrixRow row;
  row.name = "NativeDx11Bridge";
  row.build_game = [](GameWorld& world) {
    PeWriter::pe32_plus().import("d3d11.dll", {"D3D11CreateDevice"}).write(world.exe());
    world.write("nvngx_dlss.dll", "the game's DLSS 3.7");
    world.write("ReShadePreset.ini", "Techniques=Foo@Foo.fx\n");
    world.write("Binaries/Engine.cfg", "fullscreen=1\n");
    world.nvidia_gpu("NVIDIA GeForce RTX 5080");
  };
  row.publish = [](FakeServices& net) { publish_native_road(net); };
  row.publish_slow = [](FakeServices& net) { publish_native_slowly(net, true); };
  // The request asks for dx11, and the bridge add-on joins the three native parts in setup_parts.
  row.request = {{"api", "dx11"}};
  row.setup_parts = {"dxgi.dll", "renodx-ruza5.addon64", "nvngx_dlssnr.dll", "ruza5-bridge.addon64"};
  row.late_failure = "rename:disk-full:path=*/Game/ReShade.ini";
  return row;
}

// Each row's name becomes its test name suffix.
INSTANTIATE_TEST_SUITE_P(NativeRoad, CrashMatrix, ::testing::Values(native_dx12_row(), native_dx11_bridge_row()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace corvane::test
