/*
 * Shared text helpers for download file names, NUL-terminated wide strings and path-separator
 * tests.
 */
#include "core/helpers.h"

#include "util/utf8.h"

namespace corvane {

std::string url_file_name(std::string_view address) {
  const size_t slash = address.rfind('/');
  return std::string(slash == std::string_view::npos ? address : address.substr(slash + 1));
}

std::u16string to_wide(std::string_view text) {
  std::u16string wide = util::utf8_to_utf16(text);
  wide.push_back(u'\0');
  return wide;
}

bool has_path_separator(std::string_view text) { return text.find_first_of("/\\") != std::string_view::npos; }

}  // namespace corvane
