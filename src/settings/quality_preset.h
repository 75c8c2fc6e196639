// quality_preset.h — the processing preset a request names ("quality"): the
// four presets and the reading of their request texts. The install's
// settings are chosen from it.
#pragma once

#include <cstdint>
#include <string_view>

#include "util/error.h"

namespace corvane {

enum class QualityPreset : uint8_t { Auto = 0, Performance = 1, Balanced = 2, Quality = 3 };

// "auto", "performance", "balanced", "quality", else "Unknown processing preset".
Result<QualityPreset> parse_quality_preset(std::string_view text);

}  // namespace corvane
