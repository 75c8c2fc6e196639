// addon_branches.h — the findings of the neural add-on in use, read from the
// ReShade log: Neural Upstream, Ferrow's DLSS add-on, or the DLSS 5 add-on.
// The first two end the diagnosis; the DLSS 5 add-on's findings go on.
#pragma once

#include <string_view>
#include <vector>

#include "diagnose/findings.h"
#include "diagnose/session_logs.h"
#include "game/game_info.h"

namespace corvane {

enum class AddonBranch { NeuralUpstream, Ferrow, Dlss5Addon };

// Neural Upstream wins over Ferrow's add-on; Ferrow's only counts without
// the DLSS 5 add-on beside it.
AddonBranch choose_addon_branch(const GameInfo& game);

std::vector<Finding> neural_upstream_findings(const ReshadeLog& reshade_log);
std::vector<Finding> ferrow_findings(const ReshadeLog& reshade_log);

// Appends the DLSS 5 add-on's findings; `host64` names where the add-on lives.
void add_dlss5_addon_findings(const ReshadeLog& reshade_log, const GameInfo& game, bool host64,
                              std::vector<Finding>& out);

}  // namespace corvane
