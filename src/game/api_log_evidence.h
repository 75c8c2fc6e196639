// api_log_evidence.h — the graphics API as the logs of earlier runs tell it:
// Unity's player logs, Unreal Engine's project logs and ReShade's own log, each
// counted only when it was written for this very game folder or executable.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/graphics_api.h"

namespace corvane {

// Bytes read from the start of each log, at most.
inline constexpr uint64_t kUnityLogLimit = 131'072;
inline constexpr uint64_t kUnrealLogLimit = 2'097'152;
inline constexpr uint64_t kReshadeLogLimit = 262'144;

// The API named by a Unity player log under USERPROFILE's AppData\LocalLow
// that mentions the exe folder; none for a folder without Unity's signs.
std::optional<GraphicsApi> unity_log_api(const std::filesystem::path& exe_folder,
                                         const std::filesystem::path& user_profile);

// The RHI named by an Unreal project log under LOCALAPPDATA whose base
// directory is the exe folder.
std::optional<GraphicsApi> unreal_log_api(const std::filesystem::path& exe,
                                          const std::filesystem::path& local_app_data);

// The device ReShade's log in the exe folder saw created, when the log was
// written for this executable and names exactly one of D3D11 and D3D12.
std::optional<GraphicsApi> reshade_log_api(const std::filesystem::path& exe);

// The API ("D3D12", "D3D11", "Vulkan") at the start of the trimmed text after
// the marker, on the first line that decides.
std::optional<GraphicsApi> rhi_api_after(std::string_view text, std::string_view marker);

// normalize_name of each name, keeping those of 4 characters or more.
std::vector<std::string> long_normalized_names(const std::vector<std::string>& names);

}  // namespace corvane
