/*
 * Builds the rollback folder's path directly inside a game folder and checks that a directory is
 * there.
 */
#include "journal/rollback_folder.h"

#include "platform/files.h"

namespace corvane {

std::filesystem::path rollback_folder(const std::filesystem::path& game_folder) {
  return game_folder / kRollbackFolderName;
}

bool rollback_exists(const std::filesystem::path& game_folder) {
  auto info = platform::target_info(rollback_folder(game_folder));
  // A failed lookup counts as no rollback folder.
  return info && info->kind == platform::EntryKind::Directory;
}

}  // namespace corvane
