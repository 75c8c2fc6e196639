// ini_file.h — the one model of ReShade's INI files (ReShade.ini and
// ReShadePreset.ini): sections and entries in file order, read whole, edited
// by key, and written back whole with "\n" line ends and no comments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace corvane {

struct IniEntry {
  std::string key;  // compared ignoring ASCII case
  std::string value;

  bool operator==(const IniEntry&) const = default;
};

struct IniSection {
  std::string name;               // "" for the entries before the first header; ASCII case ignored
  std::vector<IniEntry> entries;  // duplicate keys kept; lookups use the first

  bool operator==(const IniSection&) const = default;
};

// A file read successfully starts with the nameless section; a file that
// could not be read has no sections at all.
struct IniFile {
  std::vector<IniSection> sections;

  bool operator==(const IniFile&) const = default;
};

// The model of a file's bytes; bytes that are not UTF-8 give no sections. One
// leading byte-order mark is read as if it were absent.
IniFile ini_parse(std::string_view bytes);

// The file's text: the nameless section's entries first, without a header,
// then every named section after one empty line.
std::string ini_text(const IniFile& ini);

// ReShade's INI files hold some KiB (a preset of hundreds of effects some
// 100 KiB); a larger file is refused rather than read in part. The bound
// also bounds the model: at worst some 64 bytes per 4-byte "a=b" line.
inline constexpr uint64_t kIniMaxBytes = 512 * 1024;

// The model of the file; a missing file gives no sections. A file that is
// there but cannot be read whole fails (larger than kIniMaxBytes, not UTF-8,
// a folder, an I/O error) as read_config_text says, so the model of a user's
// file is never empty only because it could not be read, and saving it never
// wipes the file.
Result<IniFile> ini_load(const std::filesystem::path& path);

// Replaces the whole file through a temporary sibling and a rename, so the
// file is never left half written; the OS error comes back unchanged. The
// text is ini_text's: no byte-order mark, whatever the file held before.
Result<void> ini_save(const IniFile& ini, const std::filesystem::path& path);

// The index of the section named `name`, appended empty when there is none.
size_t ini_section(IniFile& ini, std::string_view name);

// The value of the first entry `key` in section `section`.
std::optional<std::string> ini_get(const IniFile& ini, std::string_view section, std::string_view key);

// Sets the first entry `key` in place (its stored letter case stays), or
// appends a new entry to the section, which is appended when missing.
void ini_set(IniFile& ini, std::string_view section, std::string_view key, std::string&& value);
void ini_set_str(IniFile& ini, std::string_view section, std::string_view key, std::string_view value);

// Sets the key only when it is absent; an entry with an empty value stays.
void ini_set_default(IniFile& ini, std::string_view section, std::string_view key, std::string_view value);

}  // namespace corvane
