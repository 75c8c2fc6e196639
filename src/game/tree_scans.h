// tree_scans.h — the bounded searches of a game tree that the probe makes for
// the game's own DLSS or Streamline runtime and for signs of ray tracing, and
// the ships rule that says where an Unreal game keeps its plugins.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>

namespace corvane {

inline constexpr unsigned kShipsDlssExeFolderDepth = 4;
inline constexpr unsigned kShipsDlssPluginDepth = 7;
inline constexpr unsigned kRtHintsExeFolderDepth = 3;
inline constexpr unsigned kRtHintsPluginDepth = 5;
// Only this much of a settings file is searched for ray-tracing words.
inline constexpr size_t kRtHintsSettingsChars = 65'536;

// True when the tree, `depth` folder levels down, holds the game's own DLSS,
// DLSS frame generation or ray reconstruction, or a Streamline DLL. A DLSS
// runtime beside the engine's marker ("<name>.velmora") was placed by the
// engine and does not count.
bool ships_dlss(const std::filesystem::path& folder, unsigned depth);

// The ships rule of a 64-bit game: the exe folder, its Engine\Plugins, the
// Engine\Plugins of three ancestors, and an Unreal project's plugin folders.
bool game_ships_dlss(const std::filesystem::path& exe_folder);

// True when names in the tree, or the first characters of its small settings
// files, point to ray tracing. Folders with a "." in their name are not entered.
bool has_rt_hints(const std::filesystem::path& folder, unsigned depth);

// has_rt_hints of the exe folder, then of an Unreal project's Plugins folder.
bool game_rt_likely(const std::filesystem::path& exe_folder);

// The Unreal project folder: the parent of an exe folder's parent named
// "binaries" (ASCII case ignored); none otherwise.
std::optional<std::filesystem::path> unreal_project_folder(const std::filesystem::path& exe_folder);

// True when the folder's last component is "binaries", ASCII case ignored.
bool is_binaries_folder(const std::filesystem::path& folder);

// The folder's parent; none at the top of the path.
std::optional<std::filesystem::path> parent_folder(const std::filesystem::path& folder);

}  // namespace corvane
