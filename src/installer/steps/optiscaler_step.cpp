#include "installer/steps/optiscaler_step.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "game/marker.h"
#include "game/reshade_dll.h"
#include "installer/plan.h"
#include "installer/step_kit.h"
#include "installer/steps/optiscaler_ini.h"
#include "installer/steps/optiscaler_package.h"
#include "journal/journal.h"
#include "net/extract.h"
#include "net/release_lookup.h"
#include "net/release_pages.h"
#include "net/zip_archive.h"
#include "platform/files.h"
#include "util/ascii_case.h"
#include "util/path_text.h"
#include "util/utf8.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPackageFile = "optiscaler-dlssnr.zip";
constexpr std::string_view kRuntimePackageFile = "amdnr-tovik.zip";
constexpr std::string_view kAmdNrAssetPattern = R"(AMDNR-v[\d.]+(?:R\d+)?\.zip)";
constexpr std::string_view kRuntimeAssetPattern = R"(AMDNR-tovik-[\d.]+(?:R\d+)?\.zip)";
constexpr std::string_view kMfgAssetPattern = R"([^"]+-mfg\.zip)";
constexpr std::string_view kNumberedAssetPattern = R"([^"]+\d\.zip)";
// A manifest lists a few dozen names; anything larger is not one of ours.
constexpr uint64_t kManifestMaxBytes = 1024 * 1024;

std::optional<std::string> read_manifest(const fs::path& folder) {
  auto text = platform::read_file(folder / kOptiScalerManifest, kManifestMaxBytes);
  if (!text || !util::is_valid_utf8(*text)) return std::nullopt;
  return std::move(*text);
}

Result<ZipArchive> open_package(const fs::path& file, std::string_view not_zip_message) {
  auto archive = ZipArchive::open(file);
  if (archive) return std::move(*archive);
  ZipOpenError failure = std::move(archive.error());
  if (failure.kind == ZipOpenFailure::File) return fail(std::move(failure.error));
  return fail(Error::wrap(std::string(not_zip_message), std::move(failure.error)));
}

Result<fs::path> fetch_verified(const StepContext& context, std::string_view repo, const std::string& url,
                                std::string_view file_name, std::string_view label) {
  auto file = kit::fetch_to_work(context, url, file_name, label);
  if (!file) return fail(std::move(file.error()));
  if (auto verified = verify_github_digest(context.client, repo, url, *file); !verified) {
    return fail(std::move(verified.error()));
  }
  return file;
}

// `folder` joined with the entry's parts ("/" between them), when no folder
// on the way is a link: a package never writes outside the game folder
// through a link someone planted there. Missing folders are made by the
// extraction; a file in the way fails it with the file system's error.
std::optional<fs::path> placement(const fs::path& folder, std::string_view entry) {
  const auto parts = kit::safe_path_parts(entry);
  if (!parts || parts->empty()) return std::nullopt;
  fs::path path = folder;
  for (size_t i = 0; i < parts->size(); ++i) {
    path /= (*parts)[i];
    if (i + 1 == parts->size()) break;
    auto info = platform::entry_info(path);
    if (info && info->is_reparse_point) return std::nullopt;
  }
  return path;
}

bool is_file(const fs::path& path) {
  auto info = platform::target_info(path);
  return info && info->kind == platform::EntryKind::File;
}

// Places every member the package rules keep, in archive order; returns the
// entries placed. An OptiScaler.ini already in the game folder is the user's
// and stays; it is listed all the same.
Result<std::vector<std::string>> place_members(const ZipArchive& archive, const fs::path& folder) {
  std::vector<std::string> placed;
  for (const ZipMember& member : archive.members()) {
    auto entry = optiscaler_member_entry(member.name);
    if (!entry) continue;
    auto destination = placement(folder, *entry);
    if (!destination) return fail(fmt::format("Unsafe archive member: {}", member.name));
    const bool user_ini =
        util::equals_ignoring_ascii_case(destination->filename().string(), kOptiScalerIni) && is_file(*destination);
    if (!user_ini) {
      if (auto extracted = extract_zip_member(archive, member.name, *destination); !extracted) {
        return fail(std::move(extracted.error()));
      }
    }
    placed.push_back(std::move(*entry));
  }
  return placed;
}

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

// The manifest's entries that name no file in the game folder (read as paths
// inside it, never through a linked folder), as written.
std::vector<std::string> missing_entries(const fs::path& folder, const std::vector<std::string>& entries) {
  std::vector<std::string> missing;
  for (const std::string& entry : entries) {
    const auto parts = kit::safe_path_parts(entry);
    const auto path = parts && !parts->empty() ? kit::join_without_links(folder, *parts) : std::nullopt;
    if (!path || !is_file(*path)) missing.push_back(entry);
  }
  return missing;
}

// Deletes the files an earlier install listed that this one did not place
// (stale_manifest_entries says which entries can name one), but only those
// the install's backup copied: the journal lists them under `before`, so a
// restore, the automatic one after a later failed step included, brings each
// back. Anything else a manifest names (a file the backup never tracks, a
// short name, another spelling) may be the user's and stays, named in one
// progress line. Entries are read as paths inside the game folder: drive
// names and linked folders never lead out of it; folders and missing files
// are left alone, and a failed deletion is not reported.
void remove_stale_entries(const StepContext& context, const fs::path& folder, const std::vector<std::string>& old,
                          const std::vector<std::string>& placed) {
  const std::string exe_name = util::path_text_lossy(context.game.exe.filename());
  std::vector<StaleEntry> stale = stale_manifest_entries(old, placed, exe_name);
  if (stale.empty()) return;
  // Without a readable journal nothing is known to be restorable.
  const Result<Journal> journal = load_journal(folder);
  const Inventory no_backup;
  const StaleSplit split = split_by_backup(std::move(stale), journal ? journal->before : no_backup);
  for (const StaleEntry& entry : split.restorable) {
    const auto path = kit::join_without_links(folder, entry.parts);
    if (!path) continue;
    auto removed = kit::remove_plain_file(*path);
    if (removed && *removed) {
      context.progress(0, fmt::format("removed {}, which this build does not use", entry.written));
    }
  }
  std::vector<std::string> kept;
  for (const StaleEntry& entry : split.kept) {
    const auto path = kit::join_without_links(folder, entry.parts);
    if (path && kit::is_plain_file(*path)) kept.push_back(entry.written);
  }
  if (!kept.empty()) {
    context.progress(0, fmt::format(fmt::runtime(kOptiKeptText), joined(kept)));
  }
}

}  // namespace

Result<std::string> find_optiscaler_asset(const HttpClient& client, std::string_view repository, bool ada,
                                          std::string_view tag, bool amd_nr) {
  if (amd_nr) return find_release_asset(client, repository, tag, kAmdNrAssetPattern);
  auto url = find_release_asset(client, repository, tag, ada ? kMfgAssetPattern : kNumberedAssetPattern);
  if (url) return url;
  return find_release_asset(client, repository, tag, kZipAssetPattern);
}

Result<StepFiles> install_optiscaler(const StepContext& context) {
  const fs::path folder = game_folder(context.game);
  if (is_reshade_dll(folder / "dxgi.dll")) return fail(std::string(kOptiReshadeRefusal));
  context.progress(0, "Looking up latest OptiScaler DLSS-NR release");
  const auto& gpu = context.game.gpu;
  auto repo = optiscaler_source_repo(gpu);
  if (!repo) return fail(std::move(repo.error()));
  // The install flow always sets it for this route; without it there is no
  // release to look up.
  const std::optional<std::string> target = pinned_opti_tag();
  if (!target) return fail(std::string(kOptiNoTag));

  if (context.game.has_optiscaler) {
    const auto manifest = read_manifest(folder);
    if (!manifest) return StepFiles{std::string(kOptiForeignText)};
    const auto installed = read_tag_line(*manifest);
    const auto recorded_repo = read_repo_line(*manifest);
    if (!installed) {
      context.progress(0, "OptiScaler version not recorded, refreshing");
    } else if (*installed != *target) {
      context.progress(0, fmt::format("OptiScaler {} is out, {} available", *installed, *target));
    } else if (!recorded_repo) {
      // The right release, but which build of it is not recorded.
      context.progress(
          0, fmt::format("OptiScaler {} of an unrecorded build, installing the one from {}", *installed, *repo));
    } else if (!same_repository(*recorded_repo, *repo)) {
      // The same release of another build (the AMD NR one, a PreSR fork):
      // the build asked for now replaces it.
      context.progress(0,
                       fmt::format("OptiScaler {} from another build, installing the one from {}", *installed, *repo));
    } else if (const auto missing = missing_entries(folder, manifest_entries(*manifest)); !missing.empty()) {
      // Current only when its files are there: a deleted dxgi.dll is no OptiScaler.
      context.progress(0, fmt::format("OptiScaler {} is missing {}, installing it again", *installed, joined(missing)));
    } else {
      if (auto applied = apply_optiscaler_settings(context.game, folder); !applied) {
        return fail(std::move(applied.error()));
      }
      return StepFiles{fmt::format("OptiScaler already current ({}), settings applied", *installed)};
    }
  }

  const bool amd_nr = use_amdnr_build(gpu);
  auto url = find_optiscaler_asset(context.client, *repo, ada_mfg_setting() == "true", *target, amd_nr);
  if (!url) return fail(std::move(url.error()));
  auto package = fetch_verified(context, *repo, *url, kPackageFile, amd_nr ? "AMDNR" : "OptiScaler DLSS-NR");
  if (!package) return fail(std::move(package.error()));

  std::optional<fs::path> runtime_package;
  if (use_amdnr_build(gpu)) {
    auto archive = open_package(*package, "OptiScaler download is not a valid zip");
    if (!archive) return fail(std::move(archive.error()));
    std::vector<std::string> names;
    for (const ZipMember& member : archive->members()) names.push_back(member.name);
    if (!has_amdnr_runtime_files(names)) {
      auto runtime_url = find_release_asset(context.client, *repo, *target, kRuntimeAssetPattern);
      if (!runtime_url) {
        return fail(Error::wrap("this AMDNR release has no tovik runtime in its package or beside it",
                                std::move(runtime_url.error())));
      }
      auto fetched =
          fetch_verified(context, *repo, *runtime_url, kRuntimePackageFile, "AMDNR tovik runtime (about 750 MB)");
      if (!fetched) return fail(std::move(fetched.error()));
      runtime_package = std::move(*fetched);
    }
  }

  // Read before anything is extracted: the old install's list, not this one's.
  const std::optional<std::string> old_manifest = read_manifest(folder);
  const std::vector<std::string> old_entries =
      old_manifest ? manifest_entries(*old_manifest) : std::vector<std::string>{};

  auto archive = open_package(*package, "OptiScaler download is not a valid zip");
  if (!archive) return fail(std::move(archive.error()));
  auto placed = place_members(*archive, folder);
  if (!placed) return fail(std::move(placed.error()));
  if (std::find(placed->begin(), placed->end(), "dxgi.dll") == placed->end()) {
    return fail(std::string("the OptiScaler release had no OptiScaler.dll — layout changed upstream"));
  }

  if (runtime_package) {
    auto runtime = open_package(*runtime_package, "the AMDNR tovik download is not a valid zip");
    if (!runtime) return fail(std::move(runtime.error()));
    for (std::string_view name : AMDNR_RUNTIME_FILES) {
      if (auto extracted = extract_zip_member(*runtime, name, folder / name); !extracted) {
        return fail(std::move(extracted.error()));
      }
      placed->emplace_back(name);
    }
  }

  if (auto applied = apply_optiscaler_settings(context.game, folder); !applied) {
    return fail(std::move(applied.error()));
  }
  auto manifest_repo = optiscaler_source_repo(gpu);
  if (!manifest_repo) return fail(std::move(manifest_repo.error()));
  if (auto written =
          platform::replace_file(folder / kOptiScalerManifest, manifest_text(target, *manifest_repo, *placed));
      !written) {
    return fail(std::move(written.error()));
  }
  placed->emplace_back(kOptiScalerManifest);

  remove_stale_entries(context, folder, old_entries, *placed);
  return StepFiles(std::move(*placed));
}

}  // namespace corvane
