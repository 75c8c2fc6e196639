// install_operation.h — the install itself, once the install flow has backed
// the game up: the PCGamingWiki refresh, the probe and the route's refusals,
// the knob preset for the steps, the download client and work folder, the
// plan run step by step with "step" events, and the check of the result.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "game/game_info.h"
#include "installer/step_contract.h"
#include "installer/step_table.h"
#include "settings/quality_preset.h"
#include "setup/route.h"
#include "util/error.h"

namespace corvane {

inline constexpr std::string_view kRtxmfgWithMfgUnlockRefusal =
    "Universal RTXMFG and the OptiScaler build's own RTX 20/30/40 multi-frame generation unlock cannot run "
    "together; untick one of them.";
inline constexpr std::string_view kOptiScaler32BitRefusal =
    "The OptiScaler engine is 64-bit only; a 32-bit game takes the Feeder path.";
inline constexpr std::string_view kOptiScalerNoDlssRefusal =
    "The OptiScaler engine needs a game with its own DLSS (its Neural Rendering pass reads the inputs the game "
    "hands to DLSS). This game has none — use the ReShade engine.";
inline constexpr std::string_view kReshadeVulkanRefusal =
    "This is a Vulkan game, so the ReShade engine cannot reach it: ReShade hooks Vulkan through a registered "
    "layer, not through the dxgi.dll installed beside the exe, and nothing here would ever load. Use the "
    "OptiScaler engine, which does cover Vulkan. To use ReShade anyway, run its own setup, point it at this exe "
    "and choose Vulkan, then follow RUZA5-Feeder's Vulkan instructions.";
// {step message}, {game folder}. Each run of blanks is ten spaces wide.
inline constexpr std::string_view kPermissionMessage =
    "{}\n\nWindows refused to write in {}. Close the game, then right-click          velmora.exe and Run as "
    "administrator — or take ownership of the game folder          (Properties → Security), or move the game out "
    "of Program Files.";
inline constexpr std::string_view kMissingFilesMessage =
    "Install finished but files are missing: {}. Not reporting success.";
inline constexpr std::string_view kWorkFolderPrefix = "velmora-";

// The route's own refusal of the probed game, checked in a fixed order:
// blockers (joined by "\n"), RTXMFG beside an MFG unlock, then the route's
// bitness, native-DLSS and API rules. Reads the environment.
Result<void> check_install_refusals(const GameInfo& game, RouteKind route);

// A step's error text, replaced by kPermissionMessage when it reports a
// permission failure ("os error 5)", "Access is denied", "PermissionDenied") or
// a file another program holds (platform::kFileInUseText).
std::string step_error_detail(std::string_view message, const std::filesystem::path& game_folder);

// What a finished setup still lacks according to the game's final probe, as
// user-facing labels; empty when nothing is missing.
std::vector<std::string> missing_setup_files(const GameInfo& game);

// A new "velmora-XXXXXX" folder in the system's temporary folder, a fresh
// name drawn while the name is taken; the I/O error otherwise.
Result<std::filesystem::path> create_work_folder();

// Runs the install of `exe` on `route` and returns the finished steps in plan
// order, or the first error. Nothing it calls throws out of it: an exception
// inside a step is that step's failure, one between steps the install's error
// in caught_exception_text's words, without a step label. The work folder is
// removed and the chosen knob preset cleared whatever the outcome; nothing
// else is undone here.
Result<std::vector<StepResult>> run_install(const std::filesystem::path& exe, RouteKind route, QualityPreset quality,
                                            const StepLookup& steps = step_function);

}  // namespace corvane
