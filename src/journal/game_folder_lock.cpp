/*
 * Turns a non-waiting lock attempt into a result: a lock another engine holds becomes
 * kGameFolderBusyMessage naming the folder.
 */
#include "journal/game_folder_lock.h"

#include <fmt/format.h>

#include "util/path_text.h"

namespace corvane {

Result<platform::FolderLock> lock_game_folder(const std::filesystem::path& game_folder) {
  auto lock = platform::FolderLock::try_acquire(game_folder);
  if (!lock) return fail(std::move(lock.error()));
  if (!*lock) return fail(fmt::format(fmt::runtime(kGameFolderBusyMessage), util::path_text_lossy(game_folder)));
  return std::move(**lock);
}

}  // namespace corvane
