/*
 * Reads engine and overlay logs for a graphics-API answer, accepting a log only when it can be
 * tied to this game's folder or executable. For Unity, the exe folder must look like a player
 * build, then Player logs under LocalLow's company and product folders must contain a folder key
 * and a Version line. For Unreal, LocalAppData folders whose normalized names match the project
 * candidates are opened at Saved/Logs, and the first Base Directory line must name the game before
 * RHI markers are read. ReShade's log beside the exe must name this exe. Each log is read through
 * read_text_head with a byte limit.
 */
#include "game/api_log_evidence.h"

#include <algorithm>
#include <string>
#include <vector>

#include "game/api_detection.h"
#include "game/discovery.h"
#include "platform/files.h"
#include "platform/logged_path.h"
#include "util/ascii_case.h"
#include "util/path_text.h"
#include "util/text_lines.h"
#include "util/trim.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kUnrealBaseDirectory = "Base Directory:";
constexpr std::string_view kUnrealRhiMarkers[] = {
    "GetSelectedDynamicRHIModuleName = ",
    "Loading RHI module ",
    "Using Default RHI: ",
};
// ReShade's line names the process after this marker, up to the next single quote.
constexpr std::string_view kReshadeProcessMarker = " into '";
// A prefix shared by a folder name and a project name counts from this length.
constexpr size_t kMinProjectPrefix = 5;

std::string lowercase_name(const fs::path& entry) {
  return util::ascii_lowercase(util::path_text_lossy(entry.filename()));
}

bool contains(std::string_view text, std::string_view needle) { return text.find(needle) != std::string_view::npos; }

// The folder's key as logs write it, without trailing "/".
std::string folder_key(const fs::path& folder) {
  // Trailing slashes are stripped so "c:/games/foo/" and "c:/games/foo" give one key for the
  // substring search.
  std::string key = path_text_key(util::path_text_lossy(folder));
  while (key.ends_with('/')) key.pop_back();
  return key;
}

// Any one entry decides, with case ignored: UnityPlayer.dll, or a name ending in "_data" such as
// "MyGame_Data".
bool is_unity_folder(const std::vector<fs::path>& listing) {
  for (const fs::path& entry : listing) {
    const std::string name = lowercase_name(entry);
    if (name == "unityplayer.dll" || name.ends_with("_data")) return true;
  }
  return false;
}

// The API on Unity's "Version:" line, e.g. "Version:  Direct3D 11.0 [level 11.1]".
std::optional<GraphicsApi> unity_version_line_api(std::string_view text) {
  for (std::string_view line : util::text_lines(text)) {
    line = util::trim_white_space(line);
    if (!line.starts_with("Version:")) continue;
    // substr(8) drops the eight characters of "Version:"; a Version line naming another API does
    // not stop the loop, so a later Version line can still decide.
    const std::string_view rest = util::trim_white_space(line.substr(8));
    if (rest.starts_with("Direct3D 12")) return GraphicsApi::Dx12;
    if (rest.starts_with("Direct3D 11")) return GraphicsApi::Dx11;
    if (rest.starts_with("Vulkan")) return GraphicsApi::Vulkan;
  }
  return std::nullopt;
}

// A log counts when it names the game folder in any of the texts `game_keys`.
std::optional<GraphicsApi> unity_player_log_api(const fs::path& log, const std::vector<std::string>& game_keys) {
  const auto text = read_text_head(log, kUnityLogLimit);
  if (!text) return std::nullopt;
  // The whole text is folded like the keys, so a folder matches whatever its case or slash
  // direction in the log, and it may appear anywhere in the read head.
  const std::string text_key = path_text_key(*text);
  if (std::none_of(game_keys.begin(), game_keys.end(), [&](const std::string& key) { return contains(text_key, key); }))
    return std::nullopt;
  return unity_version_line_api(*text);
}

// The text before the first `separator`, or all of it.
std::string_view cut_before(std::string_view text, std::string_view separator) {
  // find gives npos when the separator is absent, and substr(0, npos) keeps the whole text.
  return text.substr(0, text.find(separator));
}

// Names the project may go by: the executable's stem without its platform
// suffix, and the folder above the nearest "Binaries".
std::vector<std::string> unreal_project_candidates(const fs::path& exe) {
  std::vector<std::string> names;
  const std::string stem = util::path_text_lossy(exe.stem());
  // e.g. "MyGame-Win64-Shipping" becomes "MyGame"; a stem with neither suffix is kept whole.
  names.emplace_back(cut_before(cut_before(stem, "-Win64-"), "-WinGDK-"));
  // Walks up to the first folder named "binaries" in any case and takes its parent's name, e.g.
  // .../MyGame/Binaries/Win64/x.exe adds "MyGame"; the root check ends the walk where parent_path
  // returns the same path.
  for (fs::path folder = exe.parent_path(); !folder.empty(); folder = folder.parent_path()) {
    if (lowercase_name(folder) == "binaries") {
      const fs::path project = folder.parent_path();
      if (project != folder && !project.filename().empty()) names.push_back(util::path_text_lossy(project.filename()));
      break;
    }
    if (folder.parent_path() == folder) break;
  }
  // Names shorter than 4 characters after normalization are dropped, so a very short stem can
  // leave no candidate at all.
  return long_normalized_names(names);
}

bool matches_project(std::string_view folder_name, const std::vector<std::string>& candidates) {
  for (const std::string& candidate : candidates) {
    if (folder_name == candidate) return true;
    // Besides equality, one name may be a prefix of the other once the shorter has at least
    // kMinProjectPrefix characters: with 5, "mygam" matches "mygameplus", while "myga" does not.
    const std::string_view shorter = folder_name.size() < candidate.size() ? folder_name : std::string_view(candidate);
    const std::string_view longer = folder_name.size() < candidate.size() ? std::string_view(candidate) : folder_name;
    if (shorter.size() >= kMinProjectPrefix && longer.starts_with(shorter)) return true;
  }
  return false;
}

// A log counts only when its first "Base Directory:" line names this folder.
std::optional<GraphicsApi> unreal_project_log_api(const fs::path& log, std::string_view game_key) {
  const auto text = read_text_head(log, kUnrealLogLimit);
  if (!text) return std::nullopt;
  for (std::string_view line : util::text_lines(*text)) {
    // Only the first line holding the marker is judged; the loop returns on it either way.
    const size_t marker = line.find(kUnrealBaseDirectory);
    if (marker == std::string_view::npos) continue;
    // Under Wine the folder is written with a drive letter ("Z:/home/...").
    const std::string logged =
        platform::host_path_text(util::trim_white_space(line.substr(marker + kUnrealBaseDirectory.size())));
    // The game key is looked for in both the raw line and its host-path form; if neither holds it
    // the log is rejected, even if a later Base Directory line would match.
    if (!contains(path_text_key(line), game_key) && !contains(path_text_key(logged), game_key)) return std::nullopt;
    // Markers are tried in table order, each over the whole text, so a module-name line anywhere
    // outranks a "Loading RHI module" line.
    for (std::string_view marker : kUnrealRhiMarkers) {
      if (const auto api = rhi_api_after(*text, marker)) return api;
    }
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

std::optional<GraphicsApi> unity_log_api(const fs::path& exe_folder, const fs::path& user_profile) {
  const auto listing = platform::list_directory(exe_folder);
  // A listing failure or a folder without Unity signs stops before LocalLow is listed.
  if (!listing || !is_unity_folder(*listing)) return std::nullopt;
  // Under Wine the player writes the folder with a drive letter ("C:/Games/...").
  std::vector<std::string> game_keys{folder_key(exe_folder)};
  // Each Wine path form of the folder becomes another accepted key, folded the same way.
  for (const std::string& text : platform::wine_path_texts(exe_folder)) game_keys.push_back(folder_key(text));
  const auto companies = platform::list_directory(user_profile / "AppData" / "LocalLow");
  if (!companies) return std::nullopt;
  for (const fs::path& company : *companies) {
    const auto products = platform::list_directory(company);
    if (!products) continue;
    for (const fs::path& product : *products) {
      // Player.log is tried before Player-prev.log in each product folder, and the first log tied
      // to the game with a known API ends the whole search.
      for (const char* log : {"Player.log", "Player-prev.log"}) {
        if (const auto api = unity_player_log_api(product / log, game_keys)) return api;
      }
    }
  }
  return std::nullopt;
}

std::optional<GraphicsApi> unreal_log_api(const fs::path& exe, const fs::path& local_app_data) {
  // Without a parent there is no game key, and without a stem there are no candidate names.
  if (exe.parent_path().empty() || exe.stem().empty()) return std::nullopt;
  const std::vector<std::string> candidates = unreal_project_candidates(exe);
  const std::string game_key = folder_key(exe.parent_path());
  const auto listing = platform::list_directory(local_app_data);
  if (!listing) return std::nullopt;
  for (const fs::path& entry : *listing) {
    if (!matches_project(normalize_name(util::path_text_lossy(entry.filename())), candidates)) continue;
    for (const char* suffix : {".log", "-backup.log"}) {
      // e.g. entry ".../MyGame" gives ".../MyGame/Saved/Logs/MyGame.log", then
      // "MyGame-backup.log"; += extends the file name rather than adding a path element.
      fs::path log = entry / "Saved" / "Logs" / entry.filename();
      log += suffix;
      if (const auto api = unreal_project_log_api(log, game_key)) return api;
    }
  }
  return std::nullopt;
}

std::optional<GraphicsApi> reshade_log_api(const fs::path& exe) {
  const auto text = read_text_head(exe.parent_path() / "ReShade.log", kReshadeLogLimit);
  if (!text) return std::nullopt;
  for (std::string_view line : util::text_lines(*text)) {
    const size_t at = line.find(kReshadeProcessMarker);
    if (at == std::string_view::npos) continue;
    const std::string_view process = cut_before(line.substr(at + kReshadeProcessMarker.size()), "'");
    // Only the first line with the marker decides: if its process, after host-path translation and
    // path_match_key folding, is not this exe, the whole log is rejected.
    if (path_match_key(platform::host_path_text(process)) != path_match_key(util::path_text_lossy(exe)))
      return std::nullopt;  // another program's log
    const bool d3d11 = contains(*text, "Redirecting D3D11CreateDevice(") ||
                       contains(*text, "Redirecting D3D11CreateDeviceAndSwapChain(");
    const bool d3d12 = contains(*text, "Redirecting D3D12CreateDevice(");
    // Both kinds of redirect, or neither, is ambiguous and gives none; the searches span the whole
    // head read, not just lines after the marker.
    if (d3d11 == d3d12) return std::nullopt;
    return d3d11 ? GraphicsApi::Dx11 : GraphicsApi::Dx12;
  }
  return std::nullopt;
}

std::optional<GraphicsApi> rhi_api_after(std::string_view text, std::string_view marker) {
  for (std::string_view line : util::text_lines(text)) {
    const size_t at = line.find(marker);
    if (at == std::string_view::npos) continue;
    const std::string_view rest = util::trim_white_space(line.substr(at + marker.size()));
    // The first marker line whose following text starts with a known RHI decides; e.g. "Loading
    // RHI module D3D12RHI" gives Dx12, and a line naming another RHI is skipped.
    if (rest.starts_with("D3D12")) return GraphicsApi::Dx12;
    if (rest.starts_with("D3D11")) return GraphicsApi::Dx11;
    if (rest.starts_with("Vulkan")) return GraphicsApi::Vulkan;
  }
  return std::nullopt;
}

std::vector<std::string> long_normalized_names(const std::vector<std::string>& names) {
  std::vector<std::string> keys;
  for (const std::string& name : names) {
    std::string key = normalize_name(name);
    // Keys under 4 characters are dropped, so very short names never match, by equality or by
    // prefix.
    if (key.size() >= 4) keys.push_back(std::move(key));
  }
  return keys;
}

}  // namespace corvane
