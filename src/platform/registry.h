// registry.h — read-only Windows registry: open a key under HKEY_LOCAL_MACHINE
// or HKEY_CURRENT_USER and read its REG_SZ and REG_DWORD values. On Windows
// the Win32 registry; elsewhere the registry files of the Wine prefix in
// WINEPREFIX (default ~/.wine): system.reg for HKLM, user.reg for HKCU.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::platform {

enum class RegistryRoot { LocalMachine, CurrentUser };

// An open key. Copies share it; it stays readable after the cache is reset.
class RegistryKey {
 public:
  struct Impl;  // defined by each implementation
  explicit RegistryKey(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
  const Impl& impl() const { return *impl_; }

 private:
  std::shared_ptr<const Impl> impl_;
};

// Opens `path` (backslash-separated, names compared ignoring case) for
// reading; nullopt when it does not exist or cannot be opened.
std::optional<RegistryKey> open_registry_key(RegistryRoot root, std::string_view path);

// Opens a subkey (a name, or a backslash-separated path) below an open key.
std::optional<RegistryKey> open_registry_subkey(const RegistryKey& key, std::string_view subkey);

// A REG_SZ value read as RegGetValueW does into a zeroed buffer of
// `buffer_units` UTF-16 units, terminator included. Nullopt when the value is
// missing, of another type (REG_EXPAND_SZ too) or longer than the buffer.
// The text is the returned units without the terminating one, unpaired
// surrogates as U+FFFD, trailing NUL characters removed.
std::optional<std::string> read_registry_string(const RegistryKey& key, std::string_view value_name,
                                                size_t buffer_units);

// The same for a value of the key at `key_path` under `root`.
std::optional<std::string> read_registry_string(RegistryRoot root, std::string_view key_path,
                                                std::string_view value_name, size_t buffer_units);

// A REG_DWORD value; nullopt when missing or of another type.
std::optional<uint32_t> read_registry_dword(const RegistryKey& key, std::string_view value_name);

// Off Windows the registry files are parsed once and kept while their size
// and modification time stay the same; this forgets them (tests that switch
// WINEPREFIX call it). Does nothing on Windows.
void reset_registry_cache();

}  // namespace corvane::platform
