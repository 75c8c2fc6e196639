/*
 * Gives each GpuSeries its user-facing label and a preference rank. The rank order differs from
 * the enum's own numbering.
 */
#include "gpu/gpu_types.h"

namespace corvane {

std::string_view gpu_series_label(GpuSeries series) {
  switch (series) {
    case GpuSeries::Rtx50: return "RTX 50 \u00B7 full speed";
    case GpuSeries::Rtx40: return "RTX 40 \u00B7 patched build, moderate cost";
    case GpuSeries::Rtx20_30: return "RTX 20/30 \u00B7 FP16 path, heavy cost";
    case GpuSeries::NoTensorCores: return "no tensor cores";
    case GpuSeries::AmdRx7000_9000: return "AMD RX 7000/9000 \u00B7 AMDNR build, heavy cost";
    case GpuSeries::NotNvidia: return "not NVIDIA";
    case GpuSeries::Unknown: break;
  }
  return "GPU unknown";
}

// AMD RX 7000/9000 ranks ahead of Unknown, and Unknown ranks ahead of NoTensorCores and NotNvidia,
// so a card of unknown series is preferred over one known to lack tensor cores.
int gpu_series_rank(GpuSeries series) {
  switch (series) {
    case GpuSeries::Rtx50: return 0;
    case GpuSeries::Rtx40: return 1;
    case GpuSeries::Rtx20_30: return 2;
    case GpuSeries::AmdRx7000_9000: return 3;
    case GpuSeries::Unknown: return 4;
    case GpuSeries::NoTensorCores: return 5;
    case GpuSeries::NotNvidia: return 6;
  }
  // A value outside the enum gets Unknown's rank.
  return 4;
}

}  // namespace corvane
