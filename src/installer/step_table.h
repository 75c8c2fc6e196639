// step_table.h — the step function behind every StepId.
#pragma once

#include <functional>

#include "installer/step_contract.h"

namespace corvane {

// How the install operation finds a step's function; tests hand in their own.
using StepLookup = std::function<StepFn(StepId)>;

// The engine's own step functions.
StepFn step_function(StepId id);

}  // namespace corvane
