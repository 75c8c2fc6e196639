// discovery.h — from a request's target (an executable or a game folder) to
// the one game executable the engine works on: the bounded folder scan and
// the scoring that ranks candidates. Store copies: store_copy.h; the write
// probe the Store fallback asks: write_probe.h.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game/write_probe.h"
#include "util/error.h"

namespace corvane {

struct ResolvedTarget {
  std::filesystem::path exe;
  std::vector<std::filesystem::path> executables;  // for the "executables" operation; may be empty
};

struct ExeCandidate {
  int64_t score = 0;
  uint8_t bitness = 0;
  std::filesystem::path path;
};

// Depth of the subfolder walk below a game folder.
inline constexpr unsigned kExeSearchDepth = 4;
// A folder listing more entries than this is not scanned.
inline constexpr size_t kMaxFolderEntries = 2000;

// The executable for a target. Errors: "not found: {}", "no 64-bit game
// executable found in {}", or the Store refusal text.
Result<ResolvedTarget> resolve_target(const std::filesystem::path& target, const FolderPredicate& accept_folder);

// The folder's candidate executables, best first; empty when none.
std::vector<std::filesystem::path> find_game_executables(const std::filesystem::path& folder);

// Appends the folder's .exe and .bin files (not the Feeder's 64-bit host).
void collect_exe_files(std::vector<std::filesystem::path>& list, const std::filesystem::path& folder);

// Appends the candidates of the folder's allowed subfolders, `depth` levels down.
void walk_exe_folders(const std::filesystem::path& folder, unsigned depth, std::vector<std::filesystem::path>& list);

// The entries of a folder listing that the walk enters.
std::vector<std::filesystem::path> list_exe_subfolders(const std::vector<std::filesystem::path>& listing);

// Engine, content, redistributable and Unity data folders, and host64.
bool is_skipped_folder(const std::filesystem::path& folder);

// None when the file is no candidate (rejected name, not a readable PE).
std::optional<ExeCandidate> score_exe_candidate(const std::filesystem::path& path, std::string_view reference_name);

// The ASCII letters and digits of the text, lowercased.
std::string normalize_name(std::string_view text);

// True when the folder lists more than kMaxFolderEntries entries; false when
// it cannot be read.
bool has_too_many_entries(const std::filesystem::path& folder);

}  // namespace corvane
