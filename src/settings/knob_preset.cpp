/*
 * Defines the Low, Medium and High knob presets and the Auto variants built from them, and picks
 * one per quality preset and game. preset_for maps Performance and Balanced to fixed presets and
 * Quality to High, with or without optical flow. For Auto it goes by whether the game qualifies
 * for optical flow, whether the GPU has it, and whether the game is DX12. choose_knob_preset then
 * caps the work resolution for likely ray-traced games. A mutex-guarded function-local slot holds
 * the chosen preset and is reached only through ChosenPresetLock.
 */
#include "settings/knob_preset.h"

#include <algorithm>

#include "gpu/gpu.h"

namespace corvane {
namespace {

// Ray tracing is likely to cost enough that the Feeder's working image
// should not exceed this share of the output.
constexpr int32_t kRayTracingResolutionCap = 90;

KnobPreset low_knob_preset() {
  KnobPreset p;
  p.ofa_grid = 2;
  p.ofa_perf = 10;
  p.work_resolution = 70;
  p.work_upscale = 1;
  p.work_sharpness = 0.35f;
  p.appearance_threshold = 0.05f;
  p.appearance_strength = 1.0f;
  p.lighting_threshold = 0.06f;
  p.lighting_strength = 1.0f;
  p.detail_threshold = 0.028f;
  p.detail_strength = 1.0f;
  p.ofa_enabled = false;
  p.engine_velocity = false;
  p.lumenite_mv = true;
  p.appearance_mask = p.lighting_mask = p.detail_mask = true;
  p.quality = KnobQuality::Low;
  return p;
}

// Medium's values, reported as Auto.
KnobPreset auto_without_optical_flow() {
  KnobPreset p = medium_knob_preset();
  p.quality = KnobQuality::Auto;
  p.engine_velocity = true;
  return p;
}

// Medium at full work resolution, for DX12 games that get no optical flow.
KnobPreset auto_dx12() {
  KnobPreset p = medium_knob_preset();
  p.quality = KnobQuality::Auto;
  p.ofa_enabled = false;
  p.engine_velocity = true;
  p.lumenite_mv = true;
  p.work_resolution = 100;
  return p;
}

// High with a grid of 2 and thresholds slightly above High's; for example, appearance goes from
// 0.025 to 0.03.
KnobPreset auto_with_optical_flow() {
  KnobPreset p = high_knob_preset();
  p.quality = KnobQuality::Auto;
  p.ofa_grid = 2;
  p.engine_velocity = true;
  p.appearance_threshold = 0.03f;
  p.lighting_threshold = 0.035f;
  p.detail_threshold = 0.015f;
  return p;
}

// High's 100 percent work resolution stays; only optical flow is swapped for Lumenite motion
// vectors.
KnobPreset high_without_optical_flow() {
  KnobPreset p = high_knob_preset();
  p.ofa_enabled = false;
  p.engine_velocity = true;
  p.lumenite_mv = true;
  return p;
}

// Optical flow needs a 64-bit DX11 game on the Feeder path with no
// anti-cheat watching the process.
bool qualifies_for_optical_flow(const GameInfo& game) {
  // A game with native DLSS never qualifies, whatever its API.
  return !game.native_dlss && game.api == GraphicsApi::Dx11 && game.bitness == 64 && !game.anticheat;
}

bool gpu_has_optical_flow(const GameInfo& game) {
  // A GPU stored in the game record takes precedence; otherwise primary_gpu is queried on every
  // call.
  const std::optional<GpuInfo> gpu = game.gpu ? game.gpu : primary_gpu();
  if (!gpu) return false;
  switch (gpu->series) {
    case GpuSeries::Rtx50:
    case GpuSeries::Rtx40:
    case GpuSeries::Rtx20_30:
    // An unrecognised Nvidia-or-other series is treated as having optical flow.
    case GpuSeries::Unknown: return true;
    case GpuSeries::NoTensorCores:
    case GpuSeries::AmdRx7000_9000:
    case GpuSeries::NotNvidia: return false;
  }
  // Reached only for a value outside the listed enumerators.
  return false;
}

KnobPreset preset_for(QualityPreset quality, const GameInfo& game) {
  const bool qualifies = qualifies_for_optical_flow(game);
  // && short-circuits, so the GPU is probed only for qualifying games.
  const bool optical_flow = qualifies && gpu_has_optical_flow(game);
  switch (quality) {
    case QualityPreset::Performance: return low_knob_preset();
    case QualityPreset::Balanced: return medium_knob_preset();
    case QualityPreset::Quality: return optical_flow ? high_knob_preset() : high_without_optical_flow();
    case QualityPreset::Auto: break;
  }
  // Example: a 32-bit DX11 game does not qualify and is not DX12, so it gets
  // auto_without_optical_flow. A DX12 game gets auto_dx12.
  if (qualifies) return optical_flow ? auto_with_optical_flow() : auto_without_optical_flow();
  return game.api == GraphicsApi::Dx12 ? auto_dx12() : auto_without_optical_flow();
}

std::mutex& chosen_preset_mutex() {
  // Function-local statics are built on first use with thread-safe initialisation, so the mutex
  // exists before any lock is taken.
  static std::mutex mutex;
  return mutex;
}

std::optional<KnobPreset>& chosen_preset_slot() {
  static std::optional<KnobPreset> slot;
  return slot;
}

}  // namespace

std::string_view knob_quality_name(KnobQuality quality) {
  switch (quality) {
    case KnobQuality::Auto: return "auto";
    case KnobQuality::Low: return "low";
    // Medium breaks to the final return, as does any value outside the enum.
    case KnobQuality::Medium: break;
    case KnobQuality::High: return "high";
  }
  return "medium";
}

KnobPreset medium_knob_preset() {
  KnobPreset p;
  p.ofa_grid = 2;
  p.ofa_perf = 10;
  p.work_resolution = 85;
  p.work_upscale = 1;
  p.work_sharpness = 0.30f;
  p.appearance_threshold = 0.035f;
  p.appearance_strength = 1.25f;
  p.lighting_threshold = 0.04f;
  p.lighting_strength = 1.35f;
  p.detail_threshold = 0.018f;
  p.detail_strength = 1.40f;
  p.ofa_enabled = false;
  p.engine_velocity = true;
  p.lumenite_mv = true;
  p.appearance_mask = p.lighting_mask = p.detail_mask = true;
  p.quality = KnobQuality::Medium;
  return p;
}

KnobPreset high_knob_preset() {
  KnobPreset p;
  p.ofa_grid = 1;
  p.ofa_perf = 10;
  p.work_resolution = 100;
  p.work_upscale = 0;
  p.work_sharpness = 0.30f;
  p.appearance_threshold = 0.025f;
  p.appearance_strength = 1.40f;
  p.lighting_threshold = 0.03f;
  p.lighting_strength = 1.50f;
  p.detail_threshold = 0.012f;
  p.detail_strength = 1.55f;
  p.ofa_enabled = true;
  p.engine_velocity = true;
  p.lumenite_mv = false;
  p.appearance_mask = p.lighting_mask = p.detail_mask = true;
  p.quality = KnobQuality::High;
  return p;
}

KnobPreset choose_knob_preset(QualityPreset quality, const GameInfo& game) {
  KnobPreset preset = preset_for(quality, game);
  if (!game.native_dlss && game.rt_likely) {
    // Example: High's 100 becomes 90, while Low's 70 stays 70.
    preset.work_resolution = std::min(preset.work_resolution, kRayTracingResolutionCap);
  }
  return preset;
}

// The mutex is locked in the constructor and released when the returned object is destroyed.
ChosenPresetLock lock_chosen_preset() { return ChosenPresetLock(chosen_preset_mutex(), chosen_preset_slot()); }

KnobPreset chosen_or_medium_knob_preset() {
  auto slot = lock_chosen_preset();
  return slot->value_or(medium_knob_preset());
}

}  // namespace corvane
