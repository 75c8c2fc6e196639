/*
 * Picks the OptiScaler repository from the GPU and environment settings, maps each member of a
 * release package to the game-folder entry it is placed as, and reads and writes the plain-text
 * manifest. The manifest is optional "# tag " and "# repo " header lines followed by one entry per
 * line, and manifest_text writes exactly what read_tag_line, read_repo_line and manifest_entries
 * read back. For clean-up, stale_manifest_entries compares old and newly placed entries through a
 * lower-cased path key. split_by_backup then sorts the survivors by whether the backup inventory
 * holds them under their exact joined spelling.
 */
#include "installer/steps/optiscaler_package.h"

#include <algorithm>

#include "game/marker.h"
#include "installer/plan.h"
#include "installer/steps/optiscaler_ini.h"
#include "journal/restore.h"
#include "journal/rollback_folder.h"
#include "platform/env.h"
#include "util/ascii_case.h"
#include "util/member_name.h"
#include "util/text_lines.h"
#include "util/trim.h"
#include "util/unicode_lower.h"

namespace corvane {
namespace {

// The trailing space is part of each prefix: header_line strips exactly this many characters, so a
// bare "# tag" line is not a header, and manifest_entries skips both lines because they start with
// '#'.
constexpr std::string_view kTagLine = "# tag ";
constexpr std::string_view kRepoLine = "# repo ";

bool equals_any(std::string_view name, std::initializer_list<std::string_view> choices) {
  return std::any_of(choices.begin(), choices.end(),
                     [&](std::string_view choice) { return util::equals_ignoring_ascii_case(name, choice); });
}

// The member name's parts between "/" (backslashes read as "/"), without
// empty, "." and ".." parts.
std::vector<std::string_view> member_parts(std::string_view name) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  // Using <= lets the text after the last separator count as a part. For "a\\.\\b/" the parts are
  // "a" and "b", and the final empty part is dropped. The views point into `name`, so it must
  // outlive the result.
  while (start <= name.size()) {
    // find_first_of gives npos when no separator is left, and min clamps that to the end of the
    // name.
    const size_t end = std::min(name.find_first_of("/\\", start), name.size());
    const std::string_view part = name.substr(start, end - start);
    if (!part.empty() && part != "." && part != "..") parts.push_back(part);
    // This can step one past the end, which ends the loop.
    start = end + 1;
  }
  return parts;
}

// The rest of the first line that begins with `prefix`, trimmed.
std::optional<std::string> header_line(std::string_view manifest, std::string_view prefix) {
  // Only the first matching line counts, so a later duplicate is ignored. A prefix followed only
  // by blanks yields an empty string, not nullopt.
  for (std::string_view line : util::text_lines(manifest)) {
    if (line.starts_with(prefix)) return std::string(util::trim_white_space(line.substr(prefix.size())));
  }
  return std::nullopt;
}

// An old entry as a path in the game folder, its parts in lower-case ASCII
// joined with "/"; nullopt for an entry the engine never writes (rooted,
// holding ":", or with a ".." part).
std::optional<std::string> entry_path_key(std::string_view entry) {
  if (!util::is_safe_member_name(entry)) return std::nullopt;
  std::string key;
  // Example: "Sub\\.\\DXGI.dll" gives "sub/dxgi.dll". A name made only of "." and empty parts
  // gives an empty key, which stale_manifest_entries skips.
  for (std::string_view part : member_parts(entry)) {
    if (!key.empty()) key += '/';
    key += util::ascii_lowercase(part);
  }
  return key;
}

// Files a manifest entry never deletes, whatever an old manifest says: the
// game itself and NVIDIA's DLSS runtimes it ships (no OptiScaler package
// places them, and the result would call a game without them complete), the
// rollback records an install and a restore rely on (named case-blind, as the
// file system finds them), the user's OptiScaler.ini and the manifest the
// step has just written.
bool is_never_deleted(const std::vector<std::string_view>& parts, std::string_view exe_name) {
  // Only folder parts are checked, at any depth; the last part is the file itself.
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    const std::string folder = util::unicode_lowercase(parts[i]);
    if (folder == kRollbackFolderName || folder.starts_with(kRestoredFolderPrefix)) return true;
  }
  // The executable, ini, manifest and DLSS runtimes are protected only at the top level, so
  // "plugins/nvngx_dlss.dll" can still be stale.
  if (parts.size() != 1) return false;
  return util::unicode_lowercase(parts.front()) == util::unicode_lowercase(exe_name) ||
         equals_any(parts.front(), {kOptiScalerIni, kOptiScalerManifest}) ||
         equals_any(parts.front(), {"nvngx_dlss.dll", "nvngx_dlssg.dll", "nvngx_dlssd.dll"});
}

}  // namespace

Repo optiscaler_source(const std::optional<GpuInfo>& primary_gpu) {
  if (use_amdnr_build(primary_gpu)) return Repo::OptiAmdNr;
  if (ampere_mfg_enabled()) return Repo::OptiAmperePresr;
  const auto source = platform::env_text(kOptiSourceEnv);
  if (source && util::equals_ignoring_ascii_case(*source, "presr")) return Repo::OptiPresr;
  return Repo::OptiDlssNr;
}

Result<std::string> optiscaler_source_repo(const std::optional<GpuInfo>& primary_gpu) {
  auto endpoints = active_endpoints();
  if (!endpoints) return fail(std::move(endpoints.error()));
  return endpoints->repository(optiscaler_source(primary_gpu));
}

std::optional<std::string> pinned_opti_tag() {
  const auto value = platform::env_text(kOptiTagEnv);
  if (!value) return std::nullopt;
  const std::string_view tag = util::trim_white_space(*value);
  if (tag.empty()) return std::nullopt;
  return std::string(tag);
}

std::optional<std::string> optiscaler_member_entry(std::string_view member_name) {
  std::string name(member_name);
  // Backslashes are turned into "/" first, so "sub\\" is also caught as a folder entry.
  std::replace(name.begin(), name.end(), '\\', '/');
  if (name.ends_with('/')) return std::nullopt;  // a folder entry
  const std::vector<std::string_view> parts = member_parts(name);
  // For example, "." or "./." leaves no part.
  if (parts.empty()) return std::nullopt;
  const std::string_view file = parts.back();
  const bool top_level = parts.size() == 1;

  if (equals_any(file, {"setup_windows.bat", "setup_linux.sh"})) return std::nullopt;
  if (file.starts_with("!!")) return std::nullopt;
  // Only a first-level folder of that name, ASCII case ignored, drops the whole subtree.
  // "bin/docs/x" is still placed.
  if (equals_any(parts.front(), {"docs", "tests", "FSR4Fast"})) return std::nullopt;
  if (top_level && util::equals_ignoring_ascii_case(file, "SHA256SUMS.txt")) return std::nullopt;
  // Licence texts written in Markdown stay with their Licenses folder.
  const bool in_licenses = std::any_of(parts.begin(), parts.end(), [](std::string_view part) {
    return util::equals_ignoring_ascii_case(part, "Licenses");
  });
  // For example, "README.md" is dropped while "Licenses/FSR.md" stays. Likewise a top-level
  // "LICENSE" is dropped, but "Licenses/LICENSE" stays.
  if (util::ascii_lowercase(file).ends_with(".md") && !in_licenses) return std::nullopt;
  if (top_level && util::equals_ignoring_ascii_case(file, "LICENSE")) return std::nullopt;

  // This runs after the filters, and an OptiScaler.dll at any depth lands at the top level.
  if (util::equals_ignoring_ascii_case(file, "OptiScaler.dll")) return std::string("dxgi.dll");
  std::string entry;
  // Rejoining drops empty, "." and ".." parts and keeps the member's case. "Sub\\\\x.dll" becomes
  // "Sub/x.dll".
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) entry += '/';
    entry += parts[i];
  }
  return entry;
}

bool has_amdnr_runtime_files(const std::vector<std::string>& member_names) {
  return std::all_of(AMDNR_RUNTIME_FILES.begin(), AMDNR_RUNTIME_FILES.end(), [&](std::string_view runtime) {
    return std::any_of(member_names.begin(), member_names.end(),
                       [&](const std::string& name) { return util::equals_ignoring_ascii_case(name, runtime); });
  });
}

std::optional<std::string> read_tag_line(std::string_view manifest) { return header_line(manifest, kTagLine); }

std::optional<std::string> read_repo_line(std::string_view manifest) { return header_line(manifest, kRepoLine); }

std::vector<std::string> manifest_entries(std::string_view manifest) {
  std::vector<std::string> entries;
  for (std::string_view line : util::text_lines(manifest)) {
    // Non-blank lines are kept untrimmed, so surrounding spaces stay in the entry. A line that
    // starts with a space and then "#" counts as an entry.
    if (util::trim_white_space(line).empty() || line.starts_with('#')) continue;
    entries.emplace_back(line);
  }
  return entries;
}

std::vector<StaleEntry> stale_manifest_entries(const std::vector<std::string>& old_entries,
                                               const std::vector<std::string>& placed, std::string_view exe_name) {
  // A placed entry with no key is left out of the comparison.
  std::vector<std::string> placed_keys;
  for (const std::string& entry : placed) {
    if (auto key = entry_path_key(entry)) placed_keys.push_back(std::move(*key));
  }
  std::vector<StaleEntry> stale;
  for (const std::string& entry : old_entries) {
    const auto key = entry_path_key(entry);
    if (!key || key->empty()) continue;
    // This is an exact match of lower-cased keys, so the old entry "Sub\\DXGI.dll" matches the
    // placed "sub/dxgi.dll".
    if (std::find(placed_keys.begin(), placed_keys.end(), *key) != placed_keys.end()) continue;
    const std::vector<std::string_view> parts = member_parts(entry);
    if (is_never_deleted(parts, exe_name)) continue;
    // Parts keep the old manifest's case, unlike the key.
    stale.push_back(StaleEntry{entry, std::vector<std::string>(parts.begin(), parts.end())});
  }
  return stale;
}

StaleSplit split_by_backup(std::vector<StaleEntry> stale, const Inventory& backed_up) {
  StaleSplit split;
  for (StaleEntry& entry : stale) {
    // The join keeps the original case, so the inventory lookup is case-exact. "Sub/A.dll" is not
    // found under "sub/a.dll" and goes to `kept`.
    std::string key;
    for (const std::string& part : entry.parts) {
      if (!key.empty()) key += '/';
      key += part;
    }
    (backed_up.contains(key) ? split.restorable : split.kept).push_back(std::move(entry));
  }
  return split;
}

bool same_repository(std::string_view a, std::string_view b) { return util::equals_ignoring_ascii_case(a, b); }

std::string manifest_text(const std::optional<std::string>& tag, std::string_view repo,
                          const std::vector<std::string>& entries) {
  std::string text;
  // Without a tag no header is written, not even the repo, so both readers later return nullopt.
  if (tag) {
    text += kTagLine;
    text += *tag;
    text += '\n';
    text += kRepoLine;
    text += repo;
    text += '\n';
  }
  // No newline follows the last entry; with a tag and no entries, the text ends after the repo
  // line.
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) text += '\n';
    text += entries[i];
  }
  return text;
}

}  // namespace corvane
