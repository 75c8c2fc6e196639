// ruza5_addon_steps.h — the steps around the DLSS 5 add-on: the add-on with
// NVIDIA's model and runtime, the separate DX11 bridge its older builds need
// (removed for builds that bridge Direct3D 11 themselves), and the model
// alone for the routes that bring their own consumer.
#pragma once

#include <array>
#include <string_view>

#include "installer/step_contract.h"
#include "util/error.h"

namespace corvane {

inline constexpr std::string_view kDx11Bridge = "ruza5-bridge.addon64";
// The bridge's current name first, then an older one; both in the game folder.
inline constexpr std::array<std::string_view, 2> kDx11BridgeFiles = {kDx11Bridge, "ruza5-dx11-bridge.addon64"};
inline constexpr std::string_view kDlssModel = "nvngx_dlssnr.dll";

// "DLSS 5 add-on + models": the add-on, the model and the runtime in the
// add-on folder with their markers, the driver-fault pin, and the add-on's
// section of ReShade.ini for builds that bridge Direct3D 11 themselves.
Result<StepFiles> install_ruza5_addon(const StepContext& context);

// "DLSS 5 DX11 bridge": by the add-on build its marker names, removes the old
// bridge files or places (refreshes) ruza5-bridge.addon64 in the game folder.
Result<StepFiles> install_dx11_bridge(const StepContext& context);

// "DLSS 5 model (nvngx_dlssnr.dll)": the newest model build into the game
// folder with its marker; a model without a readable marker is left alone.
Result<StepFiles> install_ruza5_model(const StepContext& context);

}  // namespace corvane
