// wine_registry.h — Wine-format registry files (system.reg, user.reg) built by
// test code, and a temporary Wine prefix that WINEPREFIX names while it lives.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/temp_dir.h"

namespace corvane::test {

enum class WineHive { Machine, User };

// One registry file: sections in the order first named, each with its values.
// Paths and names are UTF-8 with single backslashes; the file escapes them.
class WineRegistryFile {
 public:
  explicit WineRegistryFile(WineHive hive = WineHive::Machine) : hive_(hive) {}

  // Values added next go to this key's section (created, or found again).
  WineRegistryFile& key(std::string_view key_path);
  WineRegistryFile& string(std::string_view name, std::string_view value);  // REG_SZ; "" names "@"
  WineRegistryFile& dword(std::string_view name, uint32_t value);
  // A value whose data is written exactly as given after "=", e.g.
  // `str(2):"%SystemRoot%"`, `hex:01,02` or a damaged form.
  WineRegistryFile& raw_value(std::string_view name, std::string_view data);
  // A line written as given inside the current section (e.g. "#link").
  WineRegistryFile& raw_line(std::string_view line);

  std::string text() const;

 private:
  std::vector<std::string>& current();

  WineHive hive_;
  std::vector<std::pair<std::string, std::vector<std::string>>> sections_;
  size_t current_ = 0;
};

// A name or text escaped as Wine writes it inside `quote` characters.
std::string wine_escape(std::string_view text, std::string_view quotes = "\"");

// The display-adapter entry "0000".."0063" below the display class key.
std::string display_adapter_key(int index);

// A temporary prefix with WINEPREFIX set to it and the registry cache reset;
// both are restored when it goes away. It starts without registry files.
class ScopedWinePrefix {
 public:
  ScopedWinePrefix();
  ~ScopedWinePrefix();
  ScopedWinePrefix(const ScopedWinePrefix&) = delete;
  ScopedWinePrefix& operator=(const ScopedWinePrefix&) = delete;

  const std::filesystem::path& path() const { return dir_.path(); }

  // Write system.reg (HKLM) or user.reg (HKCU) and reset the registry cache.
  void write_system_reg(const WineRegistryFile& file) const { write_system_reg(file.text()); }
  void write_user_reg(const WineRegistryFile& file) const { write_user_reg(file.text()); }
  void write_system_reg(std::string_view text) const;
  void write_user_reg(std::string_view text) const;

 private:
  TempDir dir_;
  ScopedEnv env_;
};

}  // namespace corvane::test
