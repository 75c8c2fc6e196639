/*
 * Maps the four lowercase request texts to QualityPreset. Matching is exact, so "Auto" or " auto"
 * fails.
 */
#include "settings/quality_preset.h"

namespace corvane {

Result<QualityPreset> parse_quality_preset(std::string_view text) {
  if (text == "auto") return QualityPreset::Auto;
  if (text == "performance") return QualityPreset::Performance;
  if (text == "balanced") return QualityPreset::Balanced;
  if (text == "quality") return QualityPreset::Quality;
  return fail("Unknown processing preset");
}

}  // namespace corvane
