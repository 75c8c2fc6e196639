// bridge_findings.h — the findings that follow the add-on's: shader compiler
// failures and a different executable in the ReShade log, then the DX11
// bridge's own log (stopped, refused device, delivering frames).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "diagnose/findings.h"
#include "diagnose/session_context.h"
#include "diagnose/session_logs.h"

namespace corvane {

// Wine's HLSL compiler, an old game-local compiler, another executable.
void add_compiler_findings(const SessionContext& context, std::vector<Finding>& out);

// The DX11 bridge's log (ruza5-bridge.log in the game folder), when present.
void add_bridge_findings(const SessionContext& context, const std::optional<BridgeLog>& bridge_log,
                         std::vector<Finding>& out);

}  // namespace corvane
