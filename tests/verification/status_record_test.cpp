/*
 * Tests the session-status helpers. exe_path_key turns an executable path into a comparison key:
 * it strips leading verbatim prefixes, turns backslashes into slashes and lowers ASCII letters
 * only. new_status leaves the resolution, timings and findings empty. finish_status adds the
 * summary as a finding whose level follows the state. session_status_json writes every key, with
 * null for any unset value.
 */
#include <gtest/gtest.h>

#include "verification/session_status.h"

namespace corvane {
namespace {

TEST(ExePathKey, VerbatimAndPlainFormsOfOnePathAreEqual) {
  // Dropping the "\\?\" prefix, turning backslashes into slashes and lowering case gives both
  // spellings one key.
  EXPECT_EQ(exe_path_key("\\\\?\\C:\\Games\\X\\Game.exe"), exe_path_key("c:/games/x/game.exe"));
  EXPECT_EQ(exe_path_key("c:/games/x/game.exe"), "c:/games/x/game.exe");
}

TEST(ExePathKey, RemovesRepeatedPrefixesAndLowersOnlyAscii) {
  // The "//?/" prefix is removed again and again, so two of them in a row both go before "D:\A"
  // becomes "d:/a".
  EXPECT_EQ(exe_path_key("//?///?/D:\\A"), "d:/a");
  // Multibyte UTF-8 letters pass through byte for byte, while the ASCII "T" and "EXE" are lowered.
  EXPECT_EQ(exe_path_key("C:\\\xC3\x89T\xC3\x89\\Game.EXE"), "c:/\xC3\x89t\xC3\x89/game.exe");
  EXPECT_EQ(exe_path_key("C:\\//?/x"), "c:///?/x");  // only a leading prefix goes
  EXPECT_EQ(exe_path_key(""), "");
}

TEST(FinishStatus, AddsTheSummaryAtTheLevelOfTheState) {
  struct Case {
    SessionState state;
    std::string_view level;
  };
  // Verified maps to ok, Failed and Recovery to bad, and every other state to warn.
  const Case cases[] = {
      {SessionState::Verified, "ok"},   {SessionState::Failed, "bad"},      {SessionState::Recovery, "bad"},
      {SessionState::Disabled, "warn"}, {SessionState::Unverified, "warn"}, {SessionState::Loaded, "warn"},
  };
  for (const Case& c : cases) {
    SessionStatus status = new_status(c.state, "Label", "One sentence.");
    finish_status(status);
    // ASSERT ends the case before findings[0] is read from an empty list.
    ASSERT_EQ(status.findings.size(), 1u);
    EXPECT_EQ(status.findings[0].text, "One sentence.");
    EXPECT_EQ(status.findings[0].level, c.level) << session_state_text(c.state);
  }
}

// The summary is added only when there are no findings, so one existing warn finding stays alone.
TEST(FinishStatus, KeepsFindingsThatAreThere) {
  SessionStatus status = new_status(SessionState::Failed, "Label", "Summary.");
  status.findings.push_back({"A finding.", kStatusLevelWarn});
  finish_status(status);
  EXPECT_EQ(status.findings, (std::vector<StatusFinding>{{"A finding.", "warn"}}));
}

TEST(NewStatus, StartsEmpty) {
  const SessionStatus status = new_status(SessionState::Loaded, "Loading detected", "S.");
  EXPECT_EQ(session_state_text(status.state), "loaded");
  EXPECT_FALSE(status.resolution || status.total_ms || status.model_ms);
  EXPECT_EQ(status.samples, 0u);
  EXPECT_TRUE(status.findings.empty());
}

// nlohmann::json keeps object keys sorted, which gives the byte order seen in the dump.
TEST(SessionStatusJson, WritesEveryKeyInByteOrderWithNulls) {
  SessionStatus status = new_status(SessionState::Disabled, "Not installed", "Summary.");
  finish_status(status);
  EXPECT_EQ(session_status_json(status).dump(),
            R"({"findings":[{"level":"warn","text":"Summary."}],"label":"Not installed","modelMs":null,)"
            R"("resolution":null,"samples":0,"state":"disabled","summary":"Summary.","totalMs":null})");
}

TEST(SessionStatusJson, WritesTimingsResolutionAndSamples) {
  SessionStatus status = new_status(SessionState::Verified, "Verified in last session", "S.");
  status.resolution = "1920 \xC3\x97 1080";
  status.total_ms = 2.5;
  status.model_ms = 1.25;
  status.samples = 3;
  const nlohmann::json json = session_status_json(status);
  EXPECT_EQ(json.dump(),
            "{\"findings\":[],\"label\":\"Verified in last session\",\"modelMs\":1.25,"
            "\"resolution\":\"1920 \xC3\x97 1080\",\"samples\":3,\"state\":\"verified\",\"summary\":\"S.\","
            "\"totalMs\":2.5}");
  // samples stays an unsigned integer in the JSON rather than becoming a double.
  EXPECT_TRUE(json["samples"].is_number_unsigned());
}

}  // namespace
}  // namespace corvane
