/*
 * Steps that keep one neural add-on at a time. The install step finds the newest stable Ferrow
 * release, trying the releases API first and the scraped release pages after it. It judges any
 * add-on already in the add-on folder by its marker before downloading, extracting, and writing
 * the component marker and an empty chosen marker. The three removal steps delete the Ferrow
 * add-on and its markers, the add-ons it replaces in the game folder, or the RenoDX DLSS 5 add-on
 * with its markers, listing only files that existed.
 */
#include "installer/steps/ferrow_steps.h"

#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/endpoints.h"
#include "game/entry_kinds.h"
#include "game/marker.h"
#include "installer/step_kit.h"
#include "installer/steps/ruza5_ini_section.h"
#include "net/extract.h"
#include "net/github_api.h"
#include "net/release_choice.h"
#include "net/release_pages.h"
#include "platform/files.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

// The most release pages the fallback scrape reads.
constexpr size_t kFerrowPageLimit = 6;
constexpr std::string_view kRuza5Addon = "renodx-ruza5.addon64";

// The API's answer when it gives a stable Ferrow build; any failure of the
// API is dropped, the release pages answer instead.
std::optional<ChosenRelease> release_by_api(const HttpClient& client, const Endpoints& endpoints,
                                            const std::string& repository) {
  auto releases = github_api_get(
      client, endpoints.url(HostRole::GithubApi, fmt::format("/repos/{}/releases?per_page=100", repository)));
  // A failed request or a body that is not an array yields no answer, which sends the caller to
  // the pages.
  if (!releases || !releases->is_array()) return std::nullopt;
  auto picked = pick_release_by_prefix(*releases, kFerrowTagPrefix, false);
  if (!picked) return std::nullopt;
  return *std::move(picked);
}

Result<ChosenRelease> release_by_pages(const HttpClient& client, const Endpoints& endpoints,
                                       const std::string& repository) {
  auto tags = list_release_tags(client, repository, kFerrowTagPrefix, kFerrowPageLimit);
  if (!tags) return fail(std::move(tags.error()));
  std::vector<TaggedVersion> stable;
  for (const std::string& tag : *tags) {
    if (auto version = next_stable_tag(tag)) stable.push_back(std::move(*version));
  }
  // When every scraped tag is a pre-release or lacks a number, the step fails, naming the releases
  // page.
  if (stable.empty()) {
    return fail(fmt::format("no stable {} release on {}/{}/releases", kFerrowTagPrefix,
                            endpoints.host(HostRole::GithubWeb), repository));
  }
  sort_tagged_versions(stable);
  // The last tag after sort_tagged_versions is the one chosen, and its asset URL is looked up
  // separately.
  std::string tag = std::move(stable.back().tag);
  auto url = find_release_asset(client, repository, tag, kZipAssetPattern);
  if (!url) return fail(std::move(url.error()));
  return ChosenRelease{std::move(tag), std::move(*url)};
}

Result<ChosenRelease> newest_stable_ferrow(const HttpClient& client) {
  auto endpoints = active_endpoints();
  if (!endpoints) return fail(std::move(endpoints.error()));
  auto repository = endpoints->repository(Repo::AddonBuilds);
  if (!repository) return fail(std::move(repository.error()));
  // An API answer ends the search; the pages are read only without one.
  if (auto by_api = release_by_api(client, *endpoints, *repository)) return *std::move(by_api);
  return release_by_pages(client, *endpoints, *repository);
}

// Replaced whole, so a chosen marker left with content reads empty again.
Result<void> write_chosen_marker(const fs::path& folder) {
  return platform::replace_file(folder / kFerrowChosenMarker, "");
}

}  // namespace

std::optional<TaggedVersion> next_stable_tag(std::string_view tag) {
  // The version key is parsed from the text right after the prefix, so kFerrowTagPrefix.size() is
  // its start offset.
  if (!has_numbered_prefix(tag, kFerrowTagPrefix) || is_prerelease_tag(tag)) return std::nullopt;
  return TaggedVersion{parse_version_key(tag, kFerrowTagPrefix.size()), std::string(tag)};
}

Result<StepFiles> install_ferrow_addon(const StepContext& context) {
  context.progress(0, "Looking up Ferrow DLSS add-on releases");
  auto release = newest_stable_ferrow(context.client);
  if (!release) return fail(std::move(release.error()));

  const fs::path folder = addon_folder(context.game);
  const fs::path destination = folder / kFerrowAddon;
  if (names_regular_file(destination)) {
    // Foreign returns a note and leaves the file, Current only rewrites the chosen marker, and
    // Stale falls through to the download.
    switch (kit::judge_marker(destination, release->tag)) {
      case kit::MarkerVerdict::Foreign: return StepFiles{kit::foreign_text(kFerrowAddon)};
      case kit::MarkerVerdict::Current:
        if (auto chosen = write_chosen_marker(folder); !chosen) return fail(std::move(chosen.error()));
        return StepFiles{kit::current_text(kFerrowAddon, release->tag)};
      case kit::MarkerVerdict::Stale:
        context.progress(0, fmt::format("{}: {} is out, refreshing", kFerrowAddon, release->tag));
        break;
    }
  }

  // The work file is named after the tag, so each release gets its own download.
  auto archive = kit::fetch_to_work(context, release->url, release->tag + ".zip", kFerrowAddon);
  if (!archive) return fail(std::move(archive.error()));
  if (auto extracted = extract_named_member(*archive, kFerrowAddon, destination); !extracted) {
    return fail(std::move(extracted.error()));
  }
  // The marker is written only after extraction succeeded, so a failed extraction never leaves a
  // marker naming the new tag.
  if (auto marked = kit::write_component_marker(destination, release->tag); !marked) {
    return fail(std::move(marked.error()));
  }
  if (auto chosen = write_chosen_marker(folder); !chosen) return fail(std::move(chosen.error()));
  return StepFiles{kit::placed_text(kFerrowAddon, release->tag)};
}

Result<StepFiles> remove_ferrow_addon(const StepContext& context) {
  const fs::path folder = addon_folder(context.game);
  if (names_regular_file(folder / kFerrowAddon) && !names_regular_file(folder / kFerrowAddonMarker)) {
    return fail(fmt::format(fmt::runtime(kForeignFerrowRefusal), kFerrowAddon));
  }
  // Nothing reads the chosen marker; a copy that will not go does no harm.
  (void)kit::remove_plain_file(folder / kFerrowChosenMarker);

  StepFiles files;
  // The add-on goes before its marker, so a failure on the add-on leaves its marker in place for
  // the ownership check above.
  for (std::string_view name : {kFerrowAddon, kFerrowAddonMarker}) {
    auto removed = kit::remove_plain_file(folder / name);
    if (!removed) return fail(std::move(removed.error()));
    if (*removed) files.emplace_back(name);
  }
  context.progress(100, files.empty() ? "no Ferrow add-on to remove" : "Ferrow add-on removed");
  return files;
}

Result<StepFiles> remove_addons_ferrow_replaces(const StepContext& context) {
  // Unlike the other removals, these names are looked for in the game folder, not the add-on
  // folder.
  const fs::path folder = game_folder(context.game);
  StepFiles files;
  for (std::string_view name : kFerrowReplacedAddons) {
    auto removed = kit::remove_plain_file(folder / name);
    if (!removed) return fail(std::move(removed.error()));
    if (*removed) files.emplace_back(name);
  }
  context.progress(
      100, files.empty() ? "nothing left over for Ferrow's add-on to replace" : "add-ons Ferrow's replaces removed");
  return files;
}

Result<StepFiles> remove_renodx_ruza5_addon(const StepContext& context) {
  const fs::path folder = addon_folder(context.game);
  // Both markers go first, and a failure on either stops the step; the result lists only the
  // add-on itself.
  for (std::string_view marker : {kRuza5AddonMarker, kRuza5SettingsMarker}) {
    if (auto removed = kit::remove_plain_file(folder / marker); !removed) return fail(std::move(removed.error()));
  }
  auto removed = kit::remove_plain_file(folder / kRuza5Addon);
  if (!removed) return fail(std::move(removed.error()));
  // With no add-on, an empty list is returned even if markers were just removed.
  if (!*removed) {
    context.progress(100, "no RenoDX DLSS 5 add-on to remove");
    return StepFiles{};
  }
  context.progress(100, "RenoDX DLSS 5 add-on removed; Neural Upstream replaces it");
  return StepFiles{std::string(kRuza5Addon)};
}

}  // namespace corvane
