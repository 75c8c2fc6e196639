// inspect_report.h — what the engine sees in one game, as the JSON object the
// "inspect" operation returns and the other flows carry as their snapshot:
// the setup in place, the APIs, GPU and driver, the route with its install
// steps and hot keys, the problems that block an install, the last session.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "game/game_info.h"
#include "installer/plan.h"
#include "main/request.h"
#include "setup/route.h"
#include "util/error.h"
#include "verification/session_status.h"

namespace corvane {

inline constexpr std::string_view kUnsupportedGpuMessage =
    "This test build supports detected NVIDIA RTX 40 and 50 series GPUs.";
inline constexpr std::string_view k32BitGameMessage = "The first prototype supports 64-bit games.";
inline constexpr std::string_view kUnsupportedApiMessage =
    "Select the DX11 or DX12 renderer actually used by the game. Auto could not select a supported route.";
inline constexpr std::string_view kOtherIntegrationMessage =
    "Another graphics integration occupies this folder. Restore it with its original manager before "
    "installing RUZA5 here.";
// The plan's closing step; the report does not list it.
inline constexpr std::string_view kGpuPreferenceStepLabel = "GPU preference";

// The problems that block an install, in order: the probe's blockers, then
// the GPU, bitness and API checks. Empty when the game can be installed.
std::vector<std::string> compatibility_errors(const GameInfo& game);

// The label of the first step at or after `cursor` that the report lists
// (every step but "GPU preference"), moving `cursor` past it; none at the end.
std::optional<std::string> next_listed_step_name(const InstallPlan& plan, size_t& cursor);

// A last-session status already judged in this run for a route kind, so that a
// report made beside it reads the game's logs no second time.
struct JudgedStatus {
  RouteKind route;
  const SessionStatus* status;
};

// The report for the executable (the canonical path the dispatcher settled).
// Fails only with the probe's error or an unparsable `quality`; a failed
// route choice or session status becomes part of the report. `judged` stands
// in for the status when the report's route is of its kind.
Result<nlohmann::json> inspect_report(const std::filesystem::path& exe, const Request& request,
                                      std::optional<JudgedStatus> judged = std::nullopt);

}  // namespace corvane
