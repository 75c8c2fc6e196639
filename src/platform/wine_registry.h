// wine_registry.h — Wine's text registry files (system.reg, user.reg) parsed
// into a read-only key tree with case-insensitive names and symbolic links.
// Pure parsing: the registry service uses it off Windows, and it is fuzzed.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace corvane::platform::wine {

// Registry value types as Windows numbers them.
inline constexpr uint32_t kRegSz = 1;
inline constexpr uint32_t kRegExpandSz = 2;
inline constexpr uint32_t kRegBinary = 3;
inline constexpr uint32_t kRegDword = 4;
inline constexpr uint32_t kRegLink = 6;
inline constexpr uint32_t kRegMultiSz = 7;

// Windows refuses keys nested deeper than this; deeper sections are damaged.
inline constexpr size_t kMaxKeyDepth = 512;

struct RegValue {
  std::string name;  // UTF-8, as written ("" for the default value "@")
  uint32_t type = 0;
  // The stored bytes; text values are UTF-16LE with their terminating unit,
  // as the Windows registry holds them.
  std::string data;
};

struct RegKey {
  std::string name;     // UTF-8, as written
  bool is_link = false;  // "#link": the key redirects through SymbolicLinkValue
  std::map<std::string, RegValue> values;                // by ASCII-lowercased name
  std::map<std::string, std::unique_ptr<RegKey>> subkeys;  // by ASCII-lowercased name

  const RegValue* value(std::string_view name) const;
  const RegKey* subkey(std::string_view name) const;
};

struct RegHive {
  // The hive's absolute name from the file header, e.g. "\Registry\Machine";
  // link targets inside the hive start with it. Empty when unknown.
  std::string root_path;
  RegKey root;

  // The key at a backslash-separated path below the root (names compared
  // ignoring ASCII case, links followed); nullptr when there is none.
  const RegKey* find(std::string_view path) const;
};

// Parses a whole file. A file without Wine's header is an empty hive; a
// damaged key line drops that section's values, a damaged value only itself.
RegHive parse_wine_registry(std::string_view text);

// ASCII-lowercased copy: how key and value names are compared.
std::string fold_name(std::string_view name);

// The UTF-16LE units of stored bytes (an odd last byte is dropped).
std::u16string utf16le_units(std::string_view bytes);

}  // namespace corvane::platform::wine
