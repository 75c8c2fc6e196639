/*
 * Makes bounded, depth-limited recursive walks of a game's folders. ships_dlss looks for DLSS or
 * Streamline DLLs the game ships, and has_rt_hints looks for ray-tracing words in names and in the
 * head of settings files. The game_* functions aim these walks at the exe folder and at the places
 * Unreal games keep plugins. Each walk returns true at its first hit and treats a folder it cannot
 * list as empty.
 */
#include "game/tree_scans.h"

#include <array>
#include <initializer_list>
#include <string>
#include <string_view>

#include "game/discovery.h"
#include "game/entry_kinds.h"
#include "game/marker.h"
#include "platform/files.h"
#include "platform/regular_file.h"
#include "util/ascii_case.h"
#include "util/path_text.h"
#include "util/utf8.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

// A name that is not valid Unicode matches nothing.
std::string lowercase_name(const fs::path& entry) {
  return util::ascii_lowercase(util::path_text_exact(entry.filename()).value_or(""));
}

bool enters(const fs::path& entry, unsigned depth) {
  // Shared gate for both walks: at depth 0 the current folder's entries are still checked, but no
  // subfolder is entered.
  return depth != 0 && is_scanned_subfolder(entry) && !has_too_many_entries(entry);
}

bool is_game_dlss_file(const fs::path& folder, std::string_view name) {
  // Each runtime is discounted only by its own marker in the same folder; the ray reconstruction
  // DLL has no marker and always counts.
  if (name == "nvngx_dlss.dll") return !names_regular_file(folder / kDlssRuntimeMarker);
  if (name == "nvngx_dlssg.dll") return !names_regular_file(folder / kDlssFrameGenRuntimeMarker);
  if (name == "nvngx_dlssd.dll") return true;
  // Names arrive lower-cased, so "SL.Interposer.dll" is tested as "sl.interposer.dll" and matches.
  return name.starts_with("sl.") && name.ends_with(".dll");  // Streamline
}

bool contains_any(std::string_view text, std::initializer_list<std::string_view> needles) {
  for (std::string_view needle : needles) {
    if (text.find(needle) != std::string_view::npos) return true;
  }
  return false;
}

bool name_hints_rt(std::string_view name) {
  if (contains_any(name, {"raytracing", "ray_tracing", "rtxgi", "dlssd"})) return true;
  // "lumen" counts only together with "hardware" in the same name, as in "r.lumen.hardware".
  return name.find("lumen") != std::string_view::npos && name.find("hardware") != std::string_view::npos;
}

bool is_settings_file_name(std::string_view name) {
  return name.ends_with(".ini") || name.ends_with(".cfg") || name.ends_with(".txt");
}

// The first kRtHintsSettingsChars characters fit in this many bytes.
constexpr size_t kRtHintsHeadBytes = 4 * kRtHintsSettingsChars;
constexpr size_t kValidationChunkBytes = 65536;

// Reads until `out` is full or the file ends; false on a read error.
bool read_up_to(platform::FileReader& file, std::string& out) {
  size_t length = 0;
  while (length < out.size()) {
    auto got = file.read(out.data() + length, out.size() - length);
    if (!got) return false;
    if (*got == 0) break;
    length += *got;
  }
  // Shrinks the buffer to the bytes actually read, so a short file leaves just its contents.
  out.resize(length);
  return true;
}

// Only the head of a settings file is searched, but a hint counts only in a
// file that is UTF-8 throughout, so after a hit the rest is checked as it is
// read, a piece at a time.
bool settings_hint_rt(const fs::path& file) {
  auto reader = platform::open_regular_target(file);
  if (!reader) return false;
  std::string head(kRtHintsHeadBytes, '\0');
  if (!read_up_to(*reader, head)) return false;
  util::Utf8Checker utf8;
  utf8.add(head);
  if (utf8.failed()) return false;
  // The checker has already taken every head byte, so the later pieces continue its validation;
  // only the search text is cut to whole characters.
  head.resize(util::utf8_prefix_of_chars(head, kRtHintsSettingsChars));
  if (!contains_any(util::ascii_lowercase(head), {"hardwareraytracing", "r.raytracing", "raytracing=", "ray tracing",
                                                  "dlss-rr", "rayreconstruction"})) {
    return false;
  }
  std::string piece(kValidationChunkBytes, '\0');
  while (true) {
    auto got = reader->read(piece.data(), piece.size());
    if (!got) return false;
    // At end of file the hint stands only if valid() accepts the file as a whole.
    if (*got == 0) return utf8.valid();
    utf8.add(std::string_view(piece.data(), *got));
    if (utf8.failed()) return false;
  }
}

}  // namespace

bool ships_dlss(const fs::path& folder, unsigned depth) {
  const auto listing = platform::list_directory(folder);
  if (!listing) return false;
  for (const fs::path& entry : *listing) {
    if (names_regular_file(entry)) {
      // Regular files are tested as DLL names; any other entry is a candidate folder.
      if (is_game_dlss_file(folder, lowercase_name(entry))) return true;
    } else if (enters(entry, depth) && ships_dlss(entry, depth - 1)) {
      return true;
    }
  }
  return false;
}

bool game_ships_dlss(const fs::path& exe_folder) {
  const fs::path engine_plugins = fs::path("Engine") / "Plugins";
  if (ships_dlss(exe_folder, kShipsDlssExeFolderDepth)) return true;
  if (ships_dlss(exe_folder / engine_plugins, kShipsDlssPluginDepth)) return true;
  std::optional<fs::path> ancestor = parent_folder(exe_folder);
  // Example: for exe folder G/Game/Binaries/Win64, this tries G/Game/Binaries/Engine/Plugins,
  // G/Game/Engine/Plugins and G/Engine/Plugins, stopping early at the top of the path.
  for (int level = 0; level < 3 && ancestor; ++level) {
    if (ships_dlss(*ancestor / engine_plugins, kShipsDlssPluginDepth)) return true;
    ancestor = parent_folder(*ancestor);
  }
  // For the same example the project is G/Game, so G/Game/Plugins and G/Engine/Plugins are
  // searched here.
  if (const auto project = unreal_project_folder(exe_folder)) {
    if (ships_dlss(*project / "Plugins", kShipsDlssPluginDepth)) return true;
    if (const auto above = parent_folder(*project)) {
      if (ships_dlss(*above / engine_plugins, kShipsDlssPluginDepth)) return true;
    }
  }
  return false;
}

bool has_rt_hints(const fs::path& folder, unsigned depth) {
  const auto listing = platform::list_directory(folder);
  if (!listing) return false;
  for (const fs::path& entry : *listing) {
    const std::string name = lowercase_name(entry);
    // Name hints are tested on every entry, files and folders alike, before its kind is checked.
    if (name_hints_rt(name)) return true;
    if (names_regular_file(entry)) {
      if (is_settings_file_name(name) && settings_hint_rt(entry)) return true;
    } else if (name.find('.') == std::string::npos && enters(entry, depth) && has_rt_hints(entry, depth - 1)) {
      return true;
    }
  }
  return false;
}

bool game_rt_likely(const fs::path& exe_folder) {
  if (has_rt_hints(exe_folder, kRtHintsExeFolderDepth)) return true;
  const auto project = unreal_project_folder(exe_folder);
  // Only the project's own Plugins folder is searched here, at the plugin depth; engine plugin
  // folders are not.
  return project && has_rt_hints(*project / "Plugins", kRtHintsPluginDepth);
}

std::optional<fs::path> unreal_project_folder(const fs::path& exe_folder) {
  const auto parent = parent_folder(exe_folder);
  // Example: exe folder G/Game/Binaries/Win64 has parent Binaries, so the project is G/Game.
  if (!parent || !is_binaries_folder(*parent)) return std::nullopt;
  return parent_folder(*parent);
}

bool is_binaries_folder(const fs::path& folder) {
  return util::equals_ignoring_ascii_case(util::path_text_lossy(folder.filename()), "binaries");
}

std::optional<fs::path> parent_folder(const fs::path& folder) {
  fs::path parent = folder.parent_path();
  // parent_path of a root such as "C:\" returns itself, and of a bare name returns an empty path;
  // both mean no parent.
  if (parent.empty() || parent == folder) return std::nullopt;
  return parent;
}

}  // namespace corvane
