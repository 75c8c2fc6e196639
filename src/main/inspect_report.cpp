/*
 * Assembles the inspect report for one executable. The game is probed read-only once. The route
 * choice, the rollback folder's presence and the compatibility checks feed the errors list, and
 * the install plan for the chosen route supplies the listed steps. A failed route choice is
 * recorded as a message and leaves the route-dependent fields empty or null instead of failing the
 * call. A status the caller already judged is reused when its route kind matches.
 */
#include "main/inspect_report.h"

#include "core/graphics_api.h"
#include "game/component_files.h"
#include "game/probe.h"
#include "gpu/gpu.h"
#include "journal/rollback_folder.h"
#include "main/report_tables.h"
#include "settings/quality_preset.h"
#include "setup/route.h"
#include "util/path_text.h"
#include "verification/session_status.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

// A game without a detected GPU counts as unsupported, as does any series other than RTX 50 and
// RTX 40.
bool gpu_supported(const GameInfo& game) {
  return game.gpu && (game.gpu->series == GpuSeries::Rtx50 || game.gpu->series == GpuSeries::Rtx40);
}

nlohmann::json optional_text(const std::optional<std::string>& text) {
  return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

nlohmann::json listed_steps(const std::optional<RouteChoice>& route, const GameInfo& game) {
  nlohmann::json steps = nlohmann::json::array();
  if (!route) return steps;
  // The plan is built for the route's kind, and its labels are walked with next_listed_step_name,
  // so the GPU preference step never appears.
  const InstallPlan plan = plan_install(route->kind, game);
  size_t cursor = 0;
  while (auto name = next_listed_step_name(plan, cursor)) steps.push_back(std::move(*name));
  return steps;
}

// The last-session status of a route, or null without a route or when the
// status cannot be read.
nlohmann::json verification(const fs::path& exe, const std::optional<RouteChoice>& route,
                            const std::optional<JudgedStatus>& judged) {
  if (!route) return nullptr;
  // The judged status is reused only for the same route kind; otherwise the logs are read again,
  // and a failure to read them becomes null.
  if (judged && judged->route == route->kind) return session_status_json(*judged->status);
  auto status = session_status(exe, route->kind);
  return status ? session_status_json(*status) : nlohmann::json(nullptr);
}

}  // namespace

std::vector<std::string> compatibility_errors(const GameInfo& game) {
  // Starting from the probe's own blockers keeps them ahead of the GPU, bitness and API messages.
  std::vector<std::string> errors = game.blockers;
  if (!gpu_supported(game)) errors.emplace_back(kUnsupportedGpuMessage);
  if (game.bitness == 32) errors.emplace_back(k32BitGameMessage);
  if (game.api != GraphicsApi::Dx11 && game.api != GraphicsApi::Dx12) errors.emplace_back(kUnsupportedApiMessage);
  return errors;
}

std::optional<std::string> next_listed_step_name(const InstallPlan& plan, size_t& cursor) {
  // `cursor` moves past every step it looks at, skipped ones included; with labels A, GPU
  // preference, B the calls return A with cursor 1, then B with cursor 3, then nothing.
  while (cursor < plan.size()) {
    const std::string_view label = plan[cursor++].label;
    if (label != kGpuPreferenceStepLabel) return std::string(label);
  }
  return std::nullopt;
}

Result<nlohmann::json> inspect_report(const fs::path& exe, const Request& request, std::optional<JudgedStatus> judged) {
  auto probed = probe_game_read_only(exe);
  if (!probed) return fail(std::move(probed.error()));
  const GameInfo& game = *probed;
  const fs::path folder = exe.parent_path();

  const auto chosen = choose_route(game, request.route);
  // Kept as an optional, so that a failed choice reaches the helpers below as no route at all.
  const std::optional<RouteChoice> route = chosen ? std::optional<RouteChoice>(*chosen) : std::nullopt;
  const bool enabled = rollback_exists(folder);

  nlohmann::json errors = compatibility_errors(game);
  // Another integration is reported only when no rollback folder exists.
  if (!enabled && has_existing_integration(folder)) errors.push_back(kOtherIntegrationMessage);
  // The route choice's failure becomes a report entry, not a failure of the call.
  if (!chosen) errors.push_back(chosen.error().message());

  // Besides the probe's error, an unparsable quality is the only failure that stops the whole
  // report.
  if (auto quality = parse_quality_preset(request.quality); !quality) return fail(std::move(quality.error()));

  nlohmann::json report;
  report["exe"] = util::path_text_lossy(exe);
  report["enabled"] = enabled;
  report["complete"] = setup_complete(game);
  report["api"] = graphics_api_label(game.api);
  report["detectedApi"] = graphics_api_label(game.detected_api);
  report["gpu"] = game.gpu ? nlohmann::json(game.gpu->name) : nlohmann::json(nullptr);
  // A driver version that cannot be read is written as null.
  report["driver"] = optional_text(nvidia_driver_version());
  report["nativeDlss"] = game.native_dlss;
  report["route"] = route_label(route);
  report["errors"] = std::move(errors);
  report["steps"] = listed_steps(route, game);
  report["keys"] = route_hot_keys(route);
  report["verification"] = verification(exe, route, judged);
  report["components"] = component_list(game);
  return report;
}

}  // namespace corvane
