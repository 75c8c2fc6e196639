// endpoints.h — configuration of outside sources: the nine approved hosts by
// role, repository owners, checksum pins, authors' handles, the project page
// of the PCGamingWiki user agent, connect_to and ca_file. Compiled-in
// defaults, which a build's endpoints file can set at configure time; only
// builds made for tests let the JSON file that VELMORA_ENDPOINTS names
// override them at run time.
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env.h"
#include "util/error.h"

namespace corvane {

inline constexpr std::string_view kEndpointsVariable = "VELMORA_ENDPOINTS";
inline constexpr std::string_view kEndpointsNotHonoured =
    "VELMORA_ENDPOINTS is not honoured by this build: approved sources are fixed in the shipped engine.";

// True in builds made for tests (CORVANE_TEST_HOOKS), the only ones that read
// VELMORA_ENDPOINTS.
bool endpoints_override_compiled();

enum class HostRole {
  GithubWeb,      // release pages, latest-release redirects, download links
  GithubApi,      // the REST API
  GithubRaw,      // files of a repository at a commit, tag or branch
  GithubArchive,  // source archives of a branch or tag
  GithubFiles1,   // the three hosts that serve release assets
  GithubFiles2,
  GithubFiles3,
  ReshadeSite,
  Pcgamingwiki,
};
inline constexpr size_t kHostRoleCount = 9;
inline constexpr std::array<HostRole, kHostRoleCount> kAllHostRoles = {
    HostRole::GithubWeb,     HostRole::GithubApi,    HostRole::GithubRaw,
    HostRole::GithubArchive, HostRole::GithubFiles1, HostRole::GithubFiles2,
    HostRole::GithubFiles3,  HostRole::ReshadeSite,  HostRole::Pcgamingwiki,
};

// The component repositories on GitHub by role. The name part of each is
// fixed; the owner part is configuration.
enum class Repo {
  AddonBuilds,      // rhi-repo: DLSS 5 add-on, model and runtime builds, Ferrow add-on
  Feeder,           // RUZA5-Feeder
  RtxMfg,           // MFG-Unlocker (Universal RTXMFG)
  Dx11Bridge,       // ruza5-bridge
  MfgAdaUnlock,     // MFGAdaUnlock-RenoDx
  LumeniteFx,       // LumeniteFX
  ReFramework,      // REFramework-nightly
  DgVoodoo,         // dgVoodoo2
  ReshadeShaders,   // reshade-shaders
  OptiAmdNr,        // AMD-NR---OptiScaler
  OptiAmperePresr,  // OptiScaler-DLSSNR-PreSR-Multipass, first owner
  OptiPresr,        // OptiScaler-DLSSNR-PreSR-Multipass, second owner
  OptiDlssNr,       // OptiScaler_DLSSNR
};
inline constexpr size_t kRepoCount = 13;

// The four reviewed builds whose download URL is pinned to a SHA-256.
enum class ChecksumPin { Feeder, OptiScalerDlssNr, Dlss5Model, Dlss5Addon };
inline constexpr size_t kChecksumPinCount = 4;

struct PinnedBuild {
  Repo repo;
  std::string_view tag;
  std::string_view file;
};

// The repository name part ("RUZA5-Feeder") and the configuration key of its
// owner ("feeder", read from "owners.feeder").
std::string_view repo_name(Repo repo);
std::string_view repo_key(Repo repo);
// The configuration key of a pin ("feeder", read from "checksum_pins.feeder").
std::string_view pin_key(ChecksumPin pin);
PinnedBuild pinned_build(ChecksumPin pin);

struct Endpoints {
  std::array<std::string, kHostRoleCount> hosts;
  std::array<std::optional<std::string>, kRepoCount> owners;
  std::array<std::optional<std::string>, kChecksumPinCount> pins;  // lower-case hex
  std::string reshade_author;
  std::string reframework_author;
  std::optional<std::string> project_page;  // an https URL
  std::vector<std::string> connect_to;      // libcurl CONNECT_TO entries
  std::optional<std::filesystem::path> ca_file;

  const std::string& host(HostRole role) const { return hosts[static_cast<size_t>(role)]; }
  // Exact, whole-name comparison with the nine host names.
  bool is_approved_host(std::string_view host) const;
  // "https://" + host + path; path starts with "/".
  std::string url(HostRole role, std::string_view path) const;

  // "owner/name" of a repository; fails, naming the setting, when its owner
  // is not configured.
  Result<std::string> repository(Repo repo) const;
  // The exact release download URL a pin covers; fails like repository().
  Result<std::string> pinned_url(ChecksumPin pin) const;
  // The digest pinned for `url`: nullopt for a URL no pin covers; an error
  // naming the setting when `url` is a pinned URL whose digest is missing.
  Result<std::optional<std::string>> checksum_pin_for(std::string_view url) const;
  // The project page address; fails, naming the setting, when unset.
  Result<std::string> project_page_url() const;
};

// The compiled-in configuration: real host names, the authors' handles, the
// owners we know, overlaid with the values of the build's endpoints file
// (CORVANE_ENDPOINTS_FILE, checked at configure time); whatever neither sets,
// such as an owner we do not know, a pin or the project page, stays unset.
const Endpoints& default_endpoints();

// The defaults overlaid with one JSON file. Unknown keys and malformed values
// fail with the file's name in the message.
Result<Endpoints> load_endpoints_file(const std::filesystem::path& file);

// The configuration for a state of VELMORA_ENDPOINTS. Absent: the defaults.
// With the override compiled in, an empty value also gives the defaults and
// any other names the file to load. Without it, any value (empty or not valid
// Unicode included) fails with kEndpointsNotHonoured: whoever can set one
// variable of the user must not be able to replace the approved hosts, pins
// and trusted certificate authorities.
Result<Endpoints> endpoints_for_variable(const platform::EnvValue& variable, bool override_compiled);

// endpoints_for_variable(VELMORA_ENDPOINTS, endpoints_override_compiled()).
// Read on every call, so a test may point the variable at another file at
// any time.
Result<Endpoints> active_endpoints();

}  // namespace corvane
