/*
 * Installs the RTX 40 multi-frame generation unlock in two stages: the add-on, then the
 * frame-generation runtime DLL. install_mfg_unlock calls place_addon first, and only a freshly
 * fetched add-on leads on to the runtime. runtime_source tries NVIDIA's runtime URL first and
 * falls back to the add-on repository's "dlssg-" release. A component marker beside the runtime
 * holds the source's tag, so an unchanged tag skips the download. The game's own runtime is
 * renamed to kFrameGenRuntimeOriginal before the first replacement. Each placed or kept item adds
 * one line to the returned StepFiles.
 */
#include "installer/steps/mfg_unlock_step.h"

#include <string>

#include <fmt/format.h>

#include "core/endpoints.h"
#include "game/entry_kinds.h"
#include "game/pe_reader.h"
#include "installer/step_kit.h"
#include "net/download.h"
#include "net/extract.h"
#include "net/release_lookup.h"
#include "net/web_requests.h"
#include "platform/exclusive_file.h"
#include "platform/files.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

// The release prefix handed to find_addon_release when NVIDIA's source cannot be used.
constexpr std::string_view kRuntimeBuildPrefix = "dlssg-";

// The add-on's latest-release download URL on the web host of the MfgAdaUnlock repository.
Result<std::string> addon_url() {
  auto endpoints = active_endpoints();
  if (!endpoints) return fail(std::move(endpoints.error()));
  auto repository = endpoints->repository(Repo::MfgAdaUnlock);
  if (!repository) return fail(std::move(repository.error()));
  return endpoints->url(HostRole::GithubWeb,
                        fmt::format("/{}/releases/latest/download/{}", *repository, kMfgUnlockAddon));
}

// Kept means the add-on was left in place, and install_mfg_unlock then returns without touching
// the runtime.
enum class AddonState { Fetched, Kept };

// Fetches the add-on unless the installed one has the size its server
// reports; `files` gets the add-on's text.
Result<AddonState> place_addon(const StepContext& context, const fs::path& folder, StepFiles& files) {
  auto url = addon_url();
  if (!url) return fail(std::move(url.error()));
  const fs::path destination = folder / kMfgUnlockAddon;
  // The size check runs only when the game reports the unlock installed and the add-on is a
  // regular file. Otherwise it is always fetched.
  if (context.game.has_mfg_unlock && names_regular_file(destination)) {
    auto info = platform::target_info(destination);
    // Without file info the local size counts as 0, so a reported non-zero size leads to a fresh
    // fetch.
    const uint64_t local_size = info ? info->size : 0;
    auto remote = remote_content_length(context.client, *url);
    // Failing to ask the server keeps the installed add-on rather than failing the step.
    if (!remote) {
      files.push_back(fmt::format("{} present (could not check for a newer one)", kMfgUnlockAddon));
      return AddonState::Kept;
    }
    // A server that reports no length also keeps the add-on. For example, a local size of 204800
    // matching the reported 204800 is kept, while a reported 210000 triggers a refetch.
    if (!*remote || **remote == local_size) {
      files.push_back(fmt::format("{} already current", kMfgUnlockAddon));
      return AddonState::Kept;
    }
    context.progress(0, "MFG unlock changed upstream, refreshing");
  } else {
    context.progress(0, "Fetching the RTX 40 MFG unlock");
  }
  if (auto fetched = download_component(context.client, *url, destination, kMfgUnlockAddon, context.progress);
      !fetched) {
    return fail(std::move(fetched.error()));
  }
  files.emplace_back(kMfgUnlockAddon);
  return AddonState::Fetched;
}

Result<ChosenRelease> runtime_source(const StepContext& context) {
  // NVIDIA's result is returned whenever it succeeds. If it fails, its error is dropped and the
  // add-on repository's release is used instead.
  if (auto nvidia = nvidia_dlss_runtime_url(context.client, kFrameGenRuntime)) return nvidia;
  return find_addon_release(context.client, kRuntimeBuildPrefix);
}

// NVIDIA's SDK serves the DLL itself, which must be 64-bit; a release of the
// add-on repository serves it in a ZIP.
Result<void> place_runtime(const StepContext& context, const ChosenRelease& source, const fs::path& destination) {
  // A URL ending in ".dll" is the bare DLL from NVIDIA's source. Any other URL is treated as a
  // release ZIP.
  if (source.url.ends_with(".dll")) {
    auto downloaded = kit::fetch_to_work(context, source.url, kFrameGenRuntime, kFrameGenRuntime);
    if (!downloaded) return fail(std::move(downloaded.error()));
    auto bits = exe_bitness(*downloaded);
    // A failed bitness read and a non-64-bit file fail alike, before the DLL is copied into the
    // game folder.
    if (!bits || *bits != 64) {
      return fail(fmt::format("{} from {} {} is not a 64-bit Windows DLL", kFrameGenRuntime, kNvidiaDlssRepository,
                              source.tag));
    }
    return kit::place_copy(*downloaded, destination);
  }
  // The ZIP is saved as "<tag>.zip" in the work folder, and only its member named nvngx_dlssg.dll
  // is extracted to the destination.
  auto archive = kit::fetch_to_work(context, source.url, source.tag + ".zip", kFrameGenRuntime);
  if (!archive) return fail(std::move(archive.error()));
  return extract_named_member(*archive, kFrameGenRuntime, destination);
}

}  // namespace

Result<StepFiles> install_mfg_unlock(const StepContext& context) {
  const fs::path folder = game_folder(context.game);
  StepFiles files;
  auto addon = place_addon(context, folder, files);
  if (!addon) return fail(std::move(addon.error()));
  // An add-on left as it was leaves its runtime as it was too.
  if (*addon == AddonState::Kept) return files;

  context.progress(0, "Looking up frame-generation runtime releases");
  auto source = runtime_source(context);
  if (!source) return fail(std::move(source.error()));
  const fs::path runtime = folder / kFrameGenRuntime;
  // A marker equal to the source's tag means this runtime is already in place, so nothing is
  // downloaded.
  if (kit::read_component_marker(runtime) == source->tag) {
    files.push_back(kit::current_text(kFrameGenRuntime, source->tag));
    return files;
  }

  // The game's own runtime is set aside once; a later install finds the copy
  // there and replaces the runtime without another.
  if (names_regular_file(runtime) && !names_regular_file(kit::marker_path(runtime)) &&
      !names_regular_file(folder / kFrameGenRuntimeOriginal)) {
    // A runtime without a marker is taken to be the game's own. It is moved only when no .original
    // copy exists yet, so an earlier backup is never replaced.
    auto moved = platform::rename_if_absent(runtime, folder / kFrameGenRuntimeOriginal);
    if (!moved) return fail(std::move(moved.error()));
  }
  if (auto placed = place_runtime(context, *source, runtime); !placed) return fail(std::move(placed.error()));
  // The marker is written only after the runtime is placed. A failed placement therefore leaves no
  // marker for the new tag, and the next run tries again.
  if (auto marked = kit::write_component_marker(runtime, source->tag); !marked) return fail(std::move(marked.error()));
  files.push_back(kit::placed_text(kFrameGenRuntime, source->tag));
  return files;
}

}  // namespace corvane
