/*
 * Turns a KnobPreset and the user's Settings into the Feeder's preset-section entries and its
 * config text, and reads the Feeder log to judge a refused work resolution. feed_cfg_text first
 * fills the template from the preset through cfg_fill, then overlays the settings with
 * apply_settings. A knob the user set therefore wins over the preset's value for the keys
 * apply_settings covers. work_resolution_refused searches the log for the refusal phrase and
 * trusts a hit only when the log's first line shows a new enough version.
 */
#include "settings/feeder_config.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <string>
#include <string_view>

#include "core/file_search.h"
#include "reshade_ini/feed_cfg.h"
#include "util/fixed_point.h"
#include "util/text_lines.h"
#include "util/trim.h"
#include "util/utf8.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kFeedLogName = "ruza5-feed.log";
constexpr std::string_view kRefusalPhrase = "work-resolution staging SRV failed";
constexpr std::string_view kFeederToken = "ruza5-feed";
// The first Feeder whose refusal message is trustworthy; older ones logged it
// for resolutions the game would have accepted.
constexpr std::array<uint64_t, 3> kTrustedRefusalVersion = {0, 15, 0};

std::string flag_text(bool on) { return on ? "1" : "0"; }

// A piece that is not a plain decimal number counts 0.
uint64_t version_piece(std::string_view piece) {
  // from_chars must consume the whole piece, so "rc1", an empty piece and a value too large for
  // uint64_t all give 0.
  uint64_t number = 0;
  const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), number);
  return error == std::errc() && end == piece.data() + piece.size() ? number : 0;
}

// The first three numbers of a version split at "." and "-"; missing ones are 0.
std::array<uint64_t, 3> version_numbers(std::string_view version) {
  // Example: "0.15.2-beta" splits into "0", "15" and "2", giving {0,15,2}. "1.2" gives {1,2,0}.
  // "0.15-rc1" gives {0,15,0} because "rc1" counts 0.
  std::array<uint64_t, 3> numbers{};
  for (uint64_t& number : numbers) {
    const size_t end = version.find_first_of(".-");
    number = version_piece(version.substr(0, end));
    // With no separator left, the remaining numbers keep their zero.
    if (end == std::string_view::npos) break;
    version.remove_prefix(end + 1);
  }
  return numbers;
}

// The version is the token right after the first token starting with "ruza5-feed". Example:
// "ruza5-feed 0.14.3 started" gives {0,14,3}, which is below {0,15,0}, so the result is false.
bool version_trusts_refusal(std::string_view first_line) {
  const auto tokens = util::split_white_space(first_line);
  const auto feeder = std::find_if(tokens.begin(), tokens.end(),
                                   [](std::string_view token) { return token.starts_with(kFeederToken); });
  // No Feeder token, or nothing after it, means no readable version, and that trusts the refusal.
  if (feeder == tokens.end() || feeder + 1 == tokens.end()) return true;
  const std::string_view version = *(feeder + 1);
  if (version.empty() || version.front() < '0' || version.front() > '9') return true;
  // std::array compares lexicographically: {0,15,0} and {1,0,0} pass, {0,14,9} does not.
  return version_numbers(version) >= kTrustedRefusalVersion;
}

FeedCfgFill cfg_fill(const KnobPreset& preset) {
  return FeedCfgFill{
      .work_resolution = preset.work_resolution,
      .work_upscale = preset.work_upscale,
      .work_sharpness = preset.work_sharpness,
      .ofa_enabled = preset.ofa_enabled,
      .ofa_grid = preset.ofa_grid,
      .ofa_perf = preset.ofa_perf,
      .engine_velocity = preset.engine_velocity,
      .quality_preset = knob_quality_name(preset.quality),
  };
}

void apply_settings(std::vector<std::string>& lines, const Settings& settings) {
  const OverlayDefaults& overlay = settings.overlay;
  const KnobDefaults& knobs = settings.knobs;
  // Overlay values are always written; each knob default below is written only when the user set
  // it.
  set_cfg_line(lines, "log_detail", std::to_string(overlay.log_detail));
  // Example: a stride of 0 is written as 1 and a stride of 7 as 4.
  set_cfg_line(lines, "evaluate_stride", std::to_string(std::clamp(overlay.evaluate_stride, 1, 4)));
  set_cfg_line(lines, "log_frames", std::to_string(overlay.log_frames));
  if (knobs.reset_mode) {
    set_cfg_line(lines, "reset_mode", std::to_string(*knobs.reset_mode));
    // reset_every is "1" only for reset_mode 1. Reset_mode 2 writes "0".
    set_cfg_line(lines, "reset_every", *knobs.reset_mode == 1 ? "1" : "0");
  }
  if (knobs.light_stab) set_cfg_line(lines, "light_stab", flag_text(*knobs.light_stab));
  if (knobs.engine_velocity) set_cfg_line(lines, "engine_velocity", flag_text(*knobs.engine_velocity));
  if (knobs.ofa_perf) set_cfg_line(lines, "ofa_perf", std::to_string(*knobs.ofa_perf));
}

}  // namespace

std::vector<IniEntry> feed_fx_knob_entries(const KnobPreset& preset) {
  const auto threshold = [](float value) { return util::fixed_point_text(value, 3); };
  const auto strength = [](float value) { return util::fixed_point_text(value, 2); };
  return {
      {"APPEARANCE_MASK", flag_text(preset.appearance_mask)},
      {"APPEARANCE_THRESHOLD", threshold(preset.appearance_threshold)},
      {"APPEARANCE_STRENGTH", strength(preset.appearance_strength)},
      {"LIGHTING_MASK", flag_text(preset.lighting_mask)},
      {"LIGHTING_THRESHOLD", threshold(preset.lighting_threshold)},
      {"LIGHTING_STRENGTH", strength(preset.lighting_strength)},
      {"DETAIL_MASK", flag_text(preset.detail_mask)},
      {"DETAIL_THRESHOLD", threshold(preset.detail_threshold)},
      {"DETAIL_STRENGTH", strength(preset.detail_strength)},
  };
}

std::string feed_cfg_text(const KnobPreset& preset, const Settings& settings) {
  std::vector<std::string> lines = feed_cfg_template_lines(cfg_fill(preset));
  apply_settings(lines, settings);
  return join_cfg_lines(lines);
}

bool work_resolution_refused(const fs::path& game_folder) {
  const auto log = search_text_file(game_folder / kFeedLogName, kFeederLogMaxBytes, {kRefusalPhrase});
  // No log, an unreadable log or no match for the single phrase (found[0]) all give false.
  if (!log || !log->found[0]) return false;
  return version_trusts_refusal(log->first_line);
}

}  // namespace corvane
