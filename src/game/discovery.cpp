/*
 * Turns a request's target into one game executable. find_game_executables gathers .exe and .bin
 * files from the folder, from real subfolders up to kExeSearchDepth levels down that are neither
 * skipped nor crowded, and from Engine\Binaries\Win64. It scores each file with
 * score_exe_candidate and orders the list best first. resolve_target uses that list in two ways:
 * for a file it swaps a launcher stub for a shipping executable found beside or below it, and for
 * a folder it takes the top candidate, falling back to a Store copy's launcher.
 */
#include "game/discovery.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "game/entry_kinds.h"
#include "game/pe_reader.h"
#include "game/store_copy.h"
#include "platform/files.h"
#include "util/ascii_case.h"
#include "util/path_text.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

// The bonuses form tiers that the capped size can never cross. 64-bit alone (8e9) exceeds the most
// a 32-bit file can score (3e9 + 4e8), and neighbouring bonuses differ by 1e9, more than the 4e8
// cap. Example: a 64-bit Game-Win64-Shipping.exe of 120 MB in folder "Game" scores 8e9 + 3e9 +
// 1.2e8.
constexpr int64_t kScore64Bit = 8'000'000'000;
constexpr int64_t kScoreShippingNameMatch = 3'000'000'000;
constexpr int64_t kScoreShipping = 2'000'000'000;
constexpr int64_t kScoreNameMatch = 1'000'000'000;
constexpr uint64_t kScoreSizeCap = 400'000'000;

// "gamelaunchhelper" is also among kRejectedStemParts, so this launcher is never a candidate; only
// the Store fallback in resolve_target picks it.
constexpr std::string_view kStoreLauncher = "gamelaunchhelper.exe";
// Compared with the lowercased file name, so every casing of the Feeder's host is left out of each
// scan.
constexpr std::string_view kFeederHost = "ruza5-feed-host64.exe";

// Engine content, installers of redistributables and Unity's data folders
// hold no game executable and are large; host64 holds the Feeder's helpers.
constexpr std::array<std::string_view, 12> kSkippedFolders = {
    "engine",       "content", "support",          "gdf",   "saved", "intermediate", "reshade-shaders", "_commonredist",
    "commonredist", "redist",  "redistributables", "host64"};

// These reject a stem only on an exact match, while the parts below reject any stem that contains
// them.
constexpr std::array<std::string_view, 5> kRejectedStems = {"redprelauncher", "7za", "7z", "crashreporter",
                                                            "redengineerrorreporter"};

// Crash handlers, installers, anti-cheat and launcher helpers: never the game.
constexpr std::array<std::string_view, 18> kRejectedStemParts = {
    "unitycrashhandler", "unrealcefsubprocess", "crashreportclient", "easyanticheat", "vcredist",
    "vc_redist",         "dxwebsetup",          "dxsetup",           "oalinst",       "ue4prereqsetup",
    "ueprereqsetup",     "installer",           "uninstall",         "unins",         "setup",
    "install",           "playgtaiv",           "gamelaunchhelper"};

std::string lowercase_name(const fs::path& path) { return util::ascii_lowercase(util::path_text_lossy(path)); }

// Both lists are lowercase, so the stem must arrive lowercased, as score_exe_candidate passes it.
bool is_rejected_stem(const std::string& stem) {
  if (std::find(kRejectedStems.begin(), kRejectedStems.end(), stem) != kRejectedStems.end()) return true;
  // Example: "mygame_setup" contains "setup" and is rejected.
  return std::any_of(kRejectedStemParts.begin(), kRejectedStemParts.end(),
                     [&stem](std::string_view part) { return stem.find(part) != std::string::npos; });
}

// The last component of a folder path, "." components left out ("a/b/."
// gives "b"); empty when there is none or it is "..".
std::string folder_name(const fs::path& folder) {
  fs::path last;
  // relative_path drops any root, so a bare drive root such as "C:\" gives an empty name and
  // therefore no name bonus.
  for (const fs::path& part : folder.relative_path()) {
    if (!part.empty() && part != ".") last = part;
  }
  if (last.empty() || last == "..") return {};
  return util::path_text_lossy(last);
}

}  // namespace

// Only ASCII letters and digits survive, lowercased: "Half-Life 2" gives "halflife2". Bytes
// outside ASCII are dropped, so both sides of the name match are reduced the same way.
std::string normalize_name(std::string_view text) {
  std::string out;
  for (char c : text) {
    const char lower = util::ascii_lower(c);
    if ((lower >= 'a' && lower <= 'z') || (lower >= '0' && lower <= '9')) out.push_back(lower);
  }
  return out;
}

bool is_skipped_folder(const fs::path& folder) {
  // The name is lowercased before the lookup, so "Engine" is skipped, and so is any name ending in
  // "_data", such as "MyGame_Data".
  const std::string name = lowercase_name(folder.filename());
  return std::find(kSkippedFolders.begin(), kSkippedFolders.end(), name) != kSkippedFolders.end() ||
         name.ends_with("_data");
}

bool has_too_many_entries(const fs::path& folder) {
  // One more than the limit is the smallest count that shows the folder is over it.
  const auto count = platform::count_directory_entries(folder, kMaxFolderEntries + 1);
  return count && *count > kMaxFolderEntries;
}

void collect_exe_files(std::vector<fs::path>& list, const fs::path& folder) {
  const auto listing = platform::list_directory(folder);
  if (!listing) return;
  for (const fs::path& entry : *listing) {
    const std::string extension = lowercase_name(entry.extension());
    // The extension is lowercased, so ".EXE" counts. Links to files count too, because
    // names_regular_file follows them.
    if (extension != ".exe" && extension != ".bin") continue;
    if (lowercase_name(entry.filename()) == kFeederHost) continue;
    if (names_regular_file(entry)) list.push_back(entry);
  }
}

std::vector<fs::path> list_exe_subfolders(const std::vector<fs::path>& listing) {
  std::vector<fs::path> folders;
  for (const fs::path& entry : listing) {
    // Only real folders are entered, not links or junctions, and only when they are off the skip
    // list and hold at most kMaxFolderEntries entries.
    if (is_scanned_subfolder(entry) && !is_skipped_folder(entry) && !has_too_many_entries(entry)) {
      folders.push_back(entry);
    }
  }
  return folders;
}

// Depth counts levels below `folder`: with kExeSearchDepth 4, the files of subfolders one to four
// levels down are collected. The folder's own files are left to the caller.
void walk_exe_folders(const fs::path& folder, unsigned depth, std::vector<fs::path>& list) {
  if (depth == 0) return;
  const auto listing = platform::list_directory(folder);
  if (!listing) return;
  for (const fs::path& subfolder : list_exe_subfolders(*listing)) {
    // A subfolder's files are appended before those of its own subfolders, which matters for ties
    // in the stable sort.
    collect_exe_files(list, subfolder);
    walk_exe_folders(subfolder, depth - 1, list);
  }
}

std::optional<ExeCandidate> score_exe_candidate(const fs::path& path, std::string_view reference_name) {
  const std::string stem = lowercase_name(path.stem());
  if (stem.empty()) return std::nullopt;
  // The name tests come before the file is opened; the outcome is the same.
  if (is_rejected_stem(stem)) return std::nullopt;
  const auto bitness = exe_bitness(path);
  if (!bitness) return std::nullopt;

  const auto info = platform::target_info(path);
  // A file whose metadata cannot be read still scores, with a size of 0.
  const uint64_t size = info ? info->size : 0;
  // The test runs on the lowercased stem, so "Game-Win64-Shipping" qualifies.
  const bool shipping = stem.ends_with("-shipping");
  const std::string normalized = normalize_name(stem);
  // Either side may be the prefix of the other. Reference "game" matches stem
  // "game-win64-shipping" (normalized "gamewin64shipping"), and stem "game" matches reference
  // "gamegoty". An empty reference matches nothing.
  const bool name_match =
      !reference_name.empty() && (normalized == reference_name || normalized.starts_with(reference_name) ||
                                  reference_name.starts_with(normalized));

  // The size is capped before the bonuses are added, so it only orders files within one tier.
  int64_t score = static_cast<int64_t>(std::min(size, kScoreSizeCap));
  if (*bitness == 64) score += kScore64Bit;
  if (shipping)
    score += name_match ? kScoreShippingNameMatch : kScoreShipping;
  else if (name_match)
    score += kScoreNameMatch;
  return ExeCandidate{score, *bitness, path};
}

std::vector<fs::path> find_game_executables(const fs::path& folder) {
  std::vector<fs::path> files;
  collect_exe_files(files, folder);
  walk_exe_folders(folder, kExeSearchDepth, files);
  // The engine's own executables; the walk skips "engine" folders.
  const fs::path engine_binaries = folder / "Engine" / "Binaries" / "Win64";
  if (names_directory(engine_binaries)) collect_exe_files(files, engine_binaries);

  // The folder's own name is the reference for the name bonus: folder "My Game" gives "mygame".
  const std::string reference = normalize_name(folder_name(folder));
  std::vector<ExeCandidate> candidates;
  for (const fs::path& file : files) {
    if (auto candidate = score_exe_candidate(file, reference)) candidates.push_back(std::move(*candidate));
  }
  // stable_sort keeps listing order among equal scores: first the folder's own files, then the
  // walk's, then the engine binaries.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const ExeCandidate& a, const ExeCandidate& b) { return a.score > b.score; });
  std::vector<fs::path> paths;
  paths.reserve(candidates.size());
  for (ExeCandidate& candidate : candidates) paths.push_back(std::move(candidate.path));
  return paths;
}

Result<ResolvedTarget> resolve_target(const fs::path& target, const FolderPredicate& accept_folder) {
  const auto info = platform::target_info(target);
  const std::string shown = util::path_text_lossy(target);

  if (info && info->kind == platform::EntryKind::File) {
    // A launcher stub beside an Unreal shipping executable: work on the latter.
    const std::vector<fs::path> candidates =
        target.has_parent_path() ? find_game_executables(target.parent_path()) : std::vector<fs::path>{};
    for (const fs::path& candidate : candidates) {
      if (candidate == target) continue;
      if (lowercase_name(candidate.stem()).ends_with("-shipping")) {
        // The executables list holds the shipping file first, then the file that was named.
        return ResolvedTarget{candidate, {candidate, target}};
      }
    }
    // Without a shipping candidate, the named file itself is used, even when it would not score as
    // a candidate.
    return ResolvedTarget{target, {}};
  }

  if (info && info->kind == platform::EntryKind::Directory) {
    std::vector<fs::path> candidates = find_game_executables(target);
    if (!candidates.empty()) {
      // The top-scored candidate is used, along with the whole ordered list.
      fs::path best = candidates.front();
      return ResolvedTarget{std::move(best), std::move(candidates)};
    }
    // Only a folder recognised as a Store copy gets the launcher fallback.
    const auto store_root = find_store_root(target);
    if (!store_root) return fail(fmt::format("no 64-bit game executable found in {}", shown));
    // The target is tried before the store root, and a launcher counts only where accept_folder
    // agrees.
    for (const fs::path& folder : {target, *store_root}) {
      const fs::path launcher = folder / kStoreLauncher;
      if (names_regular_file(launcher) && accept_folder(folder)) return ResolvedTarget{launcher, {launcher}};
    }
    // A Store copy whose launchers were absent or refused.
    return fail(store_copy_message(*store_root));
  }

  // Neither a file nor a folder; this includes a path whose metadata cannot be read.
  return fail(fmt::format("not found: {}", shown));
}

}  // namespace corvane
