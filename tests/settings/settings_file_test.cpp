/*
 * Tests reading settings.json: where the file is looked for, which texts parse into a Settings
 * value, and which texts are refused whole. SettingsWorld points LOCALAPPDATA at a fresh temporary
 * folder, so load_settings reads the file written through it or finds none. parse_settings is
 * called directly on the texts. Expected values start from a default Settings and change only the
 * fields a text sets. A refused file must make load_settings return default_settings().
 */
#include "settings/settings_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>

#include "support/temp_dir.h"

namespace corvane {
namespace {

using test::ScopedEnv;
using test::TempDir;

// A LOCALAPPDATA of its own, with settings.json written when given.
class SettingsWorld {
 public:
  // dir_ is declared before env_, so the folder exists when env_ takes its path, and env_ is
  // destroyed first; swapping the two fields would read the path of an unbuilt TempDir.
  SettingsWorld() : env_("LOCALAPPDATA", dir_.path().c_str()) {}
  // The relative path matches where settings_path() looks under LOCALAPPDATA.
  void write(std::string_view text) const { dir_.write("velmora/settings.json", text); }

 private:
  TempDir dir_;
  ScopedEnv env_;
};

TEST(SettingsPath, UnderLocalAppDataOrTheCurrentFolder) {
  {
    // The inner braces end this ScopedEnv before the variable is unset below.
    ScopedEnv env("LOCALAPPDATA", "/users/me/AppData/Local");
    EXPECT_EQ(settings_path(), std::filesystem::path("/users/me/AppData/Local/velmora/settings.json"));
  }
  ScopedEnv unset("LOCALAPPDATA", nullptr);
  // Without LOCALAPPDATA the expected path is relative to the current folder rather than absolute.
  EXPECT_EQ(settings_path(), std::filesystem::path("./velmora/settings.json"));
}

TEST(SettingsFile, WithoutAFileEveryValueIsItsDefault) {
  SettingsWorld world;
  const Settings settings = load_settings();
  EXPECT_EQ(settings, default_settings());
  EXPECT_EQ(settings.quality, "auto");
  EXPECT_EQ(settings.overlay, (OverlayDefaults{1, 1, 3}));
  EXPECT_EQ(settings.knobs, KnobDefaults{});
  EXPECT_FALSE(settings.knobs.reset_mode.has_value());
  EXPECT_TRUE(settings.game_overrides.empty());
}

TEST(SettingsFile, ReadsAFullFile) {
  SettingsWorld world;
  // Every field takes a value away from its default: the integer fields carry the 32-bit limits
  // 2147483647 and -2147483648, a float field takes the integer 1, and another float takes a
  // negative exponent.
  world.write(R"({
    "quality": "quality",
    "knobs": {"work_resolution": 85, "ofa_enabled": true, "ofa_grid": -1, "ofa_perf": 2147483647,
              "reset_mode": 1, "light_stab": false, "engine_velocity": true, "appearance_mask": true,
              "lighting_mask": false, "detail_mask": true, "appearance_threshold": 0.035,
              "lighting_threshold": 1, "detail_threshold": -2.5e-2},
    "overlay": {"log_detail": 2, "evaluate_stride": 9, "log_frames": -2147483648},
    "advanced_open": true, "renodx_stable_only": true, "sort_newest": true,
    "game_overrides": {"b.exe": {"api": "dx12", "mode": null}, "a.exe": {}}
  })");
  const Settings s = load_settings();
  EXPECT_EQ(s.quality, "quality");
  EXPECT_EQ(s.knobs.work_resolution, 85);
  EXPECT_EQ(s.knobs.ofa_enabled, true);
  EXPECT_EQ(s.knobs.ofa_grid, -1);
  EXPECT_EQ(s.knobs.ofa_perf, 2147483647);
  EXPECT_EQ(s.knobs.reset_mode, 1);
  EXPECT_EQ(s.knobs.light_stab, false);
  EXPECT_EQ(s.knobs.engine_velocity, true);
  EXPECT_EQ(s.knobs.lighting_mask, false);
  EXPECT_EQ(s.knobs.appearance_threshold, 0.035f);
  EXPECT_EQ(s.knobs.lighting_threshold, 1.0f);
  EXPECT_EQ(s.knobs.detail_threshold, -0.025f);
  // -2147483647 - 1 forms the lowest int without writing 2147483648, which as a literal is too
  // large for int.
  EXPECT_EQ(s.overlay, (OverlayDefaults{2, 9, -2147483647 - 1}));
  EXPECT_TRUE(s.advanced_open && s.renodx_stable_only && s.sort_newest);
  ASSERT_EQ(s.game_overrides.size(), 2U);
  // a.exe comes first even though it is written second, because the map keeps its keys sorted.
  EXPECT_EQ(s.game_overrides.begin()->first, "a.exe");
  EXPECT_EQ(s.game_overrides.at("a.exe"), GameOverride{});
  EXPECT_EQ(s.game_overrides.at("b.exe"), (GameOverride{"dx12", std::nullopt}));
}

// Texts that are read, and what differs from the defaults.
TEST(SettingsFile, PartialAndPositionalRecordsKeepDefaultsForWhatIsMissing) {
  struct Case {
    const char* text;
    Settings expected;
  };
  // Each expected value is a default Settings with only the fields its text sets changed.
  Settings only_log_frames;
  only_log_frames.overlay.log_frames = 10;
  Settings knob_ofa_perf;
  knob_ofa_perf.knobs.ofa_perf = 3;
  Settings negative_zero;
  negative_zero.overlay.log_frames = 0;
  negative_zero.knobs.reset_mode = 0;
  Settings same_key_apart;
  same_key_apart.overlay.log_detail = 2;
  // The array form fills fields by position: first quality; then knobs as [work_resolution, a null
  // that keeps the second knob's default, ofa_grid]; then overlay as [log_detail,
  // evaluate_stride], with log_frames kept at 3; then advanced_open.
  Settings positional;
  positional.quality = "balanced";
  positional.knobs.work_resolution = 70;
  positional.knobs.ofa_grid = 2;
  positional.overlay = {4, 2, 3};
  positional.advanced_open = true;
  // Each of these cases keeps the defaults for what it leaves out: a null reset_mode stays unset,
  // unknown keys such as future and theme are skipped with their values, and blanks around the
  // object and an empty array change nothing.
  const Case cases[] = {
      {R"({"overlay": {"log_frames": 10}})", only_log_frames},
      {R"({"knobs": {"reset_mode": null}})", Settings{}},
      {R"({"knobs": {"ofa_perf": 3, "future": [1, {"x": null}]}, "theme": "dark"})", knob_ofa_perf},
      // "-0" is written as an integer; only a fraction or an exponent is not.
      {R"({"overlay": {"log_frames": -0}, "knobs": {"reset_mode": -0}})", negative_zero},
      // One key in several objects is no duplicate.
      {R"({"log_detail": 1, "overlay": {"log_detail": 2}, "future": {"log_detail": {"log_detail": [{"log_detail": 3}]}}})",
       same_key_apart},
      {R"(["balanced", [70, null, 2], [4, 2], true])", positional},
      {" \n\t{}\r\n ", Settings{}},
      {"[]", Settings{}},
  };
  for (const Case& c : cases) {
    auto settings = parse_settings(c.text);
    // The error chain is printed only when a text fails to parse, and the ASSERT stops the test at
    // that text.
    ASSERT_TRUE(settings) << c.text << ": " << settings.error().chain_text();
    EXPECT_EQ(*settings, c.expected) << c.text;
  }
}

TEST(SettingsFile, AnyBadValueDiscardsTheWholeFile) {
  // Each text breaks one rule. These include an integer field given a fraction, an exponent, a
  // negative zero with a fraction part or a value beyond 32 bits; a wrong type or a null; a
  // repeated key; a byte-order mark; trailing text or a trailing comma; a positional array that is
  // too long; a top level that is not an object or array; or no text at all.
  const char* const kInvalid[] = {
      R"({"overlay": {"log_frames": 10}, "knobs": {"work_resolution": 85.0}})",
      R"({"overlay": {"log_frames": 2.5}})",
      R"({"overlay": {"log_frames": 1e1}})",
      R"({"overlay": {"log_frames": 2147483648}})",
      R"({"overlay": {"log_frames": -2147483649}})",
      R"({"overlay": {"log_frames": -0.0}})",
      R"({"overlay": {"log_frames": -0e0}})",
      R"({"overlay": {"log_frames": 0E+0}})",
      R"({"overlay": {"log_frames": 7.0}})",
      R"({"overlay": {"log_frames": -99999999999}})",
      R"({"overlay": {"log_frames": 100000000000000000000}})",
      R"({"overlay": {"log_frames": "7"}})",
      R"({"overlay": null})",
      R"({"quality": null})",
      R"({"advanced_open": 1})",
      R"({"knobs": {"light_stab": "true"}})",
      R"({"quality": "auto", "quality": "auto"})",
      R"({"knobs": {"ofa_grid": 1, "ofa_grid": 1}})",
      R"({"game_overrides": {"a.exe": {}, "a.exe": {}}})",
      // A key given twice is refused in every object, unknown keys and the
      // objects inside their skipped values included.
      R"({"theme": "dark", "theme": "dark"})",
      R"({"theme": 1, "quality": "auto", "theme": {}})",
      R"({"knobs": {"future": 1, "future": 2}})",
      R"({"overlay": {"future": null, "log_frames": 3, "future": null}})",
      R"({"game_overrides": {"a.exe": {"x": 1, "x": 1}}})",
      R"({"future": {"a": 1, "a": 1}})",
      R"({"future": [1, {"b": {"a": 1, "c": [], "a": 2}}]})",
      R"(["auto", {"future": {"a": 1, "a": 1}}])",
      R"({"game_overrides": {"a.exe": {"api": 12}}})",
      R"({"game_overrides": []})",
      "\xef\xbb\xbf{}",
      R"({} {})",
      R"({"quality": "auto",})",
      R"(["auto", {}, {}, false, false, false, {}, "extra"])",
      R"("auto")",
      "",
  };
  for (const char* text : kInvalid) EXPECT_FALSE(parse_settings(text)) << text;

  SettingsWorld world;
  // log_frames is valid here, yet the 85.0 beside it makes load_settings fall back to every
  // default.
  world.write(R"({"overlay": {"log_frames": 10}, "knobs": {"work_resolution": 85.0}})");
  EXPECT_EQ(load_settings(), default_settings());
  // A lone 0xE9 byte before the closing quote is not valid UTF-8, so this file is refused as well.
  world.write("{\"quality\": \"caf\xe9\"}");
  EXPECT_EQ(load_settings(), default_settings());
}

TEST(SettingsFile, FloatsTakeTheNearestSinglePrecisionValue) {
  struct Case {
    const char* number;
    float value;
  };
  // Each number becomes detail_threshold. Values below the float range round to zero and values
  // above it round to an infinity. 18446744073709551616, which is 2 to the 64th, is a power of two
  // that a float holds exactly.
  const Case cases[] = {
      {"0.1", 0.1f},
      {"1e-50", 0.0f},
      {"3.4028235e38", 3.4028235e38f},
      {"1e39", std::numeric_limits<float>::infinity()},
      {"-1e39", -std::numeric_limits<float>::infinity()},
      {"18446744073709551616", 18446744073709551616.0f},
      // Any JSON number: integers, "-0", exponents, and numbers beyond the
      // range of a double, which round to an infinity or to zero.
      {"7", 7.0f},
      {"-2147483649", -2147483649.0f},
      {"-0", -0.0f},
      {"25E-2", 0.25f},
      {"1e+2", 100.0f},
      {"1e400", std::numeric_limits<float>::infinity()},
      {"-1e400", -std::numeric_limits<float>::infinity()},
      {"1e-400", 0.0f},
      {"1e99999999999", std::numeric_limits<float>::infinity()},
      {"0e99999999999", 0.0f},
      {"1000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "00000000",
       std::numeric_limits<float>::infinity()},
      // Rounded once from the text: a double first would round this down.
      {"1.00000005960464477539062500000000001", 1.00000011920928955078125f},
  };
  for (const Case& c : cases) {
    auto settings = parse_settings(std::string(R"({"knobs": {"detail_threshold": )") + c.number + "}}");
    ASSERT_TRUE(settings) << c.number << ": " << settings.error().chain_text();
    ASSERT_TRUE(settings->knobs.detail_threshold) << c.number;
    EXPECT_EQ(*settings->knobs.detail_threshold, c.value) << c.number;
    // EXPECT_EQ treats -0.0f and 0.0f as equal, so the sign bit is checked separately to catch the
    // "-0" case.
    EXPECT_EQ(std::signbit(*settings->knobs.detail_threshold), std::signbit(c.value)) << c.number;
  }
}

TEST(SettingsFile, WithoutLocalAppDataItIsReadFromTheCurrentFolder) {
  TempDir dir;
  dir.write("velmora/settings.json", R"({"overlay": {"evaluate_stride": 3}})");
  ScopedEnv unset("LOCALAPPDATA", nullptr);
  const auto previous = std::filesystem::current_path();
  // load_settings runs between the two current_path calls, so the relative ./velmora path resolves
  // inside the temporary folder; the previous folder is restored before the check.
  std::filesystem::current_path(dir.path());
  const Settings settings = load_settings();
  std::filesystem::current_path(previous);
  EXPECT_EQ(settings.overlay.evaluate_stride, 3);
}

}  // namespace
}  // namespace corvane
