// reshade_findings.h — the first findings of a session diagnosis: a launcher's
// ReShade log swapped for the game's own, the compatibility layer, a
// game-local shader compiler, dgVoodoo's memory figure, the DLSS 5 model,
// ReShade beside the executable, and whether ReShade loaded at all.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "diagnose/findings.h"
#include "diagnose/session_context.h"
#include "diagnose/session_logs.h"

namespace corvane {

// The -availablevidmem figure to suggest for a dgVoodoo VRAM figure.
uint32_t suggested_available_vidmem(uint32_t vram_mb);

// Adds the findings up to ReShade's banner and settles the ReShade log and
// the Wine compiler flag in `context`. False when there is no ReShade log,
// which ends the diagnosis.
bool add_session_start_findings(SessionContext& context, std::vector<Finding>& out);

}  // namespace corvane
