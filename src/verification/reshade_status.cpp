/*
 * Turns findings from a ReShade diagnosis into a session status and pulls the executable name out
 * of the ReShade log. Any Bad finding gives Failed. Otherwise an Ok finding starting with "Neural
 * rendering ran:" gives Verified, and anything else gives Loaded. Every finding is then copied in
 * order, with its level as text.
 */
#include "verification/reshade_status.h"

#include <algorithm>

#include "diagnose/log_helpers.h"
#include "verification/status_texts.h"

namespace corvane {
namespace {

constexpr std::string_view kIntoQuote = " into '";
constexpr std::string_view kNeuralRenderingRan = "Neural rendering ran:";

std::string_view level_text(FindingLevel level) {
  switch (level) {
    case FindingLevel::Ok: return kStatusLevelOk;
    case FindingLevel::Warn: return kStatusLevelWarn;
    case FindingLevel::Bad: return kStatusLevelBad;
  }
  // Reached only for a value outside the three enumerators, which is shown as a warning.
  return kStatusLevelWarn;
}

}  // namespace

std::string reshade_log_executable(std::string_view text) {
  const auto line = first_line_with(text, kIntoQuote);
  if (!line) return {};
  const std::string_view rest = line->substr(line->find(kIntoQuote) + kIntoQuote.size());
  // Takes the text up to the next single quote, or the rest of the line when no closing quote
  // follows.
  return std::string(rest.substr(0, rest.find('\'')));
}

SessionStatus status_from_findings(const std::vector<Finding>& findings) {
  using namespace status_text;
  const bool any_bad =
      std::any_of(findings.begin(), findings.end(), [](const Finding& f) { return f.level == FindingLevel::Bad; });
  const bool ran = std::any_of(findings.begin(), findings.end(), [](const Finding& f) {
    return f.level == FindingLevel::Ok && std::string_view(f.text).starts_with(kNeuralRenderingRan);
  });
  SessionStatus status;
  if (any_bad) {
    status = new_status(SessionState::Failed, kNeedsAttentionLabel, std::string(kNeedsAttentionSummary));
  } else if (ran) {
    status = new_status(SessionState::Verified, kVerifiedLabel, std::string(kVerifiedSummary));
  } else {
    status = new_status(SessionState::Loaded, kLoadingLabel, std::string(kLoadingSummary));
  }
  for (const Finding& finding : findings) {
    status.findings.push_back(StatusFinding{finding.text, level_text(finding.level)});
  }
  finish_status(status);  // only when the diagnosis found nothing at all
  return status;
}

}  // namespace corvane
