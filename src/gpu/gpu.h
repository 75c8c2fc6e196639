// gpu.h — what the registry says about the machine's graphics: the display
// adapters, the preferred one, the NVIDIA driver version and NVIDIA's NGX Core
// registration. Readers never fail: what cannot be read counts as absent.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gpu/gpu_classify.h"
#include "gpu/gpu_types.h"
#include "platform/registry.h"

namespace corvane {

// Under HKEY_LOCAL_MACHINE.
inline constexpr std::string_view kDisplayAdapterClassKey =
    "SYSTEM\\CurrentControlSet\\Control\\Class\\{4d36e968-e325-11ce-bfc1-08002be10318}";
inline constexpr std::string_view kNgxCoreKey = "SOFTWARE\\NVIDIA Corporation\\Global\\NGXCore";
// Adapter entries are the subkeys "0000" to "0063".
inline constexpr int kDisplayAdapterSlots = 64;
inline constexpr std::string_view kSkipGpuCheckVariable = "VELMORA_SKIP_GPU_CHECK";

struct DisplayAdapter {
  std::string name;  // DriverDesc, never empty

  bool operator==(const DisplayAdapter&) const = default;
};

struct NgxCoreInfo {
  std::string full_path;   // FullPath, at most 512 UTF-16 units
  bool installed = false;  // Installed is a REG_DWORD equal to 1

  bool operator==(const NgxCoreInfo&) const = default;
};

// A REG_SZ value read into a 256-unit buffer; nullopt on any failure.
std::optional<std::string> reg_read_string(const platform::RegistryKey& key, std::string_view value_name);

// The same with a 512-unit buffer.
std::optional<std::string> reg_read_string_long(const platform::RegistryKey& key, std::string_view value_name);

// Adapters with a non-empty DriverDesc, in subkey order.
std::vector<DisplayAdapter> list_display_adapters();

// Names of the adapters that are not virtual or remote displays, in subkey order.
std::vector<std::string> physical_adapter_names();

// The adapter of the best-ranked series (equal ranks keep subkey order);
// nullopt when there is no adapter.
std::optional<GpuInfo> primary_gpu();

// The first NVIDIA adapter's driver version as NVIDIA shows it ("560.94" for
// the Windows version 32.0.15.6094); nullopt when no entry qualifies.
std::optional<std::string> nvidia_driver_version();

// The NGX Core registration; nullopt when FullPath cannot be read.
std::optional<NgxCoreInfo> read_ngx_core();

// True when VELMORA_SKIP_GPU_CHECK is set, to any value.
bool gpu_check_skipped();

}  // namespace corvane
