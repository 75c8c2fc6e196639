// path_text.h — a path as UTF-8 text for keys, messages and JSON: units that
// do not convert are replaced by U+FFFD, so the result is always valid UTF-8.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::util {

// The path named by UTF-8 text (a request, an environment variable, a
// configuration file). Never the narrow constructor: on Windows that reads
// the bytes in the system's code page, so "é" would become "Ã©".
std::filesystem::path utf8_path(std::string_view text);

std::string path_text_lossy(const std::filesystem::path& path);

// The path as UTF-8 text, or none when it is not valid Unicode.
std::optional<std::string> path_text_exact(const std::filesystem::path& path);

}  // namespace corvane::util
