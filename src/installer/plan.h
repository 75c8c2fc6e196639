// plan.h — the install plan: the ordered steps one install runs for a route
// and a game, and the environment switches that add, drop or choose steps.
// A plan is fixed before its first step and writes nothing.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "game/game_info.h"
#include "gpu/gpu_types.h"
#include "installer/step_contract.h"
#include "setup/route.h"

namespace corvane {

inline constexpr std::string_view kRtxmfgEnv = "VELMORA_RTXMFG";
inline constexpr std::string_view kAdaMfgEnv = "VELMORA_ADA_MFG";
inline constexpr std::string_view kAmpereMfgEnv = "VELMORA_AMPERE_MFG";
inline constexpr std::string_view kOptiSourceEnv = "VELMORA_OPTI_SOURCE";

using InstallPlan = std::vector<InstallStep>;

// The steps for `route` and `game`, in run order, always ending with
// "GPU preference". On the OptiScaler route the game's recorded GPU
// (`GameInfo.gpu`, the primary GPU when it was probed) decides the AMD NR
// build. Reads the environment; never fails.
InstallPlan plan_install(RouteKind route, const GameInfo& game);

// The environment readers below read the process environment on every call.
// A variable counts as present whatever its value, an empty or non-Unicode one included.

// VELMORA_RTXMFG is present.
bool rtxmfg_requested();

// "true" when VELMORA_ADA_MFG is present, else "false".
std::string_view ada_mfg_setting();

// VELMORA_AMPERE_MFG is present.
bool ampere_mfg_enabled();

// VELMORA_OPTI_SOURCE equals "amdnr" (ASCII case ignored, untrimmed) when it
// holds valid Unicode; otherwise whether `primary_gpu` is an AMD RX 7000/9000.
bool use_amdnr_build(const std::optional<GpuInfo>& primary_gpu);

}  // namespace corvane
