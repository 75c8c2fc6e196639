/*
 * Installs REFramework by downloading the release asset from the configured repository's latest
 * release. It extracts the first dinput8.dll member found into the game folder and then writes an
 * empty marker file beside it. A game already flagged as having REFramework is left alone and
 * reports no files.
 */
#include <fmt/format.h>

#include "core/endpoints.h"
#include "installer/step_kit.h"
#include "installer/steps/around_route_steps.h"
#include "net/extract.h"
#include "net/zip_archive.h"
#include "platform/files.h"
#include "util/ascii_case.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kAsset = "REFramework.zip";
constexpr std::string_view kLabel = "REFramework";
constexpr std::string_view kDll = "dinput8.dll";

// The address follows whichever release is latest rather than a pinned tag. It fails when the
// endpoints or the repository cannot be resolved.
Result<std::string> nightly_url() {
  auto endpoints = active_endpoints();
  if (!endpoints) return fail(std::move(endpoints.error()));
  auto repository = endpoints->repository(Repo::ReFramework);
  if (!repository) return fail(std::move(repository.error()));
  return endpoints->url(HostRole::GithubWeb, fmt::format("/{}/releases/latest/download/{}", *repository, kAsset));
}

}  // namespace

Result<StepFiles> install_reframework(const StepContext& context) {
  if (context.game.has_reframework) {
    context.progress(100, "REFramework already present");
    return StepFiles{};
  }
  auto url = nightly_url();
  if (!url) return fail(std::move(url.error()));
  auto downloaded = kit::fetch_to_work(context, *url, kAsset, kLabel);
  if (!downloaded) return fail(std::move(downloaded.error()));

  auto archive = ZipArchive::open(*downloaded);
  if (!archive) {
    ZipOpenError failure = std::move(archive.error());
    // A failure reading the file passes through unchanged; any other open failure is reported as
    // an invalid zip.
    if (failure.kind == ZipOpenFailure::File) return fail(std::move(failure.error));
    return fail(Error::wrap("REFramework download is not a valid zip", std::move(failure.error)));
  }
  // The nightly archive may hold the DLL in a folder per game; the first one listed is taken.
  const ZipMember* entry = nullptr;
  for (const ZipMember& member : archive->members()) {
    // Only the file name is compared, ASCII case ignored, so "game/DINPUT8.DLL" matches. Wherever
    // it lies in the archive, it is placed at the top level.
    if (util::equals_ignoring_ascii_case(member_file_name(member.name), kDll)) {
      entry = &member;
      break;
    }
  }
  if (entry == nullptr) return fail(fmt::format("{} has no {}", kAsset, kDll));

  const fs::path folder = game_folder(context.game);
  if (auto extracted = extract_zip_member(*archive, entry->name, folder / kDll); !extracted) {
    return fail(std::move(extracted.error()));
  }
  // The marker is written only after the DLL is extracted, and it is not listed among the step's
  // files.
  if (auto marked = platform::replace_file(folder / kReframeworkMarker, ""); !marked) {
    return fail(std::move(marked.error()));
  }
  return StepFiles{std::string(kDll)};
}

}  // namespace corvane
