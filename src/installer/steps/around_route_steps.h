// around_route_steps.h — the steps that lead a plan on either route: dgVoodoo2
// for a Direct3D 9 game (its d3d9.dll turns Direct3D 9 into Direct3D 11,
// which ReShade's dxgi.dll can reach) and REFramework for an RE Engine game
// (which must be loaded before ReShade).
#pragma once

#include <string_view>

#include "installer/step_contract.h"
#include "util/error.h"

namespace corvane {

inline constexpr std::string_view kReframeworkMarker = ".velmora-reframework";

// "dgVoodoo 2.87.5 (DX9 → D3D11)": with dgVoodoo already in the folder only
// merges dgVoodoo.conf; otherwise places the release's d3d9.dll for the
// game's bitness, writes or merges dgVoodoo.conf and marks the DLL. A
// d3d9.dll that is not dgVoodoo is never overwritten: the step fails.
Result<StepFiles> install_dgvoodoo(const StepContext& context);

// "REFramework (RE Engine needs it before ReShade)": nothing when the game's
// dinput8.dll is REFramework already; otherwise the nightly build's
// dinput8.dll (over any other dinput8.dll) and the empty marker beside it.
Result<StepFiles> install_reframework(const StepContext& context);

}  // namespace corvane
