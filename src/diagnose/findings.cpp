/*
 * Builds the ordered findings for a game's last session. Session-start findings come first and can
 * end the diagnosis alone. Otherwise the game's add-on branch decides the rest: two branches add
 * only their own ReShade-log findings, and the third adds its findings followed by the compiler,
 * DX11-bridge and Feeder findings from the shared session context.
 */
#include "diagnose/findings.h"

#include "diagnose/addon_branches.h"
#include "diagnose/bridge_findings.h"
#include "diagnose/feeder_findings.h"
#include "diagnose/log_helpers.h"
#include "diagnose/reshade_findings.h"
#include "diagnose/session_context.h"

namespace corvane {

std::string_view finding_level_text(FindingLevel level) {
  switch (level) {
    case FindingLevel::Ok: return "ok";
    case FindingLevel::Warn: return "warn";
    case FindingLevel::Bad: return "bad";
  }
  // Reached only for a value outside the three enumerators, which then reads as the most severe
  // level.
  return "bad";
}

Finding finding_ok(std::string text) { return {std::move(text), FindingLevel::Ok}; }
Finding finding_warn(std::string text) { return {std::move(text), FindingLevel::Warn}; }
Finding finding_bad(std::string text) { return {std::move(text), FindingLevel::Bad}; }

std::vector<Finding> diagnose_findings(const GameInfo& game) {
  std::vector<Finding> findings;
  SessionContext context = read_session_context(game);
  // A false result leaves nothing more to diagnose, so the ReShade log is dereferenced only after
  // this check passes.
  if (!add_session_start_findings(context, findings)) return findings;
  const ReshadeLog& reshade_log = *context.reshade_log;

  switch (choose_addon_branch(game)) {
    case AddonBranch::NeuralUpstream:
      for (Finding& finding : neural_upstream_findings(reshade_log)) findings.push_back(std::move(finding));
      return findings;
    case AddonBranch::Ferrow:
      for (Finding& finding : ferrow_findings(reshade_log)) findings.push_back(std::move(finding));
      return findings;
    // Breaking rather than returning lets this branch go on to the compiler, bridge and Feeder
    // findings below.
    case AddonBranch::Dlss5Addon: add_dlss5_addon_findings(reshade_log, game, context.host64, findings); break;
  }

  add_compiler_findings(context, findings);
  add_bridge_findings(context, BridgeLog::read(context.game_dir / "ruza5-bridge.log"), findings);
  add_feeder_findings(context, findings);
  return findings;
}

}  // namespace corvane
