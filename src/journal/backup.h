// backup.h — the backup an install makes before it changes anything: every
// tracked file copied into the rollback folder's "original" folder, the marks
// of the game's logs, and journal.json with `after` absent.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "util/error.h"

namespace corvane {

// The game's logs whose length and digest the journal keeps, so that a later
// session check can tell a log written since setup from the one before it.
inline const std::vector<std::string> kMarkedLogNames = {"OptiScaler.log", "ReShade.log"};

// Takes the inventory of `game_folder`, creates its rollback folder (which
// must not exist yet), copies each tracked file to the same relative path
// under "original" in key order, each into a file the copy creates, then
// writes the journal with the inventory as `before` and the marks of the
// kMarkedLogNames logs that can be measured. On failure the error of
// the part that failed is returned and the rollback folder is kept with what
// was copied so far.
Result<void> back_up_game_folder(const std::filesystem::path& game_folder);

}  // namespace corvane
