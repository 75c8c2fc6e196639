/*
 * In test-hook builds, reads an environment variable shaped "<index>:<kind>" and, when its index
 * equals the given step, throws std::bad_alloc, a std::runtime_error or the bare step index; the
 * two public calls differ only in the variable read and the word put in the message.
 */
#include "platform/throw_point.h"

#if CORVANE_TEST_HOOKS

#include <charconv>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/env.h"

namespace corvane::platform {
namespace {

// Throws the kind `variable` ("<index>:<kind>") names when its index is
// `step_index`; `where` ("at", "after") goes into the exception's text.
void throw_if_asked(const char* variable, std::string_view where, uint64_t step_index) {
  const std::optional<std::string> asked = env_text(variable);
  if (!asked) return;
  const std::string_view text = *asked;
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) return;
  uint64_t index = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + colon, index);
  // The whole text before the colon must parse: "3x:other" stops short of the colon and throws
  // nothing, as does an overflowing index.
  if (error != std::errc() || end != text.data() + colon || index != step_index) return;
  const std::string_view kind = text.substr(colon + 1);
  if (kind == "bad-alloc") throw std::bad_alloc();
  if (kind == "exception") {
    throw std::runtime_error("injected " + std::string(where) + " step " + std::to_string(step_index));
  }
  // Any other kind, empty included, throws nothing.
  if (kind == "other") throw step_index;
}

}  // namespace

void throw_if_asked_at_step(uint64_t step_index) { throw_if_asked("CORVANE_TEST_THROW_AT_STEP", "at", step_index); }

void throw_if_asked_after_step(uint64_t step_index) {
  throw_if_asked("CORVANE_TEST_THROW_AFTER_STEP", "after", step_index);
}

}  // namespace corvane::platform

#endif
