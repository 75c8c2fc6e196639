/*
 * Checks that parse_quality_preset maps the four lower-case texts to their presets, and refuses
 * each other text tried (empty, capitalised, with a trailing blank or unlisted) with one fixed
 * message.
 */
#include "settings/quality_preset.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(QualityPreset, ParsesTheFourTexts) {
  EXPECT_EQ(parse_quality_preset("auto"), QualityPreset::Auto);
  EXPECT_EQ(parse_quality_preset("performance"), QualityPreset::Performance);
  EXPECT_EQ(parse_quality_preset("balanced"), QualityPreset::Balanced);
  EXPECT_EQ(parse_quality_preset("quality"), QualityPreset::Quality);
  for (const char* text : {"", "Auto", "quality ", "ultra"}) {
    auto preset = parse_quality_preset(text);
    ASSERT_FALSE(preset) << text;
    EXPECT_EQ(preset.error().chain_text(), "Unknown processing preset");
  }
}

}  // namespace
}  // namespace corvane
