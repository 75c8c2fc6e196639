/*
 * Reads per-executable machine settings: registry values whose name is the executable's full path
 * as text, and a DLL's FileVersion through the platform layer.
 */
#include "diagnose/system_hints.h"

#include "platform/file_version.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "util/path_text.h"

namespace corvane {

std::string executable_value_name(const std::filesystem::path& exe) { return util::path_text_lossy(exe); }

std::optional<std::string> compatibility_layer_value(const std::filesystem::path& exe) {
  const std::string name = executable_value_name(exe);
  // The current user's hive is tried before the machine's, so a per-user layer value shadows a
  // machine-wide one, and a root that yields no value falls through to the next.
  for (const auto root : {platform::RegistryRoot::CurrentUser, platform::RegistryRoot::LocalMachine}) {
    if (auto value = platform::read_registry_string(root, kAppCompatLayersKey, name, kCompatLayerBufferUnits)) {
      return value;
    }
  }
  return std::nullopt;
}

// Only the current user's hive is read here; unlike the compatibility layer there is no
// machine-wide fallback.
std::optional<std::string> user_gpu_preference_value(const std::filesystem::path& exe) {
  return platform::read_registry_string(platform::RegistryRoot::CurrentUser, kUserGpuPreferencesKey,
                                        executable_value_name(exe), kGpuPreferenceBufferUnits);
}

std::optional<std::string> read_file_version(const std::filesystem::path& path) {
  return platform::read_file_version(path);
}

}  // namespace corvane
