/*
 * Reads graphics facts from the Windows registry. Each adapter lookup opens the display-adapter
 * class key and probes subkeys 0000 to 0063 in order, skipping any that cannot be opened. Adapter
 * names go to the gpu_classify functions, which pick the primary GPU by series rank. The NVIDIA
 * driver version and the NGX Core values come from separate reads. Nothing is cached, so each call
 * reads the registry again.
 */
#include "gpu/gpu.h"

#include <algorithm>

#include <fmt/format.h>

#include "platform/env.h"
#include "util/ascii_case.h"

namespace corvane {
namespace {

// Buffer sizes, in UTF-16 units, handed to read_registry_string; DriverDesc and FullPath use the
// longer one.
constexpr size_t kShortBufferUnits = 256;
constexpr size_t kLongBufferUnits = 512;

// The adapter entry "0000".."0063" below the display-adapter class key.
std::optional<platform::RegistryKey> open_adapter(const platform::RegistryKey& class_key, int index) {
  // {:04d} zero-pads, so index 7 opens subkey "0007".
  return platform::open_registry_subkey(class_key, fmt::format("{:04d}", index));
}

// "560.94" from the last five ASCII digits of the Windows driver version.
std::optional<std::string> nvidia_version_text(std::string_view driver_version) {
  std::string digits;
  for (const char c : driver_version) {
    if (c >= '0' && c <= '9') digits.push_back(c);
  }
  // Example: "32.0.15.6094" gives the digits 320156094, whose last five are 56094, giving
  // "560.94"; fewer than five digits gives none.
  if (digits.size() < 5) return std::nullopt;
  const std::string last = digits.substr(digits.size() - 5);
  return last.substr(0, 3) + "." + last.substr(3);
}

}  // namespace

std::optional<std::string> reg_read_string(const platform::RegistryKey& key, std::string_view value_name) {
  return platform::read_registry_string(key, value_name, kShortBufferUnits);
}

std::optional<std::string> reg_read_string_long(const platform::RegistryKey& key, std::string_view value_name) {
  return platform::read_registry_string(key, value_name, kLongBufferUnits);
}

std::vector<DisplayAdapter> list_display_adapters() {
  std::vector<DisplayAdapter> adapters;
  const auto class_key = platform::open_registry_key(platform::RegistryRoot::LocalMachine, kDisplayAdapterClassKey);
  if (!class_key) return adapters;
  for (int index = 0; index < kDisplayAdapterSlots; ++index) {
    const auto adapter = open_adapter(*class_key, index);
    if (!adapter) continue;
    auto name = reg_read_string_long(*adapter, "DriverDesc");
    if (name && !name->empty()) adapters.push_back({std::move(*name)});
  }
  return adapters;
}

std::vector<std::string> physical_adapter_names() {
  std::vector<std::string> names;
  for (DisplayAdapter& adapter : list_display_adapters()) {
    if (!is_virtual_adapter(adapter.name)) names.push_back(std::move(adapter.name));
  }
  return names;
}

std::optional<GpuInfo> primary_gpu() {
  std::vector<GpuInfo> gpus;
  for (DisplayAdapter& adapter : list_display_adapters()) {
    const GpuSeries series = classify_gpu(adapter.name);
    gpus.push_back({std::move(adapter.name), series});
  }
  if (gpus.empty()) return std::nullopt;
  // A lower rank value sorts first, and stable_sort keeps registry order among equal ranks, so
  // front() is the best-ranked adapter.
  std::stable_sort(gpus.begin(), gpus.end(), [](const GpuInfo& a, const GpuInfo& b) {
    return gpu_series_rank(a.series) < gpu_series_rank(b.series);
  });
  return gpus.front();
}

std::optional<std::string> nvidia_driver_version() {
  const auto class_key = platform::open_registry_key(platform::RegistryRoot::LocalMachine, kDisplayAdapterClassKey);
  if (!class_key) return std::nullopt;
  for (int index = 0; index < kDisplayAdapterSlots; ++index) {
    const auto adapter = open_adapter(*class_key, index);
    if (!adapter) continue;
    const std::string provider = reg_read_string(*adapter, "ProviderName").value_or("");
    // The provider is matched as a case-blind substring; an adapter without ProviderName reads as
    // empty and is skipped.
    if (util::ascii_lowercase(provider).find("nvidia") == std::string::npos) continue;
    const auto driver_version = reg_read_string(*adapter, "DriverVersion");
    if (!driver_version) continue;
    // An NVIDIA entry whose version has fewer than five digits is passed over, and the search goes
    // on to later subkeys.
    if (auto text = nvidia_version_text(*driver_version)) return text;
  }
  return std::nullopt;
}

std::optional<NgxCoreInfo> read_ngx_core() {
  const auto key = platform::open_registry_key(platform::RegistryRoot::LocalMachine, kNgxCoreKey);
  if (!key) return std::nullopt;
  auto full_path = reg_read_string_long(*key, "FullPath");
  if (!full_path) return std::nullopt;
  // Installed is true only when the DWORD read compares equal to 1; any other result leaves it
  // false.
  return NgxCoreInfo{std::move(*full_path), platform::read_registry_dword(*key, "Installed") == 1U};
}

// Any presence other than Absent counts, so a variable set to an empty value also skips the check.
bool gpu_check_skipped() { return platform::get_env(kSkipGpuCheckVariable).presence != platform::EnvPresence::Absent; }

}  // namespace corvane
