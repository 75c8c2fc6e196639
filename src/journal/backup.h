// backup.h — the backup an install makes before it changes anything: every
// tracked file copied into the rollback folder's "original" folder, the marks
// of the game's logs, and journal.json with `after` absent.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "journal/inventory.h"
#include "util/error.h"

namespace corvane {

// The game's logs whose length and digest the journal keeps, so that a later
// session check can tell a log written since setup from the one before it.
inline const std::vector<std::string> kMarkedLogNames = {"OptiScaler.log", "ReShade.log"};

inline constexpr std::string_view kBackupFailedMessage =
    "Could not back up the original files: {}. No game files were changed.";
// Why a copy failed when its bytes are not the ones the inventory hashed.
inline constexpr std::string_view kChangedWhileCopiedMessage =
    "the file changed while it was backed up; close the game and install again";
inline constexpr std::string_view kBackupNotRemovedMessage =
    "Could not back up the original files: {}. No game files were changed, but the unfinished rollback folder {} "
    "could not be removed: {}. Remove it before installing again.";

// Takes the inventory of `game_folder`, creates its rollback folder (which
// must not exist yet), copies each tracked file to the same relative path
// under "original" in key order, each into a file the copy creates and
// holding the bytes the inventory hashed (else kChangedWhileCopiedMessage), then
// writes the journal with the inventory as `before` and the marks of the
// kMarkedLogNames logs that can be measured. A rollback folder left without
// its journal could never be restored and would refuse every later install,
// although no game file was touched: when a copy or the journal fails (or
// throws, its words those of caught_exception_text), the
// folder this call made is removed again and the error is kBackupFailedMessage
// (kBackupNotRemovedMessage when the removal fails too). A rollback folder that
// cannot be created, perhaps not ours, is left alone.
Result<void> back_up_game_folder(const std::filesystem::path& game_folder);

// The same with the copy of each file supplied by the caller, so that a test
// can change a file between the inventory and its copy.
Result<void> back_up_game_folder(const std::filesystem::path& game_folder, const CopyStarter& copier);

}  // namespace corvane
