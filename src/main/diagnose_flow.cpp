/*
 * Builds the diagnose answer by probing the game without changing it, choosing the route the
 * request asks for, judging that route's last session and turning each finding into a level and
 * text pair. The judged status is handed on to the inspect report, so the game's logs are read
 * only once.
 */
#include "main/diagnose_flow.h"

#include "game/probe.h"
#include "main/inspect_report.h"
#include "setup/route.h"
#include "verification/session_status.h"

namespace corvane {

std::string_view reported_finding_level(std::string_view status_level) {
  if (status_level == kStatusLevelOk) return kStatusLevelOk;
  if (status_level == kStatusLevelBad) return kStatusLevelBad;
  return kStatusLevelWarn;
}

Result<nlohmann::json> diagnose_report(const std::filesystem::path& exe, const Request& request) {
  auto game = probe_game_read_only(exe);
  if (!game) return fail(std::move(game.error()));
  auto route = choose_route(*game, request.route);
  if (!route) return fail(std::move(route.error()));
  auto status = session_status(exe, route->kind);
  // Unlike inspect_report, a failed route choice or session status fails the whole operation here.
  if (!status) return fail(std::move(status.error()));

  nlohmann::json findings = nlohmann::json::array();
  for (const StatusFinding& finding : status->findings) {
    findings.push_back({{"level", reported_finding_level(finding.level)}, {"text", finding.text}});
  }
  // The snapshot's status is the one just judged: nothing changed the game
  // folder in between, and its logs are read once.
  auto snapshot = inspect_report(exe, request, JudgedStatus{route->kind, &*status});
  if (!snapshot) return fail(std::move(snapshot.error()));
  return nlohmann::json{{"findings", std::move(findings)}, {"snapshot", std::move(*snapshot)}};
}

}  // namespace corvane
