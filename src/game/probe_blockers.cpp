/*
 * Formats the blocker texts that the probe adds: the anti-cheat name with a switch-off hint, and
 * the adapter's name and series label with the skip variable.
 */
#include "game/probe_blockers.h"

#include <fmt/format.h>

#include "game/anticheat.h"
#include "gpu/gpu.h"

namespace corvane {

std::string anticheat_blocker(std::string_view anticheat) {
  std::string hint;
  // This is an exact match, so any other anti-cheat name gets the refusal without the hint.
  if (anticheat == kEasyAntiCheat) {
    hint = fmt::format(
        " To play single-player without it, switch Easy Anti-Cheat off for this game: set the environment "
        "variable {}=1 for your user account, restart the game's launcher, then inspect again. Never go "
        "online while Easy Anti-Cheat is switched off.",
        kEasyAntiCheatOffVariable);
  }
  return fmt::format(
      "{} anti-cheat found in this game. ReShade add-on injection is what it detects: kick at best, ban at "
      "worst. Refused.{}",
      anticheat, hint);
}

std::string gpu_blocker(const GpuInfo& gpu) {
  // The series goes through gpu_series_label, so the text shows its label rather than the enum
  // value.
  return fmt::format(
      "GPU is {} ({}): the DLSS 5 model runs on NVIDIA RTX only (it needs tensor cores and NGX). Misdetected, "
      "or running through Remote Desktop? Tick the box below, or set {}=1.",
      gpu.name, gpu_series_label(gpu.series), kSkipGpuCheckVariable);
}

}  // namespace corvane
