// download_progress.h — how a download reports itself: sizes as "{} KB" or
// "{:.1} MB", the transfer rate over a sliding window of about two seconds,
// and each report both as a progress line (with the rate) and as a
// "download" event line (without it).
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/events.h"

namespace corvane {

// Whole kibibytes ("{} KB") below one mebibyte, then mebibytes to one
// decimal place ("{:.1f} MB").
std::string format_size(uint64_t bytes);

// One "download" event line.
struct DownloadEvent {
  std::optional<double> bytes_per_second;  // null while no rate is known
  uint64_t downloaded_bytes = 0;
  std::string message;                  // "{label}: {received} / {total}" or "{label}: {received}"
  uint8_t percent = 0;                  // 0-99; 0 without a declared total
  std::optional<uint64_t> total_bytes;  // null when none (or 0) was declared
  uint64_t updated_at_ms = 0;

  // The line's object, keys in byte order.
  nlohmann::json to_json() const;
};

// received * 100 / total, truncated and capped at 99; 0 when total is 0.
uint8_t download_percent(uint64_t received, uint64_t total);

// Sends progress (percent, message plus " · {rate}/s" when a rate is known),
// then writes the "download" event. `total` 0 means none was declared.
void report_download_progress(ProgressFn progress, std::string_view label, uint64_t received, uint64_t total,
                              std::optional<double> rate);

// The rate of one download attempt: samples (seconds since the attempt's
// start, bytes received), starting with (0, 0); the rate is measured from the
// newest sample at least two seconds old, once 0.2 s have passed since it.
class RateWindow {
 public:
  RateWindow();
  // Records a report at `now` seconds with `received` bytes; the rate in
  // bytes per second, or nullopt while the window is shorter than 0.2 s.
  std::optional<double> sample(double now, uint64_t received);

 private:
  std::deque<std::pair<double, uint64_t>> samples_;
};

}  // namespace corvane
