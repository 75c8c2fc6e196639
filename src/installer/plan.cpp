/*
 * Builds the ordered StepId list for one install and maps it to InstallSteps, and reads the
 * environment switches that steer it. reshade_route_steps chooses one of three ReShade paths from
 * native DLSS, the forced Ferrow consumer and bitness, then inserts optional steps by position.
 * plan_install adds steps that apply to both routes at the front and back. The environment is read
 * on every call, so a plan reflects the variables as they are at planning time.
 */
#include "installer/plan.h"

#include <algorithm>

#include "platform/env.h"
#include "util/ascii_case.h"

namespace corvane {
namespace {

// Only presence matters; the value is ignored, so an empty variable still counts.
bool env_present(std::string_view name) { return platform::get_env(name).presence != platform::EnvPresence::Absent; }

// VELMORA_CONSUMER forces the Ferrow add-on with "rq" or "ferrow", any case.
bool ferrow_consumer_forced() {
  const auto value = platform::env_text(kConsumerEnv);
  return value &&
         (util::equals_ignoring_ascii_case(*value, "rq") || util::equals_ignoring_ascii_case(*value, "ferrow"));
}

using Steps = std::vector<StepId>;

Steps reshade_route_steps(const GameInfo& game) {
  const bool is_32_bit = game.bitness == 32;
  Steps steps;
  if (!game.native_dlss) {
    // The Feeder path: the game has no DLSS of its own to hand frames over.
    steps.push_back(StepId::InstallReshade);
    if (is_32_bit || game.helper_mode) steps.push_back(StepId::InstallHost64Reshade);
    if (game.has_ferrow_addon) steps.push_back(StepId::RemoveFerrowAddon);
    steps.insert(steps.end(), {StepId::InstallShaderHeaders, StepId::InstallFeeder, StepId::InstallLumenite,
                               StepId::InstallRuza5Addon, StepId::WriteReshadeConfig});
  } else if (!ferrow_consumer_forced() || is_32_bit) {
    steps.push_back(StepId::InstallReshade);
    if (game.has_feeder) steps.push_back(StepId::RemoveFeeder);
    if (game.has_ferrow_addon) steps.push_back(StepId::RemoveFerrowAddon);
    steps.push_back(StepId::InstallRuza5Addon);
    if (game.api == GraphicsApi::Dx11) steps.push_back(StepId::InstallDx11Bridge);
    steps.push_back(StepId::WriteReshadeConfig);
  } else {
    steps.push_back(StepId::InstallReshade);
    if (game.has_feeder) steps.push_back(StepId::RemoveFeeder);
    if (game.has_ruza5_addon) steps.push_back(StepId::RemoveRenodxRuza5Addon);
    if (game.has_neural_upstream || game.has_dx11_bridge) {
      steps.push_back(StepId::RemoveAddonsFerrowReplaces);
    }
    steps.insert(steps.end(), {StepId::InstallFerrowAddon, StepId::InstallRuza5Model, StepId::WriteReshadeConfig});
  }

  // Index 1 is right after InstallReshade, which each of the three paths puts first.
  if (game.has_aio) steps.insert(steps.begin() + 1, StepId::RemoveStandaloneAio);
  if ((ada_mfg_setting() == "true" || game.has_mfg_unlock) && !is_32_bit) {
    // end() - 1 lands before WriteReshadeConfig, the last step of every path. For example,
    // [InstallReshade, InstallRuza5Addon, WriteReshadeConfig] becomes [InstallReshade,
    // InstallRuza5Addon, InstallMfgUnlock, WriteReshadeConfig].
    steps.insert(steps.end() - 1, StepId::InstallMfgUnlock);
  }
  return steps;
}

Steps optiscaler_route_steps(const GameInfo& game) {
  Steps steps = {StepId::InstallOptiscaler};
  // The AMD NR build brings no DLSS model.
  if (!use_amdnr_build(game.gpu)) steps.push_back(StepId::InstallRuza5Model);
  return steps;
}

}  // namespace

InstallPlan plan_install(RouteKind route, const GameInfo& game) {
  Steps steps = route == RouteKind::OptiScaler ? optiscaler_route_steps(game) : reshade_route_steps(game);

  // Front insertions in reverse of their run order: dgVoodoo, then the
  // RTXMFG removal, then REFramework lead the plan.
  if (game.re_engine) steps.insert(steps.begin(), StepId::InstallReframework);
  if (game.has_rtxmfg_only) steps.insert(steps.begin(), StepId::RemoveRtxmfg);
  // Universal RTXMFG has no proxy name for DX9 or DX10 games.
  if ((rtxmfg_requested() || game.has_rtxmfg_with_ruza5) && game.bitness != 32 && game.api != GraphicsApi::Dx9 &&
      game.api != GraphicsApi::Dx10) {
    steps.push_back(StepId::InstallRtxmfgBesideRuza5);
  }
  if (game.api == GraphicsApi::Dx9) steps.insert(steps.begin(), StepId::InstallDgvoodoo);
  // Appended after every other insertion, so LeaveGpuPreference is always the last step.
  steps.push_back(StepId::LeaveGpuPreference);

  InstallPlan plan;
  plan.reserve(steps.size());
  // install_step finds each label by indexing INSTALL_STEPS with the StepId.
  for (StepId id : steps) plan.push_back(install_step(id));
  return plan;
}

bool rtxmfg_requested() { return env_present(kRtxmfgEnv); }

// Returns text rather than a bool; callers compare it with "true".
std::string_view ada_mfg_setting() { return env_present(kAdaMfgEnv) ? "true" : "false"; }

bool ampere_mfg_enabled() { return env_present(kAmpereMfgEnv); }

bool use_amdnr_build(const std::optional<GpuInfo>& primary_gpu) {
  const platform::EnvValue source = platform::get_env(kOptiSourceEnv);
  // When the variable is present as readable text, it alone decides. "AMDNR" picks the AMD NR
  // build even on an NVIDIA card, and any other value rules that build out even on an RX
  // 7000/9000.
  if (source.presence == platform::EnvPresence::Present) return util::equals_ignoring_ascii_case(source.value, "amdnr");
  return primary_gpu && primary_gpu->series == GpuSeries::AmdRx7000_9000;
}

}  // namespace corvane
