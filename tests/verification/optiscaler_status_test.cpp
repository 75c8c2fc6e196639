/*
 * Checks judge_optiscaler_log, which reads log text line by line and builds a SessionStatus. The
 * status holds a state, label, summary and findings, plus the count of valid cost samples, the
 * last valid timings and the last resolution. With no evidence the state is unverified. A
 * forwarder line or a running-at line makes it loaded, and a valid cost sample makes it verified.
 * A failure line after the last valid sample makes it failed, with that line as the summary. The
 * last test checks that the two pattern builders compile with two capture groups each.
 */
#include "verification/optiscaler_status.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

constexpr std::string_view kUpdated = "OptiScaler.log was updated after this setup.";

// Every judged status carries exactly two findings: the fixed update note at "ok", then the
// summary at the state's level.
void expect_status(const SessionStatus& status, std::string_view state, std::string_view label,
                   std::string_view summary, std::string_view level) {
  EXPECT_EQ(session_state_text(status.state), state);
  EXPECT_EQ(status.label, label);
  EXPECT_EQ(status.summary, summary);
  EXPECT_EQ(status.findings,
            (std::vector<StatusFinding>{{std::string(kUpdated), "ok"}, {std::string(summary), level}}));
}

TEST(OptiScalerStatus, NoEvidenceAwaitsNeuralActivity) {
  // This line names DLSS-NR but carries no forwarder, resolution, cost or failure mark, so nothing
  // counts as evidence.
  const SessionStatus status = judge_optiscaler_log("[I] OptiScaler v0.7 loaded\n[I] DLSS-NR: nothing yet\n");
  expect_status(status, "unverified", "Awaiting neural activity",
                "OptiScaler loaded, but this log does not yet contain neural processing evidence. Enable DLSS or "
                "DLAA in game and check Insert \xE2\x86\x92 Neural Rendering.",
                "warn");
  EXPECT_EQ(status.samples, 0u);
  EXPECT_FALSE(status.resolution);
}

TEST(OptiScalerStatus, AnEmptyLogAwaitsNeuralActivity) {
  EXPECT_EQ(judge_optiscaler_log("").label, "Awaiting neural activity");
}

TEST(OptiScalerStatus, TheForwarderLineMeansLoaded) {
  // Either line alone marks the state loaded; a trailing CR does not stop the match. Timings stay
  // unset because there is no cost sample.
  for (std::string_view line : {"[I] DLSS-NR forwarder loaded from C:\\Games\\nvngx_dlssnr.dll\r\n",
                                "[I] DLSS-NR running at 1280x720 (output 2560x1440)\n"}) {
    const SessionStatus status = judge_optiscaler_log(line);
    expect_status(status, "loaded", "Loaded; frames not yet verified",
                  "The neural forwarder loaded. This alone does not confirm successful frame evaluation. Open "
                  "Insert \xE2\x86\x92 Neural Rendering and enter gameplay.",
                  "warn");
    EXPECT_FALSE(status.total_ms || status.model_ms);
  }
}

TEST(OptiScalerStatus, AValidCostSampleVerifiesWithTheLastSampleAndResolution) {
  // Trace: 3.10/2.00 is valid (count 1); 0/0 is rejected; 2.5/2.51 is valid (count 2) and, as the
  // last valid sample, sets both timings; "1.." does not parse. The later running line gives
  // 1920x1080, which is formatted with spaces around a two-byte separator.
  const SessionStatus status = judge_optiscaler_log(
      "DLSS-NR running at 1280x720\n"
      "DLSS-NR cost: 3.10 ms total = 2.00 ms model\n"
      "DLSS-NR running at 1920x1080\n"
      "DLSS-NR cost: 0 ms total = 0 ms model\n"         // not valid, not counted
      "DLSS-NR cost: 2.5 ms total = 2.51 ms model\r\n"  // the last valid one
      "DLSS-NR cost: 1.. ms total = 1 ms model\n");     // does not parse
  expect_status(status, "verified", "Verified in last session", "Neural rendering verified in your last session.",
                "ok");
  EXPECT_EQ(status.samples, 2u);
  EXPECT_EQ(status.total_ms, 2.5);
  EXPECT_EQ(status.model_ms, 2.51);
  EXPECT_EQ(status.resolution, "1920 \xC3\x97 1080");
}

TEST(OptiScalerStatus, CostSampleValidity) {
  struct Case {
    std::string_view line;
    bool valid;
  };
  // A total of 0 and a model of 0 are never valid. The model may pass the total only by the margin
  // these cases fix: with total 2.5, model 2.51 passes and 2.53 fails. Numbers may lack a leading
  // or trailing digit ("5.", ".5"), but "." and "1.2.3" do not parse. Exactly one space must come
  // before the model value, and the sample may sit anywhere in the line.
  const Case cases[] = {
      {"DLSS-NR cost: 2.5 ms total = 2.51 ms model", true},  // 2.51 is at most 2.52
      {"DLSS-NR cost: 2.5 ms total = 2.53 ms model", false},
      {"DLSS-NR cost: 2.5 ms total = 2.5 ms model", true},
      {"DLSS-NR cost: 0 ms total = 0.001 ms model", false},  // a total of 0 is never valid
      {"DLSS-NR cost: 0.0 ms total = 0 ms model", false},
      {"DLSS-NR cost: 1 ms total = 0 ms model", false},
      {"DLSS-NR cost: 5. ms total = .5 ms model", true},
      {"DLSS-NR cost: . ms total = 1 ms model", false},
      {"DLSS-NR cost: 1.2.3 ms total = 1 ms model", false},
      {"[x] DLSS-NR cost: 4 ms total = 3 ms model (avg)", true},  // found anywhere in the line
      {"DLSS-NR cost: 4 ms total =  3 ms model", false},
  };
  for (const Case& c : cases) {
    const SessionStatus status = judge_optiscaler_log(c.line);
    EXPECT_EQ(status.samples, c.valid ? 1u : 0u) << c.line;
    EXPECT_EQ(status.state == SessionState::Verified, c.valid) << c.line;
  }
}

TEST(OptiScalerStatus, AFailureFollowedByAValidSampleIsVerified) {
  // A failure that comes before the last valid sample does not decide the state.
  const SessionStatus status = judge_optiscaler_log(
      "DLSS-NR create failed: 0xBAD00001\n"
      "DLSS-NR cost: 3 ms total = 2 ms model\n");
  EXPECT_EQ(session_state_text(status.state), "verified");
  EXPECT_EQ(status.total_ms, 3.0);
}

TEST(OptiScalerStatus, ASampleOnTheFailureLineOutweighsIt) {
  // A line that carries both a failure mark and a valid sample counts as the sample.
  const SessionStatus status = judge_optiscaler_log("[E] DLSS-NR cost: 3 ms total = 2 ms model\n");
  EXPECT_EQ(session_state_text(status.state), "verified");
}

TEST(OptiScalerStatus, AFailureAfterTheLastSampleFailsWithItsLine) {
  // Both DLSS-NR lines after the sample are failures, and the later one becomes the summary. Its
  // leading and trailing spaces are kept; only the CR is dropped. "[E] unrelated error" lacks
  // DLSS-NR, and "unavailable" without a colon is no mark.
  const SessionStatus status = judge_optiscaler_log(
      "DLSS-NR running at 1280x720\n"
      "DLSS-NR cost: 3 ms total = 2 ms model\n"
      "[E] DLSS-NR: first failure\n"
      "  [E] DLSS-NR evaluate failed: 0x80004005  \r\n"
      "[E] unrelated error\n"
      "DLSS-NR unavailable without a device\n");  // no failure mark with a colon after it
  expect_status(status, "failed", "Neural rendering reported a failure", "  [E] DLSS-NR evaluate failed: 0x80004005  ",
                "bad");
  // Resolution and samples are kept; the timings belong to "verified" only.
  EXPECT_EQ(status.samples, 1u);
  EXPECT_EQ(status.resolution, "1280 \xC3\x97 720");
  EXPECT_FALSE(status.total_ms || status.model_ms);
}

TEST(OptiScalerStatus, EachFailureMarkCounts) {
  // Each of the four marks alone is enough for failed. The DLSS-NR match is case-sensitive, so the
  // lower-case line stays unverified.
  for (std::string_view line :
       {"DLSS-NR [E] x", "DLSS-NR create failed: x", "DLSS-NR evaluate failed: x", "DLSS-NR unavailable: x"}) {
    EXPECT_EQ(session_state_text(judge_optiscaler_log(line).state), "failed") << line;
  }
  EXPECT_EQ(session_state_text(judge_optiscaler_log("dlss-nr create failed: x").state), "unverified");
}

TEST(OptiScalerStatus, AFailureLineIsCutTo450Characters) {
  const std::string prefix = "[E] DLSS-NR create failed: ";
  // An ASCII line of 1000 characters keeps its first 450.
  const std::string ascii_line = prefix + std::string(1000 - prefix.size(), 'x');
  EXPECT_EQ(judge_optiscaler_log(ascii_line + "\n").summary, ascii_line.substr(0, 450));

  // Two-byte and three-byte characters: the cut counts characters, not bytes.
  std::string wide_line = prefix;
  while (wide_line.size() < 2000) wide_line += "\xC3\xA9\xE2\x86\x92";
  const std::string summary = judge_optiscaler_log(wide_line).summary;
  const size_t wide_chars = 450 - prefix.size();  // 423: 211 pairs and one more "é"
  EXPECT_EQ(summary.size(), prefix.size() + (wide_chars / 2) * 5 + 2);
  EXPECT_EQ(summary, wide_line.substr(0, summary.size()));
  EXPECT_TRUE(summary.ends_with("\xE2\x86\x92\xC3\xA9"));
}

TEST(OptiScalerStatus, TheLastResolutionWinsAsWritten) {
  // Digits are kept as written, leading zero included. The later line wins, and its value is
  // 3840x2160, not the 7x9 that comes later on that same line.
  const SessionStatus status =
      judge_optiscaler_log("DLSS-NR running at 0640x480\nDLSS-NR running at 3840x2160 and DLSS-NR running at 7x9\n");
  EXPECT_EQ(status.resolution, "3840 \xC3\x97 2160");
  EXPECT_EQ(judge_optiscaler_log("DLSS-NR running at 0640x480").resolution, "0640 \xC3\x97 480");
}

TEST(OptiScalerPatterns, CompileAndCapture) {
  // ok() reports whether a pattern compiled. The resolution pattern captures width and height; the
  // cost pattern captures total and model.
  const auto resolution = build_resolution_regex();
  const auto cost = build_cost_regex();
  ASSERT_TRUE(resolution->ok() && cost->ok());
  EXPECT_EQ(resolution->NumberOfCapturingGroups(), 2);
  EXPECT_EQ(cost->NumberOfCapturingGroups(), 2);
}

}  // namespace
}  // namespace corvane
