#include "util/path_text.h"

#include <type_traits>

#include "util/utf8.h"

namespace corvane::util {
namespace {

// Templates, so that only the branch of this system's name type is compiled.
template <typename Native>
std::string lossy_text(const std::basic_string<Native>& native) {
  if constexpr (std::is_same_v<Native, wchar_t>) {
    // Windows names are UTF-16 units, possibly with unpaired surrogates.
    return utf16_to_utf8(std::u16string(native.begin(), native.end()));
  } else {
    // Names here are bytes; invalid UTF-8 bytes become U+FFFD one by one.
    return utf16_to_utf8(utf8_to_utf16(native));
  }
}

template <typename Native>
std::optional<std::string> exact_text(const std::basic_string<Native>& native) {
  if constexpr (std::is_same_v<Native, wchar_t>) {
    const std::u16string units(native.begin(), native.end());
    std::string text = utf16_to_utf8(units);
    if (utf8_to_utf16(text) != units) return std::nullopt;  // an unpaired surrogate
    return text;
  } else {
    if (!is_valid_utf8(native)) return std::nullopt;
    return native;
  }
}

}  // namespace

std::string path_text_lossy(const std::filesystem::path& path) { return lossy_text(path.native()); }

std::optional<std::string> path_text_exact(const std::filesystem::path& path) { return exact_text(path.native()); }

std::filesystem::path utf8_path(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

}  // namespace corvane::util
