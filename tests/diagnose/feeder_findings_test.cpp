/*
 * Checks the findings that add_feeder_file_findings builds from the Feeder's log, config, host
 * logs and marker, each given as plain text. The fixture builds a SessionContext for a game whose
 * folder does not exist. Its run turns optional texts into FeederFiles the way real files would be
 * read, so each test states only which texts are present and which findings it expects.
 * findings_match then compares those against a severity and an expected text for each finding, in
 * order. A last free test goes through read_session_context and add_feeder_findings on a real
 * temporary folder.
 */
#include "diagnose/feeder_findings.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/finding_matchers.h"
#include "support/temp_dir.h"
#include "support/wine_registry.h"

namespace corvane {
namespace {

using test::Expected;
using test::findings_match;
using test::kBad;
using test::kOk;
using test::kWarn;

// The Feeder steps over texts alone, on a 64-bit game outside host64 whose
// folder does not exist, with an empty registry.
class FeederTextFindings : public ::testing::Test {
 protected:
  // context_ holds a pointer to game_, so later changes to game_ fields such as helper_mode reach
  // the step without rebuilding the context. game_dir and addon_dir are worked out once here, so
  // changing game_.exe after construction would not move them.
  FeederTextFindings() {
    game_.exe = "/nonexistent-corvane-game/Game.exe";
    context_.game = &game_;
    context_.game_dir = game_folder(game_);
    context_.addon_dir = addon_folder(game_);
    // The ReshadeLog starts empty, so it gives no finding unless a test replaces it, as the
    // second-session test does.
    context_.reshade_log = ReshadeLog::of_text("");
  }

  // The Feeder's files as texts (nullopt: absent), read the way the files are.
  struct FeederTexts {
    std::optional<std::string> feeder_log;
    // Only read to decide whether it reduces the work resolution; the step itself never sees the
    // config text.
    std::optional<std::string> feeder_config;
    std::optional<std::string> helper_host_log;
    std::optional<std::string> addon_host_log;
    // Written to a real file and compared, trimmed, with the recommended build name.
    std::optional<std::string> addon_marker;
  };

  // Each log text is parsed with FeederLog::of_text and an absent text stays nullopt. The config
  // becomes a single flag. Findings go into a fresh vector, so a test sees only this call's
  // findings, even when it reuses the fixture across cases.
  std::vector<Finding> run(const FeederTexts& texts) {
    const auto log = [](const std::optional<std::string>& text) {
      return text ? std::optional<FeederLog>(FeederLog::of_text(*text)) : std::nullopt;
    };
    FeederFiles files;
    files.feeder_log = log(texts.feeder_log);
    // An absent config short-circuits to false, so text_reduces_work_resolution is only called on
    // a config that exists.
    files.reduces_work_resolution = texts.feeder_config && text_reduces_work_resolution(*texts.feeder_config);
    files.helper_host_log = log(texts.helper_host_log);
    files.addon_host_log = log(texts.addon_host_log);
    // The marker goes through trimmed_file_equals on a real file, so a CRLF ending is handled as
    // it would be for the installed marker. With no marker text, classic_addon_marker is left as
    // FeederFiles sets it.
    if (texts.addon_marker) {
      test::TempDir dir;
      dir.write("marker", *texts.addon_marker);
      files.classic_addon_marker = trimmed_file_equals(dir / "marker", "renodx-ruza5-4.55");
    }
    std::vector<Finding> out;
    add_feeder_file_findings(context_, files, out);
    return out;
  }

  // The common case: a Feeder log only, with every other file and the config absent.
  std::vector<Finding> run_log(std::string feeder_log) {
    FeederTexts texts;
    texts.feeder_log = std::move(feeder_log);
    return run(texts);
  }

  // Members are built in declaration order, so the scoped prefix is in place before game_ and
  // context_, and it lasts for the whole test.
  test::ScopedWinePrefix prefix_;
  GameInfo game_;
  SessionContext context_;
};

// One table row: a name printed on failure, the Feeder log text, and the findings expected from
// it, empty when the log should give none.
struct LogCase {
  const char* name;
  std::string log;
  std::vector<Expected> expected;
};

// Host logs that would on their own give a ready finding and a measured-to-fail finding add
// nothing once the Feeder log is missing.
TEST_F(FeederTextFindings, WithoutAFeederLogOnlyThatIsReported) {
  FeederTexts texts;
  texts.helper_host_log = "feature ready";
  texts.addon_host_log = "is a combination measured to fail";
  EXPECT_TRUE(findings_match(run(texts), {{kBad, "No ruza5-feed.log: RUZA5-Feeder never started."}}));
}

// Rows expecting nothing show what a rule must not match. Examples are a later line that undoes an
// earlier one (technique found, a provider on the last effects line, a non-zero probe, varied
// depth) and a version at or above 0.15.1. A version with a leading letter or not on the first
// line also gives nothing.
TEST_F(FeederTextFindings, FeederLogRules) {
  const LogCase cases[] = {
      {"quiet log", "ruza5-feed 0.15.1 starting\n", {}},
      {"feature ready", "feature ready (DLAA)", {{kOk, "(feature ready … DLAA)."}}},
      {"frame and delivered on different lines", "frame 1\nall delivered", {{kOk, "Frames were delivered"}}},
      {"technique missing", "technique MISSING", {{kBad, "reshade-shaders\\Shaders — re-run Install."}}},
      {"technique found later", "technique MISSING\ntechnique found", {}},
      {"last effects line decides", "[feed] effects: a -> none (not installed)\n[feed] effects: a -> lumenite", {}},
      {"no provider",
       "[feed] effects: x\n[feed] effects: mv -> none (not installed)",
       {{kBad, "enable \"LUMENITE: Kernel 2.0\" ABOVE \"RUZA5_Feed\""}}},
      {"unsupported API",
       "only Direct3D 11/12, Vulkan and OpenGL games are supported",
       {{kBad, "The Feeder's normal 64-bit add-on stopped itself"}}},
      {"old feeder",
       "[12:00] ruza5-feed.addon64 0.15.0-rc up\n",
       {{kWarn, "RUZA5-Feeder 0.15.0-rc in the log is older than 0.15.1; re-run Install"}}},
      {"current feeder", "ruza5-feed 0.15.1-1\n", {}},
      {"version starting with a letter", "ruza5-feed v0.1.0\n", {}},
      {"version only on a later line", "start\nruza5-feed 0.1.0\n", {}},
      {"zero motion vectors", "MV probe: 10 samples, 0% non-zero\n", {{kBad, "Motion vectors are all zero"}}},
      {"last probe decides", "MV probe: a, 0% non-zero\nMV probe: a, 3% non-zero\n", {}},
      {"no comma", "MV probe 0 non-zero\n", {}},
      {"flat depth", "Depth probe: ok\nDepth probe: flat", {{kBad, "Depth is flat at the last probe"}}},
      {"depth recovered", "Depth probe: flat\nDepth probe: varied", {}},
      {"DLSS unavailable", "DLSS super sampling is not available", {{kBad, "NGX reported DLSS unavailable."}}},
      {"mixed releases",
       "x\n  host speaks protocol v3, this host v4  \n",
       {{kBad, "different releases: host speaks protocol v3, this host v4 Run Install again"}}},
      {"stopped", "stopped: one\n  stopped: two  \n", {{kBad, "The feed stopped itself: stopped: two"}}},
      {"crash", "CRASH RECORDED", {{kWarn, "upstream issue #16"}}},
      {"staging with share",
       "work resolution (75%) set\nwork-resolution staging SRV failed",
       {{kBad, "textures at 75% of the frame: \"work-resolution staging SRV failed\", three times"}}},
      {"staging without share", "work-resolution staging SRV failed", {{kBad, "textures at below 100% of the frame"}}},
      // The share runs to the first ")" after the phrase, even past a repeat of it.
      {"staging with the phrase twice",
       "work resolution (work resolution (50%) set\nwork-resolution staging SRV failed",
       {{kBad, "textures at work resolution (50% of the frame"}}},
  };
  // The name is streamed into the failure message, so a failing row can be found in the table.
  for (const LogCase& c : cases) EXPECT_TRUE(findings_match(run_log(c.log), c.expected)) << c.name;
}

// Findings follow the step's own order, not the log's. The version warning comes after the ready
// and delivered findings although the version is on the first line. The crash warning comes last
// although CRASH RECORDED comes before the stopped and unavailable lines.
TEST_F(FeederTextFindings, FindingsKeepTheirOrder) {
  const std::string log =
      "ruza5-feed 0.10.0\nfeature ready\nframe delivered\nCRASH RECORDED\nstopped: by user\n"
      "DLSS super sampling is not available\n";
  EXPECT_TRUE(findings_match(run_log(log), {{kOk, "feature ready"},
                                            {kOk, "Frames were delivered"},
                                            {kWarn, "older than 0.15.1"},
                                            {kBad, "DLSS unavailable"},
                                            {kBad, "stopped itself: stopped: by user"},
                                            {kWarn, "upstream issue #16"}}));
}

TEST_F(FeederTextFindings, HelperModeNamesTheHelperAddOn) {
  // Set through game_, which context_.game points at. The unsupported-API finding then names the
  // helper add-on instead of the normal one.
  game_.helper_mode = true;
  EXPECT_TRUE(findings_match(run_log("only Direct3D 11/12, Vulkan and OpenGL games are supported"),
                             {{kBad, "The Feeder's 64-bit helper add-on reports this game's API as unsupported."}}));
}

// This warning comes from the context's ReshadeLog, not the Feeder log. It is dropped only when
// the config reduces the work resolution. Of the three contract lines, the warning quotes the
// sizes of the middle one.
TEST_F(FeederTextFindings, SecondDlssSessionUnlessTheWorkResolutionIsReduced) {
  context_.reshade_log = ReshadeLog::of_text(
      "NGX create contract: feature=1 (DLSS/DLAA) render=1920x1080 out=1920x1080\n"
      "NGX create contract: id=7 feature=1 (DLSS/DLAA) q=2 render=1280x720 out=2560x1440\n"
      "NGX create contract: feature=1 (DLSS/DLAA) render=100x100 out=200x200\n");
  const std::string warn = "The game created a DLSS session of its own (1280x720 rendered to 2560x1440)";
  struct Case {
    std::optional<std::string> config;
    bool runs;
  };
  // Rows that reduce have a first work_resolution value of 75, even with surrounding spaces, a
  // CRLF ending and trailing percent signs. Rows that keep the warning are: no config, no key, a
  // first value of 100 or a word, a spaced key, or a commented line.
  const Case cases[] = {
      {std::nullopt, true},
      {"quality=high\n", true},
      {"work_resolution=75\n", false},
      {"  work_resolution=75%%  \r\nwork_resolution=100", false},
      {"work_resolution=100\nwork_resolution=75", true},  // the first line decides
      {"work_resolution=full\n", true},
      {"work_resolution = 75\n", true},  // not the key as written
      {"# work_resolution=75\n", true},
  };
  for (const Case& c : cases) {
    FeederTexts texts;
    // A present but empty Feeder log, so the missing-log finding does not replace every other
    // finding.
    texts.feeder_log = "";
    texts.feeder_config = c.config;
    const std::vector<Finding> out = run(texts);
    if (c.runs) {
      EXPECT_TRUE(findings_match(out, {{kWarn, warn}})) << c.config.value_or("none");
    } else {
      EXPECT_TRUE(out.empty()) << c.config.value_or("none");
    }
  }
  // A render width too large for a 64-bit number makes the line give no warning, even though the
  // config is absent.
  context_.reshade_log =
      ReshadeLog::of_text("NGX create contract: feature=1 (DLSS/DLAA) render=99999999999999999999x1 out=2x2\n");
  EXPECT_TRUE(run_log("").empty());
}

TEST_F(FeederTextFindings, HelperHostLog) {
  FeederTexts texts;
  texts.feeder_log = "";
  EXPECT_TRUE(run(texts).empty());  // not host64: no host log expected
  // With host64 set, an absent helper host log is itself a warning.
  context_.host64 = true;
  EXPECT_TRUE(findings_match(run(texts), {{kWarn, "No host64\\ruza5-feed-host.log yet"}}));
  texts.helper_host_log = "feature ready";
  EXPECT_TRUE(findings_match(run(texts), {{kOk, "The host64 helper built its DLSS feature (feature ready … DLAA)."}}));
  // A line with a failure code is quoted whole, with a full stop after it.
  texts.helper_host_log = "NVSDK_NGX Init 0xBAD00001";
  EXPECT_TRUE(findings_match(run(texts), {{kBad, "NGX refused to initialise: NVSDK_NGX Init 0xBAD00001."}}));
}

// The protocol mismatch is also looked for in the add-on folder's host log. The line is quoted
// without its line feed, then the advice follows.
TEST_F(FeederTextFindings, MixedReleasesAlsoFromTheAddonFolderHostLog) {
  FeederTexts texts;
  texts.feeder_log = "";
  texts.addon_host_log = "feeder speaks protocol v2 but this host v3\n";
  EXPECT_TRUE(
      findings_match(run(texts), {{kBad, "different releases: feeder speaks protocol v2 but this host v3 Run"}}));
}

// The measured-to-fail line is judged by the marker file. A marker naming the recommended build,
// even with a CRLF ending, gives an ok finding. A missing marker or one naming another build gives
// a warning.
TEST_F(FeederTextFindings, MeasuredCombinationReadsTheAddonMarker) {
  struct Case {
    std::optional<std::string> marker;
    Expected expected;
  };
  const Case cases[] = {
      {"renodx-ruza5-4.55\r\n", {kOk, "the classic build it recommends (renodx-ruza5-4.55) — every build"}},
      {std::nullopt, {kWarn, "pins the classic build (renodx-ruza5-4.55) by itself."}},
      {"renodx-ruza5-8.1", {kWarn, "pins the classic build"}},
  };
  for (const Case& c : cases) {
    FeederTexts texts;
    texts.feeder_log = "";
    texts.addon_host_log = "driver 600 + this build is a combination measured to fail";
    texts.addon_marker = c.marker;
    EXPECT_TRUE(findings_match(run(texts), {c.expected})) << c.marker.value_or("none");
  }
}

// EXPECT_EQ compares whole findings, so the base text's runs of spaces and every join matter. The
// text after the stack heading is quoted trimmed, with a full stop. A stack line without the
// heading is quoted whole, and a heading with nothing after it adds nothing. The two-copies line
// adds the advice.
TEST_F(FeederTextFindings, CreateFeatureFault) {
  const std::string base =
      "The DLSS feature create faulted inside the driver (access violation),                  and the feed stopped: "
      "it cannot safely call back in, because the neural                  consumer's own code was on the faulting "
      "stack and its locks were skipped by the                  unwind.";
  const std::string windows_advice =
      " The log names the most likely cause: two copies of the DLSS NGX module are loaded — the game-local "
      "nvngx_dlss.dll and the driver's own _nvngx.dll — and the add-on hooks both. Try moving nvngx_dlss.dll out of "
      "the game folder (to nvngx_dlss.dll.off) and starting the game again WITHOUT re-running Install, which would "
      "put it back.";
  const std::string wine_advice_start = " On Windows the usual next step is moving the game-local nvngx_dlss.dll aside";
  const std::string fault = "CreateFeature raised 0xC0000005\n";
  const std::string two_copies = "two copies of the DLSS NGX module are loaded\n";

  EXPECT_EQ(run_log(fault), (std::vector<Finding>{finding_bad(base)}));
  EXPECT_EQ(run_log(fault + "CreateFeature fault stack (innermost first):  nvngx!a <- game!b \n"),
            (std::vector<Finding>{finding_bad(base + " Fault stack: nvngx!a <- game!b.")}));
  EXPECT_EQ(
      run_log(fault + " CreateFeature fault stack unknown \n" + two_copies),
      (std::vector<Finding>{finding_bad(base + " Fault stack: CreateFeature fault stack unknown." + windows_advice)}));
  EXPECT_EQ(run_log(fault + "CreateFeature fault stack (innermost first): \n" + two_copies),
            (std::vector<Finding>{finding_bad(base + windows_advice)}));

  // Only the start and the end of this advice are checked, so its middle may vary.
  const auto wine_text = [&](const std::vector<Finding>& out) {
    return out.size() == 1 && out[0].text.starts_with(base + wine_advice_start) &&
           out[0].text.ends_with("has been measured to leave DLSS unavailable entirely.");
  };
  // A driver line is enough to switch from the Windows advice to this one.
  EXPECT_TRUE(wine_text(run_log(fault + two_copies + "driver 999.99\n")));
  // wine_compiler gives the same advice without any driver line.
  context_.wine_compiler = true;
  EXPECT_TRUE(wine_text(run_log(fault + two_copies)));
}

// The failure line is quoted with its prefix, and the full stop and space start the game-specific
// explanation that follows it.
TEST_F(FeederTextFindings, NgxRefusalIsExplainedForTheGame) {
  EXPECT_TRUE(findings_match(run_log("[ngx] NVSDK_NGX_D3D11_Init: 0xBAD00001\n"),
                             {{kBad, "NGX refused to initialise: [ngx] NVSDK_NGX_D3D11_Init: 0xBAD00001. "}}));
}

// ruza5-feed.log sits beside the exe in a temporary folder and is read by read_session_context.
// With native_dlss set, the Feeder step adds nothing although the log holds both a stop and a
// crash.
TEST(FeederFindings, NativeDlssRunsNoFeederStep) {
  test::TempDir dir;
  test::ScopedWinePrefix prefix;
  GameInfo game;
  game.exe = dir / "Game.exe";
  game.native_dlss = true;
  dir.write("ruza5-feed.log", "CRASH RECORDED\nstopped: x\n");
  SessionContext context = read_session_context(game);
  std::vector<Finding> out;
  add_feeder_findings(context, out);
  EXPECT_TRUE(out.empty());

  // out is reused but is still empty here, so both findings come from this call.
  game.native_dlss = false;
  context = read_session_context(game);
  add_feeder_findings(context, out);
  EXPECT_TRUE(findings_match(out, {{kBad, "stopped itself: stopped: x"}, {kWarn, "upstream issue #16"}}));
}

}  // namespace
}  // namespace corvane
