#include "journal/restore.h"

#include <algorithm>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "journal/edited_configs.h"
#include "journal/inventory.h"
#include "journal/journal.h"
#include "journal/restore_file.h"
#include "journal/restore_paths.h"
#include "journal/rollback_folder.h"
#include "platform/clock.h"
#include "platform/crash_point.h"
#include "platform/files.h"
#include "util/path_text.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kConfigExtensions[] = {".ini", ".cfg", ".conf"};

struct Folders {
  fs::path game;
  fs::path rollback;
  fs::path canonical_rollback;  // set when the copies are first verified
  fs::path staging() const { return rollback / kStagingFolderName; }
  fs::path edited_configs() const { return rollback / kEditedConfigsFolderName; }
};

// How a failure after the first change reads: what, where, and that a
// re-run finishes the job.
auto unfinished(std::string_view action, std::string_view key, const fs::path& folder) {
  return with_context(fmt::format(fmt::runtime(kUnfinishedRestoreMessage), action, key, util::path_text_lossy(folder)));
}

Error linked_entry(const fs::path& path) {
  return Error(fmt::format(fmt::runtime(kLinkedFilesMessage), util::path_text_lossy(path)));
}

Error copy_failed(std::string_view key) { return Error(fmt::format(fmt::runtime(kCopyVerificationMessage), key)); }

Result<void> refuse_links(const fs::path& base, const fs::path& relative) {
  if (auto link = first_linked_entry(base, relative)) return fail(linked_entry(*link));
  return {};
}

const std::string* digest_of(const Inventory& inventory, const std::string& key) {
  auto found = inventory.find(key);
  return found == inventory.end() ? nullptr : &found->second;
}

// Digests compared with "absent" as a value of its own.
bool same_digest(const std::string* a, const std::string* b) {
  if (a == nullptr || b == nullptr) return a == b;
  return *a == *b;
}

// A key setup changed, with its digests before and after setup (null where
// the key is missing: setup added or removed the file).
struct Change {
  const std::string* key;
  const std::string* before;
  const std::string* after;
};

// Every key setup changed, in ascending order, found in one pass over both
// sorted inventories: a journal of a million unchanged files costs no
// lookups afterwards.
std::vector<Change> changes_by_setup(const Journal& journal) {
  std::vector<Change> changes;
  auto before = journal.before.begin();
  auto after = journal.after->begin();
  while (before != journal.before.end() || after != journal.after->end()) {
    if (after == journal.after->end() || (before != journal.before.end() && before->first < after->first)) {
      changes.push_back({&before->first, &before->second, nullptr});
      ++before;
    } else if (before == journal.before.end() || after->first < before->first) {
      changes.push_back({&after->first, nullptr, &after->second});
      ++after;
    } else {
      if (before->second != after->second) changes.push_back({&before->first, &before->second, &after->second});
      ++before;
      ++after;
    }
  }
  return changes;
}

bool is_plain_file(const fs::path& path) {
  auto info = platform::entry_info(path);
  return info && !info->is_reparse_point && info->kind == platform::EntryKind::File;
}

bool lies_below(const fs::path& inner, const fs::path& outer) {
  auto [outer_end, inner_at] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
  return outer_end == outer.end() && inner_at != inner.end();
}

fs::path copy_relative(const std::string& key) { return fs::path(kOriginalFolderName) / key_path(key); }

// The rollback folder and the journal's files must be the entries
// themselves, so that neither reading nor rewriting the journal leaves them.
Result<Journal> read_rollback_journal(const Folders& folders) {
  auto info = platform::entry_info(folders.rollback);
  if (!info) return fail(std::move(info.error()));
  if (info->is_reparse_point) return fail(linked_entry(folders.rollback));
  for (std::string_view name : {kJournalFileName, kJournalNextFileName}) {
    const fs::path file = folders.rollback / name;
    auto file_info = platform::entry_info(file);
    if (file_info && file_info->is_reparse_point) return fail(linked_entry(file));
  }
  auto journal = load_journal(folders.game);
  if (!journal) return journal;
  if (!journal->after) return fail(std::string(kInterruptedSetupMessage));
  return journal;
}

// Every key must name a path inside the game folder, and one that setup
// could have recorded: a key the inventory never lists (the executable, a
// save, a file inside a rollback or restored folder) would otherwise count
// as absent and be deleted or overwritten.
Result<void> check_keys(const Journal& journal) {
  for (const Inventory* inventory : {&journal.before, &*journal.after}) {
    for (const auto& [key, digest] : *inventory) {
      if (!is_plain_key(key)) return fail(std::string(kInvalidInventoryPathMessage));
    }
  }
  for (const Inventory* inventory : {&journal.before, &*journal.after}) {
    for (const auto& [key, digest] : *inventory) {
      if (!is_tracked_key(key)) return fail(fmt::format(fmt::runtime(kUntrackedInventoryKeyMessage), key));
    }
  }
  return {};
}

// The copy is the file itself inside the rollback folder, reached without a
// link; returns its path.
Result<fs::path> check_copy_path(const Folders& folders, const std::string& key) {
  const fs::path relative = copy_relative(key);
  fs::path copy = folders.rollback / relative;
  auto canonical = platform::canonical_path(copy);
  if (!canonical) return fail(std::move(canonical.error()));
  if (!lies_below(*canonical, folders.canonical_rollback) || first_linked_entry(folders.rollback, relative)) {
    return fail(copy_failed(key));
  }
  return copy;
}

// Every copy a restore can need is checked before the game folder is looked
// at: the file itself inside the rollback folder, holding the content
// recorded before setup. The paths are checked in key order, then the copies
// hashed several at once; the first failure in key order is reported.
Result<void> verify_copies(Folders& folders, const std::vector<Change>& changes) {
  auto canonical = platform::canonical_path(folders.rollback);
  if (!canonical) return fail(std::move(canonical.error()));
  folders.canonical_rollback = std::move(*canonical);
  std::vector<const Change*> checked;
  std::vector<fs::path> copies;
  std::optional<Error> path_failure;
  for (const Change& change : changes) {
    if (change.before == nullptr) continue;
    auto copy = check_copy_path(folders, *change.key);
    if (!copy) {
      path_failure = std::move(copy.error());
      break;
    }
    checked.push_back(&change);
    copies.push_back(std::move(*copy));
  }
  std::vector<Result<std::string>> digests = sha256_files_hex_64k(copies);
  for (size_t i = 0; i < checked.size(); ++i) {
    if (!digests[i]) return fail(std::move(digests[i].error()));
    if (*digests[i] != *checked[i]->before) return fail(copy_failed(*checked[i]->key));
  }
  if (path_failure) return fail(std::move(*path_failure));
  return {};
}

bool is_changed_key(const std::vector<Change>& changes, std::string_view key) {
  auto at = std::lower_bound(changes.begin(), changes.end(), key,
                             [](const Change& change, std::string_view k) { return *change.key < k; });
  return at != changes.end() && *at->key == key;
}

// A file the user was not meant to touch that now holds neither
// what setup left nor what was there before stops the restore. The walk
// refuses what it always refuses, but only the keys setup changed are
// hashed: no other digest is ever looked at, and a game folder holds far
// more tracked bytes than an install changes.
Result<Inventory> look_for_changes(const Folders& folders, const std::vector<Change>& changes) {
  auto current =
      inventory_game_folder(folders.game, [&](std::string_view key) { return is_changed_key(changes, key); });
  if (!current) return current;
  for (const Change& change : changes) {
    if (change.after == nullptr || is_config_key(*change.key)) continue;
    const std::string* now = digest_of(*current, *change.key);
    if (!same_digest(now, change.after) && !same_digest(now, change.before)) {
      return fail(fmt::format(fmt::runtime(kChangedSinceSetupMessage), *change.key));
    }
  }
  return current;
}

// Every path the restore will write, delete or set aside, checked before the
// first change: the inventory covers only the tracked folders, and a journal
// key may name any plain path.
Result<void> refuse_linked_paths(const Folders& folders, const std::vector<Change>& changes) {
  // In the order the restore visits them: setup's changes and additions, then
  // its removals.
  for (bool removed : {false, true}) {
    for (const Change& change : changes) {
      if ((change.after == nullptr) != removed) continue;
      const fs::path relative = key_path(*change.key);
      if (auto ok = refuse_links(folders.game, relative); !ok) return ok;
      if (auto ok = refuse_links(folders.rollback, fs::path(kEditedConfigsFolderName) / relative); !ok) return ok;
    }
  }
  return refuse_links(folders.rollback, fs::path(kStagingFolderName));
}

// A killed run may have left staged copies; they are removed before this
// run stages its own. The folder holds nothing else.
Result<void> prepare_staging(const Folders& folders) {
  if (auto ok = platform::create_folders(folders.staging()); !ok) return ok;
  auto leftovers = platform::list_directory(folders.staging());
  if (!leftovers) return fail(std::move(leftovers.error()));
  for (const fs::path& leftover : *leftovers) {
    if (auto ok = platform::remove_entry(leftover); !ok) return ok;
  }
  return {};
}

Result<void> remove_staging(const Folders& folders) { return platform::remove_entry(folders.staging()); }

Result<void> set_aside(const Folders& folders, const std::string& key, const fs::path& target,
                       RestoreOutcome& outcome) {
  const fs::path relative = key_path(key);
  if (auto ok = refuse_links(folders.rollback, fs::path(kEditedConfigsFolderName) / relative); !ok) return ok;
  auto kept = keep_edited_copy(target, folders.edited_configs(), relative, folders.staging());
  if (!kept) return fail(unfinished("set aside", key, folders.edited_configs())(std::move(kept.error())));
  outcome.set_aside.push_back(key);
  return {};
}

// The copy staged for `key`: its bytes hashed on the way into the staging
// folder and compared with the journal's digest. The digest taken when every
// copy was verified is not reused: the copy could have changed since, so the
// bytes that go into the game are the ones compared.
Result<StagedCopy> stage(const Folders& folders, const std::string& key, const fs::path& copy,
                         const std::string& before_digest, const CopyStarter& copier) {
  return stage_copy(copy, folders.staging(), before_digest, copier).map_error(unfinished("restore", key, folders.game));
}

Result<void> put_back(const Folders& folders, const std::string& key, StagedCopy staged, const fs::path& target,
                      RestoreOutcome& outcome) {
  // A folder the user removed since setup would otherwise end the restore
  // half way with nothing but an I/O error.
  auto done =
      platform::create_parent_folders(target).and_then([&] { return put_staged_in_place(std::move(staged), target); });
  if (!done) return fail(unfinished("restore", key, folders.game)(std::move(done.error())));
  outcome.restored.push_back(key);
  return {};
}

Result<void> remove_added(const fs::path& target, const std::string& key, RestoreOutcome& outcome) {
  if (auto ok = platform::remove_entry(target); !ok) return ok;
  platform::file_operation_done();
  outcome.removed.push_back(key);
  return {};
}

// Whether the file now at a key must be kept in edited-configs before the
// key's pre-setup content or its removal takes its place. Content equal to
// the pre-setup copy is lost by nothing; on a re-run it is what the earlier
// run put back, and keeping it would only bury the user's real edit.
bool keep_before_replacing(const std::string* now, const std::string* setup_left, const std::string* before,
                           bool rerun) {
  if (same_digest(now, setup_left)) return false;
  return !(rerun && same_digest(now, before));
}

// Files setup modified come back, files it added go. A file comes back
// through a copy staged before the file it replaces is set aside, so that a
// copy that fails its check leaves the game's file and edited-configs as
// they were.
Result<void> undo_changes_and_additions(const Folders& folders, const std::vector<Change>& changes,
                                        const Inventory& current, bool rerun, const CopyStarter& copier,
                                        RestoreOutcome& outcome) {
  for (const Change& change : changes) {
    if (change.after == nullptr) continue;
    const std::string& key = *change.key;
    const fs::path target = folders.game / key_path(key);
    if (auto ok = refuse_links(folders.game, key_path(key)); !ok) return ok;
    const bool regular = is_plain_file(target);
    const bool keep = regular && keep_before_replacing(digest_of(current, key), change.after, change.before, rerun);
    if (change.before) {
      auto copy = check_copy_path(folders, key);
      if (!copy) return fail(std::move(copy.error()));
      auto staged = stage(folders, key, *copy, *change.before, copier);
      if (!staged) return fail(std::move(staged.error()));
      if (keep) {
        if (auto ok = set_aside(folders, key, target, outcome); !ok) return ok;
      }
      if (auto ok = put_back(folders, key, std::move(*staged), target, outcome); !ok) return ok;
    } else if (regular) {
      if (keep && is_config_key(key)) {
        if (auto ok = set_aside(folders, key, target, outcome); !ok) return ok;
      }
      if (auto ok = remove_added(target, key, outcome); !ok) {
        return fail(unfinished("remove", key, folders.game)(std::move(ok.error())));
      }
    }
  }
  return {};
}

// Files setup removed come back. A file the user made at such a name since
// then is kept first, like an edited one.
Result<void> bring_back_removed(const Folders& folders, const std::vector<Change>& changes, const Inventory& current,
                                const CopyStarter& copier, RestoreOutcome& outcome) {
  for (const Change& change : changes) {
    if (change.after != nullptr) continue;
    const std::string& key = *change.key;
    const std::string& before_digest = *change.before;
    auto copy = check_copy_path(folders, key);
    if (!copy) return fail(std::move(copy.error()));
    if (auto ok = refuse_links(folders.game, key_path(key)); !ok) return ok;
    auto staged = stage(folders, key, *copy, before_digest, copier);
    if (!staged) return fail(std::move(staged.error()));
    const fs::path target = folders.game / key_path(key);
    if (is_plain_file(target) && !same_digest(digest_of(current, key), &before_digest)) {
      if (auto ok = set_aside(folders, key, target, outcome); !ok) return ok;
    }
    if (auto ok = put_back(folders, key, std::move(*staged), target, outcome); !ok) return ok;
  }
  return {};
}

// The folder's new name tells every later run that this setup is undone.
Result<fs::path> rename_rollback_folder(const Folders& folders) {
  const uint64_t nanos = platform::now_unix_nanos();
  if (nanos == 0) return fail(std::string(kClockBefore1970Message));
  fs::path restored = folders.game / fmt::format("{}{}", kRestoredFolderPrefix, nanos);
  if (auto renamed = platform::rename_over(folders.rollback, restored); !renamed) {
    return fail(std::move(renamed.error()));
  }
  return restored;
}

}  // namespace

bool is_config_key(std::string_view key) {
  return std::any_of(std::begin(kConfigExtensions), std::end(kConfigExtensions),
                     [&](std::string_view extension) { return key.ends_with(extension); });
}

Result<RestoreOutcome> restore_from_rollback(const fs::path& game_folder) {
  return restore_from_rollback(game_folder, start_copy_file_sha256);
}

Result<RestoreOutcome> restore_from_rollback(const fs::path& game_folder, const CopyStarter& copier) {
  Folders folders{game_folder, rollback_folder(game_folder), {}};
  auto journal = read_rollback_journal(folders);
  if (!journal) return fail(std::move(journal.error()));
  if (auto ok = check_keys(*journal); !ok) return fail(std::move(ok.error()));
  const std::vector<Change> changes = changes_by_setup(*journal);
  if (auto ok = verify_copies(folders, changes); !ok) return fail(std::move(ok.error()));
  auto current = look_for_changes(folders, changes);
  if (!current) return fail(std::move(current.error()));
  if (auto ok = refuse_linked_paths(folders, changes); !ok) return fail(std::move(ok.error()));

  // From here on the game folder changes; the journal says so first. A
  // journal that says so already belongs to a run that was cut short.
  const bool rerun = journal->restoring;
  if (!rerun) {
    journal->restoring = true;
    if (auto ok = write_journal(game_folder, *journal); !ok) {
      return fail(
          Error::wrap(fmt::format(fmt::runtime(kJournalNotMarkedMessage), util::path_text_lossy(folders.rollback)),
                      std::move(ok.error())));
    }
    platform::file_operation_done();
  }
  const auto in_rollback_folder = [&](std::string_view action, std::string_view what) {
    return unfinished(action, what, folders.rollback);
  };
  if (auto ok = prepare_staging(folders); !ok) {
    return fail(in_rollback_folder("prepare", kStagingFolderName)(std::move(ok.error())));
  }

  RestoreOutcome outcome;
  if (auto ok = undo_changes_and_additions(folders, changes, *current, rerun, copier, outcome); !ok) {
    return fail(std::move(ok.error()));
  }
  if (auto ok = bring_back_removed(folders, changes, *current, copier, outcome); !ok) {
    return fail(std::move(ok.error()));
  }
  if (auto ok = remove_staging(folders); !ok) {
    return fail(in_rollback_folder("remove", kStagingFolderName)(std::move(ok.error())));
  }
  auto restored = rename_rollback_folder(folders);
  if (!restored) {
    return fail(unfinished("rename", kRollbackFolderName, folders.game)(std::move(restored.error())));
  }
  outcome.restored_folder = std::move(*restored);
  return outcome;
}

}  // namespace corvane
