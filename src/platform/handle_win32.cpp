// Built on Windows only (see CMakeLists.txt): the helpers of handle_win32.h.
#include "platform/handle_win32.h"

#include <vector>

namespace corvane::platform::win32 {

namespace {

constexpr std::wstring_view kExtendedPrefix = L"\\\\?\\";
constexpr std::wstring_view kDevicePrefix = L"\\\\.\\";
constexpr std::wstring_view kUncPrefix = L"\\\\";
constexpr std::wstring_view kExtendedUncPrefix = L"\\\\?\\UNC\\";

// Where the root of an extended-length path ends, its own separator
// included: "\\?\C:\", a volume's "\\?\Volume{...}\", a share's
// "\\?\UNC\server\share\". Nothing (npos) when the text holds no whole root.
size_t root_end(std::wstring_view extended) {
  const auto after_separator = [&](size_t from) {
    const size_t separator = extended.find(L'\\', from);
    return separator == std::wstring_view::npos ? separator : separator + 1;
  };
  if (!extended.starts_with(kExtendedUncPrefix)) return after_separator(kExtendedPrefix.size());
  const size_t share = after_separator(kExtendedUncPrefix.size());
  return share == std::wstring_view::npos ? share : after_separator(share);
}

// "\\?\C:\Games\Foo\\" names the folder "C:\Games\Foo", but the W calls take an
// extended-length path literally: a trailing separator would make the
// folder's own entry unreadable and its listing ask for "Foo\\*". A root
// keeps its one separator, which is what names it.
std::wstring without_trailing_separators(std::wstring extended) {
  const size_t root = root_end(extended);
  if (root == std::wstring::npos) return extended;
  while (extended.size() > root && extended.back() == L'\\') extended.pop_back();
  return extended;
}

}  // namespace

std::wstring extended_path(const std::filesystem::path& path) {
  std::wstring text = path.native();
  if (text.empty() || text.starts_with(kDevicePrefix)) return text;
  if (text.starts_with(kExtendedPrefix)) return without_trailing_separators(std::move(text));
  for (wchar_t& c : text) {
    if (c == L'/') c = L'\\';
  }
  // GetFullPathNameW makes the path absolute and resolves "." and ".."
  // textually; it is not limited to MAX_PATH when given room.
  std::vector<wchar_t> full(text.size() + MAX_PATH + 1);
  for (;;) {
    const DWORD length = GetFullPathNameW(text.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) return text;
    if (length < full.size()) {
      text.assign(full.data(), length);
      break;
    }
    full.resize(length + 1);
  }
  if (text.starts_with(kUncPrefix)) {
    return without_trailing_separators(std::wstring(kExtendedUncPrefix) + text.substr(kUncPrefix.size()));
  }
  return without_trailing_separators(std::wstring(kExtendedPrefix) + text);
}

std::wstring ordinary_path(const std::wstring& extended) {
  if (!extended.starts_with(kExtendedPrefix)) return extended;
  const std::wstring_view rest = std::wstring_view(extended).substr(kExtendedPrefix.size());
  std::wstring ordinary;
  if (rest.size() >= 3 && rest[1] == L':' && rest[2] == L'\\' &&
      ((rest[0] >= L'A' && rest[0] <= L'Z') || (rest[0] >= L'a' && rest[0] <= L'z'))) {
    ordinary = rest;
  } else if (rest.starts_with(L"UNC\\")) {
    ordinary = std::wstring(kUncPrefix) + std::wstring(rest.substr(4));
  } else {
    return extended;
  }
  return extended_path(ordinary) == extended ? ordinary : extended;
}

Handle open_for_attributes(const std::filesystem::path& path, bool follow) {
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;
  if (!follow) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
  return Handle(CreateFileW(extended_path(path).c_str(), FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, flags,
                            nullptr));
}

}  // namespace corvane::platform::win32
