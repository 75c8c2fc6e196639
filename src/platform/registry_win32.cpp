/*
 * Win32 side of the registry reader: each RegistryKey holds an HKEY opened for reading, shared by
 * its copies and closed when the last copy goes. Paths and value names arrive as UTF-8 and go to
 * the wide API. String values come back through RegGetValueW into a buffer the caller sizes, and
 * there is no cache to reset.
 */
#include <windows.h>

#include <vector>

#include "platform/registry.h"
#include "util/utf8.h"

namespace corvane::platform {

struct RegistryKey::Impl {
  HKEY handle = nullptr;
  ~Impl() {
    if (handle != nullptr) RegCloseKey(handle);
  }
};

namespace {

// KEY_READ: query values, enumerate subkeys, notify, read control.
constexpr REGSAM kReadAccess = 0x20019;

std::wstring wide(std::string_view text) {
  const std::u16string units = util::utf8_to_utf16(text);
  return std::wstring(units.begin(), units.end());
}

// Opens `path` relative to `parent`, which is a root or an already open key, so subkey paths
// resolve below it. Any failure, a missing key included, gives nullopt.
std::optional<RegistryKey> open_below(HKEY parent, std::string_view path) {
  HKEY handle = nullptr;
  if (RegOpenKeyExW(parent, wide(path).c_str(), 0, kReadAccess, &handle) != ERROR_SUCCESS) return std::nullopt;
  auto impl = std::make_shared<RegistryKey::Impl>();
  impl->handle = handle;
  return RegistryKey(std::move(impl));
}

}  // namespace

std::optional<RegistryKey> open_registry_key(RegistryRoot root, std::string_view path) {
  return open_below(root == RegistryRoot::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER, path);
}

std::optional<RegistryKey> open_registry_subkey(const RegistryKey& key, std::string_view subkey) {
  return open_below(key.impl().handle, subkey);
}

std::optional<std::string> read_registry_string(const RegistryKey& key, std::string_view value_name,
                                                size_t buffer_units) {
  std::vector<wchar_t> buffer(buffer_units, L'\0');
  DWORD bytes = static_cast<DWORD>(buffer_units * sizeof(wchar_t));
  if (RegGetValueW(key.impl().handle, nullptr, wide(value_name).c_str(), RRF_RT_REG_SZ | RRF_NOEXPAND, nullptr,
                   buffer.data(), &bytes) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  // `bytes` is the size RegGetValueW reported, terminator included. "abc" gives 8 bytes, so 4
  // units, then 3 after the terminator is dropped; a report of 0 or 1 byte leaves 0 units.
  size_t units = bytes / 2;
  if (bytes > 1) units -= 1;  // the terminating unit
  // Keeps the copy inside the buffer whatever size was reported.
  if (units > buffer_units) units = buffer_units;
  std::string text = util::utf16_to_utf8(std::u16string(buffer.begin(), buffer.begin() + units));
  while (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

std::optional<std::string> read_registry_string(RegistryRoot root, std::string_view key_path,
                                                std::string_view value_name, size_t buffer_units) {
  const auto key = open_registry_key(root, key_path);
  if (!key) return std::nullopt;
  return read_registry_string(*key, value_name, buffer_units);
}

std::optional<uint32_t> read_registry_dword(const RegistryKey& key, std::string_view value_name) {
  DWORD value = 0;
  DWORD bytes = sizeof(value);
  if (RegGetValueW(key.impl().handle, nullptr, wide(value_name).c_str(), RRF_RT_REG_DWORD, nullptr, &value, &bytes) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

void reset_registry_cache() {}

}  // namespace corvane::platform
