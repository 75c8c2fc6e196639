// knob_preset_handoff.h — hands the install's knob preset to the steps through
// the process-wide chosen-preset slot and empties the slot when the step loop
// ends. The one place the install operation touches the slot.
#pragma once

#include "game/game_info.h"
#include "main/dispatcher.h"  // QualityPreset

namespace corvane {

// Chooses the knob preset for `quality` and `game` and stores it in the slot.
void store_knob_preset_for_steps(QualityPreset quality, const GameInfo& game);

// Empties the slot.
void clear_knob_preset_for_steps();

// The slot holds a preset.
bool knob_preset_for_steps_held();

}  // namespace corvane
