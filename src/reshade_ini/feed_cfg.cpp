/*
 * Builds the Feeder's configuration as a list of "key=value" lines, edits lines in that list by
 * key, joins the list into text and writes that text into the game folder. The template is a fixed
 * table in the Feeder's order, and only the fields of FeedCfgFill vary between calls.
 * write_feed_cfg takes any text, and join_cfg_lines gives that text the "\n" line ends the file
 * uses.
 */
#include "reshade_ini/feed_cfg.h"

#include <fmt/format.h>

#include "platform/files.h"
#include "util/ascii_case.h"
#include "util/fixed_point.h"
#include "util/path_text.h"

namespace corvane {
namespace {

// Booleans are written as "1" or "0", the same form the template's fixed flag lines use, such as
// "enabled=1".
std::string flag_text(bool on) { return on ? "1" : "0"; }

}  // namespace

std::vector<std::string> feed_cfg_template_lines(const FeedCfgFill& fill) {
  // An array rather than a map keeps the lines in exactly this order. Each key appears once, so
  // set_cfg_line on a template key replaces its line instead of appending one. The empty last
  // value gives the line "auto_profile=".
  const std::pair<std::string_view, std::string> entries[] = {
      {"enabled", "1"},
      {"mode", "2"},
      {"hdr", "-1"},
      {"depth_inverted", "-1"},
      {"flags", "-1"},
      {"reset_every", "0"},
      {"warmup_rebuild", "180"},
      {"rebuild", "0"},
      {"log_frames", "3"},
      {"create_delay", "60"},
      {"preset", "0"},
      {"work_resolution", std::to_string(fill.work_resolution)},
      {"work_upscale", std::to_string(fill.work_upscale)},
      {"work_sharpness", util::fixed_point_text(fill.work_sharpness, 2)},
      {"gpu_timeout_ms", "2000"},
      {"buffer_home", "1"},
      {"async_home", "0"},
      {"sync_home", "0"},
      {"mv_scale_x", "1.000"},
      {"mv_scale_y", "1.000"},
      {"stall_log_ms", "50"},
      {"reset_mode", "2"},
      {"log_detail", "1"},
      {"log_detail_every", "60"},
      {"light_stab", "0"},
      {"light_stab_strength", "0.350"},
      {"light_stab_max_delta", "0.060"},
      {"ofa_enabled", flag_text(fill.ofa_enabled)},
      {"ofa_grid", std::to_string(fill.ofa_grid)},
      {"ofa_perf", std::to_string(fill.ofa_perf)},
      {"engine_velocity", flag_text(fill.engine_velocity)},
      {"velocity_cand", "-1"},
      {"velocity_decode", "0"},
      {"velocity_scale", "1.000"},
      {"quality_preset", std::string(fill.quality_preset)},
      {"auto_profile_applied", "0"},
      {"auto_profile", ""},
  };
  std::vector<std::string> lines;
  lines.reserve(std::size(entries));
  for (const auto& [key, value] : entries) lines.push_back(fmt::format("{}={}", key, value));
  return lines;
}

void set_cfg_line(std::vector<std::string>& lines, std::string_view key, std::string_view value) {
  std::string line = fmt::format("{}={}", key, value);
  // The "=" is part of the prefix, so key "rebuild" does not match "warmup_rebuild=0" or a longer
  // key. Each line is lowercased for the compare, so "Mode=5" matches key "mode". Lines are not
  // trimmed, so " mode=5" does not match.
  const std::string prefix = util::ascii_lowercase(key) + "=";
  for (std::string& existing : lines) {
    if (util::ascii_lowercase(existing).starts_with(prefix)) {
      // Only the first matching line is replaced, and later duplicates stay. The new line takes
      // the caller's key case, not the old line's.
      existing = std::move(line);
      return;
    }
  }
  lines.push_back(std::move(line));
}

std::string join_cfg_lines(const std::vector<std::string>& lines) {
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += '\n';
    text += lines[i];
  }
  // Lines {"a","b"} give "a\nb\n". An empty list gives "\n". A last line that already ends in "\n"
  // gets no second one.
  if (!text.ends_with('\n')) text += '\n';
  return text;
}

Result<void> write_feed_cfg(const std::filesystem::path& game_folder, std::string_view text) {
  const auto path = game_folder / kFeedCfgName;
  // The error gets "writing {path}" in front of the message from replace_file.
  return platform::replace_file(path, text)
      .map_error(with_context(fmt::format("writing {}", util::path_text_lossy(path))));
}

}  // namespace corvane
