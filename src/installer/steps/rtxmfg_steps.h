// rtxmfg_steps.h — Universal RTXMFG, a multi-frame-generation unlock that a
// game loads as a proxy DLL from its own folder: the proxy name each game
// gets, the step that installs it beside DLSS 5 with its four-line marker,
// and the step that removes one installed as a setup of its own.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string_view>

#include "core/graphics_api.h"
#include "installer/step_contract.h"
#include "util/error.h"

namespace corvane {

// Where an RTXMFG copy may already sit in a game folder, searched in this order.
inline constexpr std::array<std::string_view, 15> kRtxmfgProxyNames = {
    "version.dll", "dinput8.dll",   "winmm.dll",     "d3d9.dll",      "d3d10.dll",
    "d3d11.dll",   "d3d12.dll",     "dxgi.dll",      "dsound.dll",    "wininet.dll",
    "winhttp.dll", "xinput1_1.dll", "xinput1_3.dll", "xinput1_4.dll", "xinput9_1_0.dll"};

// The release asset: "RTXMFG" or "MFGUnlocker", "-", then any name ending ".zip".
inline constexpr std::string_view kRtxmfgAssetPattern = R"((?:RTXMFG|MFGUnlocker)-[^"]+\.zip)";

inline constexpr std::string_view kRtxmfgNameClash =
    "{} already exists in this game and was not placed by this tool (ReShade, OptiScaler, DXVK or another mod), and "
    "RTXMFG has to take that name. Remove the other one first.";

// The proxy name of a Universal RTXMFG set up on its own: none for DX9 and
// DX10, "version.dll" for Vulkan, "dxgi.dll" otherwise, and "winmm.dll" for
// The Witcher 3 on any API but Vulkan.
std::optional<std::string_view> rtxmfg_proxy_name(const std::filesystem::path& exe, GraphicsApi api);

// The same beside DLSS 5, where ReShade holds dxgi.dll: "version.dll" instead.
std::optional<std::string_view> rtxmfg_proxy_name_beside_ruza5(const std::filesystem::path& exe, GraphicsApi api);

// "Universal RTXMFG (beside DLSS 5)": the latest MFG-Unlocker release's DLL
// under the name an earlier copy holds, else the proxy name; refuses, before
// any download, to take a name another tool's file holds.
Result<StepFiles> install_rtxmfg_beside_ruza5(const StepContext& context);

// "Remove Universal RTXMFG (this route takes over)": the DLL the marker names
// (unless it has since changed size) and the marker. Never fails.
Result<StepFiles> remove_rtxmfg(const StepContext& context);

}  // namespace corvane
