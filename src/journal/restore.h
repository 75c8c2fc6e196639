// restore.h — putting a game folder back to its state before setup from the
// rollback folder: every copy and every target checked before the first
// change, files set aside in edited-configs, the folder renamed when done.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "journal/restore_file.h"
#include "util/error.h"

namespace corvane {

inline constexpr std::string_view kInterruptedSetupMessage =
    "Setup was interrupted before its file inventory finished. Keep the rollback folder and use "
    "diagnostics before recovery.";
inline constexpr std::string_view kInvalidInventoryPathMessage =
    "Invalid path in rollback inventory. No files were changed.";
inline constexpr std::string_view kUntrackedInventoryKeyMessage =
    "Rollback inventory names a file that setup never tracks: {}. The journal is not trustworthy; no files were "
    "changed.";
inline constexpr std::string_view kJournalNotMarkedMessage =
    "Could not mark the rollback journal in {} as restoring; no files were changed";
// A failure after the first change: the action ("restore", "remove", ...),
// the file and the folder it is in.
inline constexpr std::string_view kUnfinishedRestoreMessage = "Could not {} {} in {}. Run restore again to finish";
inline constexpr std::string_view kCopyVerificationMessage = "Rollback copy failed verification: {}";
inline constexpr std::string_view kChangedSinceSetupMessage =
    "{} changed since setup. No files were restored or removed; keep the rollback folder for review.";
inline constexpr std::string_view kClockBefore1970Message = "The system clock reads a time before 1970";
inline constexpr std::string_view kEditedConfigsFolderName = "edited-configs";
inline constexpr std::string_view kOriginalFolderName = "original";
// Where a restore stages its copies: apart from `original`, so that no
// staged name can be a rollback copy's name. Gone after a finished restore.
inline constexpr std::string_view kStagingFolderName = "restore-staging";
inline constexpr std::string_view kRestoredFolderPrefix = ".corvane-ruza5-restored-";
// The message of the "restore" operation's result.
inline constexpr std::string_view kRestoreResultMessage =
    "Original files restored. The rollback archive is retained beside the game.";

// What a finished restore did; keys are journal keys in ascending order.
struct RestoreOutcome {
  std::filesystem::path restored_folder;  // the rollback folder under its new name
  std::vector<std::string> restored;      // put back from their rollback copies
  std::vector<std::string> removed;       // added by setup and deleted
  std::vector<std::string> set_aside;     // copied into edited-configs first
};

// Restores the game folder from its rollback folder. Before the journal is
// marked `restoring` nothing is changed; a failure after that leaves the game
// partly restored and the rollback folder under its name, names the file and
// folder (kUnfinishedRestoreMessage), and running it again carries on. A
// user's file is never overwritten or removed without a copy kept in
// edited-configs. The caller holds the game folder's lock
// (journal/game_folder_lock.h). Errors: the journal's I/O or reader error, the
// fixed messages above, the inventory's errors, the inventory's "Linked files"
// message for a link on any path the restore would use, a rollback copy that
// is not a regular file, the staged-copy mismatch, I/O errors.
Result<RestoreOutcome> restore_from_rollback(const std::filesystem::path& game_folder);

// The same with the copy that stages each file supplied by the caller
// (restore_file.h), so that a test can change a rollback copy after it was
// verified.
Result<RestoreOutcome> restore_from_rollback(const std::filesystem::path& game_folder, const CopyStarter& copier);

// CONFIG_EXTENSIONS: the key ends, with case, in ".ini", ".cfg" or ".conf".
bool is_config_key(std::string_view key);

}  // namespace corvane
