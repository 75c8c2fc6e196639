#include "installer/step_table.h"

#include <string>

namespace corvane {

StepFn step_not_built(StepId) {
  return [](const StepContext&) -> Result<StepFiles> { return fail(std::string(kStepNotBuilt)); };
}

// One case per step, in table order; each names its function once it exists.
StepFn step_function(StepId id) {
  switch (id) {
    case StepId::InstallOptiscaler: return step_not_built(id);
    case StepId::InstallRuza5Model: return step_not_built(id);
    case StepId::RemoveStandaloneAio: return step_not_built(id);
    case StepId::InstallReshade: return step_not_built(id);
    case StepId::InstallHost64Reshade: return step_not_built(id);
    case StepId::RemoveFerrowAddon: return step_not_built(id);
    case StepId::InstallShaderHeaders: return step_not_built(id);
    case StepId::InstallFeeder: return step_not_built(id);
    case StepId::InstallLumenite: return step_not_built(id);
    case StepId::InstallRuza5Addon: return step_not_built(id);
    case StepId::WriteReshadeConfig: return step_not_built(id);
    case StepId::RemoveFeeder: return step_not_built(id);
    case StepId::RemoveRenodxRuza5Addon: return step_not_built(id);
    case StepId::RemoveAddonsFerrowReplaces: return step_not_built(id);
    case StepId::InstallFerrowAddon: return step_not_built(id);
    case StepId::InstallDx11Bridge: return step_not_built(id);
    case StepId::InstallMfgUnlock: return step_not_built(id);
    case StepId::InstallReframework: return step_not_built(id);
    case StepId::RemoveRtxmfg: return step_not_built(id);
    case StepId::InstallRtxmfgBesideRuza5: return step_not_built(id);
    case StepId::InstallDgvoodoo: return step_not_built(id);
    case StepId::LeaveGpuPreference: return step_not_built(id);
  }
  return step_not_built(id);
}

}  // namespace corvane
