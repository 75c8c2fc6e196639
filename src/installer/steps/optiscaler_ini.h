// optiscaler_ini.h — OptiScaler.ini brought in line with the installed build:
// the DLSS-NR pass, its working scale, the multi-frame-generation unlocks,
// OptiScaler's own frame generation, the process filter and RE Engine
// hotfixes. The file is edited as text, so every line it does not set stays
// byte for byte (comments, blank lines, line ends, spacing, key order).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "game/game_info.h"
#include "util/error.h"

namespace corvane {

inline constexpr std::string_view kOptiScalerIni = "OptiScaler.ini";
inline constexpr std::string_view kWorkingScaleEnv = "VELMORA_WORKING_SCALE";
inline constexpr std::string_view kOptiFgEnv = "VELMORA_OPTI_FG";

// `text` with `key` set to `value` in `section` (header matched ignoring
// ASCII case, key exactly): every line of every such section that carries
// the key is rewritten to "key=value" with its own line end; a missing key is
// added after the last real line of the section's first occurrence; a missing
// section is appended. nullopt when the text already holds the value
// everywhere the key stands. Every other byte is kept.
std::optional<std::string> set_ini_text_value(std::string_view text, std::string_view section, std::string_view key,
                                              std::string_view value);

// The trimmed text after the first "=" of the first line of `section` whose
// name is `key`; nullopt when there is none or that line has no "=".
std::optional<std::string> get_ini_text_value(std::string_view text, std::string_view section, std::string_view key);

// The DlssNr working scale VELMORA_WORKING_SCALE asks for: its text unchanged
// when it is a decimal number from 0.25 to 2.0, else "1.0".
std::string working_scale_setting();

// Applies the engine's settings to the game folder's OptiScaler.ini. A file
// that is missing or not UTF-8 is left alone (success); one larger than
// kIniMaxBytes, or that cannot be read, is left alone and fails as
// read_config_file says; a failed write is the file system's error. The
// build is the AMD NR one when use_amdnr_build says so for the game's GPU.
// A byte-order mark in front of the text is read as absent and kept.
Result<void> apply_optiscaler_settings(const GameInfo& game, const std::filesystem::path& game_folder);

}  // namespace corvane
