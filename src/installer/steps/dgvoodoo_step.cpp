/*
 * Installs dgVoodoo's D3D9 wrapper into a game folder. A folder where has_dgvoodoo already detects
 * it only gets its conf merged, and any other regular d3d9.dll stops the step. Otherwise the
 * release zip is downloaded and the DLL for the game's bitness is found in it and extracted as
 * d3d9.dll. The conf is then written and detection is checked again. Last, a marker holding the
 * tag is written beside the DLL.
 */
#include <fmt/format.h>

#include "core/endpoints.h"
#include "game/component_files.h"
#include "game/entry_kinds.h"
#include "installer/step_kit.h"
#include "installer/steps/around_route_steps.h"
#include "installer/steps/dgvoodoo_conf.h"
#include "net/extract.h"
#include "net/zip_archive.h"
#include "platform/files.h"
#include "util/ascii_case.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

// Both the asset name in the release URL and the file name the download is saved under in the work
// folder.
constexpr std::string_view kArchive = "dgVoodoo2_87_5.zip";
constexpr std::string_view kLabel = "dgVoodoo 2.87.5";
constexpr std::string_view kDll = "d3d9.dll";
constexpr std::string_view kMember64 = "MS/x64/D3D9.dll";
constexpr std::string_view kMember32 = "MS/x86/D3D9.dll";
// The {} receives the member path chosen for the game's bitness, passed through fmt::runtime at
// the call.
constexpr std::string_view kForeignDll =
    "a d3d9.dll that is not dgVoodoo is already present; remove or replace it with dgVoodoo 2.87.5 ({}), then "
    "Install again";
constexpr std::string_view kForeignDllAppeared =
    "a d3d9.dll that is not dgVoodoo is already present; remove or replace it, then Install again";

// Each failure of the endpoint or repository lookup is passed up unchanged; the path joins the
// repository, kDgVoodooTag and kArchive under /releases/download/.
Result<std::string> release_url() {
  auto endpoints = active_endpoints();
  if (!endpoints) return fail(std::move(endpoints.error()));
  auto repository = endpoints->repository(Repo::DgVoodoo);
  if (!repository) return fail(std::move(repository.error()));
  return endpoints->url(HostRole::GithubWeb,
                        fmt::format("/{}/releases/download/{}/{}", *repository, kDgVoodooTag, kArchive));
}

// The first entry, in stored order, that is `member` (backslashes read as
// "/", ASCII case ignored) or ends with it below some folder.
const ZipMember* find_dll_member(const ZipArchive& archive, std::string_view member) {
  // The leading "/" keeps a partial folder name from matching: "pkg/MS/x64/D3D9.dll" matches
  // "MS/x64/D3D9.dll", while "XMS/x64/D3D9.dll" does not.
  const std::string suffix = "/" + util::ascii_lowercase(member);
  for (const ZipMember& entry : archive.members()) {
    std::string name = entry.name;
    for (char& c : name) c = c == '\\' ? '/' : c;
    if (util::equals_ignoring_ascii_case(name, member)) return &entry;
    if (util::ascii_lowercase(name).ends_with(suffix)) return &entry;
  }
  return nullptr;
}

Result<StepFiles> merge_only(const StepContext& context, const fs::path& folder) {
  context.progress(50, "dgVoodoo DLL present — merging conf");
  if (auto merged = write_dgvoodoo_conf(folder); !merged) return fail(std::move(merged.error()));
  context.progress(100, "dgVoodoo conf merged");
  return StepFiles{"dgVoodoo.conf (OutputAPI/VRAM merged)"};
}

}  // namespace

Result<StepFiles> install_dgvoodoo(const StepContext& context) {
  const fs::path folder = game_folder(context.game);
  const fs::path dll = folder / kDll;
  const std::string_view member = context.game.bitness == 32 ? kMember32 : kMember64;
  // Detection comes before the foreign check, so an existing dgVoodoo d3d9.dll leads to a merge
  // rather than a refusal.
  if (has_dgvoodoo(folder)) return merge_only(context, folder);
  if (names_regular_file(dll)) return fail(fmt::format(fmt::runtime(kForeignDll), member));

  context.progress(0, fmt::format("Downloading dgVoodoo {}", kDgVoodooTag));
  auto url = release_url();
  if (!url) return fail(std::move(url.error()));
  auto downloaded = kit::fetch_to_work(context, *url, kArchive, kLabel);
  if (!downloaded) return fail(std::move(downloaded.error()));

  context.progress(90, fmt::format("Extracting {}", member));
  auto archive = ZipArchive::open(*downloaded);
  if (!archive) {
    ZipOpenError failure = std::move(archive.error());
    // A File failure keeps its own error; every other kind is wrapped as an invalid zip.
    if (failure.kind == ZipOpenFailure::File) return fail(std::move(failure.error));
    return fail(Error::wrap("dgVoodoo download is not a valid zip", std::move(failure.error)));
  }
  const ZipMember* entry = find_dll_member(*archive, member);
  if (entry == nullptr)
    return fail(fmt::format("dgVoodoo zip does not contain {} — unexpected release layout", member));

  // Something may have put a d3d9.dll there while the archive arrived.
  if (names_regular_file(dll) && !has_dgvoodoo(folder)) return fail(std::string(kForeignDllAppeared));
  // Read before the conf is written, since write_dgvoodoo_conf leaves one there and this would
  // then always be true.
  const bool conf_existed = names_regular_file(folder / kDgVoodooConf);
  if (auto extracted = extract_zip_member(*archive, entry->name, dll); !extracted) {
    return fail(std::move(extracted.error()));
  }
  if (auto written = write_dgvoodoo_conf(folder); !written) return fail(std::move(written.error()));
  if (!has_dgvoodoo(folder)) return fail("wrote d3d9.dll + dgVoodoo.conf but dgVoodoo was not detected afterward");

  // "conf-ours" tells that the configuration is the engine's own, not a merge of the user's.
  std::string marker = fmt::format("{}\n", kDgVoodooTag);
  // With no conf before, the marker reads the tag and then "conf-ours", each on its own line;
  // otherwise it holds only the tag line.
  if (!conf_existed) marker += "conf-ours\n";
  if (auto marked = platform::replace_file(kit::marker_path(dll), marker); !marked) {
    return fail(std::move(marked.error()));
  }
  context.progress(100, "dgVoodoo 2.87.5 ready");
  return StepFiles{std::string(kDll), std::string(kDgVoodooConf)};
}

}  // namespace corvane
