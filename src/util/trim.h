// trim.h — Unicode white space (the White_Space property) in UTF-8 text:
// trimming it from either end and splitting at its runs, for values read out
// of other programs' files and logs. Bytes that are not UTF-8 are never white
// space.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corvane::util {

std::string_view trim_start_white_space(std::string_view text);
std::string_view trim_end_white_space(std::string_view text);
std::string_view trim_white_space(std::string_view text);

// Without spaces and tabs at either end: the optional white space around
// HTTP header values and their parameters.
std::string_view trim_spaces_and_tabs(std::string_view text);

// The pieces between runs of white space.
std::vector<std::string_view> split_white_space(std::string_view text);

}  // namespace corvane::util
