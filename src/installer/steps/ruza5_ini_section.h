// ruza5_ini_section.h — the DLSS 5 add-on's own section of ReShade.ini for
// add-on builds that bridge Direct3D 11 themselves: its hook defaults seeded
// once (remembered by an empty settings marker), and EnableHooks=1 dropped
// while those defaults hold.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "util/error.h"

namespace corvane {

inline constexpr std::string_view kRuza5Section = "RenoDX.RUZA5";
inline constexpr std::string_view kRuza5SettingsMarker = "renodx-ruza5.settings.velmora";

// Edits ReShade.ini in `addon_folder` for the add-on build `addon_tag`; the
// result text ("ReShade.ini [RenoDX.RUZA5]: ...") when something changed,
// nullopt otherwise. A ReShade.ini that exists but cannot be read is left as
// it is. Fails when ReShade.ini or the settings marker cannot be written.
Result<std::optional<std::string>> tidy_ruza5_ini_section(const std::filesystem::path& addon_folder,
                                                          std::string_view addon_tag);

}  // namespace corvane
