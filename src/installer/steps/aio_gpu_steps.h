// aio_gpu_steps.h — two small steps of the plan: removing the standalone AIO
// add-on by the files its manifest lists, and the closing GPU preference step,
// which changes nothing.
#pragma once

#include <string_view>

#include "installer/step_contract.h"
#include "util/error.h"

namespace corvane {

inline constexpr std::string_view kAioManifest = ".velmora-aio-manifest";

// "Remove the standalone AIO add-on (another consumer replaces it)": deletes
// every plain file the manifest lists inside the game folder (each named as
// written), an empty "licenses" folder, then the manifest. Without a readable
// manifest it deletes nothing and returns an empty list.
Result<StepFiles> remove_standalone_aio(const StepContext& context);

// "GPU preference": reports that the Windows GPU preference stays as it is;
// returns an empty list.
Result<StepFiles> leave_gpu_preference(const StepContext& context);

}  // namespace corvane
