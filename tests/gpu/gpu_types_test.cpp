/*
 * Pins the numeric value, display label and preference rank of each GpuSeries. Rank orders the
 * series when a primary GPU is chosen, lower first. So Unknown (4) sits ahead of NoTensorCores (5)
 * and NotNvidia (6), though its enum value is the last.
 */
#include "gpu/gpu_types.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

struct SeriesCase {
  GpuSeries series;
  int value;
  const char* label;
  int rank;
};

TEST(GpuSeries, ValuesLabelsAndRanks) {
  const SeriesCase cases[] = {
      {GpuSeries::Rtx50, 0, "RTX 50 \u00B7 full speed", 0},
      {GpuSeries::Rtx40, 1, "RTX 40 \u00B7 patched build, moderate cost", 1},
      {GpuSeries::Rtx20_30, 2, "RTX 20/30 \u00B7 FP16 path, heavy cost", 2},
      {GpuSeries::NoTensorCores, 3, "no tensor cores", 5},
      {GpuSeries::AmdRx7000_9000, 4, "AMD RX 7000/9000 \u00B7 AMDNR build, heavy cost", 3},
      {GpuSeries::NotNvidia, 5, "not NVIDIA", 6},
      {GpuSeries::Unknown, 6, "GPU unknown", 4},
  };
  for (const SeriesCase& c : cases) {
    EXPECT_EQ(static_cast<int>(c.series), c.value) << c.label;
    EXPECT_EQ(gpu_series_label(c.series), c.label);
    EXPECT_EQ(gpu_series_rank(c.series), c.rank) << c.label;
  }
}

}  // namespace
}  // namespace corvane
