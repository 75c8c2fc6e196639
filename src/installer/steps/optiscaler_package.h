// optiscaler_package.h — what the OptiScaler step decides without touching the
// game folder: which of the four repositories the build comes from, the
// release tag it installs, where each member of a release package goes, and
// the manifest that records what an install placed.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/endpoints.h"
#include "gpu/gpu_types.h"
#include "journal/inventory.h"
#include "setup/route.h"
#include "util/error.h"

namespace corvane {

// The AMD NR build reads these two beside the game executable.
inline constexpr std::array<std::string_view, 2> AMDNR_RUNTIME_FILES = {"TovikNrRuntime.dll", "TovikNrRuntime.pak"};

// The repository role of the build, first match wins: the AMD NR build
// (use_amdnr_build), the Ampere MFG PreSR fork (VELMORA_AMPERE_MFG present),
// the other PreSR fork (VELMORA_OPTI_SOURCE is "presr", ASCII case ignored,
// untrimmed), else the standard DLSS-NR repository.
Repo optiscaler_source(const std::optional<GpuInfo>& primary_gpu);

// "owner/name" of that repository; fails, naming the setting, when its owner
// is not configured. Reads the environment on every call.
Result<std::string> optiscaler_source_repo(const std::optional<GpuInfo>& primary_gpu);

// VELMORA_OPTI_TAG trimmed; nullopt when unset, not Unicode or blank.
std::optional<std::string> pinned_opti_tag();

// The game-folder entry a package member is placed as ("dxgi.dll" for
// OptiScaler.dll wherever it lies, else its path with "/" between parts), or
// nullopt for a member that is not placed (folders, documentation, tests,
// setup scripts, checksum lists, top-level licence files).
std::optional<std::string> optiscaler_member_entry(std::string_view member_name);

// Both runtime files among the member names, each a whole name (ASCII case
// ignored): a runtime file inside a folder does not count.
bool has_amdnr_runtime_files(const std::vector<std::string>& member_names);

// The tag the manifest records: the rest of its first line that begins with
// "# tag ", trimmed; nullopt without such a line.
std::optional<std::string> read_tag_line(std::string_view manifest);

// The repository the manifest records: the rest of its first line that
// begins with "# repo ", trimmed; nullopt without such a line.
std::optional<std::string> read_repo_line(std::string_view manifest);

// The manifest's entries: lines not blank and not starting with "#", as written.
std::vector<std::string> manifest_entries(std::string_view manifest);

// An old manifest entry the new install did not place, as a path in the game folder.
struct StaleEntry {
  std::string written;             // as the old manifest spells it
  std::vector<std::string> parts;  // its names below the game folder
};

// The old entries that name no path of `placed`, in manifest order. Entries
// are compared as paths: "/" and "\" alike, empty and "." parts dropped,
// ASCII case ignored, so a file just placed is never taken for an old one
// spelled differently. Never listed: an entry the engine does not write
// (rooted, holding ":", or with a ".." part: it names a file elsewhere), one
// with no part left, the game's executable `exe_name`, anything inside the
// rollback folder or a restored one, OptiScaler.ini (the user's) and the
// manifest itself.
std::vector<StaleEntry> stale_manifest_entries(const std::vector<std::string>& old_entries,
                                               const std::vector<std::string>& placed, std::string_view exe_name);

// The stale entries split by the install's backup: `restorable` are those
// whose parts joined with "/" are, byte for byte, a key of `backed_up` (the
// journal's `before`: a file the backup copied, so a restore brings it back),
// `kept` all others (a file the backup never copied, a short name, a spelling
// differing in case); both in manifest order.
struct StaleSplit {
  std::vector<StaleEntry> restorable;
  std::vector<StaleEntry> kept;
};
StaleSplit split_by_backup(std::vector<StaleEntry> stale, const Inventory& backed_up);

// Both name the same GitHub repository ("owner/name"): GitHub reads owners
// and names without regard to ASCII case.
bool same_repository(std::string_view a, std::string_view b);

// "# tag {tag}\n# repo {repo}\n" when there is a tag, then the entries joined with "\n".
std::string manifest_text(const std::optional<std::string>& tag, std::string_view repo,
                          const std::vector<std::string>& entries);

}  // namespace corvane
