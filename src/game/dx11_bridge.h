// dx11_bridge.h — whether a DLSS 5 add-on build bridges Direct3D 11 by itself,
// and whether a game needs the separate DX11 bridge add-on beside it.
#pragma once

#include <string_view>

#include "game/game_info.h"

namespace corvane {

// The tag names a DLSS 5 add-on build ("renodx-ruza5-…") whose first version
// number is 8 or more.
bool addon_bridges_dx11(std::string_view tag);

// A native-DLSS DX11 game whose add-on marker is unreadable or names a build
// that does not bridge DX11 itself. Reads the marker only; never fails.
bool needs_separate_dx11_bridge(const GameInfo& game);

}  // namespace corvane
