// inspect_expectations.h — expected inspect reports for end-to-end tests: the
// game most tests start from (64-bit, Direct3D 12, ships DLSS) and its report
// on an RTX 4080 with driver 560.94, which tests then adjust field by field.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "support/game_world.h"

namespace corvane::test {

inline constexpr std::string_view kGenericHomeAction =
    "Open ReShade; use the neural add-on panel to enable, bypass or check its toggle binding";
inline constexpr std::string_view kNotInstalledSummary =
    "RUZA5 is not installed for this executable. Enable it, launch the game, then check its logs.";

// Game.exe importing d3d12.dll, with nvngx_dlss.dll beside it.
void write_dx12_dlss_game(const GameWorld& world);

// The "components" array, in report order.
nlohmann::json report_components(bool reshade, bool addon, bool model, bool feeder, bool optiscaler);

// A last-session status with its summary as the one finding.
nlohmann::json single_finding_status(std::string_view state, std::string_view label, std::string_view summary,
                                     std::string_view level);

// The report of write_dx12_dlss_game on an RTX 4080 with driver 560.94, no setup.
nlohmann::json dx12_rtx40_report(const GameWorld& world);

// One "result" line with `data`, exit code 0.
void expect_result(const EngineRun& run, const nlohmann::json& data);
// One "error" line with `message`, exit code 1.
void expect_error(const EngineRun& run, std::string_view message);

}  // namespace corvane::test
