// settings_file.h — the desktop application's settings.json as the engine
// reads it (it never writes it): its place under LOCALAPPDATA, the record
// with its defaults, and a reader that falls back to the defaults silently.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "util/error.h"
#include "util/json_cursor.h"

namespace corvane {

// Knob defaults the user set in the application; none means "not set".
struct KnobDefaults {
  std::optional<int32_t> work_resolution;
  std::optional<bool> ofa_enabled;
  std::optional<int32_t> ofa_grid;
  std::optional<int32_t> ofa_perf;
  std::optional<int32_t> reset_mode;
  std::optional<bool> light_stab;
  std::optional<bool> engine_velocity;
  std::optional<bool> appearance_mask;
  std::optional<bool> lighting_mask;
  std::optional<bool> detail_mask;
  std::optional<float> appearance_threshold;
  std::optional<float> lighting_threshold;
  std::optional<float> detail_threshold;

  bool operator==(const KnobDefaults&) const = default;
};

// The Feeder overlay's logging settings.
struct OverlayDefaults {
  int32_t log_detail = 1;
  int32_t evaluate_stride = 1;
  int32_t log_frames = 3;

  bool operator==(const OverlayDefaults&) const = default;
};

struct GameOverride {
  std::optional<std::string> api;
  std::optional<std::string> mode;

  bool operator==(const GameOverride&) const = default;
};

struct Settings {
  std::string quality = "auto";
  KnobDefaults knobs;
  OverlayDefaults overlay;
  bool advanced_open = false;
  bool renodx_stable_only = false;
  bool sort_newest = false;
  std::map<std::string, GameOverride> game_overrides;

  bool operator==(const Settings&) const = default;
};

// LOCALAPPDATA\velmora\settings.json; the base is "." when LOCALAPPDATA is
// not set. The folder also holds other per-user files of the engine.
std::filesystem::path settings_path();

Settings default_settings();

// The settings of a JSON text: an object by field names or an array by field
// order, at every level. Any deviation fails the whole text.
Result<Settings> parse_settings(std::string_view text);

// The file at settings_path(); a missing, unreadable, non-UTF-8 or invalid
// file gives default_settings(), silently.
Settings load_settings();

// The nested values of the settings record, read at the cursor.
util::JsonResult<KnobDefaults> read_knob_defaults(util::JsonCursor& cursor);
util::JsonResult<OverlayDefaults> read_overlay_defaults(util::JsonCursor& cursor);
util::JsonResult<std::map<std::string, GameOverride>> read_game_overrides(util::JsonCursor& cursor);

}  // namespace corvane
