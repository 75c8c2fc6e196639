// reshade_status.h — ReShade mode of the last-session status: which
// executable ReShade.log was written for, and the status that the session
// findings of a fresh probe amount to.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "diagnose/findings.h"
#include "verification/session_status.h"

namespace corvane {

// The path in the first line holding " into '": the text after its first
// " into '" up to the next "'" (or the line's end); empty without such a line.
std::string reshade_log_executable(std::string_view text);

// "Session needs attention" with any bad finding, else "Verified in last
// session" with an ok finding starting "Neural rendering ran:", else "Loading
// detected"; every finding carried over in order, its level as text.
SessionStatus status_from_findings(const std::vector<Finding>& findings);

}  // namespace corvane
