// trim.h — trimming Unicode white space (the White_Space property) from
// either end of UTF-8 text, for values read out of other programs' files.
#pragma once

#include <string>
#include <string_view>

namespace corvane::util {

std::string_view trim_start_white_space(std::string_view text);
std::string_view trim_end_white_space(std::string_view text);
std::string_view trim_white_space(std::string_view text);

// ASCII letters lower-cased, every other byte kept.
std::string ascii_lowercase(std::string_view text);

}  // namespace corvane::util
