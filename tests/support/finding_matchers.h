// finding_matchers.h — compact expectations for lists of findings: each
// expected entry names the level and a phrase the finding's text contains.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "diagnose/findings.h"

namespace corvane::test {

// One expected finding: its level must match exactly, and phrase must appear somewhere in its
// text.
struct Expected {
  FindingLevel level;
  std::string_view phrase;
};

inline std::string describe(const std::vector<Finding>& findings) {
  std::string text;
  for (const Finding& f : findings) {
    // Text is cut to 100 characters so that failure output stays readable.
    text += std::string(finding_level_text(f.level)) + ": " + f.text.substr(0, 100) + "\n";
  }
  return text;
}

// Matches by position: the counts must be equal and each finding is checked against the entry at
// the same index, so order matters. On failure it prints what was found and what was wanted.
inline ::testing::AssertionResult findings_match(const std::vector<Finding>& findings,
                                                 const std::vector<Expected>& expected) {
  bool same = findings.size() == expected.size();
  for (size_t i = 0; same && i < findings.size(); ++i) {
    same = findings[i].level == expected[i].level && findings[i].text.find(expected[i].phrase) != std::string::npos;
  }
  if (same) return ::testing::AssertionSuccess();
  std::string want;
  for (const Expected& e : expected)
    want += std::string(finding_level_text(e.level)) + ": " + std::string(e.phrase) + "\n";
  return ::testing::AssertionFailure() << "got:\n" << describe(findings) << "want:\n" << want;
}

constexpr FindingLevel kOk = FindingLevel::Ok;
constexpr FindingLevel kWarn = FindingLevel::Warn;
constexpr FindingLevel kBad = FindingLevel::Bad;

}  // namespace corvane::test
