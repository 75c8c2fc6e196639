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

void throw_if_asked_at_step(uint64_t step_index) {
  const std::optional<std::string> asked = env_text("CORVANE_TEST_THROW_AT_STEP");
  if (!asked) return;
  const std::string_view text = *asked;
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) return;
  uint64_t index = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + colon, index);
  if (error != std::errc() || end != text.data() + colon || index != step_index) return;
  const std::string_view kind = text.substr(colon + 1);
  if (kind == "bad-alloc") throw std::bad_alloc();
  if (kind == "exception") throw std::runtime_error("injected at step " + std::to_string(step_index));
  if (kind == "other") throw step_index;
}

}  // namespace corvane::platform

#endif
