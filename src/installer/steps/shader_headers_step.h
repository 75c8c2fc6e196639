// shader_headers_step.h — the step "ReShade shader headers": ReShade's three
// standard shader headers fetched, where missing, into the game folder's
// reshade-shaders/Shaders, where the Feeder's and LumeniteFX's shaders find them.
#pragma once

#include <array>
#include <string_view>

#include "installer/step_contract.h"
#include "util/error.h"

namespace corvane {

// In the order they are looked for and fetched.
inline constexpr std::array<std::string_view, 3> kShaderHeaders = {"ReShade.fxh", "ReShadeUI.fxh", "DrawText.fxh"};

// The step function of StepId::InstallShaderHeaders. A header already there,
// whatever it holds, is kept; a failed download fails the step at once and
// headers fetched before it stay.
Result<StepFiles> install_shader_headers(const StepContext& context);

}  // namespace corvane
