// feed_cfg.h — RUZA5-Feeder's configuration file ruza5-feed.cfg: the fixed
// template of its "key=value" lines with the values a knob preset fills in,
// line edits by key, and the whole file written through a temporary sibling.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace corvane {

inline constexpr std::string_view kFeedCfgName = "ruza5-feed.cfg";

// The template's values that come from a knob preset.
struct FeedCfgFill {
  int32_t work_resolution = 0;  // percent
  int32_t work_upscale = 0;
  float work_sharpness = 0;  // written with 2 decimals
  bool ofa_enabled = false;
  int32_t ofa_grid = 0;
  int32_t ofa_perf = 0;
  bool engine_velocity = false;
  std::string_view quality_preset;  // "auto", "low", "medium" or "high"
};

// The template's 37 lines, without line ends, in the Feeder's order.
std::vector<std::string> feed_cfg_template_lines(const FeedCfgFill& fill);

// Replaces the first line that starts with "{key}=" (ASCII case ignored, the
// line not trimmed) by "{key}={value}", or appends that line.
void set_cfg_line(std::vector<std::string>& lines, std::string_view key, std::string_view value);

// The lines joined with "\n", ending with "\n".
std::string join_cfg_lines(const std::vector<std::string>& lines);

// Replaces the game folder's ruza5-feed.cfg with `text`; a failure reads
// "writing {path}: {operating system's message}".
Result<void> write_feed_cfg(const std::filesystem::path& game_folder, std::string_view text);

}  // namespace corvane
