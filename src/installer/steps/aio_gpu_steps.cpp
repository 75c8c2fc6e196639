/*
 * Holds two plan steps. The first removes the standalone AIO add-on by reading its manifest from
 * the game folder and deleting the files it lists; the second only reports progress about the GPU
 * preference. Each manifest name goes through safe_path_parts and join_without_links before
 * remove_plain_file, so a listed name can only remove a plain file under the game folder.
 */
#include "installer/steps/aio_gpu_steps.h"

#include <string>

#include "installer/step_kit.h"
#include "platform/files.h"
#include "util/text_lines.h"
#include "util/trim.h"
#include "util/utf8.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

// A manifest lists a few dozen names; anything larger is not one.
constexpr uint64_t kManifestMaxBytes = 1024 * 1024;

// Blank lines and lines starting with "#" are skipped. A "#" after leading spaces still counts as
// a name, because the test uses the untrimmed line.
bool names_a_file(std::string_view line) { return !util::trim_white_space(line).empty() && !line.starts_with('#'); }

}  // namespace

Result<StepFiles> remove_standalone_aio(const StepContext& context) {
  context.progress(0, "Removing the standalone AIO add-on");
  const fs::path folder = game_folder(context.game);
  const fs::path manifest = folder / kAioManifest;
  auto text = platform::read_file(manifest, kManifestMaxBytes);
  // A manifest that read_file cannot read within the cap, or that is not valid UTF-8, ends the
  // step with nothing removed and no error.
  if (!text || !util::is_valid_utf8(*text)) return StepFiles{};

  StepFiles removed;
  for (std::string_view line : util::text_lines(*text)) {
    if (!names_a_file(line)) continue;
    const auto parts = kit::safe_path_parts(line);
    if (!parts || parts->empty()) continue;
    const auto path = kit::join_without_links(folder, *parts);
    if (!path) continue;
    auto gone = kit::remove_plain_file(*path);
    if (!gone) return fail(std::move(gone.error()));
    // Names are reported as written in the manifest, and only when a file was actually removed.
    if (*gone) removed.emplace_back(line);
  }
  if (auto licenses = kit::remove_folder_if_empty(folder / "licenses"); !licenses) {
    return fail(std::move(licenses.error()));
  }
  // The manifest is removed last, so an earlier failure leaves it in place for a later run to
  // retry.
  if (auto gone = platform::remove_file(manifest); !gone) return fail(std::move(gone.error()));
  removed.emplace_back(kAioManifest);
  return removed;
}

Result<StepFiles> leave_gpu_preference(const StepContext& context) {
  context.progress(100, "Windows GPU preference unchanged in Corvane preview");
  return StepFiles{};
}

}  // namespace corvane
