/*
 * Checks how a knob preset is chosen from the quality setting and what is known about the game and
 * its graphics card. medium_knob_preset and high_knob_preset give base tables. choose_knob_preset
 * picks Low, Medium, High or Auto and sets optical flow, the motion-vector sources and the working
 * resolution per game. With no card in the game record, it reads the primary display adapter from
 * the registry of the test prefix. A process-wide optional preset, reached through
 * lock_chosen_preset, is read back by chosen_or_medium_knob_preset, which falls back to Medium.
 */
#include "settings/knob_preset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>

#include "support/wine_registry.h"

namespace corvane {
namespace {

using test::display_adapter_key;
using test::ScopedWinePrefix;
using test::WineRegistryFile;

// A 64-bit DX11 game on the Feeder path, no anti-cheat, on an RTX 40 card.
GameInfo feeder_game() {
  // The baseline that qualifies for optical flow; each choice row changes one field of it.
  GameInfo game;
  game.api = GraphicsApi::Dx11;
  game.bitness = 64;
  game.gpu = GpuInfo{"NVIDIA GeForce RTX 4080", GpuSeries::Rtx40};
  return game;
}

// The fields that tell the presets and variants apart.
struct Shape {
  KnobQuality quality;
  bool ofa_enabled;
  int32_t ofa_grid;
  bool engine_velocity;
  bool lumenite_mv;
  int32_t work_resolution;

  // The defaulted comparison lets EXPECT_EQ compare whole shapes, and the stream operator below
  // prints them on a mismatch.
  bool operator==(const Shape&) const = default;
};

// Prints the quality by name and the other fields as numbers, so a failing check shows a readable
// shape.
std::ostream& operator<<(std::ostream& out, const Shape& s) {
  return out << knob_quality_name(s.quality) << " ofa=" << s.ofa_enabled << " grid=" << s.ofa_grid
             << " velocity=" << s.engine_velocity << " lumenite=" << s.lumenite_mv << " res=" << s.work_resolution;
}

Shape shape(const KnobPreset& p) {
  return {p.quality, p.ofa_enabled, p.ofa_grid, p.engine_velocity, p.lumenite_mv, p.work_resolution};
}

// Only kHigh and kAutoFlow turn optical flow on, and both turn lumenite_mv off; every shape
// without flow keeps it on.
constexpr Shape kLow{KnobQuality::Low, false, 2, false, true, 70};
constexpr Shape kMedium{KnobQuality::Medium, false, 2, true, true, 85};
constexpr Shape kHigh{KnobQuality::High, true, 1, true, false, 100};
constexpr Shape kHighNoFlow{KnobQuality::High, false, 1, true, true, 100};
constexpr Shape kAutoFlow{KnobQuality::Auto, true, 2, true, false, 100};
constexpr Shape kAutoNoFlow{KnobQuality::Auto, false, 2, true, true, 85};
constexpr Shape kAutoDx12{KnobQuality::Auto, false, 2, true, true, 100};

// Expected result with ray tracing likely: 100 becomes 90, while 70 and 85 stay.
Shape capped(Shape s) {
  s.work_resolution = std::min(s.work_resolution, 90);
  return s;
}

TEST(KnobPresets, BasePresetsHoldTheirTableValues) {
  const KnobPreset medium = medium_knob_preset();
  EXPECT_EQ(shape(medium), kMedium);
  EXPECT_EQ(medium.ofa_perf, 10);
  EXPECT_EQ(medium.work_upscale, 1);
  EXPECT_EQ(medium.work_sharpness, 0.30f);
  EXPECT_EQ(medium.appearance_threshold, 0.035f);
  EXPECT_EQ(medium.appearance_strength, 1.25f);
  EXPECT_EQ(medium.lighting_threshold, 0.04f);
  EXPECT_EQ(medium.lighting_strength, 1.35f);
  EXPECT_EQ(medium.detail_threshold, 0.018f);
  EXPECT_EQ(medium.detail_strength, 1.40f);
  EXPECT_TRUE(medium.appearance_mask && medium.lighting_mask && medium.detail_mask);

  const KnobPreset high = high_knob_preset();
  EXPECT_EQ(shape(high), kHigh);
  EXPECT_EQ(high.work_upscale, 0);
  EXPECT_EQ(high.appearance_threshold, 0.025f);
  EXPECT_EQ(high.lighting_strength, 1.50f);
  EXPECT_EQ(high.detail_threshold, 0.012f);
  EXPECT_EQ(high.detail_strength, 1.55f);

  // The Low table is reached through choose_knob_preset with Performance.
  const KnobPreset low = choose_knob_preset(QualityPreset::Performance, feeder_game());
  EXPECT_EQ(shape(low), kLow);
  EXPECT_EQ(low.work_sharpness, 0.35f);
  EXPECT_EQ(low.appearance_threshold, 0.05f);
  EXPECT_EQ(low.lighting_threshold, 0.06f);
  EXPECT_EQ(low.detail_threshold, 0.028f);
  EXPECT_EQ(low.detail_strength, 1.0f);
  EXPECT_TRUE(low.appearance_mask && low.lighting_mask && low.detail_mask);
}

TEST(KnobPresets, OpticalFlowAutoVariantTightensTheThresholdsOnly) {
  // The flow variant of Auto has its own thresholds with grid 2, but uses the same lighting and
  // detail strengths and work_upscale 0 as High.
  const KnobPreset p = choose_knob_preset(QualityPreset::Auto, feeder_game());
  EXPECT_EQ(shape(p), kAutoFlow);
  EXPECT_EQ(p.appearance_threshold, 0.03f);
  EXPECT_EQ(p.lighting_threshold, 0.035f);
  EXPECT_EQ(p.detail_threshold, 0.015f);
  EXPECT_EQ(p.appearance_strength, 1.40f);
  EXPECT_EQ(p.lighting_strength, 1.50f);
  EXPECT_EQ(p.detail_strength, 1.55f);
  EXPECT_EQ(p.work_upscale, 0);
}

TEST(KnobPresets, ChoiceOverQualityGameAndGpu) {
  struct Case {
    const char* label;
    QualityPreset quality;
    void (*change)(GameInfo&);
    Shape expected;
  };
  // Each modifier changes one aspect of the baseline; dx12_native and only_detected_dx11 use the
  // comma operator to assign two fields in one statement.
  const auto none = [](GameInfo&) {};
  const auto anticheat = [](GameInfo& g) { g.anticheat = "Easy Anti-Cheat"; };
  const auto native = [](GameInfo& g) { g.native_dlss = true; };
  const auto dx12 = [](GameInfo& g) { g.api = GraphicsApi::Dx12; };
  const auto dx12_native = [](GameInfo& g) { g.api = GraphicsApi::Dx12, g.native_dlss = true; };
  const auto dx9 = [](GameInfo& g) { g.api = GraphicsApi::Dx9; };
  const auto only_detected_dx11 = [](GameInfo& g) { g.api = GraphicsApi::Dx12, g.detected_api = GraphicsApi::Dx11; };
  const auto bits32 = [](GameInfo& g) { g.bitness = 32; };
  const auto rtx50 = [](GameInfo& g) { g.gpu->series = GpuSeries::Rtx50; };
  const auto rtx30 = [](GameInfo& g) { g.gpu->series = GpuSeries::Rtx20_30; };
  const auto unknown = [](GameInfo& g) { g.gpu->series = GpuSeries::Unknown; };
  const auto no_tensor = [](GameInfo& g) { g.gpu->series = GpuSeries::NoTensorCores; };
  const auto not_nvidia = [](GameInfo& g) { g.gpu->series = GpuSeries::NotNvidia; };
  const auto amd = [](GameInfo& g) { g.gpu->series = GpuSeries::AmdRx7000_9000; };
  // Performance and Balanced ignore the game. Quality loses flow on native support, anti-cheat,
  // DX12, another vendor or no tensor cores. Auto flows only for 64-bit DX11 without native
  // support or anti-cheat, on a card with tensor cores or of unknown series. Auto on DX12 gives
  // resolution 100 without flow, and api, not detected_api, decides.
  const Case cases[] = {
      {"performance", QualityPreset::Performance, none, kLow},
      {"performance, native", QualityPreset::Performance, native, kLow},
      {"balanced", QualityPreset::Balanced, none, kMedium},
      {"balanced, dx12 native", QualityPreset::Balanced, dx12_native, kMedium},
      {"quality, flow", QualityPreset::Quality, none, kHigh},
      {"quality, native", QualityPreset::Quality, native, kHighNoFlow},
      {"quality, anti-cheat", QualityPreset::Quality, anticheat, kHighNoFlow},
      {"quality, not nvidia", QualityPreset::Quality, not_nvidia, kHighNoFlow},
      {"quality, dx12", QualityPreset::Quality, dx12, kHighNoFlow},
      {"auto, flow", QualityPreset::Auto, none, kAutoFlow},
      {"auto, anti-cheat", QualityPreset::Auto, anticheat, kAutoNoFlow},
      {"auto, 32-bit", QualityPreset::Auto, bits32, kAutoNoFlow},
      {"auto, native dx11", QualityPreset::Auto, native, kAutoNoFlow},
      {"auto, dx12", QualityPreset::Auto, dx12, kAutoDx12},
      {"auto, dx12 native", QualityPreset::Auto, dx12_native, kAutoDx12},
      {"auto, dx9", QualityPreset::Auto, dx9, kAutoNoFlow},
      {"auto, overridden to dx12", QualityPreset::Auto, only_detected_dx11, kAutoDx12},
      {"auto, rtx 50", QualityPreset::Auto, rtx50, kAutoFlow},
      {"auto, rtx 20/30", QualityPreset::Auto, rtx30, kAutoFlow},
      {"auto, gpu unknown", QualityPreset::Auto, unknown, kAutoFlow},
      {"auto, no tensor cores", QualityPreset::Auto, no_tensor, kAutoNoFlow},
      {"auto, not nvidia", QualityPreset::Auto, not_nvidia, kAutoNoFlow},
      {"auto, amd", QualityPreset::Auto, amd, kAutoNoFlow},
      {"quality, no tensor cores", QualityPreset::Quality, no_tensor, kHighNoFlow},
  };
  for (const Case& c : cases) {
    GameInfo game = feeder_game();
    c.change(game);
    EXPECT_EQ(shape(choose_knob_preset(c.quality, game)), c.expected) << c.label;

    // Likely ray tracing caps the working resolution at 90, on the Feeder path only.
    game.rt_likely = true;
    // With native_dlss set, the cap does not apply, so the row's own shape is expected.
    const Shape with_rt = game.native_dlss ? c.expected : capped(c.expected);
    EXPECT_EQ(shape(choose_knob_preset(c.quality, game)), with_rt) << c.label << ", ray tracing";
  }
}

TEST(KnobPresets, WithoutAGpuInTheRecordThePrimaryGpuIsAskedAgain) {
  struct Case {
    const char* adapter;  // nullptr: no adapter at all
    Shape expected;
  };
  const Case cases[] = {
      {"NVIDIA GeForce RTX 4090", kAutoFlow},
      {"NVIDIA GeForce GTX 1080 Ti", kAutoNoFlow},
      {"AMD Radeon RX 6800", kAutoNoFlow},
      {nullptr, kAutoNoFlow},
  };
  for (const Case& c : cases) {
    // Each row gets its own prefix and registry file, with or without a first display adapter
    // entry.
    ScopedWinePrefix prefix;
    WineRegistryFile machine;
    if (c.adapter != nullptr) machine.key(display_adapter_key(0)).string("DriverDesc", c.adapter);
    prefix.write_system_reg(machine);
    GameInfo game = feeder_game();
    // With the card removed from the record, the 4090 description yields flow, while the older
    // card, the other vendor's card and no adapter yield the no-flow shape.
    game.gpu.reset();
    EXPECT_EQ(shape(choose_knob_preset(QualityPreset::Auto, game)), c.expected)
        << (c.adapter ? c.adapter : "no adapter");
  }
}

TEST(KnobPresets, QualityNames) {
  EXPECT_EQ(knob_quality_name(KnobQuality::Auto), "auto");
  EXPECT_EQ(knob_quality_name(KnobQuality::Low), "low");
  EXPECT_EQ(knob_quality_name(KnobQuality::Medium), "medium");
  EXPECT_EQ(knob_quality_name(KnobQuality::High), "high");
}

TEST(ChosenPresetSlot, EmptySlotGivesMediumAndAStoredPresetIsCopiedOut) {
  // The slot starts empty in this process, so this check relies on no earlier test storing a
  // preset.
  EXPECT_FALSE(lock_chosen_preset()->has_value());
  EXPECT_EQ(chosen_or_medium_knob_preset(), medium_knob_preset());

  *lock_chosen_preset() = high_knob_preset();
  EXPECT_EQ(chosen_or_medium_knob_preset(), high_knob_preset());
  EXPECT_EQ(lock_chosen_preset()->value().quality, KnobQuality::High);

  // Resetting empties the slot again, so later tests in the same process find it empty.
  lock_chosen_preset()->reset();
  EXPECT_EQ(chosen_or_medium_knob_preset(), medium_knob_preset());
}

}  // namespace
}  // namespace corvane
