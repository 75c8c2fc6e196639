#include "journal/backup.h"

#include <utility>

#include <fmt/format.h>

#include "journal/inventory.h"
#include "journal/journal.h"
#include "journal/restore.h"
#include "journal/restore_paths.h"
#include "journal/rollback_folder.h"
#include "platform/files.h"
#include "util/path_text.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

// Copies `key` into the rollback folder; the copy must hold the bytes the
// inventory hashed. The bytes are hashed on their one way through the copy
// and compared with the inventory's digest: a file that changed in between
// (a game still running and saving its settings) would leave a copy the
// journal describes wrongly, which the restore would refuse, so the backup
// fails instead.
Result<void> back_up_file(const fs::path& game_folder, const fs::path& original, const std::string& key,
                          const std::string& digest, const HashingCopier& copier) {
  const fs::path relative = key_path(key);
  const fs::path copy = original / relative;
  if (auto made = platform::create_parent_folders(copy); !made) return made;
  auto copied = copier(game_folder / relative, copy);
  if (!copied) return fail(std::move(copied.error()));
  if (*copied != digest) return fail(std::string(kChangedWhileCopiedMessage));
  return {};
}

// Copies every file of `before` to the same relative path under the rollback
// folder's "original" folder, in key order. Each copy is a file this call
// creates, so nothing already there is ever written through.
Result<void> back_up_files(const fs::path& game_folder, const Inventory& before, const HashingCopier& copier) {
  const fs::path original = rollback_folder(game_folder) / kOriginalFolderName;
  for (const auto& [key, digest] : before) {
    if (auto copied = back_up_file(game_folder, original, key, digest, copier); !copied) {
      return fail(Error::wrap(fmt::format("copying {}", key), std::move(copied.error())));
    }
  }
  return {};
}

// Fills the rollback folder just created: the log marks, the copies of
// `before` and the journal with `after` absent.
Result<void> fill_rollback_folder(const fs::path& game_folder, Inventory before, const HashingCopier& copier) {
  Journal journal;
  for (auto& [name, mark] : snapshot_log_marks(game_folder, kMarkedLogNames)) journal.logs.emplace(name, mark);
  if (auto copied = back_up_files(game_folder, before, copier); !copied) return copied;
  journal.before = std::move(before);
  return write_journal(game_folder, journal).map_error(with_context(fmt::format("writing {}", kJournalFileName)));
}

}  // namespace

Result<void> back_up_game_folder(const fs::path& game_folder) {
  return back_up_game_folder(game_folder, copy_file_sha256);
}

Result<void> back_up_game_folder(const fs::path& game_folder, const HashingCopier& copier) {
  auto before = inventory_game_folder(game_folder);
  if (!before) return fail(std::move(before.error()));
  const fs::path folder = rollback_folder(game_folder);
  if (auto made = platform::create_directory(folder); !made) return made;
  auto filled = fill_rollback_folder(game_folder, std::move(*before), copier);
  if (filled) return {};
  const std::string cause = filled.error().chain_text();
  if (auto removed = platform::remove_tree(folder); !removed) {
    return fail(fmt::format(fmt::runtime(kBackupNotRemovedMessage), cause, util::path_text_lossy(folder),
                            removed.error().chain_text()));
  }
  return fail(fmt::format(fmt::runtime(kBackupFailedMessage), cause));
}

}  // namespace corvane
