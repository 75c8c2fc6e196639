#include "main/install_flow.h"

#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/events.h"
#include "game/component_files.h"
#include "game/probe.h"
#include "installer/install_operation.h"
#include "journal/backup.h"
#include "journal/inventory.h"
#include "journal/journal.h"
#include "journal/restore.h"
#include "journal/rollback_folder.h"
#include "main/inspect_report.h"
#include "platform/files.h"
#include "settings/quality_preset.h"
#include "setup/route.h"
#include "util/caught_exception.h"
#include "util/path_text.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

std::string joined_lines(const std::vector<std::string>& lines) {
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += "\n";
    text += lines[i];
  }
  return text;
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

// record_outcome, with what it throws (memory running out while the folder is
// listed, say) as its failure: the journal is then as the backup wrote it, so
// the run ends like any failed record, the rollback folder kept, instead of
// on the last-resort line.
Result<void> record_outcome_caught(const fs::path& game_folder) {
  try {
    return record_outcome(game_folder);
  } catch (...) {
    return fail(caught_exception_text(std::current_exception()));
  }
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
  if (auto backed_up = back_up_game_folder(game_folder); !backed_up) {
    return fail(std::move(backed_up.error()));
  }

  auto installed = run_install(exe, route->kind, *quality, steps);
  if (auto recorded = record_outcome_caught(game_folder); !recorded) {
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
