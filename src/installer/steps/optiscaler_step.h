// optiscaler_step.h — "OptiScaler + DLSS Neural Rendering": an OptiScaler
// build placed as the game's dxgi.dll with its package's companion files (and
// the AMD NR runtime when the build needs it), the manifest of what was
// placed, files an older install placed and the new package lacks deleted
// when the backup can bring them back, and OptiScaler.ini brought in line. A
// current build with all its files in place only gets the settings.
#pragma once

#include <string>
#include <string_view>

#include "installer/step_contract.h"
#include "net/http_client.h"
#include "util/error.h"

namespace corvane {

inline constexpr std::string_view kOptiReshadeRefusal =
    "ReShade is installed as dxgi.dll in this game; OptiScaler needs that name. Run Remove (or Remove incl. "
    "ReShade) first, then install with the OptiScaler engine.";
inline constexpr std::string_view kOptiForeignText = "OptiScaler present (not placed by this tool, left as is)";
// The one progress line naming the old manifest's entries the clean-up left
// in place, joined with ", ".
inline constexpr std::string_view kOptiKeptText =
    "kept {}: listed by the earlier OptiScaler install, but not deleted because the backup holds no copy a restore "
    "could bring back";
inline constexpr std::string_view kOptiNoTag =
    "No OptiScaler release is chosen for this install (VELMORA_OPTI_TAG is not set).";

// The download address of the build's package in release `tag` of
// `repository`: the AMD NR asset on that build, else a "-mfg" package when
// `ada` (a package whose name ends in a digit otherwise), falling back to any
// ZIP asset of the release.
Result<std::string> find_optiscaler_asset(const HttpClient& client, std::string_view repository, bool ada,
                                          std::string_view tag, bool amd_nr);

Result<StepFiles> install_optiscaler(const StepContext& context);

}  // namespace corvane
