/*
 * Installs ReShade's add-on build as dxgi.dll, once in the game folder for the game's bitness and
 * once as a 64-bit copy in the host64 helper folder. Both steps look up the release with
 * latest_reshade_release and let installed_verdict decide from the version marker whether an
 * installed copy is kept. Otherwise they call place_reshade, which downloads the installer, pulls
 * the matching DLL out with extract_reshade_dll and only then writes the marker. The game-folder
 * step also replaces a copy of the wrong bitness, and it removes the 64-bit Feeder add-on from
 * 32-bit games.
 */
#include "installer/steps/reshade_steps.h"

#include <optional>
#include <string>

#include <fmt/format.h>

#include "game/pe_reader.h"
#include "installer/step_kit.h"
#include "installer/steps/reshade_release.h"
#include "net/extract.h"
#include "net/zip_archive.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kFeederAddon64 = "ruza5-feed.addon64";
constexpr std::string_view kHost64Dll = "host64/dxgi.dll";

// Any bitness other than 32 takes the 64-bit DLL.
std::string_view reshade_member(uint8_t bitness) { return bitness == 32 ? "ReShade32.dll" : "ReShade64.dll"; }

// What an installed, marked ReShade needs: nothing (a text to return) or a
// refresh (nullopt). `name` is how the result texts call it.
std::optional<std::string> installed_verdict(const StepContext& context, const fs::path& dll,
                                             const ReshadeRelease& release, std::string_view name,
                                             std::string_view foreign, std::string_view refreshing) {
  switch (kit::judge_marker(dll, release.version)) {
    case kit::MarkerVerdict::Foreign: return std::string(foreign);
    case kit::MarkerVerdict::Current: return kit::current_text(name, release.version);
    case kit::MarkerVerdict::Stale: break;
  }
  // A stale copy is refreshed only against a release read from the site, because a cached or
  // default version is not known to be the newest.
  if (!release.online) {
    return fmt::format("{} present ({} could not be reached, so not refreshed)", name, reshade_site_host());
  }
  // `refreshing` is a runtime format string with one placeholder for the version, as in "ReShade
  // {} is out, refreshing".
  context.progress(0, fmt::format(fmt::runtime(refreshing), release.version));
  return std::nullopt;
}

// Downloads the release's installer, writes its DLL of `bitness` into `folder`
// and the marker beside it.
Result<void> place_reshade(const StepContext& context, const ReshadeRelease& release, const fs::path& folder,
                           uint8_t bitness, std::string_view label) {
  auto installer = kit::fetch_to_work(context, release.url, reshade_installer_name(release.version), label);
  if (!installer) return fail(std::move(installer.error()));
  if (auto dll = extract_reshade_dll(*installer, folder, bitness); !dll) return fail(std::move(dll.error()));
  // The marker is written only after the DLL is in place, so a failed extraction leaves no marker
  // claiming the new version.
  return kit::write_component_marker(folder / kReshadeDll, release.version);
}

}  // namespace

Result<StepFiles> extract_reshade_dll(const fs::path& installer, const fs::path& folder, uint8_t bitness) {
  auto archive = ZipArchive::open(installer);
  if (!archive) {
    // A file-level open failure passes through unchanged. Any other failure means the installer
    // holds no readable zip, and it is wrapped with that text.
    if (archive.error().kind == ZipOpenFailure::File) return fail(std::move(archive.error().error));
    return fail(Error::wrap("ReShade installer has no readable archive", std::move(archive.error().error)));
  }
  const std::string_view member = reshade_member(bitness);
  if (auto extracted = extract_zip_member(*archive, member, folder / kReshadeDll); !extracted) {
    return fail(
        Error::wrap(fmt::format("{} does not contain {}", installer.string(), member), std::move(extracted.error())));
  }
  return StepFiles{std::string(kReshadeDll)};
}

Result<StepFiles> install_reshade(const StepContext& context) {
  const GameInfo& game = context.game;
  const fs::path folder = game_folder(game);
  const fs::path dll = folder / kReshadeDll;

  bool wrong_bitness = false;
  if (game.has_reshade) {
    // A DLL whose bitness cannot be read is taken as matching.
    auto bits = exe_bitness(dll);
    wrong_bitness = bits && *bits != game.bitness;
  } else if (kit::has_entry(dll)) {
    return fail(fmt::format("{} exists but is not ReShade (DXVK, Special K, another injector?). Remove it first.",
                            kReshadeDll));
  }

  context.progress(0, "Looking up latest ReShade");
  const ReshadeRelease release = latest_reshade_release(context.client);

  // A copy of the wrong bitness skips the marker check and is always replaced, even one this tool
  // did not place.
  if (game.has_reshade && !wrong_bitness) {
    if (auto done =
            installed_verdict(context, dll, release, "ReShade", "ReShade present (not placed by this tool, left as is)",
                              "ReShade {} is out, refreshing")) {
      return StepFiles{*std::move(done)};
    }
  }

  if (auto placed = place_reshade(context, release, folder, game.bitness, "ReShade"); !placed) {
    return fail(std::move(placed.error()));
  }
  StepFiles files{std::string(kReshadeDll)};
  if (wrong_bitness) {
    files.push_back(fmt::format("{} was {}-bit in a {}-bit game and has been replaced", kReshadeDll,
                                game.bitness == 32 ? 64 : 32, game.bitness));
  }
  // The add-on is listed only when it existed and was deleted. A failed delete fails the step
  // after dxgi.dll is already placed.
  if (game.bitness == 32) {
    auto removed = kit::remove_plain_file(folder / kFeederAddon64);
    if (!removed) return fail(std::move(removed.error()));
    if (*removed) files.push_back(fmt::format("{} removed (64-bit add-on in a 32-bit game)", kFeederAddon64));
  }
  return files;
}

Result<StepFiles> install_host64_reshade(const StepContext& context) {
  const fs::path folder = addon_folder(context.game);
  const fs::path dll = folder / kReshadeDll;
  if (auto made = kit::make_folders(folder); !made) return fail(std::move(made.error()));

  context.progress(0, "Looking up latest ReShade");
  const ReshadeRelease release = latest_reshade_release(context.client);

  // Only a ReShade here is judged by its marker. Any other dxgi.dll in the
  // helper's folder is overwritten: the helper host needs ReShade there, and
  // the rollback folder holds the original.
  if (context.game.has_host64_reshade) {
    if (auto done = installed_verdict(context, dll, release, kHost64Dll, kit::foreign_text(kHost64Dll),
                                      "host64 ReShade {} is out, refreshing")) {
      return StepFiles{*std::move(done)};
    }
  }

  // The helper folder always gets the 64-bit DLL, whatever the game's bitness.
  if (auto placed = place_reshade(context, release, folder, 64, "ReShade (64-bit, host64)"); !placed) {
    return fail(std::move(placed.error()));
  }
  return StepFiles{std::string(kHost64Dll)};
}

}  // namespace corvane
