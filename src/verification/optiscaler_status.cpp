/*
 * Judges the new part of OptiScaler.log by scanning it line by line into one LogEvidence. That
 * evidence records whether the forwarder was loaded, the last resolution, the count and the last
 * of the valid cost samples, and the last failure line. judge_optiscaler_log then picks a state in
 * order: a failure that no later sample outweighs gives Failed, else a sample gives Verified, else
 * the loaded marker gives Loaded, else Unverified. Both patterns are compiled once through a
 * function-local static and shared by every call.
 */
#include "verification/optiscaler_status.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "diagnose/log_helpers.h"
#include "verification/status_texts.h"

namespace corvane {
namespace {

constexpr std::string_view kForwarderLoaded = "DLSS-NR forwarder loaded from";
constexpr std::string_view kRunningAt = "DLSS-NR running at";
constexpr std::string_view kDlssNr = "DLSS-NR";
// These marks count only on a line that also contains "DLSS-NR"; the first mark found is enough.
constexpr std::string_view kFailureMarks[] = {"[E]", "create failed:", "evaluate failed:", "unavailable:"};
// A model time may exceed the total by this much: both are rounded in the log.
constexpr double kModelSlackMs = 0.02;

std::unique_ptr<RE2> build_regex(std::string_view pattern) {
  // RE2::Quiet keeps RE2 from logging the error itself; it is printed below before aborting.
  auto regex = std::make_unique<RE2>(re2::StringPiece(pattern.data(), pattern.size()), RE2::Quiet);
  if (!regex->ok()) {
    // A fixed pattern that does not compile is a build fault, not a user's.
    std::fprintf(stderr, "internal error: pattern does not compile: %s\n", regex->error().c_str());
    std::abort();
  }
  return regex;
}

struct Patterns {
  std::unique_ptr<RE2> resolution = build_resolution_regex();
  std::unique_ptr<RE2> cost = build_cost_regex();
};

// Built on first use; the function-local static is the one-time guard.
const Patterns& patterns() {
  static const Patterns compiled;
  return compiled;
}

// A whole text as a 64-bit float, as a decimal with an optional fraction.
std::optional<double> parse_float(std::string_view text) {
  double value = 0;
  // The whole capture must be consumed, so "1.2.3", which [0-9.]+ does match, gives nullopt and
  // the line is not a sample.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The first `count` characters of valid UTF-8 text.
std::string first_chars(std::string_view text, size_t count) {
  size_t i = 0;
  // Only continuation bytes are skipped, so the two-byte "é" counts as one character and the cut
  // never splits a character.
  for (size_t chars = 0; i < text.size() && chars < count; ++chars) {
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
  }
  return std::string(text.substr(0, i));
}

struct CostSample {
  size_t line = 0;
  double total = 0;
  double model = 0;
};

struct LogEvidence {
  bool loaded = false;
  std::optional<std::string> resolution;
  uint64_t samples = 0;
  std::optional<CostSample> last_sample;
  std::optional<size_t> failure_line;
  std::string failure_text;
};

std::optional<CostSample> valid_sample(std::string_view line, size_t number) {
  re2::StringPiece total_text;
  re2::StringPiece model_text;
  if (!RE2::PartialMatch(re2::StringPiece(line.data(), line.size()), *patterns().cost, &total_text, &model_text)) {
    return std::nullopt;
  }
  const auto total = parse_float(std::string_view(total_text.data(), total_text.size()));
  const auto model = parse_float(std::string_view(model_text.data(), model_text.size()));
  if (!total || !model) return std::nullopt;
  // With a total of 5.00 ms, a model time of 5.01 is accepted and 5.03 is rejected; zero, negative
  // or non-finite times never count.
  const bool valid =
      std::isfinite(*total) && *total > 0 && std::isfinite(*model) && *model > 0 && *model <= *total + kModelSlackMs;
  if (!valid) return std::nullopt;
  return CostSample{number, *total, *model};
}

void examine_line(std::string_view line, size_t number, LogEvidence& evidence) {
  if (contains(line, kForwarderLoaded) || contains(line, kRunningAt)) evidence.loaded = true;
  re2::StringPiece width;
  re2::StringPiece height;
  // A later resolution line replaces an earlier one, so the last match wins.
  if (RE2::PartialMatch(re2::StringPiece(line.data(), line.size()), *patterns().resolution, &width, &height)) {
    evidence.resolution = fmt::format("{} \xC3\x97 {}", std::string_view(width.data(), width.size()),
                                      std::string_view(height.data(), height.size()));
  }
  if (auto sample = valid_sample(line, number)) {
    ++evidence.samples;
    evidence.last_sample = sample;
  }
  if (contains(line, kDlssNr)) {
    for (std::string_view mark : kFailureMarks) {
      if (!contains(line, mark)) continue;
      // A later failure line overwrites both fields, so the last failure in the text is the one
      // judged.
      evidence.failure_text = first_chars(line, kFailureTextChars);
      evidence.failure_line = number;
      break;
    }
  }
}

LogEvidence gather_evidence(std::string_view text) {
  LogEvidence evidence;
  const std::vector<std::string_view> lines = split_log_lines(text);
  // Numbers are 0-based indices into the split lines and serve only to order samples against
  // failures.
  for (size_t number = 0; number < lines.size(); ++number) examine_line(lines[number], number, evidence);
  return evidence;
}

}  // namespace

std::unique_ptr<RE2> build_resolution_regex() { return build_regex(RESOLUTION_REGEX); }
std::unique_ptr<RE2> build_cost_regex() { return build_regex(COST_REGEX); }

SessionStatus judge_optiscaler_log(std::string_view text) {
  using namespace status_text;
  const LogEvidence evidence = gather_evidence(text);
  const bool failure_stands =
      evidence.failure_line && (!evidence.last_sample || evidence.last_sample->line < *evidence.failure_line);
  SessionStatus status;
  if (failure_stands) {
    status = new_status(SessionState::Failed, kNeuralFailureLabel, evidence.failure_text);
  } else if (evidence.last_sample) {
    status = new_status(SessionState::Verified, kVerifiedLabel, std::string(kVerifiedSummary));
    status.total_ms = evidence.last_sample->total;
    status.model_ms = evidence.last_sample->model;
  } else if (evidence.loaded) {
    status = new_status(SessionState::Loaded, kForwarderLoadedLabel, std::string(kForwarderLoadedSummary));
  } else {
    status = new_status(SessionState::Unverified, kAwaitingNeuralLabel, std::string(kAwaitingNeuralSummary));
  }
  status.resolution = evidence.resolution;
  status.samples = evidence.samples;
  finish_status(status);
  // The finding is inserted after finish_status so that it stays first, ahead of the summary.
  status.findings.insert(status.findings.begin(), StatusFinding{std::string(kOptiScalerUpdated), kStatusLevelOk});
  return status;
}

}  // namespace corvane
