// events.h — the event stream on standard output: the one line writer every
// event passes through (compact JSON, keys in byte order, one LF, flushed
// under a lock), the "step", "progress", "result" and "error" lines, and the
// progress sink type handed to install steps and downloads.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string_view>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

namespace corvane {

// Writes `value` as one line and flushes. A failed write is dropped silently;
// it never throws.
void emit_json_line(nlohmann::json value);

enum class StepState : uint8_t { Start = 0, Done = 1, Error = 2 };

// "Start", "Done", "Error".
std::string_view step_state_name(StepState state);

void emit_step_event(uint64_t index, uint64_t total, std::string_view name, StepState state, std::string_view detail);
void emit_progress_event(uint8_t percent, std::string_view message);
void emit_result_event(nlohmann::json data);
void emit_error_event(std::string_view message);

// The progress sink: a non-owning reference to a callable taking a percentage
// and a message. Pass it down as a parameter; never keep it past the call
// that received it, since the callable it refers to may be a temporary.
class ProgressFn {
 public:
  using Function = void (*)(uint8_t, std::string_view);

  ProgressFn(Function function) noexcept : call_(&call_function) { target_.function = function; }

  template <class F>
  requires(!std::is_same_v<std::remove_cvref_t<F>, ProgressFn> && !std::is_function_v<std::remove_reference_t<F>> &&
           std::is_invocable_r_v<void, F&, uint8_t, std::string_view>) ProgressFn(F&& callable)
  noexcept : call_(&call_object<std::remove_reference_t<F>>) {
    target_.object = const_cast<void*>(static_cast<const void*>(std::addressof(callable)));
  }

  void operator()(uint8_t percent, std::string_view message) const { call_(target_, percent, message); }

 private:
  union Target {
    void* object;
    Function function;
  };

  static void call_function(Target target, uint8_t percent, std::string_view message) {
    target.function(percent, message);
  }

  template <class F>
  static void call_object(Target target, uint8_t percent, std::string_view message) {
    (*static_cast<F*>(target.object))(percent, message);
  }

  Target target_{};
  void (*call_)(Target, uint8_t, std::string_view);
};

// Sends every event line to `sink` instead of standard output while it lives
// (tests). Captures do not nest.
class ScopedEventCapture {
 public:
  explicit ScopedEventCapture(std::ostream& sink);
  ~ScopedEventCapture();
  ScopedEventCapture(const ScopedEventCapture&) = delete;
  ScopedEventCapture& operator=(const ScopedEventCapture&) = delete;
};

}  // namespace corvane
