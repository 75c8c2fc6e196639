// step_contract.h — the contract between the install operation and its steps:
// what a step receives (StepContext), what it returns, how a finished step is
// recorded (StepResult), and the identity and label of every step the engine
// can run (StepId, InstallStep, INSTALL_STEPS).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/events.h"
#include "game/game_info.h"
#include "util/error.h"

namespace corvane {

class HttpClient;

// The inputs of one step. The install operation builds it afresh for every
// step, with the game probed again after the previous one.
struct StepContext {
  HttpClient& client;              // the download client, lent for the whole install
  const GameInfo& game;            // reflects every earlier step of this install
  std::filesystem::path work_dir;  // shared by all steps; removed when the install ends
  ProgressFn progress;             // lent for the step; each call is one "progress" event
};

// What a step placed, changed or removed, in its own order; empty when it
// found nothing to do.
using StepFiles = std::vector<std::string>;

using StepFn = std::function<Result<StepFiles>(const StepContext&)>;

// One finished step, in plan order.
struct StepResult {
  std::string name;  // the step's label
  StepFiles files;

  bool operator==(const StepResult&) const = default;
};

// Every step the engine can run. The install operation maps each to its step function.
enum class StepId : uint8_t {
  InstallOptiscaler,
  InstallRuza5Model,
  RemoveStandaloneAio,
  InstallReshade,
  InstallHost64Reshade,
  RemoveFerrowAddon,
  InstallShaderHeaders,
  InstallFeeder,
  InstallLumenite,
  InstallRuza5Addon,
  WriteReshadeConfig,
  RemoveFeeder,
  RemoveRenodxRuza5Addon,
  RemoveAddonsFerrowReplaces,
  InstallFerrowAddon,
  InstallDx11Bridge,
  InstallMfgUnlock,
  InstallReframework,
  RemoveRtxmfg,
  InstallRtxmfgBesideRuza5,
  InstallDgvoodoo,
  LeaveGpuPreference,
};

struct InstallStep {
  StepId id;
  std::string_view label;  // shown to the user; names the step's events and result

  bool operator==(const InstallStep&) const = default;
};

// Indexed by StepId; no two steps share a label.
inline constexpr std::array<InstallStep, 22> INSTALL_STEPS = {{
    {StepId::InstallOptiscaler, "OptiScaler + DLSS Neural Rendering"},
    {StepId::InstallRuza5Model, "DLSS 5 model (nvngx_dlssnr.dll)"},
    {StepId::RemoveStandaloneAio, "Remove the standalone AIO add-on (another consumer replaces it)"},
    {StepId::InstallReshade, "ReShade (add-on build)"},
    {StepId::InstallHost64Reshade, "64-bit ReShade for the host64 helper"},
    {StepId::RemoveFerrowAddon, "Remove the Ferrow DLSS add-on (another neural add-on replaces it)"},
    {StepId::InstallShaderHeaders, "ReShade shader headers"},
    {StepId::InstallFeeder, "RUZA5-Feeder"},
    {StepId::InstallLumenite, "LumeniteFX motion vectors"},
    {StepId::InstallRuza5Addon, "DLSS 5 add-on + models"},
    {StepId::WriteReshadeConfig, "ReShade config"},
    {StepId::RemoveFeeder, "Remove RUZA5-Feeder (game has native DLSS)"},
    {StepId::RemoveRenodxRuza5Addon, "Remove the RenoDX DLSS 5 add-on (another neural add-on replaces it)"},
    {StepId::RemoveAddonsFerrowReplaces, "Remove add-ons Ferrow's replaces (Neural Upstream, DX11 bridge)"},
    {StepId::InstallFerrowAddon, "Ferrow DLSS add-on"},
    {StepId::InstallDx11Bridge, "DLSS 5 DX11 bridge"},
    {StepId::InstallMfgUnlock, "RTX 40 multi-frame generation add-on"},
    {StepId::InstallReframework, "REFramework (RE Engine needs it before ReShade)"},
    {StepId::RemoveRtxmfg, "Remove Universal RTXMFG (this route takes over)"},
    {StepId::InstallRtxmfgBesideRuza5, "Universal RTXMFG (beside DLSS 5)"},
    {StepId::InstallDgvoodoo, "dgVoodoo 2.87.5 (DX9 → D3D11)"},
    {StepId::LeaveGpuPreference, "GPU preference"},
}};

constexpr const InstallStep& install_step(StepId id) { return INSTALL_STEPS[static_cast<size_t>(id)]; }

// The detail of a finished step's "Done" event: its files joined by ", ", or
// "already present" when it had nothing to do.
std::string step_done_detail(const StepFiles& files);

}  // namespace corvane
