// lumenite_traa_patch.h — the UI-protect patch of LumeniteFX's TRAA shader
// (lumenite_TRAA.fx), which makes its temporal anti-aliasing trust the current
// frame where the Feeder's mask or the image points at HUD or text.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "util/error.h"

namespace corvane {

inline constexpr std::string_view kTraaShaderName = "lumenite_TRAA.fx";
// Every text the patch inserts carries it: a shader holding it is patched.
inline constexpr std::string_view kTraaPatchMarker = "RUZA5_TRAA_UI_PROTECT";

// What the patch makes of a shader's text.
struct TraaPatchOutcome {
  std::string label;                // the result text for the step's list
  std::optional<std::string> text;  // the patched text; none: leave the file as it is
};

// The patch applied to `text` in memory: the patched text with the "UI
// protect patch" label, the "already applied" label when the marker is
// there, or the skip label of the first edit whose anchor is missing (every
// edit before it dropped too, so a shader of another layout is never half
// patched).
TraaPatchOutcome patch_traa_text(std::string_view text);

// Patches the game folder's reshade-shaders/Shaders/lumenite_TRAA.fx: nullopt
// when there is no such file, else the result text for the step's list.
// Fails with "reading {path}" when the file cannot be read as UTF-8 text, and
// "writing patched {path}" when the patched text cannot replace it.
Result<std::optional<std::string>> patch_lumenite_traa(const std::filesystem::path& game_folder);

}  // namespace corvane
