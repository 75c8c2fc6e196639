#include "installer/step_table.h"

#include <cstdlib>

#include "installer/steps/aio_gpu_steps.h"
#include "installer/steps/around_route_steps.h"
#include "installer/steps/feeder_steps.h"
#include "installer/steps/ferrow_steps.h"
#include "installer/steps/lumenite_step.h"
#include "installer/steps/mfg_unlock_step.h"
#include "installer/steps/optiscaler_step.h"
#include "installer/steps/reshade_config_step.h"
#include "installer/steps/reshade_steps.h"
#include "installer/steps/rtxmfg_steps.h"
#include "installer/steps/ruza5_addon_steps.h"
#include "installer/steps/shader_headers_step.h"

namespace corvane {

// A StepId without its case fails the build: the switch has no default.
#pragma GCC diagnostic push
#pragma GCC diagnostic error "-Wswitch"

// One case per step, in table order.
StepFn step_function(StepId id) {
  // Each lookup is a pure mapping with no shared state, so repeated or reordered lookups always
  // give the same function.
  switch (id) {
    case StepId::InstallOptiscaler: return install_optiscaler;
    case StepId::InstallRuza5Model: return install_ruza5_model;
    case StepId::RemoveStandaloneAio: return remove_standalone_aio;
    case StepId::InstallReshade: return install_reshade;
    case StepId::InstallHost64Reshade: return install_host64_reshade;
    case StepId::RemoveFerrowAddon: return remove_ferrow_addon;
    case StepId::InstallShaderHeaders: return install_shader_headers;
    case StepId::InstallFeeder: return install_feeder;
    case StepId::InstallLumenite: return install_lumenite;
    case StepId::InstallRuza5Addon: return install_ruza5_addon;
    case StepId::WriteReshadeConfig: return write_reshade_config;
    case StepId::RemoveFeeder: return remove_feeder;
    case StepId::RemoveRenodxRuza5Addon: return remove_renodx_ruza5_addon;
    case StepId::RemoveAddonsFerrowReplaces: return remove_addons_ferrow_replaces;
    case StepId::InstallFerrowAddon: return install_ferrow_addon;
    case StepId::InstallDx11Bridge: return install_dx11_bridge;
    case StepId::InstallMfgUnlock: return install_mfg_unlock;
    case StepId::InstallReframework: return install_reframework;
    case StepId::RemoveRtxmfg: return remove_rtxmfg;
    case StepId::InstallRtxmfgBesideRuza5: return install_rtxmfg_beside_ruza5;
    case StepId::InstallDgvoodoo: return install_dgvoodoo;
    // leave_gpu_preference changes nothing, yet it still needs its case for the build to pass.
    case StepId::LeaveGpuPreference: return leave_gpu_preference;
  }
  // Only a value cast from outside the enumeration gets here; no plan holds one.
  std::abort();
}

#pragma GCC diagnostic pop

}  // namespace corvane
