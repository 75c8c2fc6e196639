// lumenite_traa_patch.h — the UI-protect patch of LumeniteFX's TRAA shader
// (lumenite_TRAA.fx), which makes its temporal anti-aliasing trust the current
// frame where the Feeder's mask or the image points at HUD or text.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "util/error.h"

namespace corvane {

// Patches the game folder's lumenite_TRAA.fx: nullopt when there is nothing
// to patch, else the result text for the step's list; fails on the write.
Result<std::optional<std::string>> patch_lumenite_traa(const std::filesystem::path& game_folder);

}  // namespace corvane
