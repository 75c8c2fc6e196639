/*
 * Builds the text of a Wine registry file, and keeps a temporary prefix that WINEPREFIX names
 * while it lives. WineRegistryFile keeps its sections in the order they were first named. key()
 * selects a section or appends one, and each value method escapes its name and data and appends
 * one line to the selected section. text() writes the header for the chosen hive, then each
 * section with the same stamp and its lines. ScopedWinePrefix resets the registry cache when it is
 * made, after each file it writes and when it is destroyed.
 */
#include "support/wine_registry.h"

#include <fmt/format.h>

#include "gpu/gpu.h"
#include "platform/registry.h"
#include "util/utf8.h"

namespace corvane::test {
namespace {

// What Wine writes for a 2023 timestamp; the reader ignores both.
constexpr std::string_view kSectionStamp = " 1700000000\n#time=1da1b2c3d4e5f60\n";

bool is_ascii_hex(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// An empty name is the key's default value and is written bare as @. Any other name is quoted and
// escaped, with only the double quote as its quote character.
std::string value_name(std::string_view name) {
  return name.empty() ? std::string("@") : "\"" + wine_escape(name) + "\"";
}

}  // namespace

// Works on UTF-16 units, so a character above U+FFFF becomes two \x escapes. An escape is padded
// to full width only when the next unit could be read as one more digit: é followed by a gives
// \x00e9a, while é alone gives \xe9.
std::string wine_escape(std::string_view text, std::string_view quotes) {
  // The escapes of Wine's dump_strW.
  static constexpr std::string_view kControlEscapes = ".......abtnvfr.............e....";
  const std::u16string units = util::utf8_to_utf16(text);
  std::string out;
  for (size_t i = 0; i < units.size(); ++i) {
    const char16_t c = units[i];
    const bool next_is_hex = i + 1 < units.size() && is_ascii_hex(units[i + 1]);
    const bool next_is_octal = i + 1 < units.size() && units[i + 1] >= u'0' && units[i + 1] <= u'7';
    if (c > 127) {
      out += next_is_hex ? fmt::format("\\x{:04x}", static_cast<unsigned>(c))
                         : fmt::format("\\x{:x}", static_cast<unsigned>(c));
    } else if (c < 32) {
      // A control code whose table entry is a letter uses that letter escape. The rest fall back
      // to octal, so code 1 before the digit 5 gives \0015.
      if (kControlEscapes[c] != '.')
        out += fmt::format("\\{}", kControlEscapes[c]);
      else
        out += next_is_octal ? fmt::format("\\{:03o}", static_cast<unsigned>(c))
                             : fmt::format("\\{:o}", static_cast<unsigned>(c));
    } else {
      // Key paths pass "[]" as quotes, so brackets inside a path are escaped and cannot end the
      // section header early.
      if (c == u'\\' || quotes.find(static_cast<char>(c)) != std::string_view::npos) out += '\\';
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string display_adapter_key(int index) { return fmt::format("{}\\{:04d}", kDisplayAdapterClassKey, index); }

WineRegistryFile& WineRegistryFile::key(std::string_view key_path) {
  const std::string escaped = wine_escape(key_path, "[]");
  // If no section matches, the loop leaves current_ at sections_.size(), which is exactly the
  // index of the section pushed next.
  for (current_ = 0; current_ < sections_.size(); ++current_) {
    if (sections_[current_].first == escaped) return *this;
  }
  sections_.push_back({escaped, {}});
  return *this;
}

std::vector<std::string>& WineRegistryFile::current() {
  // Values added before any key() call land in a section whose path is empty.
  if (sections_.empty()) key("");
  return sections_[current_].second;
}

WineRegistryFile& WineRegistryFile::string(std::string_view name, std::string_view value) {
  return raw_value(name, "\"" + wine_escape(value) + "\"");
}

WineRegistryFile& WineRegistryFile::dword(std::string_view name, uint32_t value) {
  return raw_value(name, fmt::format("dword:{:08x}", value));
}

WineRegistryFile& WineRegistryFile::raw_value(std::string_view name, std::string_view data) {
  current().push_back(value_name(name) + "=" + std::string(data));
  return *this;
}

WineRegistryFile& WineRegistryFile::raw_line(std::string_view line) {
  current().emplace_back(line);
  return *this;
}

std::string WineRegistryFile::text() const {
  std::string out = "WINE REGISTRY Version 2\n";
  out += hive_ == WineHive::Machine ? ";; All keys relative to \\\\Registry\\\\Machine\n"
                                    : ";; All keys relative to \\\\Registry\\\\User\\\\S-1-5-21-0-0-0-1000\n";
  out += "\n#arch=win64\n";
  for (const auto& [path, lines] : sections_) {
    out += "\n[" + path + "]" + std::string(kSectionStamp);
    for (const std::string& line : lines) out += line + "\n";
  }
  return out;
}

// dir_ is declared before env_, so the directory exists before WINEPREFIX is set to its path.
ScopedWinePrefix::ScopedWinePrefix() : env_("WINEPREFIX", dir_.path().c_str()) { platform::reset_registry_cache(); }

ScopedWinePrefix::~ScopedWinePrefix() { platform::reset_registry_cache(); }

void ScopedWinePrefix::write_system_reg(std::string_view text) const {
  dir_.write("system.reg", text);
  platform::reset_registry_cache();
}

void ScopedWinePrefix::write_user_reg(std::string_view text) const {
  dir_.write("user.reg", text);
  platform::reset_registry_cache();
}

}  // namespace corvane::test
