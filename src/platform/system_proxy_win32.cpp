#include "platform/registry.h"
#include "platform/system_proxy.h"

namespace corvane::platform {

namespace {

constexpr const char* kInternetSettings = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
// Far above any proxy name; an override list of a large organisation can run
// to thousands of characters.
constexpr size_t kServerUnits = 4096;
constexpr size_t kBypassUnits = 32768;

}  // namespace

std::optional<ManualProxySettings> manual_proxy_settings() {
  const auto key = open_registry_key(RegistryRoot::CurrentUser, kInternetSettings);
  if (!key || read_registry_dword(*key, "ProxyEnable").value_or(0) == 0) return std::nullopt;
  auto server = read_registry_string(*key, "ProxyServer", kServerUnits);
  if (!server || server->empty()) return std::nullopt;
  return ManualProxySettings{std::move(*server),
                             read_registry_string(*key, "ProxyOverride", kBypassUnits).value_or("")};
}

}  // namespace corvane::platform
