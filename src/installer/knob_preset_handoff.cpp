#include "installer/knob_preset_handoff.h"

#include <mutex>
#include <optional>

namespace corvane {
namespace {

// Stands in for the knob-preset slot of the settings module until that module
// exists: it records the quality the steps are to be tuned for.
struct PendingSlot {
  std::mutex lock;
  std::optional<QualityPreset> quality;
};

PendingSlot& slot() {
  static PendingSlot instance;
  return instance;
}

}  // namespace

void store_knob_preset_for_steps(QualityPreset quality, const GameInfo&) {
  std::lock_guard guard(slot().lock);
  slot().quality = quality;
}

void clear_knob_preset_for_steps() {
  std::lock_guard guard(slot().lock);
  slot().quality.reset();
}

bool knob_preset_for_steps_held() {
  std::lock_guard guard(slot().lock);
  return slot().quality.has_value();
}

}  // namespace corvane
