// optiscaler_status.h — OptiScaler mode of the last-session status: judges the
// new part of OptiScaler.log by its DLSS-NR lines (forwarder loaded, running
// resolution, measured cost of the neural pass, reported failures). The two
// patterns are compiled once per process.
#pragma once

#include <memory>
#include <string_view>

#include <re2/re2.h>

#include "verification/session_status.h"

namespace corvane {

inline constexpr std::string_view RESOLUTION_REGEX = "DLSS-NR running at (\\d+)x(\\d+)";
inline constexpr std::string_view COST_REGEX = "DLSS-NR cost: ([0-9.]+) ms total = ([0-9.]+) ms model";

// A failure line is cut to this many characters (code points, not bytes).
inline constexpr size_t kFailureTextChars = 450;

// Compile the fixed patterns; a pattern that does not compile ends the run.
std::unique_ptr<RE2> build_resolution_regex();
std::unique_ptr<RE2> build_cost_regex();

// The finished status for the text of OptiScaler.log since setup: its
// summary as the second finding, after "OptiScaler.log was updated after
// this setup." (ok).
SessionStatus judge_optiscaler_log(std::string_view text);

}  // namespace corvane
