#include "journal/backup.h"

#include <deque>
#include <exception>
#include <utility>

#include <fmt/format.h>

#include "journal/inventory.h"
#include "journal/journal.h"
#include "journal/restore.h"
#include "journal/restore_paths.h"
#include "journal/rollback_folder.h"
#include "platform/files.h"
#include "util/caught_exception.h"
#include "util/path_text.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

// Copies in flight at most: their flushes overlap the next copies, and the
// files stay open until flushed.
constexpr size_t kCopiesInFlight = 32;

// Copies every file of `before` to the same relative path under the rollback
// folder's "original" folder, in key order. Each copy is a file this call
// creates, so nothing already there is ever written through, and must hold
// the bytes the inventory hashed: they are hashed on their one way through
// the copy and compared with the inventory's digest. A file that changed in
// between (a game still running and saving its settings) would leave a copy
// the journal describes wrongly, which the restore would refuse, so the
// backup fails instead. Each copy is flushed a few copies later, the disk
// writing it while the next ones are made, and all are flushed before the
// journal names them.
Result<void> back_up_files(const fs::path& game_folder, const Inventory& before, const CopyStarter& copier) {
  const fs::path original = rollback_folder(game_folder) / kOriginalFolderName;
  const auto copying = [](const std::string& key) { return with_context(fmt::format("copying {}", key)); };
  std::deque<std::pair<const std::string*, platform::CopyInFlight>> in_flight;
  const auto flush_oldest = [&]() -> Result<void> {
    auto [key, copy] = std::move(in_flight.front());
    in_flight.pop_front();
    return copy.flush().map_error(copying(*key));
  };
  for (const auto& [key, digest] : before) {
    const fs::path relative = key_path(key);
    const fs::path copy = original / relative;
    auto started = platform::create_parent_folders(copy).and_then([&] { return copier(game_folder / relative, copy); });
    if (!started) return fail(copying(key)(std::move(started.error())));
    if (started->digest != digest) return fail(copying(key)(Error(std::string(kChangedWhileCopiedMessage))));
    in_flight.emplace_back(&key, std::move(started->file));
    if (in_flight.size() > kCopiesInFlight) {
      if (auto flushed = flush_oldest(); !flushed) return flushed;
    }
  }
  while (!in_flight.empty()) {
    if (auto flushed = flush_oldest(); !flushed) return flushed;
  }
  return {};
}

// Fills the rollback folder just created: the log marks, the copies of
// `before` and the journal with `after` absent.
Result<void> fill_rollback_folder(const fs::path& game_folder, Inventory before, const CopyStarter& copier) {
  Journal journal;
  for (auto& [name, mark] : snapshot_log_marks(game_folder, kMarkedLogNames)) journal.logs.emplace(name, mark);
  if (auto copied = back_up_files(game_folder, before, copier); !copied) return copied;
  journal.before = std::move(before);
  return write_journal(game_folder, journal).map_error(with_context(fmt::format("writing {}", kJournalFileName)));
}

// fill_rollback_folder, with what it throws (memory running out, say) as its
// failure, so the unfinished folder is removed like after a failed copy.
Result<void> fill_rollback_folder_caught(const fs::path& game_folder, Inventory before, const CopyStarter& copier) {
  try {
    return fill_rollback_folder(game_folder, std::move(before), copier);
  } catch (...) {
    return fail(caught_exception_text(std::current_exception()));
  }
}

}  // namespace

Result<void> back_up_game_folder(const fs::path& game_folder) {
  return back_up_game_folder(game_folder, start_copy_file_sha256);
}

Result<void> back_up_game_folder(const fs::path& game_folder, const CopyStarter& copier) {
  auto before = inventory_game_folder(game_folder);
  if (!before) return fail(std::move(before.error()));
  const fs::path folder = rollback_folder(game_folder);
  if (auto made = platform::create_directory(folder); !made) return made;
  auto filled = fill_rollback_folder_caught(game_folder, std::move(*before), copier);
  if (filled) return {};
  const std::string cause = filled.error().chain_text();
  if (auto removed = platform::remove_tree(folder); !removed) {
    return fail(fmt::format(fmt::runtime(kBackupNotRemovedMessage), cause, util::path_text_lossy(folder),
                            removed.error().chain_text()));
  }
  return fail(fmt::format(fmt::runtime(kBackupFailedMessage), cause));
}

}  // namespace corvane
