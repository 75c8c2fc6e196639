// lumenite_step.h — the step "LumeniteFX motion vectors": LumeniteFX's
// shaders, include headers and blue-noise texture from its branch archive,
// placed flat into the game folder's reshade-shaders tree, then the TRAA
// shader's UI-protect patch.
#pragma once

#include <optional>
#include <string_view>

#include "installer/step_contract.h"
#include "util/error.h"

namespace corvane {

inline constexpr std::string_view kLumeniteLayoutChanged =
    "LumeniteFX archive layout changed; shaders or texture not found";

enum class LumeniteGroup { Shaders, Includes, Texture };

// The group an archive member belongs to by its full name, or none (folder
// members, and names outside a folder of the archive, belong to none).
std::optional<LumeniteGroup> lumenite_member_group(std::string_view member_name);

// The step function of StepId::InstallLumenite. With LumeniteFX already
// there it only patches the TRAA shader. Files extracted before a failure stay.
Result<StepFiles> install_lumenite(const StepContext& context);

}  // namespace corvane
