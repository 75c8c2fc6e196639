#include "journal/backup.h"

#include <utility>

#include "journal/inventory.h"
#include "journal/journal.h"
#include "journal/restore.h"
#include "journal/restore_paths.h"
#include "journal/rollback_folder.h"
#include "platform/file_copy.h"
#include "platform/files.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

// Copies every file of `before` to the same relative path under the rollback
// folder's "original" folder, in key order. Each copy is a file this call
// creates, so nothing already there is ever written through.
Result<void> back_up_files(const fs::path& game_folder, const Inventory& before) {
  const fs::path original = rollback_folder(game_folder) / kOriginalFolderName;
  for (const auto& [key, digest] : before) {
    const fs::path relative = key_path(key);
    const fs::path copy = original / relative;
    if (auto made = platform::create_parent_folders(copy); !made) return made;
    if (auto copied = platform::copy_to_new_file(game_folder / relative, copy); !copied) return copied;
  }
  return {};
}

}  // namespace

Result<void> back_up_game_folder(const fs::path& game_folder) {
  auto before = inventory_game_folder(game_folder);
  if (!before) return fail(std::move(before.error()));
  if (auto made = platform::create_directory(rollback_folder(game_folder)); !made) return made;
  Journal journal;
  for (auto& [name, mark] : snapshot_log_marks(game_folder, kMarkedLogNames)) journal.logs.emplace(name, mark);
  if (auto copied = back_up_files(game_folder, *before); !copied) return copied;
  journal.before = std::move(*before);
  return write_journal(game_folder, journal);
}

}  // namespace corvane
