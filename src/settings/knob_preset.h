// knob_preset.h — the RUZA5-Feeder knob presets, the choice of one per
// install from the request's quality preset and the probed game, and the
// process-wide slot that hands the chosen preset to the configuration step.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>

#include "game/game_info.h"
#include "settings/quality_preset.h"

namespace corvane {

enum class KnobQuality : uint8_t { Auto = 0, Low = 1, Medium = 2, High = 3 };

// "auto", "low", "medium", "high".
std::string_view knob_quality_name(KnobQuality quality);

struct KnobPreset {
  int32_t ofa_grid = 0;
  int32_t ofa_perf = 0;
  int32_t work_resolution = 0;  // percent
  int32_t work_upscale = 0;
  float work_sharpness = 0;
  float appearance_threshold = 0;
  float appearance_strength = 0;
  float lighting_threshold = 0;
  float lighting_strength = 0;
  float detail_threshold = 0;
  float detail_strength = 0;
  bool ofa_enabled = false;
  bool engine_velocity = false;
  bool lumenite_mv = false;
  bool appearance_mask = false;
  bool lighting_mask = false;
  bool detail_mask = false;
  KnobQuality quality = KnobQuality::Medium;

  bool operator==(const KnobPreset&) const = default;
};

KnobPreset medium_knob_preset();
KnobPreset high_knob_preset();

// The preset for an install. When the game record holds no GPU, the primary
// GPU is read from the registry again.
KnobPreset choose_knob_preset(QualityPreset quality, const GameInfo& game);

// Access to the process-wide chosen-preset slot while the lock is held.
class ChosenPresetLock {
 public:
  std::optional<KnobPreset>& operator*() { return *slot_; }
  std::optional<KnobPreset>* operator->() { return slot_; }

 private:
  friend ChosenPresetLock lock_chosen_preset();
  ChosenPresetLock(std::mutex& mutex, std::optional<KnobPreset>& slot) : lock_(mutex), slot_(&slot) {}

  std::unique_lock<std::mutex> lock_;
  std::optional<KnobPreset>* slot_;
};

// Locks the slot, empty when the program starts, until the result goes away.
ChosenPresetLock lock_chosen_preset();

// A copy of the stored preset, or the Medium preset when the slot is empty;
// the lock is released before this returns.
KnobPreset chosen_or_medium_knob_preset();

}  // namespace corvane
