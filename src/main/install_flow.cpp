#include "main/install_flow.h"

#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "game/component_files.h"
#include "game/probe.h"
#include "installer/install_operation.h"
#include "journal/inventory.h"
#include "journal/journal.h"
#include "journal/restore.h"
#include "journal/restore_paths.h"
#include "journal/rollback_folder.h"
#include "core/events.h"
#include "main/inspect_report.h"
#include "platform/file_copy.h"
#include "platform/files.h"
#include "settings/quality_preset.h"
#include "setup/route.h"
#include "util/path_text.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kMarkedLogs = {"OptiScaler.log", "ReShade.log"};

std::string joined_lines(const std::vector<std::string>& lines) {
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += "\n";
    text += lines[i];
  }
  return text;
}

// Copies every file of `before` to the same relative path under the rollback
// folder's "original" folder, in key order. Each copy is a file this call
// creates, so nothing already there is ever written through.
Result<void> back_up_files(const fs::path& game_folder, const Inventory& before) {
  const fs::path original = rollback_folder(game_folder) / kOriginalFolderName;
  for (const auto& [key, digest] : before) {
    const fs::path relative = key_path(key);
    const fs::path copy = original / relative;
    auto copied = platform::create_parent_folders(copy).and_then(
        [&] { return platform::copy_to_new_file(game_folder / relative, copy); });
    if (!copied) return fail(Error::wrap(fmt::format("copying {}", key), std::move(copied.error())));
  }
  return {};
}

// Reads the journal back, adds the game folder's inventory as `after` and
// writes it again.
Result<void> record_outcome(const fs::path& game_folder) {
  auto journal = load_journal(game_folder);
  if (!journal) return fail(std::move(journal.error()));
  auto after = inventory_game_folder(game_folder);
  if (!after) return fail(std::move(after.error()));
  journal->after = std::move(*after);
  return write_journal(game_folder, *journal);
}

// Fills the rollback folder just created: the log marks, the copies of
// `before` and the journal with `after` absent.
Result<void> fill_rollback_folder(const fs::path& game_folder, Inventory before) {
  Journal journal;
  for (auto& [name, mark] : snapshot_log_marks(game_folder, kMarkedLogs)) journal.logs.emplace(name, mark);
  if (auto copied = back_up_files(game_folder, before); !copied) return copied;
  journal.before = std::move(before);
  return write_journal(game_folder, journal).map_error(with_context(fmt::format("writing {}", kJournalFileName)));
}

// The backup up to the journal with `after` absent. A rollback folder left
// without its journal could never be restored and would refuse every later
// install, although no game file was touched yet: when filling it fails, the
// folder this call made is removed again.
Result<void> back_up_game(const fs::path& game_folder) {
  auto before = inventory_game_folder(game_folder);
  if (!before) return fail(std::move(before.error()));
  const fs::path folder = rollback_folder(game_folder);
  if (auto made = platform::create_directory(folder); !made) return made;
  auto filled = fill_rollback_folder(game_folder, std::move(*before));
  if (filled) return {};
  const std::string cause = filled.error().chain_text();
  if (auto removed = platform::remove_tree(folder); !removed) {
    return fail(fmt::format(fmt::runtime(kBackupNotRemovedMessage), cause, util::path_text_lossy(folder),
                            removed.error().chain_text()));
  }
  return fail(fmt::format(fmt::runtime(kBackupFailedMessage), cause));
}

}  // namespace

std::string setup_record_text(const fs::path& exe, const Request& request) {
  const fs::path name = exe.filename();
  nlohmann::json record;
  record["api"] = request.api;
  record["exe"] = name.empty() ? nlohmann::json(nullptr) : nlohmann::json(util::path_text_lossy(name));
  record["inputMode"] = request.inputMode;
  record["quality"] = request.quality;
  record["route"] = request.route;
  return record.dump();
}

Result<nlohmann::json> install_flow(const fs::path& exe, const Request& request, const StepLookup& steps) {
  const fs::path game_folder = exe.parent_path();
  auto probed = probe_game_for_write(exe);
  if (!probed) return fail(std::move(probed.error()));
  if (const auto errors = compatibility_errors(*probed); !errors.empty()) return fail(joined_lines(errors));
  // Checked before the rollback folder, so an earlier install still in place is refused here.
  if (has_existing_integration(game_folder)) return fail(std::string(kExistingIntegrationRefusal));
  auto route = choose_route(*probed, request.route);
  if (!route) return fail(std::move(route.error()));
  apply_route_environment(*route);
  auto quality = parse_quality_preset(request.quality);
  if (!quality) return fail(std::move(quality.error()));

  emit_progress_event(0, kBackupProgressMessage);
  if (rollback_exists(game_folder)) return fail(std::string(kRollbackExistsRefusal));
  if (auto backed_up = back_up_game(game_folder); !backed_up) return fail(std::move(backed_up.error()));

  auto installed = run_install(exe, route->kind, *quality, steps);
  if (auto recorded = record_outcome(game_folder); !recorded) {
    return fail(fmt::format(fmt::runtime(kRecordFailedMessage), recorded.error().chain_text()));
  }
  if (!installed) {
    const std::string failure = installed.error().chain_text();
    if (auto restored = restore_from_rollback(game_folder); !restored) {
      return fail(fmt::format(fmt::runtime(kRecoveryNeedsAttentionMessage), failure, restored.error().chain_text()));
    }
    return fail(fmt::format(fmt::runtime(kRestoredAfterFailureMessage), failure));
  }

  const fs::path record = rollback_folder(game_folder) / kSetupRecordFileName;
  if (auto written = platform::replace_file(record, setup_record_text(exe, request)); !written) {
    return fail(std::move(written.error()));
  }
  auto snapshot = inspect_report(exe, request);
  if (!snapshot) return fail(std::move(snapshot.error()));
  return nlohmann::json{{"message", kInstalledMessage}, {"snapshot", std::move(*snapshot)}};
}

}  // namespace corvane
