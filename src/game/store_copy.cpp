/*
 * Recognises Microsoft Store installs by walking up from a folder to the nearest one that holds
 * MicrosoftGame.config. It also builds the refusal message for such a copy. The message's second
 * sentence depends on whether nvngx_dlss.dll lies under the Store root within
 * kStoreDlssSearchDepth levels.
 */
#include "game/store_copy.h"

#include <fmt/format.h>

#include "game/discovery.h"
#include "game/entry_kinds.h"
#include "platform/files.h"
#include "util/ascii_case.h"
#include "util/path_text.h"
#include "util/utf8.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kStoreMarker = "MicrosoftGame.config";
// The folder itself and up to three ancestors.
constexpr int kStoreRootLevels = 4;

constexpr std::string_view kStoreCopyText =
    "Game Pass / Microsoft Store copy ({}): Windows protects this install — the executable is locked or the folder "
    "refuses writes — so DLSS 5 cannot be installed on this copy. Some Store games are installed unprotected and work; "
    "this one is not. The same game from Steam, Epic or GOG works. {}";
constexpr std::string_view kShipsDlss =
    "The game itself ships DLSS (nvngx_dlss.dll is in its folder), so it supports DLSS natively; only this install "
    "cannot be modified.";
constexpr std::string_view kNoDlss =
    "No nvngx_dlss.dll anywhere in its folder, so this game has no DLSS of its own either.";

}  // namespace

std::optional<fs::path> find_store_root(const fs::path& folder) {
  fs::path current = folder;
  for (int level = 0; level < kStoreRootLevels; ++level) {
    if (names_regular_file(current / kStoreMarker)) return current;
    fs::path parent = current.parent_path();
    // Stops early at the top of the path, so a shallow path checks fewer than four folders.
    if (parent.empty() || parent == current) break;
    current = std::move(parent);
  }
  return std::nullopt;
}

std::string store_copy_message(const fs::path& store_root) {
  const bool ships_dlss = has_nvngx_dlss_below(store_root, kStoreDlssSearchDepth);
  // The first {} takes the Store root as text, the second one of the two DLSS sentences.
  return fmt::format(fmt::runtime(kStoreCopyText), util::path_text_lossy(store_root),
                     ships_dlss ? kShipsDlss : kNoDlss);
}

bool has_nvngx_dlss_below(const fs::path& folder, unsigned depth) {
  const auto listing = platform::list_directory(folder);
  if (!listing) return false;
  for (const fs::path& entry : *listing) {
    // Names that are not exact Unicode text are skipped: neither matched nor descended into.
    const auto name = util::path_text_exact(entry.filename());
    if (!name) continue;
    if (util::equals_ignoring_ascii_case(*name, "nvngx_dlss.dll") && names_regular_file(entry)) return true;
    // depth falls by one per level, so depth 0 checks only this folder's own entries. Folders that
    // is_scanned_subfolder rejects or that have too many entries are not entered.
    if (depth != 0 && is_scanned_subfolder(entry) && !has_too_many_entries(entry) &&
        has_nvngx_dlss_below(entry, depth - 1)) {
      return true;
    }
  }
  return false;
}

}  // namespace corvane
