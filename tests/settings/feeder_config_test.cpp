/*
 * Checks how a knob preset and the user's settings become the feeder's configuration.
 * feed_fx_knob_entries turns the mask, threshold and strength knobs into nine preset entries with
 * fixed decimals, and feed_cfg_text renders the 38-line config text. work_resolution_refused reads
 * the feeder's log in a game folder and reports whether it recorded the work-resolution failure
 * phrase.
 */
#include "settings/feeder_config.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace corvane {
namespace {

using test::TempDir;

TEST(FeedFxKnobEntries, MediumPresetTexts) {
  // Masks are written as 1 or 0, thresholds with three decimals and strengths with two.
  const std::vector<IniEntry> expected = {
      {"APPEARANCE_MASK", "1"}, {"APPEARANCE_THRESHOLD", "0.035"}, {"APPEARANCE_STRENGTH", "1.25"},
      {"LIGHTING_MASK", "1"},   {"LIGHTING_THRESHOLD", "0.040"},   {"LIGHTING_STRENGTH", "1.35"},
      {"DETAIL_MASK", "1"},     {"DETAIL_THRESHOLD", "0.018"},     {"DETAIL_STRENGTH", "1.40"},
  };
  EXPECT_EQ(feed_fx_knob_entries(medium_knob_preset()), expected);
}

TEST(FeedFxKnobEntries, MasksOffAndValuesAboveOne) {
  KnobPreset preset = high_knob_preset();
  preset.lighting_mask = false;
  preset.detail_threshold = 1.5f;
  const auto entries = feed_fx_knob_entries(preset);
  ASSERT_EQ(entries.size(), 9u);
  EXPECT_EQ(entries[3], (IniEntry{"LIGHTING_MASK", "0"}));
  // Turning the lighting mask off writes 0 but still writes its strength, and values above one are
  // not clamped: 1.5 becomes "1.500" as a threshold.
  EXPECT_EQ(entries[5], (IniEntry{"LIGHTING_STRENGTH", "1.50"}));
  EXPECT_EQ(entries[7], (IniEntry{"DETAIL_THRESHOLD", "1.500"}));
  EXPECT_EQ(entries[8], (IniEntry{"DETAIL_STRENGTH", "1.55"}));
}

// The lines of the text that differ from the Medium template with default
// settings, as "key=value", plus every line the template lacks.
std::vector<std::string> changed_lines(const std::string& text) {
  // A line counts as unchanged when it appears whole anywhere in the base text, at its start or
  // between two line ends, so a line's position is not compared.
  const std::string base = feed_cfg_text(medium_knob_preset(), default_settings());
  std::vector<std::string> changed;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    const std::string line = text.substr(start, end - start);
    if (base.find("\n" + line + "\n") == std::string::npos && !base.starts_with(line + "\n")) {
      changed.push_back(line);
    }
    start = end + 1;
  }
  return changed;
}

TEST(FeedCfgText, DefaultSettingsOnTheMediumPreset) {
  EXPECT_EQ(feed_cfg_text(medium_knob_preset(), default_settings()),
            "enabled=1\nmode=2\nhdr=-1\ndepth_inverted=-1\nflags=-1\nreset_every=0\nwarmup_rebuild=180\n"
            "rebuild=0\nlog_frames=3\ncreate_delay=60\npreset=0\nwork_resolution=85\nwork_upscale=1\n"
            "work_sharpness=0.30\ngpu_timeout_ms=2000\nbuffer_home=1\nasync_home=0\nsync_home=0\n"
            "mv_scale_x=1.000\nmv_scale_y=1.000\nstall_log_ms=50\nreset_mode=2\nlog_detail=1\n"
            "log_detail_every=60\nlight_stab=0\nlight_stab_strength=0.350\nlight_stab_max_delta=0.060\n"
            "ofa_enabled=0\nofa_grid=2\nofa_perf=10\nengine_velocity=1\nvelocity_cand=-1\nvelocity_decode=0\n"
            "velocity_scale=1.000\nquality_preset=medium\nauto_profile_applied=0\nauto_profile=\n"
            "evaluate_stride=1\n");
}

struct SettingsCase {
  const char* name;
  Settings settings;
  std::vector<std::string> changed;
};

// Starts from default_settings and applies one change, so each row states only what it alters.
Settings with(auto change) {
  Settings settings = default_settings();
  change(settings);
  return settings;
}

TEST(FeedCfgText, SettingsAppliedToTheirLines) {
  // Expected lists are in file order. reset_mode 1 also sets reset_every to 1, while 3 changes
  // only its own line, and evaluate_stride is clamped into 1 to 4.
  const SettingsCase cases[] = {
      {"overlay values; stride below the range",
       with([](Settings& s) {
         // By the expected lines, these fields are log detail 4, stride 0 and log frames 12; the
         // stride is raised to 1, the default, so no evaluate_stride line differs.
         s.overlay = {4, 0, 12};
       }),
       {"log_frames=12", "log_detail=4"}},
      {"stride above the range", with([](Settings& s) { s.overlay.evaluate_stride = 9; }), {"evaluate_stride=4"}},
      {"stride inside the range", with([](Settings& s) { s.overlay.evaluate_stride = 3; }), {"evaluate_stride=3"}},
      {"reset_mode 1 resets every frame",
       with([](Settings& s) { s.knobs.reset_mode = 1; }),
       {"reset_every=1", "reset_mode=1"}},
      {"reset_mode 3", with([](Settings& s) { s.knobs.reset_mode = 3; }), {"reset_mode=3"}},
      {"flags and ofa_perf",
       with([](Settings& s) {
         // The two flags are written as 1 or 0 and ofa_perf as its number.
         s.knobs.light_stab = true;
         s.knobs.engine_velocity = false;
         s.knobs.ofa_perf = 5;
       }),
       {"light_stab=1", "ofa_perf=5", "engine_velocity=0"}},
      {"knob defaults the file does not take",
       with([](Settings& s) {
         // The lines for these fields follow the Medium preset passed in, not the settings, so
         // none changes.
         s.knobs.work_resolution = 50;
         s.knobs.ofa_enabled = true;
         s.knobs.detail_threshold = 0.5f;
         s.quality = "quality";
       }),
       {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(changed_lines(feed_cfg_text(medium_knob_preset(), c.settings)), c.changed) << c.name;
  }
}

// One row: the text written to ruza5-feed.log, or none, and whether a refusal is expected.
struct LogCase {
  const char* name;
  const char* log;  // nullptr: no log
  bool refused;
};

TEST(WorkResolutionRefused, PhraseAndFeederVersionOfTheFirstLine) {
  // The phrase must match in case. The version is the token after the first token containing the
  // feeder name, with missing or non-numeric pieces counted as 0. Below 0.15 the phrase is
  // ignored, and when no version is found, or it starts with a non-digit, the phrase counts. A log
  // that is not UTF-8 gives false here even with the phrase.
  const LogCase cases[] = {
      {"no log", nullptr, false},
      {"no refusal", "[ruza5-feed 0.16.0] started\nall good\n", false},
      {"0.14.9 is too old to trust", "ruza5-feed 0.14.9 x64\nwork-resolution staging SRV failed\n", false},
      {"0.15.0", "ruza5-feed 0.15.0\nwork-resolution staging SRV failed\n", true},
      {"1.0 with a suffix", "log: ruza5-feed.addon64 1.0-rc2\r\nwork-resolution staging SRV failed", true},
      {"0.15 with pieces missing", "ruza5-feed 0.15\nwork-resolution staging SRV failed\n", true},
      {"non-numeric piece counts 0", "ruza5-feed 0.x.7\nwork-resolution staging SRV failed\n", false},
      {"version not starting with a digit", "ruza5-feed v0.10.0\nwork-resolution staging SRV failed\n", true},
      {"no token after the name", "session ruza5-feed\nwork-resolution staging SRV failed\n", true},
      {"no Feeder token at all", "work-resolution staging SRV failed\n", true},
      {"phrase case counts", "ruza5-feed 0.16.0\nWork-Resolution staging SRV failed\n", false},
      {"not UTF-8", "ruza5-feed 0.16.0\xff\nwork-resolution staging SRV failed\n", false},
  };
  for (const auto& c : cases) {
    // Each row gets a fresh folder, so no log carries over between rows.
    TempDir game;
    if (c.log) game.write("ruza5-feed.log", c.log);
    EXPECT_EQ(work_resolution_refused(game.path()), c.refused) << c.name;
  }
}

}  // namespace
}  // namespace corvane
