#include "installer/steps/shader_headers_step.h"

#include <fmt/format.h>

#include "core/endpoints.h"
#include "game/entry_kinds.h"
#include "net/download.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

// The headers of the shader repository's "slim" branch, on the raw-content host.
Result<std::string> header_url(std::string_view header) {
  auto endpoints = active_endpoints();
  if (!endpoints) return fail(std::move(endpoints.error()));
  auto repository = endpoints->repository(Repo::ReshadeShaders);
  if (!repository) return fail(std::move(repository.error()));
  return endpoints->url(HostRole::GithubRaw, fmt::format("/{}/slim/Shaders/{}", *repository, header));
}

}  // namespace

Result<StepFiles> install_shader_headers(const StepContext& context) {
  const fs::path shaders = game_folder(context.game) / "reshade-shaders" / "Shaders";
  StepFiles files;
  for (std::string_view header : kShaderHeaders) {
    const fs::path destination = shaders / header;
    // Its content is never examined: a header the user placed is used as it is.
    if (names_regular_file(destination)) continue;
    auto url = header_url(header);
    if (!url) return fail(std::move(url.error()));
    if (auto fetched = download_component(context.client, *url, destination, header, context.progress); !fetched) {
      return fail(std::move(fetched.error()));
    }
    files.push_back(fmt::format("reshade-shaders/Shaders/{}", header));
  }
  if (files.empty()) context.progress(100, "ReShade shader headers already present");
  return files;
}

}  // namespace corvane
