// helpers.h — small free functions several subsystems share: the file name of
// a download address, a text as NUL-terminated UTF-16 for Windows calls, and
// the path-separator test.
#pragma once

#include <string>
#include <string_view>

namespace corvane {

// The text after the last "/", or all of it; nothing is decoded or dropped.
std::string url_file_name(std::string_view address);

// The UTF-16 units of `text` followed by one 0 unit.
std::u16string to_wide(std::string_view text);

// Whether `text` contains "/" or "\".
bool has_path_separator(std::string_view text);

}  // namespace corvane
