// route.h — the route choice: how the engine integrates neural rendering into
// one game (ReShade with a neural add-on, or OptiScaler), which add-on consumes
// the frames and which add-on build is pinned, and the environment switches
// that hand that choice to the install steps.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "game/game_info.h"
#include "util/error.h"

namespace corvane {

enum class RouteKind : uint8_t { ReshadeAddon = 0, OptiScaler = 1 };

// The add-on that consumes the frames.
enum class Consumer : uint8_t { FerrowAddon = 0, Ruza5Addon = 1 };

// The DLSS 5 add-on builds a route can pin.
inline constexpr std::string_view kRuza5Tag470 = "renodx-ruza5-4.70";
inline constexpr std::string_view kRuza5Tag455 = "renodx-ruza5-4.55";

struct RouteChoice {
  std::optional<std::string_view> tag;  // always one of the static tags above
  RouteKind kind = RouteKind::ReshadeAddon;
  Consumer consumer = Consumer::Ruza5Addon;

  bool operator==(const RouteChoice&) const = default;
};

inline constexpr RouteChoice kOptiScalerRoute{std::nullopt, RouteKind::OptiScaler, Consumer::Ruza5Addon};
inline constexpr RouteChoice kRuza5NewestRoute{std::nullopt, RouteKind::ReshadeAddon, Consumer::Ruza5Addon};
inline constexpr RouteChoice kRuza5Pinned470Route{kRuza5Tag470, RouteKind::ReshadeAddon, Consumer::Ruza5Addon};
inline constexpr RouteChoice kRuza5Pinned455Route{kRuza5Tag455, RouteKind::ReshadeAddon, Consumer::Ruza5Addon};
inline constexpr RouteChoice kFerrowRoute{std::nullopt, RouteKind::ReshadeAddon, Consumer::FerrowAddon};

// Candidate lists, best first.
inline constexpr std::array<RouteChoice, 3> THREE_ROW_ROUTES = {kRuza5NewestRoute, kRuza5Pinned470Route,
                                                                kRuza5Pinned455Route};
inline constexpr std::array<RouteChoice, 5> FIVE_ROW_ROUTES = {kRuza5NewestRoute, kFerrowRoute, kRuza5Pinned470Route,
                                                               kRuza5Pinned455Route, kOptiScalerRoute};

inline constexpr std::array<RouteChoice, 5> CYBERPUNK_2077_ROUTES = {kOptiScalerRoute, kRuza5NewestRoute, kFerrowRoute,
                                                                     kRuza5Pinned470Route, kRuza5Pinned455Route};
inline constexpr std::array<RouteChoice, 5> DRAGONS_DOGMA_2_ROUTES = {
    kRuza5Pinned470Route, kRuza5Pinned455Route, kFerrowRoute, kRuza5NewestRoute, kOptiScalerRoute};

struct GameRouteOverride {
  std::string_view exe;  // the executable's file name in lower case
  std::span<const RouteChoice> candidates;
  std::string_view reason;  // kept with the row; never shown
};

inline constexpr std::array<GameRouteOverride, 2> GAME_ROUTE_OVERRIDES = {{
    {"cyberpunk2077.exe", CYBERPUNK_2077_ROUTES, "Cyberpunk 2077 works on the OptiScaler engine (#95)"},
    {"dd2.exe", DRAGONS_DOGMA_2_ROUTES, "Dragon's Dogma 2 crashed on newer DLSS 5 add-on builds (#96)"},
}};

inline constexpr std::string_view kOptiScalerNeedsNativeDlss =
    "OptiScaler needs the game's native DLSS inputs. Choose Auto or ReShade for this game.";
inline constexpr std::string_view kNoSupportedRoute = "No supported route was found";
inline constexpr std::string_view kUnknownRoute = "Unknown integration route";

// Environment switches that carry the route to the install steps.
inline constexpr std::string_view kConsumerEnv = "VELMORA_CONSUMER";
inline constexpr std::string_view kRenodxTagEnv = "VELMORA_RENODX_TAG";
inline constexpr std::string_view kRenodxTagSoftEnv = "VELMORA_RENODX_TAG_SOFT";
inline constexpr std::string_view kOptiTagEnv = "VELMORA_OPTI_TAG";
inline constexpr std::string_view kOptiScalerPinnedTag = "v0.2.0-dlssnr";

// The candidate routes for the game, best first, ignoring any existing setup.
std::vector<RouteChoice> route_candidates(const GameInfo& game);

// The route for `route` ("auto", "reshade" or "optiscaler"). "auto" keeps the
// route of an existing setup beside the executable when it can tell it from
// the game's add-ons and markers. Reads the file system only.
Result<RouteChoice> choose_route(const GameInfo& game, std::string_view route);

// The "auto" outcome as a result: fails with kNoSupportedRoute without a candidate.
Result<RouteChoice> require_route(std::optional<RouteChoice> first_candidate);

// Sets VELMORA_CONSUMER ("rq" or "ruza5"), VELMORA_RENODX_TAG (removed without
// a tag), VELMORA_RENODX_TAG_SOFT ("1") and, on the OptiScaler route,
// VELMORA_OPTI_TAG, in this process only.
void apply_route_environment(const RouteChoice& choice);

}  // namespace corvane
