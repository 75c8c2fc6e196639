// path_text.h — a path as UTF-8 text for keys, messages and JSON: units that
// do not convert are replaced by U+FFFD, so the result is always valid UTF-8.
#pragma once

#include <filesystem>
#include <string>

namespace corvane::util {

std::string path_text_lossy(const std::filesystem::path& path);

}  // namespace corvane::util
