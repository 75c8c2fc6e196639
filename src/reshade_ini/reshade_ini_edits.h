// reshade_ini_edits.h — the two edits of a game's ReShade.ini that every
// ReShade setup of the engine makes: search paths, preset path and the
// motion-vector define, and the engine's add-ons taken out of DisabledAddons.
#pragma once

#include <array>
#include <filesystem>
#include <string_view>

#include "reshade_ini/ini_file.h"
#include "util/error.h"

namespace corvane {

inline constexpr std::string_view kReshadeIniName = "ReShade.ini";
inline constexpr std::string_view kRequiredEffectPath = ".\\reshade-shaders\\Shaders\\**";
inline constexpr std::string_view kRequiredTexturePath = ".\\reshade-shaders\\Textures\\**";
inline constexpr std::string_view kDefaultPresetPath = ".\\ReShadePreset.ini";

// The engine's add-on files that ReShade must never keep disabled.
inline constexpr std::array<std::string_view, 4> kEngineAddonFiles = {
    "renodx-ruza5.addon64", "ruza5-feed.addon64", "ruza5-bridge.addon64", "ruza5-dx11-bridge.addon64"};

// Makes sure ReShade.ini's model holds the shader and texture search paths,
// the preset path and the motion-vector define.
void prepare_reshade_ini(IniFile& ini);

// Removes the engine's add-ons (by file, or by a name starting "DLSS 5") from
// DisabledAddons; nothing when the key is missing.
void clear_disabled_addons(IniFile& ini);

// Loads the game folder's ReShade.ini once (missing counts as empty), makes
// both edits and saves it once, so the file changes once, whole. A file that
// cannot be read whole fails as ini_load says and is left as it is; a failed
// save returns the OS error unchanged.
Result<void> edit_reshade_ini(const std::filesystem::path& game_folder);

}  // namespace corvane
