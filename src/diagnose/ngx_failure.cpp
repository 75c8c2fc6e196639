/*
 * Turns an NGX refusal recorded in a Feeder log into bad findings. When a refusal line is present,
 * a machine with an NVIDIA adapter beside one of another vendor first gets a finding about which
 * GPU Windows starts the game on, noting when the exe's high-performance preference is already
 * set. A second finding quotes the refusal, the NVIDIA driver version and the NGX Core registry
 * state. It ends with the private-device tail when NGX Core and the driver pass every check, and
 * with the driver-reinstall advice otherwise.
 */
#include "diagnose/ngx_failure.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/endpoints.h"
#include "diagnose/log_helpers.h"
#include "diagnose/system_hints.h"
#include "platform/files.h"
#include "util/ascii_case.h"
#include "util/trim.h"

namespace corvane {
namespace {

// The first placeholder takes the adapter names joined by ", ", and the second takes
// kPreferenceAlreadySet or nothing.
constexpr std::string_view kVendorMix =
    "More than one GPU vendor on this machine ({}), and Windows decides which one              a process starts "
    "on. Started on the integrated GPU, NGX does not exist and              every Init answers 0xBAD00001 — this is "
    "the most likely cause here{}.              Settings ▸ System ▸ Display ▸ Graphics ▸ Add a desktop app ▸ pick "
    "the game's exe              (and, for a 32-bit game, host64\\ruza5-feed-host64.exe) ▸ Options ▸ High "
    "performance.              Install sets that for you from this version on.";

constexpr std::string_view kPreferenceAlreadySet =
    ", though the preference is already set to high performance for that exe";

constexpr std::string_view kNgxCoreMissing =
    "NGX Core is not registered on this system (no HKLM\\SOFTWARE\\NVIDIA Corporation\\Global\\NGXCore) — the "
    "NVIDIA driver was installed without it, so no DLSS-based tool can start. Reinstall the driver with a Custom "
    "install and keep every component.";
constexpr std::string_view kNgxCoreInstalled = "NGX Core installed ({})";
constexpr std::string_view kNgxCoreFolderMissing =
    "NGX Core registered but its folder is missing: {} — reinstall the NVIDIA driver (Custom install, keep every "
    "component)";
constexpr std::string_view kNgxCoreNotInstalled =
    "NGX Core is registered as NOT installed — reinstall the NVIDIA driver (Custom install, keep every component; "
    "NVCleanstall and \"minimal\" installs drop it)";

constexpr std::string_view kPrivateDeviceTail =
    "Your NGX runtime and driver are fine, so this is NGX refusing the Feeder's private          D3D12 device "
    "inside the game process, which has been reported on several machines.          Worth doing: install into a "
    "game that ships its own DLSS (that path opens no private          device) to confirm NGX works for you, then "
    "report this log at          {}, where that device is created.";
constexpr std::string_view kReinstallTail =
    "Fix that first, then run Install again: reinstall the NVIDIA driver with a Custom          install that keeps "
    "every component (616.56 or newer).";

// The placeholders take the trimmed refusal line, the driver text followed by the NGX Core state,
// and the chosen tail.
constexpr std::string_view kNgxRefused =
    "NGX refused to initialise: {}. 0xBAD00001 is FeatureNotSupported, which NGX also          answers when its "
    "runtime is not on the system — not a ReShade, shader or add-on          problem. {}. {}";

// The lowest driver ngx_driver_passes accepts, compared as major and then minor.
constexpr uint32_t kMinDriverMajor = 616;
constexpr uint32_t kMinDriverMinor = 56;

// An NVIDIA adapter beside one of another vendor; AMD's RX 7000/9000 and
// unclassified names do not count as the other vendor.
bool has_vendor_mix(const std::vector<std::string>& adapters) {
  const bool nvidia = std::any_of(adapters.begin(), adapters.end(), [](const std::string& name) {
    return contains(util::ascii_lowercase(name), "nvidia");
  });
  const bool other = std::any_of(adapters.begin(), adapters.end(),
                                 [](const std::string& name) { return classify_gpu(name) == GpuSeries::NotNvidia; });
  return nvidia && other;
}

bool is_existing_directory(const std::string& path) {
  if (path.empty()) return false;
  const auto info = platform::target_info(path);
  return info && info->kind == platform::EntryKind::Directory;
}

}  // namespace

std::string feeder_project_page() {
  // With no active endpoints, the default endpoints supply the host.
  auto active = active_endpoints();
  const Endpoints& endpoints = active ? *active : default_endpoints();
  // A configured Feeder repository links straight to its page; without one, the link is a
  // repository search for the Feeder's name.
  if (auto repository = endpoints.repository(Repo::Feeder))
    return endpoints.url(HostRole::GithubWeb, "/" + *repository);
  return endpoints.url(HostRole::GithubWeb, fmt::format("/search?q={}&type=repositories", repo_name(Repo::Feeder)));
}

bool ngx_driver_passes(const std::optional<std::string>& driver_version) {
  if (!driver_version) return false;
  // Only the text before the first dot is the major, and all the rest must be digits: "616.56" and
  // "617.0" pass, "616.5" fails because 5 is below 56, and "616.56.1" fails because "56.1" is not
  // a number.
  const size_t dot = driver_version->find('.');
  if (dot == std::string::npos) return false;
  const auto major = parse_u32(std::string_view(*driver_version).substr(0, dot));
  const auto minor = parse_u32(std::string_view(*driver_version).substr(dot + 1));
  if (!major || !minor) return false;
  return *major > kMinDriverMajor || (*major == kMinDriverMajor && *minor >= kMinDriverMinor);
}

bool prefers_high_performance(std::string_view preference_value) {
  size_t start = 0;
  while (true) {
    const size_t end = preference_value.find(';', start);
    // The value is split at semicolons and each trimmed piece is compared whole, so
    // "SwapEffectUpgradeEnable=1; GpuPreference=2;" matches, while "GpuPreference=1" and
    // "GpuPreference=20" do not.
    if (util::trim_white_space(preference_value.substr(start, end == std::string_view::npos ? end : end - start)) ==
        "GpuPreference=2") {
      return true;
    }
    if (end == std::string_view::npos) return false;
    start = end + 1;
  }
}

std::string ngx_core_state_text(const std::optional<NgxCoreInfo>& core) {
  if (!core) return std::string(kNgxCoreMissing);
  if (!core->installed) return std::string(kNgxCoreNotInstalled);
  // The path is checked on disk as a directory, and an empty path counts as missing.
  if (is_existing_directory(core->full_path)) return fmt::format(kNgxCoreInstalled, core->full_path);
  return fmt::format(kNgxCoreFolderMissing, core->full_path);
}

void explain_ngx_init_failure(const FeederLog& log, const std::filesystem::path& exe, std::vector<Finding>& out) {
  const auto& refusal = log.ngx_refusal_line;
  if (!refusal) return;

  const std::vector<std::string> adapters = physical_adapter_names();
  // Added ahead of the refusal finding, so it is read first.
  if (has_vendor_mix(adapters)) {
    const auto preference = user_gpu_preference_value(exe);
    const bool already_set = preference && prefers_high_performance(*preference);
    out.push_back(finding_bad(
        fmt::format(kVendorMix, fmt::join(adapters, ", "), already_set ? kPreferenceAlreadySet : std::string_view())));
  }

  const auto driver = nvidia_driver_version();
  const auto core = read_ngx_core();
  // Empty when no driver version is read, so the driver text simply drops out.
  const std::string driver_text = driver ? fmt::format("NVIDIA driver {}; ", *driver) : std::string();
  // The private-device tail needs NGX Core to be registered and installed with its folder on disk,
  // and the driver to pass the version check; anything less gives the reinstall tail.
  const bool runtime_fine =
      core && core->installed && is_existing_directory(core->full_path) && ngx_driver_passes(driver);
  const std::string tail =
      runtime_fine ? fmt::format(kPrivateDeviceTail, feeder_project_page()) : std::string(kReinstallTail);
  out.push_back(finding_bad(
      fmt::format(kNgxRefused, util::trim_white_space(*refusal), driver_text + ngx_core_state_text(core), tail)));
}

}  // namespace corvane
