// install_world.h — the game an end-to-end install starts from and what tests
// check after it: a 64-bit Direct3D 12 game with DLSS on an RTX 4080, with a
// few tracked files and a temporary folder of its own; folder snapshots; the
// event lines an install writes; the look of a folder restored automatically.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "support/engine_runner.h"
#include "support/game_world.h"

namespace corvane::test {

inline constexpr std::string_view kReshadeStep = "ReShade (add-on build)";
inline constexpr std::string_view kAddonStep = "DLSS 5 add-on + models";
// The steps of the game's ReShade plan.
inline constexpr uint64_t kReshadePlanSteps = 4;

// Game.exe importing d3d12.dll with nvngx_dlss.dll, Engine.ini and a shader
// beside it, on an RTX 4080; TMPDIR is a folder of the world's own. Its
// endpoints file is missing, so the engine cannot build a download client
// unless a test points it at fake services.
struct InstallWorld {
  InstallWorld();
  fs::path temp() const { return world.root() / "tmp"; }
  // LOCALAPPDATA of every run.
  fs::path local() const { return world.root() / "local"; }

  GameWorld world;
};

// Every entry under `root` by generic relative path: a file's bytes, "<folder>"
// for a folder, "<link>" for a symbolic link (never followed).
std::map<std::string, std::string> tree_of(const fs::path& root);

// The names in `folder` that start with `prefix`.
std::vector<std::string> names_starting(const fs::path& folder, std::string_view prefix);

// Every path under `folder` whose name ends like a temporary file: ".part",
// ".corvane-part", "restore-part" or "journal.next".
std::vector<std::string> temporary_files(const fs::path& folder);

// The progress line that announces the backup.
std::string backup_line();
// One "step" event line of the ReShade plan.
std::string step_line(uint64_t index, std::string_view name, std::string_view state, std::string_view detail = "");
// The error line of a failed install whose restore succeeded.
std::string restored_error_line(std::string_view failure);
// The lines that are neither "progress" nor "download" events.
std::vector<std::string> without_progress(const std::vector<std::string>& lines);

// After an install that failed once the backup was made and was restored:
// no rollback folder, one restored folder holding the copies and a journal
// whose `after` adds the keys `placed` (in key order) to `before`, no
// setup.json; the game folder without it as `game_before`; no temporary file
// in the game folder, the per-user folder or TMPDIR, and no work folder left
// in TMPDIR.
void expect_restored(const InstallWorld& w, const std::map<std::string, std::string>& game_before,
                     const std::vector<std::string>& placed = {});

}  // namespace corvane::test
