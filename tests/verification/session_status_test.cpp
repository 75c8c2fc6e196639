/*
 * Checks session_status, which judges the last session of a game executable for one RouteKind.
 * Without a rollback folder the state is disabled. The journal in that folder must be a regular
 * file within kJournalMaxBytes and must parse. An unfinished journal means recovery. A log that is
 * missing, or older than the journal, means the state awaits a session. On the OptiScaler route,
 * the window after the journal's mark goes to judge_optiscaler_log. On the add-on route, the log's
 * setup-time prefix and the named executable are checked, and then the game is probed and its
 * findings judged. The fixture builds each case under a temporary folder.
 */
#include "verification/session_status.h"

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/probe.h"
#include "journal/inventory.h"
#include "journal/journal.h"
#include "journal/rollback_folder.h"
#include "support/pe_writer.h"
#include "support/special_files.h"
#include "support/temp_dir.h"
#include "support/wine_drives.h"
#include "support/wine_registry.h"
#include "util/path_text.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Expected texts shared by several tests; the code under test must produce them exactly.
constexpr std::string_view kRecoverySummary =
    "Setup or restoration did not finish. Keep the backup intact; installation is not verified.";
constexpr std::string_view kDifferentExeSummary =
    "ReShade.log belongs to another executable. This setup's loading is not yet verified.";
constexpr std::string_view kFreshSummary =
    "The log still contains a previous setup session. Restart this game normally to create a fresh log before "
    "verifying.";
constexpr std::string_view kUpdated = "OptiScaler.log was updated after this setup.";

// The states checked with this helper carry the summary as their only finding.
std::vector<StatusFinding> one_finding(std::string_view text, std::string_view level) {
  return {StatusFinding{std::string(text), level}};
}

// A game folder with a 64-bit Game.exe, an empty registry and an empty
// per-user folder; a journal written by the journal writer on request.
class SessionStatusFlow : public ::testing::Test {
 protected:
  // Members are built in declaration order, so dir_ exists before local_app_data_ reads its path
  // here. The game is a 64-bit image that imports D3D12CreateDevice from d3d12.dll, so the add-on
  // route has a real file to probe.
  SessionStatusFlow() : local_app_data_("LOCALAPPDATA", (dir_ / "local").c_str()) {
    fs::create_directories(dir_ / "local");
    exe_ = test::PeWriter::pe32_plus().import("d3d12.dll", {"D3D12CreateDevice"}).write(dir_ / "game" / "Game.exe");
  }

  fs::path game() const { return dir_ / "game"; }
  fs::path journal_path() const { return rollback_folder(game()) / kJournalFileName; }

  fs::path write_log(std::string_view name, std::string_view text) const { return dir_.write(game() / name, text); }

  // A finished setup whose journal marks the named logs as they are now.
  void write_setup_journal(const std::vector<std::string>& marked_logs, bool finished = true) {
    // The marks are snapshot when this runs, so later writes to those logs are compared with the
    // logs as they are now. With finished false, "after" stays unset and the journal reads as
    // unfinished. ASSERT_TRUE here only leaves this helper, not the test. The journal's time is
    // then pinned to kJournalTime so log times can be compared with it exactly.
    fs::create_directories(rollback_folder(game()));
    Journal journal;
    journal.before = {{"dxgi.dll", std::string(64, 'a')}};
    if (finished) journal.after = Inventory{};
    for (auto& [name, mark] : snapshot_log_marks(game(), marked_logs)) journal.logs[name] = mark;
    ASSERT_TRUE(write_journal(game(), journal));
    set_time(journal_path(), kJournalTime);
  }

  static void set_time(const fs::path& path, fs::file_time_type time) { fs::last_write_time(path, time); }

  Result<SessionStatus> status(RouteKind route) const { return session_status(exe_, route); }

  // A whole number of FILETIME ticks, so one tick less is exactly one less.
  static inline const fs::file_time_type kJournalTime =
      std::chrono::floor<std::chrono::seconds>(fs::file_time_type::clock::now()) - std::chrono::hours(1);

  TempDir dir_;
  test::ScopedWinePrefix prefix_;
  test::ScopedEnv local_app_data_;
  fs::path exe_;
};

// Disabled for both routes, even with a log present: a missing rollback folder decides before any
// log is read.
TEST_F(SessionStatusFlow, WithoutRollbackFolderItIsDisabled) {
  write_log("ReShade.log", "anything");
  for (RouteKind route : {RouteKind::ReshadeAddon, RouteKind::OptiScaler}) {
    auto result = status(route);
    ASSERT_TRUE(result) << result.error().chain_text();
    const std::string summary =
        "RUZA5 is not installed for this executable. Enable it, launch the game, then check its logs.";
    EXPECT_EQ(session_state_text(result->state), "disabled");
    EXPECT_EQ(result->label, "Not installed");
    EXPECT_EQ(result->summary, summary);
    EXPECT_EQ(result->findings, one_finding(summary, "warn"));
  }
}

TEST_F(SessionStatusFlow, AnUnfinishedJournalNeedsRecovery) {
  write_setup_journal({}, /*finished=*/false);
  auto result = status(RouteKind::ReshadeAddon);
  ASSERT_TRUE(result) << result.error().chain_text();
  EXPECT_EQ(session_state_text(result->state), "recovery");
  EXPECT_EQ(result->label, "Recovery required");
  EXPECT_EQ(result->summary, kRecoverySummary);
  EXPECT_EQ(result->findings, one_finding(kRecoverySummary, "bad"));

  // The second form of unfinished: "after" is set but restoring is true. It overwrites the first
  // journal, and the result is the same.
  Journal restoring;
  restoring.after = Inventory{};
  restoring.restoring = true;
  ASSERT_TRUE(write_journal(game(), restoring));
  EXPECT_EQ(status(RouteKind::OptiScaler).value().label, "Recovery required");
}

TEST_F(SessionStatusFlow, AJournalThatCannotBeReadIsAnError) {
  // The folder exists but holds no journal, so reading fails with the system's not-found error.
  fs::create_directories(rollback_folder(game()));
  auto missing = status(RouteKind::ReshadeAddon);
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().chain_text().find("(os error 2)"), std::string::npos) << missing.error().chain_text();

  test::write_file(journal_path(), "not json");
  auto broken = status(RouteKind::OptiScaler);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().chain_text(), "expected ident at line 1 column 2");

  // Finished by the generic test, but not a journal record.
  test::write_file(journal_path(), R"({"after":{}})");
  set_time(journal_path(), kJournalTime);
  write_log("OptiScaler.log", "");
  auto not_a_journal = status(RouteKind::OptiScaler);
  ASSERT_FALSE(not_a_journal);
  EXPECT_EQ(not_a_journal.error().chain_text(), "missing field `before` at line 1 column 12");
}

TEST_F(SessionStatusFlow, AJournalThatIsNoPlainFileOrFarTooLargeIsAnErrorNeverAWaitOrAWholeRead) {
  // journal.json is read within the bound of the journal reader: a pipe at
  // its name must not hold the status for ever, and a file far beyond any
  // journal the engine writes is refused before a byte of it is held.
  enum class Kind { Fifo, Huge };
  struct Case {
    Kind kind;
    std::string error;
  };
  const Case cases[] = {
      {Kind::Fifo, "Not a regular file: " + journal_path().string()},
      {Kind::Huge, "The file is larger than the engine reads: " + journal_path().string()},
  };
  write_log("ReShade.log", "anything");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    fs::create_directories(rollback_folder(game()));
    // Each case starts clean, because the previous case left a fifo or a sparse file at this path.
    fs::remove(journal_path());
    if (c.kind == Kind::Fifo) {
      test::make_fifo(journal_path());
    } else {
      // One byte over kJournalMaxBytes, made sparse so the test writes almost no data.
      test::make_sparse_file(journal_path(), kJournalMaxBytes + 1);
    }
    Result<SessionStatus> got;
    {
      // Caps the process's data at 256 MiB (256 << 20) while the status runs, so holding the whole
      // oversized file would fail. The call is wrapped in test::returns_despite_fifos, with the
      // journal path passed to it.
      const test::ScopedDataLimit limit(256ULL << 20);
      test::returns_despite_fifos([&] { got = status(RouteKind::ReshadeAddon); }, {journal_path()});
    }
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().chain_text(), c.error);
  }
}

TEST_F(SessionStatusFlow, AMissingOrOlderLogAwaitsASession) {
  write_setup_journal({});
  struct Case {
    RouteKind route;
    std::string_view summary;
  };
  const Case cases[] = {
      {RouteKind::ReshadeAddon,
       "No current ReShade.log session was found after this setup. Launch the game and enter gameplay, then check "
       "again."},
      {RouteKind::OptiScaler,
       "No current OptiScaler.log session was found after this setup. Launch the game and enter gameplay, then "
       "check again."},
  };
  // Both routes use the same label; the summary names each route's own log.
  for (const Case& c : cases) {
    auto missing = status(c.route);
    ASSERT_TRUE(missing) << missing.error().chain_text();
    EXPECT_EQ(session_state_text(missing->state), "unverified");
    EXPECT_EQ(missing->label, "Awaiting a game session");
    EXPECT_EQ(missing->summary, c.summary);
    EXPECT_EQ(missing->findings, one_finding(c.summary, "warn"));
  }

  // One FILETIME tick (100 ns) older than the journal is still old.
  set_time(write_log("OptiScaler.log", "DLSS-NR running at 1x1\n"), kJournalTime - std::chrono::nanoseconds(100));
  EXPECT_EQ(status(RouteKind::OptiScaler).value().label, "Awaiting a game session");
}

TEST_F(SessionStatusFlow, ALogAsOldAsTheJournalIsCurrent) {
  write_setup_journal({});
  // An equal time counts as current, so only strictly older logs are rejected.
  set_time(write_log("OptiScaler.log", "DLSS-NR running at 1x1\n"), kJournalTime);
  auto result = status(RouteKind::OptiScaler);
  ASSERT_TRUE(result) << result.error().chain_text();
  EXPECT_EQ(result->label, "Loaded; frames not yet verified");
}

TEST_F(SessionStatusFlow, OptiScalerJudgesOnlyWhatWasAppendedAfterTheMark) {
  // Trace: the setup part holds a resolution and a failure, and the journal marks its end. Only
  // the appended cost line is judged, so the state is verified with one sample and no resolution.
  // The failure before the mark never counts.
  const std::string setup_part = "DLSS-NR running at 1280x720\n[E] DLSS-NR create failed: old session\n";
  write_log("OptiScaler.log", setup_part);
  write_setup_journal({"OptiScaler.log"});
  write_log("OptiScaler.log", setup_part + "DLSS-NR cost: 4.0 ms total = 3.5 ms model\n");
  auto result = status(RouteKind::OptiScaler);
  ASSERT_TRUE(result) << result.error().chain_text();
  EXPECT_EQ(session_state_text(result->state), "verified");
  EXPECT_EQ(result->label, "Verified in last session");
  EXPECT_EQ(result->summary, "Neural rendering verified in your last session.");
  EXPECT_EQ(result->findings, (std::vector<StatusFinding>{{std::string(kUpdated), "ok"},
                                                          {"Neural rendering verified in your last session.", "ok"}}));
  EXPECT_EQ(result->total_ms, 4.0);
  EXPECT_EQ(result->model_ms, 3.5);
  EXPECT_EQ(result->samples, 1u);
  EXPECT_FALSE(result->resolution);  // the resolution line lies before the mark
}

TEST_F(SessionStatusFlow, AJournalWithoutAMarkReadsTheLogFromItsStart) {
  // Without a mark the offset is 0, so the forwarder line is judged and the state is loaded.
  write_log("OptiScaler.log", "DLSS-NR forwarder loaded from nvngx_dlssnr.dll\n");
  write_setup_journal({});  // no entry for OptiScaler.log
  auto unmarked = status(RouteKind::OptiScaler);
  ASSERT_TRUE(unmarked) << unmarked.error().chain_text();
  EXPECT_EQ(unmarked->label, "Loaded; frames not yet verified");

  // Marking the log as it is now leaves an empty window, so there is no evidence.
  write_setup_journal({"OptiScaler.log"});
  EXPECT_EQ(status(RouteKind::OptiScaler).value().label, "Awaiting neural activity");
}

TEST_F(SessionStatusFlow, AShorterOrChangedOptiScalerLogIsReadFromItsStart) {
  const std::string setup_part = "DLSS-NR running at 1280x720\nsome more setup-time lines\n";
  write_log("OptiScaler.log", setup_part);
  write_setup_journal({"OptiScaler.log"});

  // Shorter than the mark, so the whole log is read and 800x600 is the last resolution.
  write_log("OptiScaler.log", "DLSS-NR running at 800x600\n");  // shorter
  EXPECT_EQ(status(RouteKind::OptiScaler).value().resolution, "800 \xC3\x97 600");

  std::string changed = setup_part + "appended\n";
  // "DLSS-NR running at " is 19 characters, so index 24 is the '7' of 720. The changed prefix
  // sends the read back to offset 0.
  changed[24] = '9';  // "1280x920"
  write_log("OptiScaler.log", changed);
  EXPECT_EQ(status(RouteKind::OptiScaler).value().resolution, "1280 \xC3\x97 920");
}

TEST_F(SessionStatusFlow, ATenMebibyteOptiScalerLogIsJudgedOnItsHeadAndTail) {
  const std::string setup_part = "setup-time line\n";
  write_log("OptiScaler.log", setup_part);
  write_setup_journal({"OptiScaler.log"});

  // Trace: the first sample lies just after the mark, inside the head. The failure and the 9 ms
  // sample near 5 MiB fall in neither piece. The resolution and the 3.0 ms sample near 9 MiB fall
  // inside the last 4 MiB. The result is two samples, the last at 3.0, and no failure.
  const std::string filler_line = std::string(99, '.') + "\n";
  std::string log = setup_part;
  log += "DLSS-NR cost: 2.0 ms total = 1.0 ms model\n";  // in the first 128 KiB after the mark
  while (log.size() < 5 * 1024 * 1024) log += filler_line;
  // In the middle, outside both pieces: never judged.
  log += "[E] DLSS-NR evaluate failed: in the unread middle\nDLSS-NR cost: 9 ms total = 9 ms model\n";
  while (log.size() < 9 * 1024 * 1024) log += filler_line;
  log += "DLSS-NR running at 3840x2160\nDLSS-NR cost: 3.0 ms total = 2.0 ms model\n";  // in the last 4 MiB
  while (log.size() < setup_part.size() + 10 * 1024 * 1024) log += filler_line;
  write_log("OptiScaler.log", log);

  auto result = status(RouteKind::OptiScaler);
  ASSERT_TRUE(result) << result.error().chain_text();
  EXPECT_EQ(session_state_text(result->state), "verified");
  EXPECT_EQ(result->samples, 2u);
  EXPECT_EQ(result->total_ms, 3.0);
  EXPECT_EQ(result->resolution, "3840 \xC3\x97 2160");
}

TEST_F(SessionStatusFlow, InvalidUtf8InTheLogIsReplaced) {
  write_setup_journal({});
  // Each of the two invalid bytes becomes its own three-byte replacement sequence. The line's
  // newline is dropped from the summary.
  write_log("OptiScaler.log", "[E] DLSS-NR create failed: \xFF\xFE bad bytes\n");
  auto result = status(RouteKind::OptiScaler);
  ASSERT_TRUE(result) << result.error().chain_text();
  EXPECT_EQ(result->summary, "[E] DLSS-NR create failed: \xEF\xBF\xBD\xEF\xBF\xBD bad bytes");
  EXPECT_EQ(result->findings[1].level, "bad");
}

TEST_F(SessionStatusFlow, AReshadeLogStillHoldingItsSetupBytesNeedsAFreshSession) {
  // The log still begins with exactly its marked bytes, so however much follows, a fresh session
  // is asked for. The executable check is not reached.
  const std::string setup_part = "loaded from 'dxgi.dll' into '" + util::path_text_lossy(exe_) + "'\n";
  write_log("ReShade.log", setup_part);
  write_setup_journal({"ReShade.log"});
  write_log("ReShade.log", setup_part + std::string(300000, 'x'));
  auto result = status(RouteKind::ReshadeAddon);
  ASSERT_TRUE(result) << result.error().chain_text();
  EXPECT_EQ(session_state_text(result->state), "unverified");
  EXPECT_EQ(result->label, "Fresh ReShade session needed");
  EXPECT_EQ(result->summary, kFreshSummary);
  EXPECT_EQ(result->findings, one_finding(kFreshSummary, "warn"));
}

TEST_F(SessionStatusFlow, AReshadeLogForAnotherExecutableIsNotVerified) {
  write_log("ReShade.log", "loaded from 'dxgi.dll' into '" + util::path_text_lossy(exe_) + "'\n");
  write_setup_journal({"ReShade.log"});
  // Both texts change the log's first bytes, so the prefix check lets them through to the
  // executable check. Neither names this game.
  const std::string cases[] = {
      // A new game start rewrote the log, for another program.
      "loaded from 'dxgi.dll' into '" + util::path_text_lossy(game() / "Launcher.exe") + "'\n",
      // No line names an executable at all.
      "Initializing ReShade\nloaded from 'dxgi.dll' into game\n",
  };
  for (const std::string& log : cases) {
    write_log("ReShade.log", log);
    auto result = status(RouteKind::ReshadeAddon);
    ASSERT_TRUE(result) << result.error().chain_text();
    EXPECT_EQ(session_state_text(result->state), "unverified");
    EXPECT_EQ(result->label, "Different executable in log");
    EXPECT_EQ(result->summary, kDifferentExeSummary);
    EXPECT_EQ(result->findings, one_finding(kDifferentExeSummary, "warn"));
  }
}

// The log line that names the game, written the way Windows paths look:
// backslashes and other letter case still name the same executable.
std::string loaded_into_game(const fs::path& exe) {
  // Only ASCII letters are upper-cased and only '/' becomes '\\', so session_status must match the
  // executable regardless of ASCII case and separator.
  std::string path = util::path_text_lossy(exe);
  for (char& c : path) {
    if (c == '/') c = '\\';
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return "[12:00:01] loaded from 'dxgi.dll' into '" + path + "'\n";
}

struct ReshadeCase {
  std::string_view log;
  std::string_view state;
  std::string_view label;
  std::string_view summary;
  std::vector<std::pair<std::string_view, std::string_view>> findings;  // level, start of the text
};

TEST_F(SessionStatusFlow, ReshadeModeJudgesTheFindingsOfAFreshProbe) {
  // The Neural Upstream add-on beside the game keeps the diagnosis short.
  dir_.write(game() / "nvngx.dll.addon64", "add-on");
  const std::string_view registered = "The Neural Upstream add-on (RUZA5 NR Pre-Upscale) registered.";
  const ReshadeCase cases[] = {
      {"[NRPRE] addon registered\n2c: NR Evaluate(feat=1) -> 0x00000001\n",
       "verified",
       "Verified in last session",
       "Neural rendering verified in your last session.",
       {{"ok", registered}, {"ok", "Neural rendering ran: Neural Upstream evaluated"}}},
      {"[NRPRE] addon registered\n[NRPRE] no NGX evaluate could be hooked\n",
       "failed",
       "Session needs attention",
       "The last session reported an integration problem. See the log findings below.",
       {{"ok", registered}, {"bad", "Neural Upstream could not hook the game's NGX evaluate"}}},
      {"[NRPRE] addon registered\n[NRPRE] CreateFeature id=1\n",
       "loaded",
       "Loading detected",
       "The integration loaded; successful neural frame processing has not been verified yet.",
       {{"ok", registered}, {"warn", "The game created its DLSS feature but never rendered a frame"}}},
  };
  // No marks are kept, so each rewritten log is judged from its start.
  write_setup_journal({});
  for (const ReshadeCase& c : cases) {
    write_log("ReShade.log", loaded_into_game(exe_) + std::string(c.log));
    auto result = status(RouteKind::ReshadeAddon);
    ASSERT_TRUE(result) << result.error().chain_text();
    EXPECT_EQ(session_state_text(result->state), c.state);
    EXPECT_EQ(result->label, c.label);
    EXPECT_EQ(result->summary, c.summary);
    EXPECT_FALSE(result->resolution || result->total_ms || result->model_ms);
    EXPECT_EQ(result->samples, 0u);
    ASSERT_EQ(result->findings.size(), c.findings.size()) << c.log;
    for (size_t i = 0; i < c.findings.size(); ++i) {
      EXPECT_EQ(result->findings[i].level, c.findings[i].first) << c.log;
      EXPECT_TRUE(result->findings[i].text.starts_with(c.findings[i].second)) << result->findings[i].text;
    }
  }
}

TEST_F(SessionStatusFlow, AReshadeLogWritingTheGamesWinePathIsJudgedAsANativeOne) {
  dir_.write(game() / "nvngx.dll.addon64", "add-on");
  // The d: link points at dir_, so D:\GAME\game.exe names dir_/game/Game.exe once letter case is
  // ignored. Both that path and the prefix's own path for the executable must verify, while
  // D:\game\Launcher.exe is another program.
  test::make_wine_drives(prefix_.path());
  // A drive that leads into a folder, as C: leads into drive_c.
  fs::create_directory_symlink(dir_.path(), prefix_.path() / "dosdevices" / "d:");
  write_setup_journal({});
  for (const std::string& path : {test::wine_windows_path(prefix_.path(), exe_), std::string("D:\\GAME\\game.exe")}) {
    write_log("ReShade.log", "[12:00:01] loaded from 'dxgi.dll' into '" + path +
                                 "'\r\n[NRPRE] addon registered\r\n2c: NR Evaluate(feat=1) -> 0x00000001\r\n");
    auto result = status(RouteKind::ReshadeAddon);
    ASSERT_TRUE(result) << result.error().chain_text();
    EXPECT_EQ(session_state_text(result->state), "verified") << path;
    EXPECT_EQ(result->label, "Verified in last session") << path;
  }
  write_log("ReShade.log", "loaded from 'dxgi.dll' into 'D:\\game\\Launcher.exe'\r\n");
  auto other = status(RouteKind::ReshadeAddon);
  ASSERT_TRUE(other) << other.error().chain_text();
  EXPECT_EQ(other->summary, kDifferentExeSummary);
}

TEST_F(SessionStatusFlow, AReshadeLogRewrittenByANewGameStartIsJudged) {
  dir_.write(game() / "nvngx.dll.addon64", "add-on");
  // The setup-time log is marked. The new log differs from its first line on, so the prefix check
  // fails and the new session is judged.
  write_log("ReShade.log", "[09:00:00] start\n" + loaded_into_game(exe_) + "[NRPRE] addon registered\n");
  write_setup_journal({"ReShade.log"});
  // Longer than the setup-time log, but its first bytes differ.
  write_log("ReShade.log", "[21:30:00] start\n" + loaded_into_game(exe_) +
                               "[NRPRE] addon registered\n2c: NR Evaluate(1) -> 0x00000001\n");
  EXPECT_EQ(status(RouteKind::ReshadeAddon).value().label, "Verified in last session");
}

TEST_F(SessionStatusFlow, AProbeFailureIsReturned) {
  write_setup_journal({});
  write_log("ReShade.log", loaded_into_game(exe_));
  // The executable is broken only after the journal is written. The probe's error text comes back
  // unchanged.
  test::write_file(exe_, "MZ");  // headers the probe cannot read
  auto result = status(RouteKind::ReshadeAddon);
  ASSERT_FALSE(result);
  auto probe = probe_game_for_write(exe_);
  ASSERT_FALSE(probe);
  EXPECT_EQ(result.error().chain_text(), probe.error().chain_text());
}

TEST(SessionStatus, APathWithoutAFolderIsAnError) {
  // Neither an empty path nor the root has a folder for the executable, so both give the same
  // error.
  for (const char* path : {"", "/"}) {
    auto result = session_status(path, RouteKind::OptiScaler);
    ASSERT_FALSE(result) << path;
    EXPECT_EQ(result.error().chain_text(), "Executable folder unavailable");
  }
}

}  // namespace
}  // namespace corvane
