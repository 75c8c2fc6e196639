// mfg_unlock_step.h — the RTX 40 multi-frame generation unlock: a ReShade
// add-on judged by the size its server reports, and NVIDIA's frame-generation
// runtime with its marker, the game's own runtime set aside once as
// "nvngx_dlssg.dll.original".
#pragma once

#include <string_view>

#include "installer/step_contract.h"
#include "util/error.h"

namespace corvane {

inline constexpr std::string_view kMfgUnlockAddon = "renodx-mfgunlock.addon64";
inline constexpr std::string_view kFrameGenRuntime = "nvngx_dlssg.dll";
inline constexpr std::string_view kFrameGenRuntimeOriginal = "nvngx_dlssg.dll.original";

// "RTX 40 multi-frame generation add-on": the add-on (kept while the server
// reports its size, or cannot be asked), then the newest frame-generation
// runtime, NVIDIA's own first, the add-on repository's "dlssg-" builds next.
Result<StepFiles> install_mfg_unlock(const StepContext& context);

}  // namespace corvane
