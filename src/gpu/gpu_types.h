// gpu_types.h — the GPU series the engine sorts display adapters into, their
// labels and preference ranks, and the chosen adapter.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace corvane {

enum class GpuSeries : uint8_t {
  Rtx50 = 0,
  Rtx40 = 1,
  Rtx20_30 = 2,
  NoTensorCores = 3,
  AmdRx7000_9000 = 4,
  NotNvidia = 5,
  Unknown = 6,
};

// The series' display label, e.g. "RTX 40 · patched build, moderate cost".
std::string_view gpu_series_label(GpuSeries series);

// Preference rank; lower is preferred.
int gpu_series_rank(GpuSeries series);

struct GpuInfo {
  std::string name;  // the adapter's DriverDesc
  GpuSeries series = GpuSeries::Unknown;

  bool operator==(const GpuInfo&) const = default;
};

}  // namespace corvane
