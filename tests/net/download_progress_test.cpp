/*
 * Checks the text and numbers behind download progress. format_size shows truncated kibibytes
 * below one mebibyte and mebibytes with one decimal above it. download_percent truncates and stops
 * at 99. RateWindow turns timed byte counts into a rate over a sliding window.
 * report_download_progress writes one progress log call and one JSON event line per call; the last
 * test sends the event lines into a string through ScopedEventCapture and parses them back with
 * event_lines.
 */
#include "net/download_progress.h"

#include <gtest/gtest.h>

#include <sstream>

#include "net_test_support.h"

namespace corvane {
namespace {

using nlohmann::json;

// Worked bounds: 1023 bytes truncates to 0 KB, 1048575 is the last KB value at 1023 KB, and
// 1048576 switches to MB. 1101004 bytes is just under 1.05 MiB and shows as 1.0 MB, while 1153434
// is just over 1.1 MiB and shows as 1.1 MB.
TEST(FormatSize, KibibytesBelowOneMebibyteThenMebibytes) {
  struct Case {
    uint64_t bytes;
    const char* text;
  };
  const Case cases[] = {
      {0, "0 KB"},         {1023, "0 KB"},      {1024, "1 KB"},      {1048575, "1023 KB"},      {1048576, "1.0 MB"},
      {1572864, "1.5 MB"}, {1101004, "1.0 MB"}, {1153434, "1.1 MB"}, {2147483648, "2048.0 MB"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_size(c.bytes), c.text) << c.bytes;
}

// A zero total gives 0 whatever was received. Otherwise the percent is received * 100 / total
// truncated, so 1 of 3 gives 33. It is held at 99 even when received equals or passes total.
TEST(DownloadPercent, TruncatedAndCappedAt99) {
  struct Case {
    uint64_t received, total;
    int percent;
  };
  const Case cases[] = {{0, 0, 0},        {500, 0, 0},      {0, 1000, 0},    {999, 1000, 99},
                        {1000, 1000, 99}, {2000, 1000, 99}, {333, 1000, 33}, {1, 3, 33}};
  for (const Case& c : cases)
    EXPECT_EQ(download_percent(c.received, c.total), c.percent) << c.received << "/" << c.total;
}

TEST(RateWindow, MeasuresFromTheNewestSampleAtLeastTwoSecondsOld) {
  struct Step {
    double now;
    uint64_t received;
    std::optional<double> rate;
  };
  const Step steps[] = {
      {0.1, 100, std::nullopt},  // shorter than 0.2 s since (0, 0)
      {0.5, 500, 1000.0},        // from (0, 0)
      {1.0, 2000, 2000.0},
      {2.5, 3000, (3000.0 - 500.0) / 2.0},   // (0, 0) and (0.1) dropped: (0.5) is two seconds old
      {4.0, 7000, (7000.0 - 2000.0) / 3.0},  // (1.0) is two or more seconds old, (2.5) is not
  };
  // One window carries across all steps, so each expected rate depends on the samples kept from
  // earlier steps. The ASSERT stops at the first step whose presence or absence of a rate is
  // wrong.
  RateWindow window;
  for (const Step& s : steps) {
    auto rate = window.sample(s.now, s.received);
    ASSERT_EQ(rate.has_value(), s.rate.has_value()) << s.now;
    if (rate) {
      EXPECT_DOUBLE_EQ(*rate, *s.rate) << s.now;
    }
  }
}

// Each newline-separated line is parsed as one JSON value. A line that is not JSON makes
// json::parse throw and fails the test.
std::vector<json> event_lines(const std::string& captured) {
  std::vector<json> lines;
  std::istringstream in(captured);
  for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
  return lines;
}

TEST(ReportDownloadProgress, ProgressShowsTheRateAndTheEventDoesNot) {
  std::ostringstream captured;
  test::ProgressLog log;
  {
    // Event lines go into `captured` only while this object lives, which is why the checks run
    // after the block.
    ScopedEventCapture capture(captured);
    report_download_progress(log, "ReShade", 1572864, 3145728, 2621440.7);
    report_download_progress(log, "Shaders", 2048, 0, std::nullopt);
    // A negative rate is printed as 0 KB/s, and the sizes 10 and 20 both truncate to 0 KB while
    // the percent is still 50.
    report_download_progress(log, "Model", 10, 20, -5.0);
  }
  // The log message adds the rate after a separator only when one is given. A missing total drops
  // the " / total" part and gives percent 0.
  EXPECT_EQ(log.calls, (std::vector<test::ProgressCall>{{50, "ReShade: 1.5 MB / 3.0 MB \xC2\xB7 2.5 MB/s"},
                                                        {0, "Shaders: 2 KB"},
                                                        {50, "Model: 0 KB / 0 KB \xC2\xB7 0 KB/s"}}));
  auto lines = event_lines(captured.str());
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0]["event"], "download");
  EXPECT_EQ(lines[0]["message"], "ReShade: 1.5 MB / 3.0 MB");
  EXPECT_EQ(lines[0]["percent"], 50);
  EXPECT_EQ(lines[0]["downloadedBytes"], 1572864);
  EXPECT_EQ(lines[0]["totalBytes"], 3145728);
  EXPECT_DOUBLE_EQ(lines[0]["bytesPerSecond"].get<double>(), 2621440.7);
  // The timestamp is only checked to be a large millisecond count, which rules out zero or a value
  // in seconds.
  EXPECT_GT(lines[0]["updatedAtMs"].get<uint64_t>(), 1'600'000'000'000u);
  EXPECT_EQ(lines[1]["message"], "Shaders: 2 KB");
  EXPECT_TRUE(lines[1]["totalBytes"].is_null());
  EXPECT_TRUE(lines[1]["bytesPerSecond"].is_null());
  // Keys in byte order, as every event line.
  const std::string first = captured.str().substr(0, captured.str().find('\n'));
  // Only the prefix up to updatedAtMs is compared, because the timestamp differs between runs.
  EXPECT_TRUE(
      first.starts_with(R"({"bytesPerSecond":2621440.7,"downloadedBytes":1572864,"event":"download",)"
                        R"("message":"ReShade: 1.5 MB / 3.0 MB","percent":50,"totalBytes":3145728,"updatedAtMs":)"))
      << first;
}

}  // namespace
}  // namespace corvane
