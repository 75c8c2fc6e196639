/*
 * Installs and removes the RUZA5-Feeder. Install resolves the zip asset of the fixed kFeederTag
 * release and downloads it. It compares the zip's SHA-256 with a digest printed in the release
 * notes, then finds the add-on, the shader and, for the host64 layout only, the helper. It either
 * reports them already current or extracts them, writing a tag marker beside the add-on and beside
 * the helper. Removal deletes the two add-on files and the shader if present and drops the
 * Feeder's techniques from ReShadePreset.ini.
 */
#include "installer/steps/feeder_steps.h"

#include <algorithm>
#include <array>
#include <utility>

#include <fmt/format.h>
#include <re2/re2.h>

#include "core/endpoints.h"
#include "core/file_digest.h"
#include "game/marker.h"
#include "game/probe_flags.h"
#include "installer/step_kit.h"
#include "net/download.h"
#include "net/extract.h"
#include "net/github_api.h"
#include "net/release_pages.h"
#include "net/zip_archive.h"
#include "platform/files.h"
#include "reshade_ini/ini_file.h"
#include "reshade_ini/ini_list.h"
#include "reshade_ini/reshade_preset_edits.h"
#include "util/ascii_case.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kName = "RUZA5-Feeder";
constexpr std::string_view kWorkFile = "ruza5-feeder.zip";
constexpr std::string_view kAddon64 = "ruza5-feed.addon64";
constexpr std::string_view kHelperAddon = "ruza5-feed-helper.addon64";
// Only the folder name shown in the result list for the helper; the helper's real folder comes
// from addon_folder.
constexpr std::string_view kHost64 = "host64";

fs::path shader_path(const fs::path& game) { return game / "reshade-shaders" / "Shaders" / kFeederShader; }

// " (beta)" for a pre-release tag, nothing otherwise.
std::string_view beta_part(std::string_view tag) {
  // Lower-cased first, so "v2.0-Beta" and "v2.0-RC1" both get " (beta)", while "v1.19.0" gets
  // nothing.
  const std::string lower = util::ascii_lowercase(tag);
  const bool beta = lower.find("beta") != std::string::npos || lower.find("-rc") != std::string::npos ||
                    lower.find("alpha") != std::string::npos;
  return beta ? " (beta)" : "";
}

Result<std::string> feeder_asset_url(const StepContext& context, const std::string& repository) {
  return find_release_asset(context.client, repository, kFeederTag, kZipAssetPattern);
}

// The digest check against the release notes; only a digest found there and
// different fails. The rejected download leaves the cache too, so trying
// again fetches it anew.
Result<void> check_release_digest(const StepContext& context, const Endpoints& endpoints, const std::string& repository,
                                  std::string_view url, const fs::path& archive) {
  auto release = github_api_get(
      context.client,
      endpoints.url(HostRole::GithubApi, fmt::format("/repos/{}/releases/tags/{}", repository, kFeederTag)));
  // An API failure skips the check instead of failing the step, and the download is then used
  // unverified.
  if (!release) return {};
  const auto expected = release_notes_digest(*release);
  // Notes without a 64-digit hex word skip the check too.
  if (!expected) return {};
  auto actual = sha256_file_hex(archive);
  // Unlike the lookups, a failure to hash the local archive fails the step.
  if (!actual) return fail(std::move(actual.error()));
  if (*actual != *expected) {
    discard_rejected_download(url, archive);
    return fail(
        fmt::format("{} {}: the downloaded zip's SHA-256 ({}) does not match the one printed on its release "
                    "page ({}). Nothing was installed. Try again; if it repeats, something between you and "
                    "{} is altering the file.",
                    kName, kFeederTag, *actual, *expected, endpoints.host(HostRole::GithubWeb)));
  }
  context.progress(0, fmt::format("{} {}: SHA-256 matches the release page", kName, kFeederTag));
  return {};
}

// Full names inside the zip, as find_zip_member returns them, so extraction addresses the exact
// entry.
struct FeederMembers {
  std::string addon;
  std::string shader;
  std::optional<std::string> helper;  // host layout only
};

Result<FeederMembers> find_members(const ZipArchive& archive, const GameInfo& game, std::string_view addon_name) {
  std::vector<std::string> names;
  names.reserve(archive.members().size());
  // Names are copied once, so every lookup below searches the same list.
  for (const ZipMember& member : archive.members()) names.push_back(member.name);

  FeederMembers found;
  auto addon = find_zip_member(names, addon_name);
  if (!addon) {
    // In helper mode, a missing add-on points at the Feeder version the helper add-on needs.
    if (game.helper_mode) {
      return fail(fmt::format("{} {} has no {}: the 64-bit helper mode needs Feeder 1.18.0-beta.1 or newer", kName,
                              kFeederTag, addon_name));
    }
    return fail(fmt::format("{} {} has no {}", kName, kFeederTag, addon_name));
  }
  found.addon = std::move(*addon);
  auto shader = find_zip_member(names, kFeederShader);
  if (!shader) return fail(fmt::format("{} {} has no {}", kName, kFeederTag, kFeederShader));
  found.shader = std::move(*shader);
  // The helper is required only for the host64 layout; otherwise it stays empty and place_feeder
  // skips it.
  if (uses_host64_layout(game)) {
    found.helper = find_zip_member(names, kFeederHelper);
    if (!found.helper) return fail(fmt::format("{} {} has no {}", kName, kFeederTag, kFeederHelper));
  }
  return found;
}

bool already_current(const ZipArchive& archive, const GameInfo& game, const FeederMembers& members,
                     std::string_view addon_name) {
  const fs::path folder = game_folder(game);
  // With a helper, both its marker and its bytes in the host folder must match before the game
  // folder is checked.
  if (members.helper) {
    const fs::path host = addon_folder(game);
    if (!feeder_marker_current(kFeederTag, host) ||
        !member_matches_file(archive, *members.helper, host / kFeederHelper)) {
      return false;
    }
  }
  // All of these must hold: the game already has a Feeder, its marker names kFeederTag, and the
  // add-on on disk matches the zip member; otherwise everything is placed again.
  return game.has_feeder && feeder_marker_current(kFeederTag, folder) &&
         member_matches_file(archive, members.addon, folder / addon_name);
}

// The marker holds only the tag, with no newline.
Result<void> write_marker(const fs::path& folder) { return platform::replace_file(folder / kFeederMarker, kFeederTag); }

Result<StepFiles> place_feeder(const ZipArchive& archive, const GameInfo& game, const FeederMembers& members,
                               std::string_view addon_name) {
  const fs::path folder = game_folder(game);
  const std::string_view beta = beta_part(kFeederTag);
  // Taken before write_marker below creates the marker, or it would always read as an earlier
  // install.
  const bool earlier_install = kit::is_plain_file(folder / kFeederMarker);

  if (auto done = extract_zip_member(archive, members.addon, folder / addon_name); !done) return fail(done.error());
  if (auto done = write_marker(folder); !done) return fail(done.error());
  StepFiles files{fmt::format("{} ({}{})", addon_name, kFeederTag, beta)};

  // Only an add-on an earlier install of the engine placed gives way to the helper's.
  if (earlier_install && game.helper_mode) {
    // A kAddon64 that was never there is not an error; only a real removal is listed.
    auto removed = kit::remove_plain_file(folder / kAddon64);
    if (!removed) return fail(removed.error());
    if (*removed) files.push_back(fmt::format("{} removed (the helper add-on replaces it)", kAddon64));
  }

  if (members.helper) {
    const fs::path host = addon_folder(game);
    // The host folder may not exist yet and is created before the helper is extracted into it.
    if (auto done = kit::make_folders(host); !done) return fail(done.error());
    if (auto done = extract_zip_member(archive, *members.helper, host / kFeederHelper); !done) {
      return fail(done.error());
    }
    if (auto done = write_marker(host); !done) return fail(done.error());
    files.push_back(fmt::format("{}/{} ({}{})", kHost64, kFeederHelper, kFeederTag, beta));
  }

  // The shader goes last, so a failure here leaves the add-on and its markers already written.
  if (auto done = extract_zip_member(archive, members.shader, shader_path(folder)); !done) return fail(done.error());
  files.push_back(fmt::format("reshade-shaders/Shaders/{}", kFeederShader));
  return files;
}

// The Feeder's techniques taken out of Techniques and TechniqueSorting. A
// preset file the INI model cannot read whole is left as it is and fails the
// step: writing its empty model back would wipe the user's preset.
Result<void> drop_feeder_techniques(const fs::path& folder) {
  const fs::path preset = folder / kReshadePresetName;
  // No preset means no techniques to drop, which counts as success.
  if (!kit::is_plain_file(preset)) return {};
  auto loaded = ini_load(preset);
  if (!loaded) return fail(std::move(loaded.error()));
  IniFile& ini = *loaded;
  for (std::string_view key : {std::string_view("Techniques"), std::string_view("TechniqueSorting")}) {
    const auto value = ini_get(ini, "", key);
    // A missing key is skipped, not created empty.
    if (!value) continue;
    std::vector<std::string> items = split_ini_list(*value);
    // Exact, case-sensitive matches against kFeederTechniques are removed: items "A", "F" and "B",
    // with only "F" in that list, leave "A" and "B".
    std::erase_if(items, [](const std::string& item) {
      return std::find(kFeederTechniques.begin(), kFeederTechniques.end(), item) != kFeederTechniques.end();
    });
    ini_set(ini, "", key, join_ini_list(items));
  }
  // The preset is saved even when neither key changed.
  return ini_save(ini, preset);
}

}  // namespace

std::optional<std::string> find_zip_member(const std::vector<std::string>& names, std::string_view file_name) {
  for (const std::string& name : names) {
    // Either separator ends the folder part, so "pkg\sub/RUZA5_Feed.fx" gives "RUZA5_Feed.fx"; a
    // name without one is compared whole.
    const size_t cut = name.find_last_of("/\\");
    const std::string_view last =
        cut == std::string::npos ? std::string_view(name) : std::string_view(name).substr(cut + 1);
    // The full member name is returned, not the matched last part.
    if (util::equals_ignoring_ascii_case(last, file_name)) return name;
  }
  return std::nullopt;
}

bool feeder_marker_current(std::string_view version, const fs::path& folder) {
  const auto marker = read_marker(folder / kFeederMarker);
  // No marker counts as not current.
  return marker && *marker == version;
}

std::optional<std::string> release_notes_digest(const nlohmann::json& release) {
  if (!release.is_object()) return std::nullopt;
  const auto body = release.find("body");
  if (body == release.end() || !body->is_string()) return std::nullopt;
  // Built once and reused; the word boundaries reject a hex run longer than 64 digits instead of
  // taking part of it.
  static const RE2 digest(R"(\b([0-9A-Fa-f]{64})\b)", RE2::Quiet);
  std::string found;
  if (!RE2::PartialMatch(body->get_ref<const std::string&>(), digest, &found)) return std::nullopt;
  // Lower-cased so a digest printed in capitals compares equal to a lower-case hash.
  return util::ascii_lowercase(found);
}

Result<StepFiles> install_feeder(const StepContext& context) {
  const GameInfo& game = context.game;
  context.progress(0, "Looking up latest RUZA5-Feeder");
  auto endpoints = active_endpoints();
  if (!endpoints) return fail(std::move(endpoints.error()));
  auto repository = endpoints->repository(Repo::Feeder);
  if (!repository) return fail(std::move(repository.error()));
  auto url = feeder_asset_url(context, *repository);
  if (!url) return fail(std::move(url.error()));
  auto archive_file = kit::fetch_to_work(context, *url, kWorkFile, kName);
  if (!archive_file) return fail(std::move(archive_file.error()));
  if (auto checked = check_release_digest(context, *endpoints, *repository, *url, *archive_file); !checked) {
    return fail(std::move(checked.error()));
  }

  auto archive = ZipArchive::open(*archive_file);
  if (!archive) {
    if (archive.error().kind == ZipOpenFailure::File) return fail(std::move(archive.error().error));
    return fail(Error::wrap("RUZA5-Feeder download is not a valid zip", std::move(archive.error().error)));
  }
  const std::string_view addon_name = feeder_addon_name(game);
  auto members = find_members(*archive, game, addon_name);
  if (!members) return fail(std::move(members.error()));
  // When already current, nothing is written and a single note is returned.
  if (already_current(*archive, game, *members, addon_name)) {
    return StepFiles{fmt::format("{} already current ({}{})", kName, kFeederTag, beta_part(kFeederTag))};
  }
  return place_feeder(*archive, game, *members, addon_name);
}

Result<StepFiles> remove_feeder(const StepContext& context) {
  const fs::path folder = game_folder(context.game);
  const std::string shader = fmt::format("reshade-shaders/Shaders/{}", kFeederShader);
  // Each with its path relative to the game folder, as the result lists it.
  const std::array<std::pair<fs::path, std::string>, 3> placed = {{
      {folder / kAddon64, std::string(kAddon64)},
      {folder / kHelperAddon, std::string(kHelperAddon)},
      {shader_path(folder), shader},
  }};
  // Whoever placed them: the files are tracked, so a restore brings them back.
  StepFiles files;
  // A missing file is skipped; a removal error stops the step and leaves the later files in place.
  for (const auto& [path, relative] : placed) {
    auto removed = kit::remove_plain_file(path);
    if (!removed) return fail(std::move(removed.error()));
    if (*removed) files.push_back(relative);
  }
  // The preset is edited after the files are gone, and its failure fails the step even though the
  // files are already deleted.
  if (auto dropped = drop_feeder_techniques(folder); !dropped) return fail(std::move(dropped.error()));
  context.progress(100, "RUZA5-Feeder removed; the add-on hooks the game's own DLSS");
  return files;
}

}  // namespace corvane
