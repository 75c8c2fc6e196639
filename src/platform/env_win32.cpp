#include "platform/env.h"

#include <windows.h>

#include <cstdlib>
#include <vector>

#include "util/utf8.h"

namespace corvane::platform {
namespace {

std::wstring wide(std::string_view text) {
  const std::u16string units = util::utf8_to_utf16(text);
  return std::wstring(units.begin(), units.end());
}

}  // namespace

EnvValue get_env(std::string_view name) {
  const std::wstring key = wide(name);
  std::vector<wchar_t> buffer(256);
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    const DWORD length = GetEnvironmentVariableW(key.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return {EnvPresence::Absent, {}};
      return {EnvPresence::Present, {}};  // set to the empty text
    }
    if (length < buffer.size()) {
      const std::u16string units(buffer.data(), buffer.data() + length);
      std::string value = util::utf16_to_utf8(units);
      // An unpaired surrogate does not survive the round trip.
      if (util::utf8_to_utf16(value) != units) return {EnvPresence::NotUnicode, {}};
      return {EnvPresence::Present, std::move(value)};
    }
    buffer.resize(length);
  }
}

std::optional<std::string> env_text(std::string_view name) {
  EnvValue v = get_env(name);
  if (v.presence != EnvPresence::Present) return std::nullopt;
  return std::move(v.value);
}

// The process block is what this engine reads; the C runtime's copy is kept
// in step for the libraries that ask getenv.
void set_env(std::string_view name, std::string_view value) {
  const std::wstring key = wide(name);
  const std::wstring text = wide(value);
  SetEnvironmentVariableW(key.c_str(), text.c_str());
  _wputenv_s(key.c_str(), text.c_str());
  if (text.empty()) SetEnvironmentVariableW(key.c_str(), L"");
}

void remove_env(std::string_view name) {
  const std::wstring key = wide(name);
  _wputenv_s(key.c_str(), L"");
  SetEnvironmentVariableW(key.c_str(), nullptr);
}

}  // namespace corvane::platform
