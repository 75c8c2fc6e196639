/*
 * Decides how neural rendering is wired into one game. route_candidates ranks routes from the GPU
 * series, a per-executable override, native DLSS, the graphics API and bitness. choose_route maps
 * "auto", "reshade" or "optiscaler" to one RouteChoice; "auto" first keeps a route recovered from
 * an earlier install and otherwise takes the front candidate. apply_route_environment then
 * publishes the chosen route as environment variables.
 */
#include "setup/route.h"

#include <algorithm>
#include <exception>
#include <string>

#include "game/marker.h"
#include "journal/rollback_folder.h"
#include "platform/env.h"
#include "platform/files.h"
#include "util/ascii_case.h"
#include "util/utf8.h"

namespace corvane {
namespace {

bool is_amd_rx7000_9000(const GameInfo& game) { return game.gpu && game.gpu->series == GpuSeries::AmdRx7000_9000; }

bool is_32_bit(const GameInfo& game) { return game.bitness == 32; }

// The executable's file name lower-cased in ASCII; nullopt when it is not valid Unicode.
std::optional<std::string> lower_exe_name(const GameInfo& game) {
  std::u8string name;
  try {
    name = game.exe.filename().u8string();
  } catch (const std::exception&) {
    return std::nullopt;  // a Windows name with unpaired surrogates
  }
  // Bytes are copied one for one so the UTF-8 check and ASCII lowering can run on them; non-ASCII
  // bytes keep their case.
  std::string text(name.begin(), name.end());
  if (!util::is_valid_utf8(text)) return std::nullopt;
  return util::ascii_lowercase(text);
}

const GameRouteOverride* find_override(const GameInfo& game) {
  const auto name = lower_exe_name(game);
  if (!name) return nullptr;
  for (const auto& row : GAME_ROUTE_OVERRIDES) {
    if (row.exe == *name) return &row;
  }
  return nullptr;
}

bool entry_exists(const std::filesystem::path& path) {
  auto info = platform::entry_info(path);
  // A failed lookup or a directory counts as absent.
  return info && info->kind != platform::EntryKind::Directory;
}

// The route an earlier install left beside the executable, when "auto" should
// keep it; nullopt sends the choice on to the candidate rules.
std::optional<RouteChoice> existing_setup_route(const GameInfo& game) {
  // A neural upstream, Encore, or AIO without OptiScaler leaves a setup this function does not
  // name, so "auto" falls to the candidates.
  if (game.has_neural_upstream || game.has_encore || (game.has_aio && !game.has_optiscaler)) {
    return std::nullopt;
  }
  if (!rollback_exists(game_folder(game))) return std::nullopt;
  // Checked before ReShade, so a game with both keeps OptiScaler.
  if (game.has_optiscaler) return kOptiScalerRoute;
  if (!game.has_reshade) return std::nullopt;

  const std::filesystem::path addons = addon_folder(game);
  // With both add-ons present, the Ruza5 marker below decides.
  if (game.has_ferrow_addon && !game.has_ruza5_addon) {
    if (entry_exists(addons / kFerrowAddonMarker)) return kFerrowRoute;
    return std::nullopt;
  }
  if (!game.has_ruza5_addon) return std::nullopt;

  // An unreadable marker is taken for the build the engine pins by default.
  const auto marker = read_marker(addons / kRuza5AddonMarker);
  if (!marker || *marker == kRuza5Tag470) return kRuza5Pinned470Route;
  if (*marker == kRuza5Tag455) return kRuza5Pinned455Route;
  return kRuza5NewestRoute;
}

}  // namespace

std::vector<RouteChoice> route_candidates(const GameInfo& game) {
  const bool vulkan = game.api == GraphicsApi::Vulkan;
  // Checked before the overrides, so these GPUs get at most OptiScaler, and only for 64-bit games
  // with native DLSS; an empty list makes "auto" fail.
  if (is_amd_rx7000_9000(game)) {
    if (game.native_dlss && !is_32_bit(game)) return {kOptiScalerRoute};
    return {};
  }
  if (const GameRouteOverride* row = find_override(game)) {
    std::vector<RouteChoice> list(row->candidates.begin(), row->candidates.end());
    // OptiScaler would sit on top of the ReShade already there; prefer the add-on.
    if (game.has_reshade && !list.empty() && list.front().kind == RouteKind::OptiScaler) {
      // Example: the Cyberpunk row {OptiScaler, Newest, Ferrow, 470, 455} becomes {Newest, Ferrow,
      // 470, 455, OptiScaler}. Override lists are returned whatever the API, bitness or native
      // DLSS.
      std::rotate(list.begin(), list.begin() + 1, list.end());
    }
    return list;
  }
  if (game.native_dlss) {
    if (vulkan) {
      if (is_32_bit(game)) return {};
      return {kOptiScalerRoute};
    }
    if (is_32_bit(game)) return {THREE_ROW_ROUTES.begin(), THREE_ROW_ROUTES.end()};
    return {FIVE_ROW_ROUTES.begin(), FIVE_ROW_ROUTES.end()};
  }
  // Here, without native DLSS, OptiScaler is never offered and a Vulkan game gets no candidates.
  if (vulkan) return {};
  return {THREE_ROW_ROUTES.begin(), THREE_ROW_ROUTES.end()};
}

Result<RouteChoice> require_route(std::optional<RouteChoice> first_candidate) {
  if (!first_candidate) return fail(std::string(kNoSupportedRoute));
  return *first_candidate;
}

Result<RouteChoice> choose_route(const GameInfo& game, std::string_view route) {
  // Only "auto" consults an existing setup; the explicit routes ignore it and the candidate list
  // alike.
  if (route == "auto") {
    if (auto existing = existing_setup_route(game)) return *existing;
  }
  if (route == "optiscaler" && !game.native_dlss) {
    return fail(std::string(kOptiScalerNeedsNativeDlss));
  }
  const std::vector<RouteChoice> candidates = route_candidates(game);

  if (route == "auto") {
    std::optional<RouteChoice> first;
    if (!candidates.empty()) first = candidates.front();
    // An unpinned DLSS 5 add-on is pinned to the build known to work.
    if (first == kRuza5NewestRoute) first = kRuza5Pinned470Route;
    return require_route(first);
  }
  if (route == "reshade") return kRuza5Pinned470Route;
  if (route == "optiscaler") return kOptiScalerRoute;
  // Any other text, including "Auto" in another case, fails.
  return fail(std::string(kUnknownRoute));
}

void apply_route_environment(const RouteChoice& choice) {
  platform::set_env(kConsumerEnv, choice.consumer == Consumer::FerrowAddon ? "rq" : "ruza5");
  if (choice.tag) {
    platform::set_env(kRenodxTagEnv, *choice.tag);
  } else {
    // Removed rather than left, so a tag from an earlier call in this process does not carry over.
    platform::remove_env(kRenodxTagEnv);
  }
  platform::set_env(kRenodxTagSoftEnv, "1");
  if (choice.kind == RouteKind::OptiScaler) platform::set_env(kOptiTagEnv, kOptiScalerPinnedTag);
}

}  // namespace corvane
