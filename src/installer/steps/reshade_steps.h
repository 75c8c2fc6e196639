// reshade_steps.h — the two steps that place ReShade's add-on build as
// dxgi.dll with its "dxgi.dll.velmora" version marker: in the game folder for
// the game's bitness, and 64-bit in the host64 helper folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "installer/step_contract.h"
#include "util/error.h"

namespace corvane {

inline constexpr std::string_view kReshadeDll = "dxgi.dll";

// "ReShade (add-on build)": the game folder's dxgi.dll. Fails before any
// download when a dxgi.dll that is not ReShade is in the way.
Result<StepFiles> install_reshade(const StepContext& context);

// "64-bit ReShade for the host64 helper": host64/dxgi.dll.
Result<StepFiles> install_host64_reshade(const StepContext& context);

// Writes the installer's ReShade64.dll or ReShade32.dll (by `bitness`) as
// dxgi.dll into `folder`; returns ["dxgi.dll"].
Result<StepFiles> extract_reshade_dll(const std::filesystem::path& installer, const std::filesystem::path& folder,
                                      uint8_t bitness);

}  // namespace corvane
