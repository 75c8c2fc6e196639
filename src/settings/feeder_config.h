// feeder_config.h — what RUZA5-Feeder's files receive from a knob preset and
// the user's settings: the knob keys of its ReShadePreset.ini section, the
// text of ruza5-feed.cfg, and whether the game's Feeder log shows that the
// game refused a work resolution below 100 percent.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "reshade_ini/ini_file.h"
#include "settings/knob_preset.h"
#include "settings/settings_file.h"

namespace corvane {

// The nine mask, threshold and strength keys of the Feeder's preset section,
// in the order they are set: masks "1"/"0", thresholds with 3 decimals,
// strengths with 2.
std::vector<IniEntry> feed_fx_knob_entries(const KnobPreset& preset);

// The template's lines filled from `preset`, then the overlay settings and
// the knob defaults the user set applied (evaluate_stride clamped to 1..4;
// reset_every follows reset_mode). Joined with a final "\n".
std::string feed_cfg_text(const KnobPreset& preset, const Settings& settings);

// The Feeder's logs are searched up to this size, one piece at a time; a
// session's log stays far below it, and a larger file counts as unreadable.
inline constexpr uint64_t kFeederLogMaxBytes = 256ULL << 20;

// True when the game folder's ruza5-feed.log reports the staging failure of a
// smaller work resolution and its first line names a Feeder 0.15.0 or newer,
// or no readable version at all; false without a readable log.
bool work_resolution_refused(const std::filesystem::path& game_folder);

}  // namespace corvane
