// reshade_config_step.h — the step "ReShade config": ReShade.ini prepared for
// every ReShade setup and, for a game without DLSS of its own, the Feeder's
// techniques, knobs and LumeniteFX defaults in ReShadePreset.ini and a fresh
// ruza5-feed.cfg from the chosen knob preset and the user's settings.
#pragma once

#include <string_view>

#include "installer/step_contract.h"
#include "util/error.h"

namespace corvane {

inline constexpr std::string_view kWorkResolutionHeldText =
    "work_resolution held at 100%: this game's log shows it refused a smaller one";

// The step function of StepId::WriteReshadeConfig. Files already written
// stay as they are when a later write fails.
Result<StepFiles> write_reshade_config(const StepContext& context);

}  // namespace corvane
