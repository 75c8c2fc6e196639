// system_hints.h — the machine settings that explain common session failures:
// the compatibility layer Windows applies to an executable, its per-app GPU
// preference, and the FileVersion of a DLL found beside the game.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

inline constexpr std::string_view kAppCompatLayersKey =
    "Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Layers";
inline constexpr std::string_view kUserGpuPreferencesKey = "Software\\Microsoft\\DirectX\\UserGpuPreferences";

// Buffers the two values are read into, in UTF-16 units (2,048 and 1,024 bytes).
inline constexpr size_t kCompatLayerBufferUnits = 1024;
inline constexpr size_t kGpuPreferenceBufferUnits = 512;

// The registry value name of an executable: its full path as text.
std::string executable_value_name(const std::filesystem::path& exe);

// The compatibility-layer value named by the executable's path, from the
// first root that reads it: HKEY_CURRENT_USER, then HKEY_LOCAL_MACHINE.
std::optional<std::string> compatibility_layer_value(const std::filesystem::path& exe);

// The executable's value under HKEY_CURRENT_USER's UserGpuPreferences.
std::optional<std::string> user_gpu_preference_value(const std::filesystem::path& exe);

// The FileVersion text of the file's version resource; nullopt when it has
// none or cannot be read.
std::optional<std::string> read_file_version(const std::filesystem::path& path);

}  // namespace corvane
