// helpers.h — small free functions several subsystems share: a file's SHA-256
// as lowercase hex, the file name of a download address, a text as
// NUL-terminated UTF-16 for Windows calls, and the path-separator test.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "util/error.h"

namespace corvane {

// 64 lowercase hex digits; an open or read failure is returned unchanged.
Result<std::string> sha256_file_hex(const std::filesystem::path& path);

// The text after the last "/", or all of it; nothing is decoded or dropped.
std::string url_file_name(std::string_view address);

// The UTF-16 units of `text` followed by one 0 unit.
std::u16string to_wide(std::string_view text);

// Whether `text` contains "/" or "\".
bool has_path_separator(std::string_view text);

}  // namespace corvane
