/*
 * Builds the fixed parts of the inspect report from a route choice and a GameInfo: a readable
 * label and hot-key list for the route, five component presence entries, and a verdict on whether
 * the folder's setup has all its parts. setup_complete checks the setup-kind flags in a fixed
 * order and lets the first match decide, handing the native and Feeder cases to their own helpers.
 * Every function here only reads its inputs.
 */
#include "main/report_tables.h"

#include <fmt/format.h>

#include "game/dx11_bridge.h"
#include "installer/plan.h"

namespace corvane {
namespace {

// Prefix that route tags carry before their version; version_of_tag strips it for the label.
constexpr std::string_view kRuza5TagPrefix = "renodx-ruza5-";

nlohmann::json hot_key(std::string_view key, std::string_view action) {
  return nlohmann::json{{"action", action}, {"key", key}};
}

nlohmann::json component(std::string_view name, bool present) {
  return nlohmann::json{{"name", name}, {"present", present}};
}

// "4.70" from "renodx-ruza5-4.70": every leading copy of the prefix goes.
std::string_view version_of_tag(std::string_view tag) {
  while (tag.starts_with(kRuza5TagPrefix)) tag.remove_prefix(kRuza5TagPrefix.size());
  // A tag without the prefix comes back unchanged, so it is shown as the version text in full.
  return tag;
}

// An unknown GPU (empty optional) counts as false.
bool gpu_is_amd_rx7000_9000(const GameInfo& game) { return game.gpu && game.gpu->series == GpuSeries::AmdRx7000_9000; }

// The AMD NR build brings no DLSS model; VELMORA_OPTI_SOURCE may choose it on any GPU.
bool needs_no_dlss_model(const GameInfo& game) { return gpu_is_amd_rx7000_9000(game) || use_amdnr_build(game.gpu); }

// An OptiScaler setup is complete with the model, or without it when no model is needed; otherwise
// ReShade is required, then either Ferrow's add-on with the model, or the RUZA5 add-on or neural
// upstream with the model and, where needed, the DX11 bridge.
bool native_setup_complete(const GameInfo& game) {
  if (game.has_optiscaler && (game.has_dlssnr_model || needs_no_dlss_model(game))) return true;
  if (!game.has_reshade) return false;
  if (game.has_ferrow_addon && game.has_dlssnr_model) return true;
  // True when the game needs no separate bridge, so only games that need one must have it.
  const bool dx11_bridged = !needs_separate_dx11_bridge(game) || game.has_dx11_bridge;
  return (game.has_ruza5_addon || game.has_neural_upstream) && game.has_dlssnr_model && dx11_bridged;
}

// All seven parts are required before the bitness and helper-mode check is made.
bool feeder_setup_complete(const GameInfo& game) {
  const bool parts = game.has_reshade && game.has_shader_headers && game.has_feeder && game.has_lumenite &&
                     game.has_ruza5_addon && game.has_dlssnr_model && game.has_dlss_runtime;
  if (!parts) return false;
  // The Feeder of a 32-bit game, or one in helper mode, runs through the 64-bit host.
  if (game.bitness == 32 || game.helper_mode) return game.has_host64_exe && game.has_host64_reshade;
  return true;
}

}  // namespace

// Checked in order: the OptiScaler kind wins over the consumer, then Ferrow's add-on, then an
// untagged RUZA5 build; e.g. tag "renodx-ruza5-4.70" gives "ReShade + DLSS 5 add-on 4.70".
std::string route_label(const std::optional<RouteChoice>& route) {
  if (!route) return std::string(kNoRouteLabel);
  if (route->kind == RouteKind::OptiScaler) return "OptiScaler with its built-in neural rendering pass";
  if (route->consumer == Consumer::FerrowAddon) return "ReShade + Ferrow's DLSS add-on";
  if (!route->tag) return "ReShade + DLSS 5 add-on (newest build)";
  return fmt::format("ReShade + DLSS 5 add-on {}", version_of_tag(*route->tag));
}

// Home plus F6 is listed only for the untagged RUZA5 add-on; a tagged build, Ferrow's add-on and
// no route at all share the single Home entry.
nlohmann::json route_hot_keys(const std::optional<RouteChoice>& route) {
  if (route && route->kind == RouteKind::OptiScaler) {
    return nlohmann::json::array(
        {hot_key("Insert", "Open OptiScaler; toggle Neural Rendering in its DLSS-NR section")});
  }
  if (route && route->consumer == Consumer::Ruza5Addon && !route->tag) {
    return nlohmann::json::array({
        hot_key("Home", "Open ReShade settings"),
        hot_key("F6", "Toggle the current RUZA5 add-on effect (check overlay if rebound)"),
    });
  }
  return nlohmann::json::array(
      {hot_key("Home", "Open ReShade; use the neural add-on panel to enable, bypass or check its toggle binding")});
}

// "Neural add-on" is present when either add-on is found.
nlohmann::json component_list(const GameInfo& game) {
  return nlohmann::json::array({
      component("ReShade", game.has_reshade),
      component("Neural add-on", game.has_ruza5_addon || game.has_ferrow_addon),
      component("Neural model", game.has_dlssnr_model),
      component("Feeder", game.has_feeder),
      component("OptiScaler", game.has_optiscaler),
  });
}

// Order matters: a folder with both has_aio and has_optiscaler skips the first branch and is
// judged by the later flags.
bool setup_complete(const GameInfo& game) {
  if (game.has_aio && !game.has_optiscaler) {
    return game.has_reshade && game.has_dlssnr_model && game.has_dlss_runtime;
  }
  // Complete with no further parts checked.
  if (game.has_rtxmfg_only) return true;
  if (game.has_encore) return game.has_dlssnr_model;
  if (game.has_mfg_unlock_only) return game.has_reshade;
  if (game.native_dlss) return native_setup_complete(game);
  return feeder_setup_complete(game);
}

}  // namespace corvane
