// reshade_preset_edits.h — the edits of a game's ReShadePreset.ini for the
// Feeder path: the Feeder's techniques put first, the motion-vector define,
// a section's keys set in order, and LumeniteFX's TRAA defaults.
#pragma once

#include <array>
#include <filesystem>
#include <string_view>
#include <vector>

#include "reshade_ini/ini_file.h"
#include "util/error.h"

namespace corvane {

inline constexpr std::string_view kReshadePresetName = "ReShadePreset.ini";
inline constexpr std::string_view kLumeniteTechnique = "Lumenite_Kernel@lumenite_Kernel.fx";
inline constexpr std::string_view kFeedTechnique = "RUZA5_Feed@RUZA5_Feed.fx";
// The techniques the engine manages in the preset file, in their order.
inline constexpr std::array<std::string_view, 2> kFeederTechniques = {kLumeniteTechnique, kFeedTechnique};
inline constexpr std::string_view kFeedFxSection = "RUZA5_Feed.fx";
inline constexpr std::string_view kLumeniteTraaSection = "lumenite_TRAA.fx";

// Puts the Feeder's technique (after LumeniteFX's kernel when
// `with_lumenite`) at the front of Techniques, and of TechniqueSorting when
// that key exists, drops the engine's techniques from the rest of each list,
// and sets the motion-vector define.
void put_feeder_techniques_first(IniFile& preset, bool with_lumenite);

// Sets `entries` in `section` in their order, replacing existing values.
void set_preset_section(IniFile& preset, std::string_view section, const std::vector<IniEntry>& entries);

// Gives LumeniteFX's TRAA section the engine's defaults for the keys it
// lacks; a user's values stay.
void set_lumenite_traa_defaults(IniFile& preset);

// The Feeder path's edits of the game folder's ReShadePreset.ini: loaded once
// (missing counts as empty), the techniques, the knobs `feed_fx_entries` in
// the RUZA5_Feed.fx section and the TRAA defaults, saved once, so the file
// changes once, whole. A file that cannot be read whole fails as ini_load
// says and is left as it is; a failed save returns the OS error unchanged.
Result<void> edit_feeder_preset(const std::filesystem::path& game_folder, bool with_lumenite,
                                const std::vector<IniEntry>& feed_fx_entries);

}  // namespace corvane
