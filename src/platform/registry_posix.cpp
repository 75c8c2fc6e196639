#include <filesystem>
#include <map>
#include <mutex>

#include "platform/env.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/wine_registry.h"
#include "util/utf8.h"

namespace corvane::platform {

struct RegistryKey::Impl {
  std::shared_ptr<const wine::RegHive> hive;  // keeps `key` alive
  const wine::RegKey* key = nullptr;
  std::string path;  // as opened from the hive's root; subkeys extend it
};

namespace {

namespace fs = std::filesystem;

// Real prefixes hold some tens of MB; anything far larger is not a registry.
constexpr uint64_t kMaxRegistryFileBytes = 512ULL << 20;
constexpr std::string_view kMachineHivePath = "\\Registry\\Machine";

struct FileStamp {
  bool present = false;
  uintmax_t size = 0;
  fs::file_time_type modified{};

  bool operator==(const FileStamp&) const = default;
};

struct CachedHive {
  FileStamp stamp;
  std::shared_ptr<const wine::RegHive> hive;
};

std::mutex g_cache_mutex;
std::map<fs::path, CachedHive> g_cache;

fs::path wine_prefix() {
  if (auto prefix = env_text("WINEPREFIX"); prefix && !prefix->empty()) return fs::path(*prefix);
  if (auto home = env_text("HOME"); home && !home->empty()) return fs::path(*home) / ".wine";
  return {};
}

FileStamp stamp_of(const fs::path& file) {
  FileStamp stamp;
  std::error_code ec;
  stamp.size = fs::file_size(file, ec);
  if (ec) return {};
  stamp.modified = fs::last_write_time(file, ec);
  if (ec) return {};
  stamp.present = true;
  return stamp;
}

// The parsed hive file; an unreadable, absent or damaged file is an empty hive.
std::shared_ptr<const wine::RegHive> load_hive(RegistryRoot root) {
  const fs::path prefix = wine_prefix();
  const fs::path file =
      prefix.empty() ? fs::path() : prefix / (root == RegistryRoot::LocalMachine ? "system.reg" : "user.reg");
  const FileStamp stamp = file.empty() ? FileStamp{} : stamp_of(file);

  std::lock_guard<std::mutex> lock(g_cache_mutex);
  if (const auto it = g_cache.find(file); it != g_cache.end() && it->second.stamp == stamp) {
    return it->second.hive;
  }
  wine::RegHive hive;
  if (stamp.present && stamp.size <= kMaxRegistryFileBytes) {
    if (auto text = read_file(file, kMaxRegistryFileBytes)) hive = wine::parse_wine_registry(*text);
  }
  // Links inside system.reg name their targets from the machine hive's root.
  if (hive.root_path.empty() && root == RegistryRoot::LocalMachine) hive.root_path = kMachineHivePath;
  auto shared = std::make_shared<const wine::RegHive>(std::move(hive));
  g_cache[file] = CachedHive{stamp, shared};
  return shared;
}

std::optional<RegistryKey> key_at(std::shared_ptr<const wine::RegHive> hive, std::string path) {
  const wine::RegKey* key = hive->find(path);
  if (key == nullptr) return std::nullopt;
  return RegistryKey(std::make_shared<const RegistryKey::Impl>(
      RegistryKey::Impl{std::move(hive), key, std::move(path)}));
}

}  // namespace

std::optional<RegistryKey> open_registry_key(RegistryRoot root, std::string_view path) {
  return key_at(load_hive(root), std::string(path));
}

std::optional<RegistryKey> open_registry_subkey(const RegistryKey& key, std::string_view subkey) {
  // Opened by its full path, so links below the key resolve as in a fresh open.
  return key_at(key.impl().hive, key.impl().path + "\\" + std::string(subkey));
}

std::optional<std::string> read_registry_string(const RegistryKey& key, std::string_view value_name,
                                                size_t buffer_units) {
  const wine::RegValue* value = key.impl().key->value(value_name);
  if (value == nullptr || value->type != wine::kRegSz) return std::nullopt;
  std::u16string units = wine::utf16le_units(value->data);
  // RegGetValueW terminates a stored string that lacks its NUL, if it fits.
  if (units.empty() || units.back() != u'\0') units.push_back(u'\0');
  if (units.size() > buffer_units) return std::nullopt;
  units.pop_back();
  std::string text = util::utf16_to_utf8(units);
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
  const wine::RegValue* value = key.impl().key->value(value_name);
  if (value == nullptr || value->type != wine::kRegDword || value->data.size() != 4) return std::nullopt;
  const auto byte = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(value->data[i])); };
  return byte(0) | (byte(1) << 8) | (byte(2) << 16) | (byte(3) << 24);
}

void reset_registry_cache() {
  std::lock_guard<std::mutex> lock(g_cache_mutex);
  g_cache.clear();
}

}  // namespace corvane::platform
