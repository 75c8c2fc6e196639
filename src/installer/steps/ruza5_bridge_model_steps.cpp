/*
 * Two installer steps for the DLSS 5 add-on. The first fetches the DX11 bridge from its
 * repository's latest release, unless the installed add-on build bridges Direct3D 11 itself, in
 * which case it removes any leftover bridge files. The second finds the DLSS 5 model's release by
 * its tag prefix and hands it to the shared marked-component install.
 */
#include "installer/steps/ruza5_addon_steps.h"

#include <fmt/format.h>

#include "core/endpoints.h"
#include "game/dx11_bridge.h"
#include "game/marker.h"
#include "installer/step_kit.h"
#include "net/download.h"
#include "net/release_lookup.h"
#include "net/web_requests.h"
#include "platform/files.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

// Tag prefix that picks the model's release out of the add-on releases.
constexpr std::string_view kModelPrefix = "dlssnr-";

Result<std::string> bridge_download_url() {
  auto endpoints = active_endpoints();
  if (!endpoints) return fail(std::move(endpoints.error()));
  auto repository = endpoints->repository(Repo::Dx11Bridge);
  if (!repository) return fail(std::move(repository.error()));
  return endpoints->url(HostRole::GithubWeb, fmt::format("/{}/releases/latest/download/{}", *repository, kDx11Bridge));
}

}  // namespace

Result<StepFiles> install_dx11_bridge(const StepContext& context) {
  // A missing or unreadable marker gives an empty tag, which addon_bridges_dx11 then judges.
  const std::string addon_tag = read_marker(addon_folder(context.game) / kRuza5AddonMarker).value_or("");
  const fs::path folder = game_folder(context.game);

  if (addon_bridges_dx11(addon_tag)) {
    StepFiles files;
    for (std::string_view name : kDx11BridgeFiles) {
      auto removed = kit::remove_plain_file(folder / name);
      if (!removed) return fail(std::move(removed.error()));
      // Only files that were actually there are reported as removed.
      if (*removed) files.push_back(fmt::format("removed {}", name));
    }
    context.progress(100, "DX11 bridge not needed");
    files.push_back(fmt::format("no separate DX11 bridge: {} bridges Direct3D 11 itself", addon_tag));
    return files;
  }

  auto url = bridge_download_url();
  if (!url) return fail(std::move(url.error()));
  const fs::path destination = folder / kDx11Bridge;
  if (context.game.has_dx11_bridge && kit::is_plain_file(destination)) {
    auto info = platform::entry_info(destination);
    // An unreadable local size counts as 0, so any reported remote length other than 0 leads to a
    // fresh download.
    const uint64_t local_size = info ? info->size : 0;
    auto remote = remote_content_length(context.client, *url);
    // A failed length lookup does not fail the step: the bridge already present is kept.
    if (!remote) return StepFiles{fmt::format("{} present (could not check for a newer one)", kDx11Bridge)};
    // Equal sizes mean current: local 2048 and remote 2048 stop here, while remote 4096 falls
    // through to the refresh.
    if (!*remote || **remote == local_size) return StepFiles{fmt::format("{} already current", kDx11Bridge)};
    context.progress(0, "ruza5-bridge changed upstream, refreshing");
  } else {
    context.progress(0, "Fetching latest ruza5-bridge");
  }
  if (auto fetched = download_component(context.client, *url, destination, kDx11Bridge, context.progress); !fetched) {
    return fail(std::move(fetched.error()));
  }
  return StepFiles{std::string(kDx11Bridge)};
}

Result<StepFiles> install_ruza5_model(const StepContext& context) {
  context.progress(0, "Looking up DLSS 5 model releases");
  auto release = find_addon_release(context.client, kModelPrefix);
  if (!release) return fail(std::move(release.error()));
  const kit::MarkedComponent model{kDlssModel, game_folder(context.game) / kDlssModel, release->tag, release->url,
                                   context.game.has_dlssnr_model};
  auto text = kit::install_marked_member(context, model);
  if (!text) return fail(std::move(text.error()));
  return StepFiles{*std::move(text)};
}

}  // namespace corvane
