#include <filesystem>
#include <map>
#include <mutex>

#include "platform/env.h"
#include "platform/file_reader.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/wine_prefix_posix.h"
#include "platform/wine_registry.h"
#include "platform/wine_registry_lookup.h"
#include "util/utf8.h"

namespace corvane::platform {

struct RegistryKey::Impl {
  std::shared_ptr<wine::LazyHive> hive;  // subkeys and values not kept are found through it
  wine::FoundKey key;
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
  std::shared_ptr<wine::LazyHive> hive;
};

std::mutex g_cache_mutex;
std::map<fs::path, CachedHive> g_cache;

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

// A pass over the hive file from its start, read in pieces; nullptr when it
// cannot be opened as a regular file or is too large to be a registry.
std::unique_ptr<wine::RegLineSource> open_pass(const fs::path& file) {
  auto reader = FileReader::open(file);
  if (!reader) return nullptr;
  const auto size = reader->size();
  if (!size || *size > kMaxRegistryFileBytes) return nullptr;
  auto shared = std::make_shared<FileReader>(std::move(*reader));
  const wine::LookupLimits limits;
  return std::make_unique<wine::PieceLines>(
      [shared](char* out, size_t count) -> std::optional<size_t> {
        auto n = shared->read(out, count);
        if (!n) return std::nullopt;
        return *n;
      },
      limits.max_line_bytes);
}

// The hive file's passes and what they kept; a file that cannot be read,
// is absent or lacks Wine's header is an empty hive.
std::shared_ptr<wine::LazyHive> load_hive(RegistryRoot root) {
  const fs::path prefix = wine_prefix();
  const fs::path file =
      prefix.empty() ? fs::path() : prefix / (root == RegistryRoot::LocalMachine ? "system.reg" : "user.reg");
  const FileStamp stamp = file.empty() ? FileStamp{} : stamp_of(file);

  if (const auto it = g_cache.find(file); it != g_cache.end() && it->second.stamp == stamp) {
    return it->second.hive;
  }
  wine::LazyHive::OpenPass open;
  if (stamp.present && stamp.size <= kMaxRegistryFileBytes) open = [file] { return open_pass(file); };
  // Links inside system.reg name their targets from the machine hive's root.
  auto hive = std::make_shared<wine::LazyHive>(
      std::move(open), root == RegistryRoot::LocalMachine ? std::string(kMachineHivePath) : std::string());
  g_cache[file] = CachedHive{stamp, hive};
  return hive;
}

std::optional<RegistryKey> key_at(std::shared_ptr<wine::LazyHive> hive, std::string path) {
  auto key = hive->find(path);
  if (!key) return std::nullopt;
  return RegistryKey(
      std::make_shared<const RegistryKey::Impl>(RegistryKey::Impl{std::move(hive), std::move(*key), std::move(path)}));
}

// The value of an open key; nullopt when it has none of that name.
std::optional<wine::RegValue> key_value(const RegistryKey& key, std::string_view name) {
  const std::lock_guard<std::mutex> lock(g_cache_mutex);
  return key.impl().hive->value(key.impl().key, name);
}

}  // namespace

std::optional<RegistryKey> open_registry_key(RegistryRoot root, std::string_view path) {
  const std::lock_guard<std::mutex> lock(g_cache_mutex);
  return key_at(load_hive(root), std::string(path));
}

std::optional<RegistryKey> open_registry_subkey(const RegistryKey& key, std::string_view subkey) {
  // Opened by its full path, so links below the key resolve as in a fresh open.
  const std::lock_guard<std::mutex> lock(g_cache_mutex);
  return key_at(key.impl().hive, key.impl().path + "\\" + std::string(subkey));
}

std::optional<std::string> read_registry_string(const RegistryKey& key, std::string_view value_name,
                                                size_t buffer_units) {
  const auto value = key_value(key, value_name);
  if (!value || value->type != wine::kRegSz || value->oversized) return std::nullopt;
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
  const auto value = key_value(key, value_name);
  if (!value || value->type != wine::kRegDword || value->data.size() != 4) return std::nullopt;
  const auto byte = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(value->data[i])); };
  return byte(0) | (byte(1) << 8) | (byte(2) << 16) | (byte(3) << 24);
}

void reset_registry_cache() {
  std::lock_guard<std::mutex> lock(g_cache_mutex);
  g_cache.clear();
}

}  // namespace corvane::platform
