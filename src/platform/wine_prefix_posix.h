// wine_prefix_posix.h — the Wine prefix this engine reads: WINEPREFIX, or
// ~/.wine without it; empty when neither is known. Shared by the POSIX
// implementations in this folder only.
#pragma once

#include <filesystem>

#include "platform/env.h"

namespace corvane::platform {

inline std::filesystem::path wine_prefix() {
  if (auto prefix = env_text("WINEPREFIX"); prefix && !prefix->empty()) return std::filesystem::path(*prefix);
  if (auto home = env_text("HOME"); home && !home->empty()) return std::filesystem::path(*home) / ".wine";
  return {};
}

}  // namespace corvane::platform
