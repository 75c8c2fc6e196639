// session_status.h — the last-session status of one game executable: whether
// the setup beside it ran in the game's last session (not installed, awaiting
// a session, loaded, verified, failed, in need of recovery), judged from the
// route's log against the mark the rollback journal took of it at setup.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "setup/route.h"
#include "util/error.h"

namespace corvane {

enum class SessionState : uint8_t { Disabled, Recovery, Unverified, Loaded, Verified, Failed };

// "disabled", "recovery", "unverified", "loaded", "verified" or "failed".
std::string_view session_state_text(SessionState state);

// The level texts of a status finding.
inline constexpr std::string_view kStatusLevelOk = "ok";
inline constexpr std::string_view kStatusLevelWarn = "warn";
inline constexpr std::string_view kStatusLevelBad = "bad";

struct StatusFinding {
  std::string text;
  std::string_view level;  // always one of the three static level texts above

  bool operator==(const StatusFinding&) const = default;
};

struct SessionStatus {
  SessionState state = SessionState::Unverified;
  std::string_view label;  // a fixed title, always static text
  std::string summary;
  std::optional<std::string> resolution;  // "{} × {}" from OptiScaler.log
  std::optional<double> total_ms;         // OptiScaler mode, "verified" only
  std::optional<double> model_ms;         // likewise
  uint64_t samples = 0;                   // valid cost samples (OptiScaler mode)
  std::vector<StatusFinding> findings;

  bool operator==(const SessionStatus&) const = default;
};

// A status with no findings, no resolution, no timings and 0 samples.
SessionStatus new_status(SessionState state, std::string_view label, std::string summary);

// When there are no findings yet, adds the summary as the one finding: "ok"
// for "verified", "bad" for "failed" and "recovery", "warn" otherwise.
void finish_status(SessionStatus& status);

// The comparison key of an executable path: "\" as "/", every leading
// "//?/" removed, ASCII lower-cased.
std::string exe_path_key(std::string_view path_text);

// The JSON object of the inspect report: "findings" (objects with "level"
// and "text"), "label", "modelMs", "resolution", "samples", "state",
// "summary", "totalMs"; absent values are null.
nlohmann::json session_status_json(const SessionStatus& status);

// The status of the executable's last session for the route kind: OptiScaler
// judges OptiScaler.log, the ReShade route ReShade.log and the session
// findings of a fresh probe. Fails with "Executable folder unavailable" for a
// path without a folder, and returns unchanged the errors of reading the
// journal, reading the log and probing the game.
Result<SessionStatus> session_status(const std::filesystem::path& exe, RouteKind route);

}  // namespace corvane
