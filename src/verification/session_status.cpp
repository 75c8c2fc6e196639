// The status flow: installed, journal finished, log current, mark, then the
// judgement of the route's mode.
#include "verification/session_status.h"

#include <cstdint>
#include <string>
#include <utility>

#include <fmt/core.h>
#include <fmt/format.h>

#include "diagnose/findings.h"
#include "game/probe.h"
#include "journal/journal.h"
#include "journal/rollback_folder.h"
#include "platform/files.h"
#include "platform/logged_path.h"
#include "util/path_text.h"
#include "util/utf8.h"
#include "verification/journal_progress.h"
#include "verification/log_window.h"
#include "verification/optiscaler_status.h"
#include "verification/reshade_status.h"
#include "verification/status_texts.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using namespace status_text;

constexpr std::string_view kOptiScalerLog = "OptiScaler.log";
constexpr std::string_view kReshadeLog = "ReShade.log";

SessionStatus finished(SessionState state, std::string_view label, std::string summary) {
  SessionStatus status = new_status(state, label, std::move(summary));
  finish_status(status);
  return status;
}

// The log was written at or after the journal; missing metadata counts as
// not current. FILETIMEs compare as signed numbers, as Windows keeps them.
bool log_is_current(const fs::path& log, const fs::path& journal) {
  auto log_info = platform::target_info(log);
  auto journal_info = platform::target_info(journal);
  if (!log_info || !journal_info) return false;
  return static_cast<int64_t>(log_info->last_write_filetime) >= static_cast<int64_t>(journal_info->last_write_filetime);
}

// The window is read only for the executable's name; the findings read the
// logs themselves, streaming, so the window is let go before they run.
Result<SessionStatus> judge_reshade_session(const fs::path& exe, std::string window) {
  // The name found in the raw bytes equals the name found in their lossy
  // decoding: the phrase and the quote are ASCII, never part of a replaced run.
  const std::string logged_exe = util::utf8_lossy(reshade_log_executable(window));
  std::string().swap(window);
  // Under Wine the game writes its path with a drive letter.
  if (exe_path_key(platform::host_path_text(logged_exe)) != exe_path_key(util::path_text_lossy(exe))) {
    return finished(SessionState::Unverified, kDifferentExeLabel, std::string(kDifferentExeSummary));
  }
  auto game = probe_game_for_write(exe);
  if (!game) return fail(std::move(game.error()));
  return status_from_findings(diagnose_findings(*game));
}

}  // namespace

Result<SessionStatus> session_status(const fs::path& exe, RouteKind route) {
  if (!exe.has_relative_path()) return fail(std::string(kExecutableFolderUnavailable));
  const fs::path folder = exe.parent_path();
  if (!rollback_exists(folder)) {
    return finished(SessionState::Disabled, kDisabledLabel, std::string(kDisabledSummary));
  }

  // Read once, within the journal's own bound: both questions below are
  // answered from the same text.
  const fs::path journal_path = rollback_folder(folder) / kJournalFileName;
  auto journal_text = platform::read_file(journal_path, kJournalMaxBytes);
  if (!journal_text) return fail(std::move(journal_text.error()));
  auto unfinished = journal_unfinished(*journal_text);
  if (!unfinished) return fail(std::move(unfinished.error()));
  if (*unfinished) return finished(SessionState::Recovery, kRecoveryLabel, std::string(kRecoverySummary));

  const bool optiscaler = route == RouteKind::OptiScaler;
  const std::string_view log_name = optiscaler ? kOptiScalerLog : kReshadeLog;
  const fs::path log = folder / log_name;
  if (!log_is_current(log, journal_path)) {
    return finished(SessionState::Unverified, kAwaitingSessionLabel,
                    fmt::format(fmt::runtime(kAwaitingSessionSummary), log_name));
  }

  auto journal = read_journal(*journal_text);
  if (!journal) return fail(std::move(journal.error()));
  std::string().swap(*journal_text);
  uint64_t offset = 0;
  if (auto mark = journal->logs.find(std::string(log_name)); mark != journal->logs.end()) {
    auto after_mark = log_offset_after_mark(log, mark->second);
    if (!after_mark) return fail(std::move(after_mark.error()));
    offset = *after_mark;
  }
  // A ReShade.log that still starts with its setup-time bytes was never
  // restarted: ReShade begins a new log with every game start.
  if (!optiscaler && offset > 0) {
    return finished(SessionState::Unverified, kFreshReshadeLabel, std::string(kFreshReshadeSummary));
  }

  auto window = read_log_window(log, offset);
  if (!window) return fail(std::move(window.error()));
  if (optiscaler) return judge_optiscaler_log(util::utf8_lossy(*window));
  return judge_reshade_session(exe, std::move(*window));
}

}  // namespace corvane
