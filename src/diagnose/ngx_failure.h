// ngx_failure.h — explaining NGX's refusal to initialise (0xBAD00001) in a
// RUZA5-Feeder log from the machine itself: GPUs of more than one vendor, the
// NVIDIA driver's version and NGX Core's registration.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diagnose/findings.h"
#include "diagnose/session_logs.h"
#include "gpu/gpu.h"

namespace corvane {

// The RUZA5-Feeder repository's page on GitHub's web host, where the NGX
// refusal is worth reporting; without a configured owner, the web host's
// repository search for its name.
std::string feeder_project_page();

// Adds nothing without a line holding "NVSDK_NGX", "Init" and "0xBAD00001";
// otherwise the vendor-mix finding (when it applies), then the NGX finding,
// both bad. `exe` names the process's executable. Never fails.
void explain_ngx_init_failure(const FeederLog& log, const std::filesystem::path& exe, std::vector<Finding>& out);

// True for 616.56 and later; false without a version or for one that does not
// read as "major.minor".
bool ngx_driver_passes(const std::optional<std::string>& driver_version);

// A UserGpuPreferences value that asks for the high-performance GPU.
bool prefers_high_performance(std::string_view preference_value);

// The sentence on NGX Core's registration.
std::string ngx_core_state_text(const std::optional<NgxCoreInfo>& core);

}  // namespace corvane
