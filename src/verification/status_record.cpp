// The status record itself: state texts, construction, the summary finding
// and the executable path key.
#include <utility>

#include "util/ascii_case.h"
#include "verification/session_status.h"

namespace corvane {

// Maps each enumerator to the word the inspect report writes as "state". The return after the
// switch handles a value outside the six enumerators, such as one made by a cast, and reports it
// as "unverified".
std::string_view session_state_text(SessionState state) {
  switch (state) {
    case SessionState::Disabled: return "disabled";
    case SessionState::Recovery: return "recovery";
    case SessionState::Unverified: return "unverified";
    case SessionState::Loaded: return "loaded";
    case SessionState::Verified: return "verified";
    case SessionState::Failed: return "failed";
  }
  return "unverified";
}

SessionStatus new_status(SessionState state, std::string_view label, std::string summary) {
  SessionStatus status;
  status.state = state;
  status.label = label;
  status.summary = std::move(summary);
  return status;
}

// A status that already has findings is left as it is, so a second call adds nothing. Otherwise
// the summary becomes the single finding. Recovery is graded "bad" along with failed, while
// disabled, unverified and loaded fall through to "warn".
void finish_status(SessionStatus& status) {
  if (!status.findings.empty()) return;
  std::string_view level = kStatusLevelWarn;
  if (status.state == SessionState::Verified) level = kStatusLevelOk;
  if (status.state == SessionState::Failed || status.state == SessionState::Recovery) level = kStatusLevelBad;
  status.findings.push_back(StatusFinding{status.summary, level});
}

std::string exe_path_key(std::string_view path_text) {
  std::string key(path_text);
  for (char& c : key) {
    if (c == '\\') c = '/';
  }
  constexpr std::string_view kVerbatimPrefix = "//?/";
  std::string_view rest = key;
  while (rest.starts_with(kVerbatimPrefix)) rest.remove_prefix(kVerbatimPrefix.size());
  return util::ascii_lowercase(rest);
}

}  // namespace corvane
