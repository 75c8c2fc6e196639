/*
 * Reads, sets and removes this process's variables through the C runtime's getenv, setenv and
 * unsetenv; get_env sorts each read into absent, not valid UTF-8, or present, and env_text keeps
 * only the present text.
 */
#include "platform/env.h"

#include <cstdlib>
#include <string>

#include "util/utf8.h"

namespace corvane::platform {

EnvValue get_env(std::string_view name) {
  const std::string key(name);
  const char* raw = std::getenv(key.c_str());
  if (raw == nullptr) return {EnvPresence::Absent, {}};
  // Copied at once, before a later setenv or unsetenv can change what the pointer shows.
  std::string value(raw);
  if (!util::is_valid_utf8(value)) return {EnvPresence::NotUnicode, {}};
  return {EnvPresence::Present, std::move(value)};
}

std::optional<std::string> env_text(std::string_view name) {
  EnvValue v = get_env(name);
  if (v.presence != EnvPresence::Present) return std::nullopt;
  return std::move(v.value);
}

void set_env(std::string_view name, std::string_view value) {
  ::setenv(std::string(name).c_str(), std::string(value).c_str(), 1);
}

void remove_env(std::string_view name) { ::unsetenv(std::string(name).c_str()); }

}  // namespace corvane::platform
