/*
 * Formats download sizes, turns received and total byte counts into a capped percent and a
 * message, and sends each report twice: to the progress callback with the rate appended, and as a
 * JSON "download" event without it. RateWindow stands on its own; its sample result is the kind of
 * value report_download_progress takes as `rate`.
 */
#include "net/download_progress.h"

#include <algorithm>

#include <fmt/format.h>

#include "platform/clock.h"

namespace corvane {
namespace {

constexpr uint64_t kMebibyte = 1'048'576;
constexpr double kWindowSeconds = 2.0;
constexpr double kShortestWindowSeconds = 0.2;

// A rate as whole bytes per second; a negative or undefined one as 0.
uint64_t whole_rate(double rate) { return rate > 0 ? static_cast<uint64_t>(rate) : 0; }

}  // namespace

std::string format_size(uint64_t bytes) {
  // Integer division truncates, so 1,048,575 bytes shows as "1023 KB" and 1,048,576 bytes switches
  // to "1.0 MB".
  if (bytes < kMebibyte) return fmt::format("{} KB", bytes / 1024);
  return fmt::format("{:.1f} MB", static_cast<double>(bytes) / static_cast<double>(kMebibyte));
}

nlohmann::json DownloadEvent::to_json() const {
  nlohmann::json line = nlohmann::json::object();
  // A missing rate or total is written as JSON null rather than left out, so every event line
  // carries the same keys.
  line["bytesPerSecond"] = bytes_per_second ? nlohmann::json(*bytes_per_second) : nlohmann::json(nullptr);
  line["downloadedBytes"] = downloaded_bytes;
  line["event"] = "download";
  line["message"] = message;
  line["percent"] = percent;
  line["totalBytes"] = total_bytes ? nlohmann::json(*total_bytes) : nlohmann::json(nullptr);
  line["updatedAtMs"] = updated_at_ms;
  return line;
}

uint8_t download_percent(uint64_t received, uint64_t total) {
  if (total == 0) return 0;
  const double percent = static_cast<double>(received) * 100.0 / static_cast<double>(total);
  // The cap means a report never reaches 100, even when received meets or passes total; 150 of 100
  // gives 99.
  return static_cast<uint8_t>(std::min(percent, 99.0));
}

void report_download_progress(ProgressFn progress, std::string_view label, uint64_t received, uint64_t total,
                              std::optional<double> rate) {
  DownloadEvent event;
  event.message = total != 0 ? fmt::format("{}: {} / {}", label, format_size(received), format_size(total))
                             : fmt::format("{}: {}", label, format_size(received));
  event.percent = download_percent(received, total);
  event.downloaded_bytes = received;
  if (total != 0) event.total_bytes = total;
  event.bytes_per_second = rate;
  event.updated_at_ms = platform::now_unix_nanos() / 1'000'000;

  const std::string text =
      rate ? fmt::format("{} \xC2\xB7 {}/s", event.message, format_size(whole_rate(*rate))) : event.message;
  // Only the callback's text gets the rate suffix; the event keeps the bare message and carries
  // the rate in bytesPerSecond instead.
  progress(event.percent, text);
  emit_json_line(event.to_json());
}

// The (0, 0) seed lets the first reports measure from the attempt's start.
RateWindow::RateWindow() { samples_.emplace_back(0.0, 0); }

std::optional<double> RateWindow::sample(double now, uint64_t received) {
  samples_.emplace_back(now, received);
  const double horizon = std::max(now - kWindowSeconds, 0.0);
  while (samples_.size() >= 3 && samples_[1].first <= horizon) samples_.pop_front();
  const auto [t0, b0] = samples_.front();
  if (now - t0 < kShortestWindowSeconds) return std::nullopt;
  // Fewer bytes than at the front sample give a negative rate, which whole_rate shows as 0.
  return (static_cast<double>(received) - static_cast<double>(b0)) / (now - t0);
}

}  // namespace corvane
