// step_table.h — the step function behind every StepId. A step whose function
// is not in this engine version yet fails with "not built yet", which the
// install operation reports as "{label}: not built yet" like any failed step.
#pragma once

#include <functional>
#include <string_view>

#include "installer/step_contract.h"

namespace corvane {

inline constexpr std::string_view kStepNotBuilt = "not built yet";

// How the install operation finds a step's function; tests hand in their own.
using StepLookup = std::function<StepFn(StepId)>;

// The engine's own step functions.
StepFn step_function(StepId id);

// A step function that fails with "not built yet".
StepFn step_not_built(StepId id);

}  // namespace corvane
