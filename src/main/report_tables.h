// report_tables.h — the fixed parts of the inspect report: the route label,
// the hot keys of a route, the component list, and whether the setup found
// in a game folder has all its parts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "game/game_info.h"
#include "setup/route.h"

namespace corvane {

inline constexpr std::string_view kNoRouteLabel = "No supported route";

// The route's label; kNoRouteLabel when there is no route.
std::string route_label(const std::optional<RouteChoice>& route);

// The hot-key objects ("action", "key") for the route, in order.
nlohmann::json route_hot_keys(const std::optional<RouteChoice>& route);

// The five component objects ("name", "present"), in report order.
nlohmann::json component_list(const GameInfo& game);

// Whether the setup in the game's folder has all its parts; judged from the
// folder's contents only, not from the rollback folder or the chosen route.
bool setup_complete(const GameInfo& game);

}  // namespace corvane
