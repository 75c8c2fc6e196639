// diagnose_flow.h — the "diagnose" operation: the findings of the last game
// session for the route the engine would choose, beside an inspect snapshot.
#pragma once

#include <filesystem>
#include <string_view>

#include <nlohmann/json.hpp>

#include "main/request.h"
#include "util/error.h"

namespace corvane {

// The level a finding is reported at: "ok" and "bad" stay, anything else is "warn".
std::string_view reported_finding_level(std::string_view status_level);

// {"findings": [{"level", "text"}...], "snapshot": inspect report}. Fails with
// the probe's, the route choice's, the session status's or the report's error.
Result<nlohmann::json> diagnose_report(const std::filesystem::path& exe, const Request& request);

}  // namespace corvane
