// env.h — the engine's own process environment: read a variable (present,
// absent, or not valid Unicode), set it, remove it. Changes stay in this
// process; nothing else is touched.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvane::platform {

enum class EnvPresence { Present, Absent, NotUnicode };

struct EnvValue {
  EnvPresence presence = EnvPresence::Absent;
  std::string value;  // UTF-8; empty unless Present
};

EnvValue get_env(std::string_view name);

// The value when present and valid Unicode, else nullopt.
std::optional<std::string> env_text(std::string_view name);

void set_env(std::string_view name, std::string_view value);
void remove_env(std::string_view name);

}  // namespace corvane::platform
