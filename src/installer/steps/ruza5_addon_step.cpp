/*
 * Installs the DLSS 5 add-on, NVIDIA's model and the runtime into the add-on folder, each with a
 * version marker. install_ruza5_addon first decides whether the driver-fault pin applies. Through
 * PinnedTagScope, it keeps the pinned tag in the environment while the rows of kAddonRows are
 * looked up and placed in order. The first failing row ends the step, and earlier rows stay
 * placed. install_row sends the add-on to place_addon, an archived source to
 * kit::install_marked_member, and a bare DLL through the marker check to place_runtime_dll. For
 * games with native DLSS, the add-on's section of ReShade.ini is tidied last, using the tag from
 * the add-on's marker.
 */
#include "installer/steps/ruza5_addon_steps.h"

#include <array>

#include <fmt/format.h>

#include "game/marker.h"
#include "game/pe_reader.h"
#include "game/probe_flags.h"
#include "gpu/gpu.h"
#include "installer/step_kit.h"
#include "installer/steps/driver_fault_pin.h"
#include "installer/steps/ruza5_ini_section.h"
#include "net/extract.h"
#include "net/release_lookup.h"
#include "net/zip_archive.h"
#include "platform/env.h"
#include "util/ascii_case.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kAddonFile = "renodx-ruza5.addon64";
constexpr std::string_view kRuntimeFile = "nvngx_dlss.dll";
constexpr std::string_view kHost64 = "host64";

struct AddonRow {
  std::string_view prefix;
  std::string_view file;
};
// Each row pairs the prefix its release is looked up by with the file it places, and rows are
// installed in this order.
constexpr std::array<AddonRow, 3> kAddonRows = {{
    {kAddonPrefix, kAddonFile},
    {"dlssnr-", kDlssModel},
    {"dlss-", kRuntimeFile},
}};

// The pin set for this step's own lookups leaves with the step.
class PinnedTagScope {
 public:
  // The variable is set in the constructor and removed in the destructor, so it is cleared on
  // every return path of the step, failures included. Copying is deleted so the variable is
  // removed only once.
  explicit PinnedTagScope(bool pinned) : pinned_(pinned) {
    if (pinned_) platform::set_env(kRenodxTagVariable, kDriverFaultPinTag);
  }
  ~PinnedTagScope() {
    if (pinned_) platform::remove_env(kRenodxTagVariable);
  }
  PinnedTagScope(const PinnedTagScope&) = delete;
  PinnedTagScope& operator=(const PinnedTagScope&) = delete;

 private:
  bool pinned_;
};

bool row_present(const GameInfo& game, std::string_view file) {
  if (file == kDlssModel) return game.has_dlssnr_model;
  // native_dlss counts as a present runtime, so the marker is judged before the file is replaced.
  // The add-on row is never reported present here, because place_addon reads has_ruza5_addon
  // itself.
  if (file == kRuntimeFile) return game.has_dlss_runtime || game.native_dlss;
  return false;
}

// A file placed in the helper's folder is named with it in the result texts.
std::string_view shown_folder(const GameInfo& game) { return uses_host64_layout(game) ? kHost64 : ""; }

std::string shown_name(const GameInfo& game, std::string_view file) {
  const std::string_view folder = shown_folder(game);
  return folder.empty() ? std::string(file) : fmt::format("{}/{}", folder, file);
}

Result<ChosenRelease> row_source(const StepContext& context, const AddonRow& row) {
  if (row.file == kRuntimeFile) {
    // NVIDIA's own runtime is tried first. If that lookup fails, the "dlss-" add-on release is
    // looked up instead.
    if (auto nvidia = nvidia_dlss_runtime_url(context.client, row.file)) return nvidia;
  }
  return find_addon_release(context.client, row.prefix);
}

// NVIDIA's runtime straight from its SDK repository: a 64-bit DLL or nothing.
Result<std::string> place_runtime_dll(const StepContext& context, const ChosenRelease& source,
                                      const fs::path& destination) {
  const std::string_view file = kRuntimeFile;
  auto downloaded = kit::fetch_to_work(context, source.url, file, file);
  if (!downloaded) return fail(std::move(downloaded.error()));
  auto bits = exe_bitness(*downloaded);
  // The bitness check runs before place_copy, so a download that is not a 64-bit DLL never reaches
  // the destination.
  if (!bits || *bits != 64) {
    return fail(fmt::format("{} from {} {} is not a 64-bit Windows DLL", file, kNvidiaDlssRepository, source.tag));
  }
  if (auto placed = kit::place_copy(*downloaded, destination); !placed) return fail(std::move(placed.error()));
  if (auto marked = kit::write_component_marker(destination, source.tag); !marked)
    return fail(std::move(marked.error()));
  return fmt::format("{} ({} {})", file, kNvidiaDlssRepository, source.tag);
}

// The add-on is always fetched; an installed one of the member's size is kept.
Result<std::string> place_addon(const StepContext& context, const ChosenRelease& source, const fs::path& destination) {
  // The archive is downloaded even when the add-on is installed, because only the archive's member
  // shows whether the installed file is current.
  auto archive_file = kit::fetch_to_work(context, source.url, source.tag + ".zip", kAddonFile);
  if (!archive_file) return fail(std::move(archive_file.error()));
  if (context.game.has_ruza5_addon) {
    auto archive = ZipArchive::open(*archive_file);
    if (!archive) {
      if (archive.error().kind == ZipOpenFailure::File) return fail(std::move(archive.error().error));
      return fail(Error::wrap("DLSS 5 add-on download is not a valid zip", std::move(archive.error().error)));
    }
    for (const ZipMember& member : archive->members()) {
      if (!util::equals_ignoring_ascii_case(member_file_name(member.name), kAddonFile)) continue;
      if (member_matches_file(*archive, member.name, destination)) {
        (void)kit::write_component_marker(destination, source.tag);
        return kit::current_text(kAddonFile, source.tag);
      }
      // Only the first member with the add-on's name is compared. A mismatch, or no such member,
      // falls through to extraction.
      break;
    }
  }
  if (auto extracted = extract_named_member(*archive_file, kAddonFile, destination); !extracted) {
    return fail(std::move(extracted.error()));
  }
  if (auto marked = kit::write_component_marker(destination, source.tag); !marked)
    return fail(std::move(marked.error()));
  return kit::placed_text(shown_name(context.game, kAddonFile), source.tag);
}

Result<std::string> install_row(const StepContext& context, const AddonRow& row, const fs::path& folder) {
  auto source = row_source(context, row);
  if (!source) return fail(std::move(source.error()));
  const fs::path destination = folder / row.file;
  if (row.file == kAddonFile) return place_addon(context, *source, destination);
  // A URL that does not end in .dll is taken as an archive and handed to the shared member
  // installer, with the row's presence flag and shown folder.
  if (!source->url.ends_with(".dll")) {
    return kit::install_marked_member(context, {row.file, destination, source->tag, source->url,
                                                row_present(context.game, row.file), shown_folder(context.game)});
  }
  if (row_present(context.game, row.file)) {
    // Foreign leaves a file without this tool's marker untouched. Stale reports progress and falls
    // through to placement.
    switch (kit::judge_marker(destination, source->tag)) {
      case kit::MarkerVerdict::Foreign: return kit::foreign_text(row.file);
      case kit::MarkerVerdict::Current: return kit::current_text(row.file, source->tag);
      case kit::MarkerVerdict::Stale:
        context.progress(0, fmt::format("{}: {} is out, refreshing", row.file, source->tag));
        break;
    }
  }
  return place_runtime_dll(context, *source, destination);
}

}  // namespace

Result<StepFiles> install_ruza5_addon(const StepContext& context) {
  context.progress(0, "Looking up DLSS 5 add-on releases");
  const fs::path folder = addon_folder(context.game);
  if (auto made = kit::make_folders(folder); !made) return fail(std::move(made.error()));

  // The pin applies only when the user has set no tag of their own and the driver-fault check for
  // this folder and driver version says so.
  const bool pinned =
      !user_pinned_addon_tag() && driver_fault_pin_applies(folder, driver_fault_file(), nvidia_driver_version());
  const PinnedTagScope pin(pinned);
  StepFiles files;
  if (pinned) {
    // The pin note goes first, so it leads the step's results.
    files.push_back(
        fmt::format("{}: this game's log reports the newer build faulting in the driver", kDriverFaultPinTag));
  }

  for (const AddonRow& row : kAddonRows) {
    auto text = install_row(context, row, folder);
    if (!text) return fail(std::move(text.error()));
    files.push_back(*std::move(text));
  }

  if (context.game.native_dlss) {
    // A missing add-on marker passes an empty tag.
    const std::string addon_tag = read_marker(folder / kRuza5AddonMarker).value_or("");
    auto note = tidy_ruza5_ini_section(folder, addon_tag);
    if (!note) return fail(std::move(note.error()));
    // The tidy step's note is optional, and nothing is listed when it returns none.
    if (*note) files.push_back(**std::move(note));
  }
  return files;
}

}  // namespace corvane
