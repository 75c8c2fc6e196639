/*
 * Serialises each event to one JSON line and writes it under a process-wide mutex, either to
 * standard output or, while a ScopedEventCapture lives, to the stream that capture was given. The
 * emit_* helpers only build the objects. nlohmann::json's default object type keeps keys sorted,
 * which gives lines with keys in byte order.
 */
#include "core/events.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace corvane {
namespace {

// A function-local static, so the mutex exists before its first use whatever the static
// initialisation order.
std::mutex& output_lock() {
  static std::mutex lock;
  return lock;
}

std::ostream* capture_sink = nullptr;  // guarded by output_lock()

void write_line(const std::string& line) {
  if (capture_sink != nullptr) {
    capture_sink->write(line.data(), static_cast<std::streamsize>(line.size()));
    capture_sink->flush();
    // Resets the stream's error flags so one failed write does not silence every later line; the
    // failure itself is ignored.
    capture_sink->clear();
    return;
  }
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
  // Does the same for stdout, so a failed write does not leave it in error for later lines.
  std::clearerr(stdout);
}

}  // namespace

void emit_json_line(nlohmann::json value) {
  try {
    // Invalid UTF-8 becomes U+FFFD rather than an exception; other characters
    // are written as they are.
    std::string line = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    line += '\n';
    // The lock is taken only after the string is built, so serialising does not hold up other
    // writers.
    const std::lock_guard<std::mutex> guard(output_lock());
    write_line(line);
  } catch (...) {
    // A line that cannot be built or written is dropped; the exit code still
    // tells the outcome.
  }
}

std::string_view step_state_name(StepState state) {
  switch (state) {
    case StepState::Start: return "Start";
    case StepState::Done: return "Done";
    case StepState::Error: return "Error";
  }
  // Reached only for a value outside the three enumerators.
  return "Error";
}

void emit_step_event(uint64_t index, uint64_t total, std::string_view name, StepState state, std::string_view detail) {
  emit_json_line({{"detail", detail},
                  {"event", "step"},
                  {"index", index},
                  {"name", name},
                  {"state", step_state_name(state)},
                  {"total", total}});
}

void emit_progress_event(uint8_t percent, std::string_view message) {
  emit_json_line({{"event", "progress"}, {"message", message}, {"percent", percent}});
}

// The data is moved into the "data" key and no other keys are added besides "event".
void emit_result_event(nlohmann::json data) {
  nlohmann::json line = nlohmann::json::object();
  line["data"] = std::move(data);
  line["event"] = "result";
  emit_json_line(std::move(line));
}

void emit_error_event(std::string_view message) { emit_json_line({{"event", "error"}, {"message", message}}); }

// Replaces any sink already set, and the destructor restores standard output rather than an
// earlier capture, which is why captures do not nest.
ScopedEventCapture::ScopedEventCapture(std::ostream& sink) {
  const std::lock_guard<std::mutex> guard(output_lock());
  capture_sink = &sink;
}

ScopedEventCapture::~ScopedEventCapture() {
  const std::lock_guard<std::mutex> guard(output_lock());
  capture_sink = nullptr;
}

}  // namespace corvane
