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
// sets the motion-vector define, and saves. A missing file counts as empty;
// fails only on the write.
Result<void> put_feeder_techniques_first(const std::filesystem::path& game_folder, bool with_lumenite);

// Sets `entries` in `section` of the preset file in their order, replacing
// existing values, and saves; fails only on the write.
Result<void> set_preset_section(const std::filesystem::path& game_folder, std::string_view section,
                                const std::vector<IniEntry>& entries);

// When the preset file exists, gives LumeniteFX's TRAA section the engine's
// defaults for the keys it lacks and saves; a user's values stay. Fails only
// on the write.
Result<void> set_lumenite_traa_defaults(const std::filesystem::path& game_folder);

}  // namespace corvane
