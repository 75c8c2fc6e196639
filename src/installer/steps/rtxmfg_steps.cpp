/*
 * Installs Universal RTXMFG as a proxy DLL in the game folder beside DLSS 5, and removes a copy
 * that was set up on its own. The install picks the file name through target_name and refuses a
 * name held by a file that is neither marked nor an RTXMFG build. It then looks up the newest
 * release tag of the configured repository and skips the download when the marker already records
 * that tag for that name. The marker holds four lines: the release tag, the DLL's file name, its
 * size in bytes and kRtxmfgWithRuza5. marker_lines, line_of, marked_dll and marked_size read it
 * back, and remove_rtxmfg relies on the name and size to delete only the file that was placed.
 */
#include "installer/steps/rtxmfg_steps.h"

#include <charconv>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/endpoints.h"
#include "game/component_files.h"
#include "game/marker.h"
#include "installer/step_kit.h"
#include "net/extract.h"
#include "net/release_pages.h"
#include "net/web_requests.h"
#include "net/zip_archive.h"
#include "platform/files.h"
#include "util/ascii_case.h"
#include "util/path_text.h"
#include "util/text_lines.h"
#include "util/trim.h"
#include "util/utf8.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLabel = "Universal RTXMFG";
constexpr std::array<std::string_view, 2> kDllMembers = {"MFGUnlocker.dll", "RTXMFG.dll"};
// The bound the probe reads this marker with: other tools write it too.
constexpr uint64_t kRtxmfgMarkerMaxBytes = 1 << 20;

// The marker's lines, each trimmed; empty when it cannot be read as UTF-8 text.
std::vector<std::string> marker_lines(const fs::path& folder) {
  auto bytes = platform::read_file(folder / kRtxmfgMarkerName, kRtxmfgMarkerMaxBytes);
  // An unreadable or non-UTF-8 marker gives no lines, which later reads as no marked DLL, no size
  // and no tag.
  if (!bytes || !util::is_valid_utf8(*bytes)) return {};
  std::vector<std::string> lines;
  for (std::string_view line : util::text_lines(*bytes)) lines.emplace_back(util::trim_white_space(line));
  return lines;
}

// Line `number` (from 1) of the marker, or "" when it has fewer lines.
std::string_view line_of(const std::vector<std::string>& lines, size_t number) {
  // Lines are counted from 1, so line_of(lines, 2) is lines[1].
  return lines.size() < number ? std::string_view() : std::string_view(lines[number - 1]);
}

// The DLL the marker names: a bare file name, never a path.
std::optional<std::string> marked_dll(const std::vector<std::string>& lines) {
  const std::string_view name = line_of(lines, 2);
  // Only a plain file name is accepted, so the marked DLL is always looked up directly inside the
  // game folder.
  if (!kit::is_plain_file_name(name)) return std::nullopt;
  return std::string(name);
}

std::optional<uint64_t> marked_size(const std::vector<std::string>& lines) {
  const std::string_view text = line_of(lines, 3);
  uint64_t size = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), size);
  // Empty text, trailing characters, a sign or a value past 64 bits all give nullopt.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return size;
}

bool stem_is_witcher3(const fs::path& exe) {
  return util::equals_ignoring_ascii_case(util::path_text_lossy(exe.stem()), "witcher3");
}

// The name the DLL goes under: the one the marker names while that file is
// there, else where an RTXMFG build already sits, else the proxy name.
std::string target_name(const fs::path& folder, const std::optional<std::string>& marked, std::string_view proxy) {
  // A marked name wins only while that file exists, so a marker left behind after its DLL was
  // deleted does not fix the name.
  if (marked && kit::is_plain_file(folder / *marked)) return *marked;
  for (std::string_view name : kRtxmfgProxyNames) {
    // The first hit in kRtxmfgProxyNames order wins. For example, an earlier RTXMFG build under
    // winmm.dll keeps that name even where the proxy would be version.dll.
    if (is_rtxmfg_dll(folder / name)) return std::string(name);
  }
  return std::string(proxy);
}

Result<std::string> repository_of(Repo repo) {
  auto endpoints = active_endpoints();
  // An unreadable endpoint configuration fails the step here, with no fallback to defaults.
  if (!endpoints) return fail(std::move(endpoints.error()));
  return endpoints->repository(repo);
}

// The release's DLL extracted to `destination`.
Result<void> fetch_dll(const StepContext& context, const std::string& repository, const std::string& tag,
                       const fs::path& destination) {
  auto url = find_release_asset(context.client, repository, tag, kRtxmfgAssetPattern);
  if (!url) return fail(std::move(url.error()));
  auto downloaded = kit::fetch_to_work(context, *url, "rtxmfg.zip", kLabel);
  if (!downloaded) return fail(std::move(downloaded.error()));
  auto archive = ZipArchive::open(*downloaded);
  if (!archive) {
    if (archive.error().kind == ZipOpenFailure::File) return fail(std::move(archive.error().error));
    return fail(Error::wrap("RTXMFG download is not a valid zip", std::move(archive.error().error)));
  }
  // Members are searched in archive order. The first one whose base name matches either DLL name,
  // in any case, is extracted under the destination name.
  for (const ZipMember& member : archive->members()) {
    const std::string_view file = member_file_name(member.name);
    for (std::string_view wanted : kDllMembers) {
      if (util::equals_ignoring_ascii_case(file, wanted)) return extract_zip_member(*archive, member.name, destination);
    }
  }
  return fail("the MFG release has no MFGUnlocker.dll or RTXMFG.dll - layout changed upstream");
}

}  // namespace

std::optional<std::string_view> rtxmfg_proxy_name(const fs::path& exe, GraphicsApi api) {
  if (api == GraphicsApi::Dx9 || api == GraphicsApi::Dx10) return std::nullopt;
  if (api == GraphicsApi::Vulkan) return "version.dll";
  if (stem_is_witcher3(exe)) return "winmm.dll";
  return "dxgi.dll";
}

std::optional<std::string_view> rtxmfg_proxy_name_beside_ruza5(const fs::path& exe, GraphicsApi api) {
  auto name = rtxmfg_proxy_name(exe, api);
  // Only the dxgi.dll case moves. The Witcher 3's winmm.dll and Vulkan's version.dll stay, and an
  // uncovered API stays nullopt.
  if (name == "dxgi.dll") return "version.dll";
  return name;
}

Result<StepFiles> install_rtxmfg_beside_ruza5(const StepContext& context) {
  const auto proxy = rtxmfg_proxy_name_beside_ruza5(context.game.exe, context.game.api);
  if (!proxy) return fail(fmt::format("Universal RTXMFG does not cover {}", graphics_api_label(context.game.api)));

  const fs::path folder = game_folder(context.game);
  const std::vector<std::string> marker = marker_lines(folder);
  const std::optional<std::string> marked = marked_dll(marker);
  const std::string target = target_name(folder, marked, *proxy);
  const fs::path destination = folder / target;
  const bool occupied = kit::is_plain_file(destination);
  // marked != target also holds when there is no marker. An occupied name passes only when the
  // marker names it or the file is an RTXMFG build, and this check runs before any network lookup.
  if (occupied && marked != target && !is_rtxmfg_dll(destination)) {
    return fail(fmt::format(fmt::runtime(kRtxmfgNameClash), target));
  }

  context.progress(0, "Looking up Universal RTXMFG");
  auto repository = repository_of(Repo::RtxMfg);
  if (!repository) return fail(std::move(repository.error()));
  auto tag = latest_release_tag(context.client, *repository);
  if (!tag) return fail(std::move(tag.error()));
  // The copy counts as current only when the file exists, the marker names it and the marker's
  // first line equals the newest tag. An unmarked RTXMFG build is downloaded again and marked.
  if (occupied && marked == target && line_of(marker, 1) == *tag) {
    return StepFiles{fmt::format("{} already current (RTXMFG {})", target, *tag)};
  }

  if (auto fetched = fetch_dll(context, *repository, *tag, destination); !fetched) {
    return fail(std::move(fetched.error()));
  }
  // The placed size becomes the marker's third line, as in "<tag>\nversion.dll\n<size>\n…", so
  // removal can tell whether the file was later replaced.
  auto placed = platform::entry_info(destination);
  if (!placed) return fail(std::move(placed.error()));
  const std::string text = fmt::format("{}\n{}\n{}\n{}", *tag, target, placed->size, kRtxmfgWithRuza5);
  if (auto written = platform::replace_file(folder / kRtxmfgMarkerName, text); !written) {
    return fail(std::move(written.error()));
  }
  return StepFiles{fmt::format("{} (RTXMFG {})", target, *tag)};
}

Result<StepFiles> remove_rtxmfg(const StepContext& context) {
  const fs::path folder = game_folder(context.game);
  const fs::path marker_file = folder / kRtxmfgMarkerName;
  const std::vector<std::string> marker = marker_lines(folder);
  const std::optional<std::string> dll = marked_dll(marker);
  StepFiles files;
  if (dll) {
    // A DLL that changed size since it was placed is no longer ours to delete.
    const std::optional<uint64_t> size = marked_size(marker);
    const auto info = platform::entry_info(folder / *dll);
    // With no size recorded, the named file counts as placed by this tool.
    const bool ours = !size || (info && info->size == *size);
    if (ours && kit::is_plain_file(folder / *dll) && kit::remove_plain_file(folder / *dll).value_or(false)) {
      files.push_back(*dll);
    }
  }
  // Removal never fails the install: what will not go stays, unlisted.
  if (kit::remove_plain_file(marker_file).value_or(false) && dll) files.emplace_back(kRtxmfgMarkerName);
  return files;
}

}  // namespace corvane
