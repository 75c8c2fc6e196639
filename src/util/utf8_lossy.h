// utf8_lossy.h — bytes of unknown origin (a game's log) as UTF-8 text: every
// invalid sequence becomes U+FFFD, so the result is always valid UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace corvane::util {

// Each maximal invalid subpart (the longest prefix of a sequence that could
// still have been valid, or one byte) is replaced by one U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace corvane::util
