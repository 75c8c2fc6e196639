#include "installer/steps/reshade_config_step.h"

#include <filesystem>
#include <string>

#include "installer/steps/lumenite_traa_patch.h"
#include "reshade_ini/feed_cfg.h"
#include "reshade_ini/reshade_ini_edits.h"
#include "reshade_ini/reshade_preset_edits.h"
#include "settings/feeder_config.h"
#include "settings/knob_preset.h"
#include "settings/settings_file.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

// Below this the Feeder renders at a reduced work resolution, which some
// games refuse.
constexpr int32_t kFullWorkResolution = 100;

Result<StepFiles> write_feeder_files(const fs::path& folder, const StepContext& context) {
  // Copied out of the slot (its lock already released) before any file work.
  const KnobPreset preset = chosen_or_medium_knob_preset();

  // One load, every edit, one save: the file changes once, whole, however
  // the step ends.
  if (auto done = edit_feeder_preset(folder, preset.lumenite_mv, feed_fx_knob_entries(preset)); !done) {
    return fail(done.error());
  }

  const bool held = preset.work_resolution < kFullWorkResolution && work_resolution_refused(folder);
  KnobPreset for_file = preset;
  if (held) for_file.work_resolution = kFullWorkResolution;
  // The old file is never read: it is regenerated on every run.
  if (auto done = write_feed_cfg(folder, feed_cfg_text(for_file, load_settings())); !done) {
    return fail(done.error());
  }

  StepFiles files{std::string(kReshadeIniName), std::string(kReshadePresetName), std::string(kFeedCfgName)};
  if (held) files.emplace_back(kWorkResolutionHeldText);
  context.progress(100, "ReShade + feeder defaults (Optimize on first attach)");

  auto patched = patch_lumenite_traa(folder);
  if (!patched) return fail(patched.error());
  if (*patched) files.push_back(std::move(**patched));
  return files;
}

}  // namespace

Result<StepFiles> write_reshade_config(const StepContext& context) {
  const fs::path folder = game_folder(context.game);
  if (auto done = edit_reshade_ini(folder); !done) return fail(done.error());
  if (context.game.native_dlss) {
    context.progress(100, "ReShade.ini written");
    return StepFiles{std::string(kReshadeIniName)};
  }
  return write_feeder_files(folder, context);
}

}  // namespace corvane
