/*
 * Checks two parts of the add-on route. reshade_log_executable pulls the game's executable path
 * from log text. status_from_findings turns a probe's findings into a SessionStatus. Any bad
 * finding makes the state failed. Otherwise an ok finding whose text starts with "Neural rendering
 * ran:" makes it verified, and anything else makes it loaded. The findings are passed through in
 * order, or replaced by the summary as one warn finding when there are none.
 */
#include "verification/reshade_status.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(ReshadeLogExecutable, TakesTheQuotedPathOfTheFirstLineWithInto) {
  struct Case {
    std::string_view log;
    std::string_view exe;
  };
  // The first line holding " into '" gives the path: everything after that quote, up to the next
  // quote or the line's end, without the CR. In "a into 'b into 'c'" the first match is at "a into
  // '", so the path is "b into ". A line without the quote is skipped, so "loaded into ''" yields
  // an empty path.
  const Case cases[] = {
      {"x\n[t] loaded from 'C:\\G\\dxgi.dll' into 'C:\\G\\Game.exe'\r\nloaded into 'C:\\Other.exe'\n",
       "C:\\G\\Game.exe"},
      {"loaded into 'C:\\G\\Game.exe\r\n", "C:\\G\\Game.exe"},  // no closing quote: the rest of the line
      {"a into 'b into 'c'\n", "b into "},                      // up to the next quote, whatever follows
      {"loaded into game\nloaded into ''\n", ""},               // an empty quoted path
      {"loaded into C:\\Game.exe\n", ""},                       // no line with " into '"
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(reshade_log_executable(c.log), c.exe) << c.log;
}

TEST(StatusFromFindings, ABadFindingOutweighsEvidenceOfNeuralRendering) {
  // The bad finding decides, even with evidence and a warning present. All three findings are kept
  // with their own levels.
  const SessionStatus status = status_from_findings(
      {finding_ok("Neural rendering ran: 12 successful evaluations."), finding_warn("W."), finding_bad("B.")});
  EXPECT_EQ(session_state_text(status.state), "failed");
  EXPECT_EQ(status.label, "Session needs attention");
  EXPECT_EQ(status.summary, "The last session reported an integration problem. See the log findings below.");
  EXPECT_EQ(status.findings,
            (std::vector<StatusFinding>{
                {"Neural rendering ran: 12 successful evaluations.", "ok"}, {"W.", "warn"}, {"B.", "bad"}}));
}

TEST(StatusFromFindings, OnlyAnOkFindingThatStartsWithTheEvidenceVerifies) {
  const SessionStatus verified = status_from_findings({finding_warn("W."), finding_ok("Neural rendering ran: yes")});
  EXPECT_EQ(session_state_text(verified.state), "verified");
  EXPECT_EQ(verified.label, "Verified in last session");
  EXPECT_EQ(verified.summary, "Neural rendering verified in your last session.");
  EXPECT_EQ(verified.findings.size(), 2u);

  // Evidence at warn level, or evidence not at the start of the text, leaves the state loaded.
  for (const std::vector<Finding>& findings :
       {std::vector<Finding>{finding_warn("Neural rendering ran: but only a warning")},
        std::vector<Finding>{finding_ok("So: Neural rendering ran: later in the text")}}) {
    const SessionStatus loaded = status_from_findings(findings);
    EXPECT_EQ(session_state_text(loaded.state), "loaded");
    EXPECT_EQ(loaded.label, "Loading detected");
    EXPECT_EQ(loaded.summary, "The integration loaded; successful neural frame processing has not been verified yet.");
    EXPECT_EQ(loaded.findings.size(), 1u);
  }
}

TEST(StatusFromFindings, NoFindingsLeaveTheSummaryAsTheOneFinding) {
  // With no findings, the loaded summary becomes the only finding, at warn.
  const SessionStatus status = status_from_findings({});
  EXPECT_EQ(status.findings,
            (std::vector<StatusFinding>{
                {"The integration loaded; successful neural frame processing has not been verified yet.", "warn"}}));
}

}  // namespace
}  // namespace corvane
