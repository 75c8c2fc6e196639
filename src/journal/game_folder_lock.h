// game_folder_lock.h — one engine at a time changes a game folder: every
// operation that writes into it (restore, install) holds this lock for its
// whole run.
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/folder_lock.h"
#include "util/error.h"

namespace corvane {

inline constexpr std::string_view kGameFolderBusyMessage =
    "Another RUZA5 engine is already changing the game folder {}. Wait until it has finished, then try again; "
    "no files were changed.";

// Takes the lock without waiting; kGameFolderBusyMessage while another engine
// holds it, the I/O error when the folder cannot be opened.
Result<platform::FolderLock> lock_game_folder(const std::filesystem::path& game_folder);

}  // namespace corvane
