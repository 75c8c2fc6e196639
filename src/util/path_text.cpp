#include "util/path_text.h"

#include <type_traits>

#include "util/utf8.h"

namespace corvane::util {

std::string path_text_lossy(const std::filesystem::path& path) {
  using Native = std::filesystem::path::value_type;
  if constexpr (std::is_same_v<Native, wchar_t>) {
    // Windows names are UTF-16 units, possibly with unpaired surrogates.
    const auto& wide = path.native();
    return utf16_to_utf8(std::u16string(wide.begin(), wide.end()));
  } else {
    // Names here are bytes; invalid UTF-8 bytes become U+FFFD one by one.
    return utf16_to_utf8(utf8_to_utf16(path.native()));
  }
}

}  // namespace corvane::util
