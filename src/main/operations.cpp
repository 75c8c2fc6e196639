#include "main/operations.h"

#include "journal/game_folder_lock.h"
#include "journal/restore.h"
#include "main/diagnose_flow.h"
#include "main/inspect_report.h"
#include "main/install_flow.h"
#include "main/target.h"

namespace corvane {

Result<nlohmann::json> run_executables(const Request& request) { return list_executables(request.target); }

Result<nlohmann::json> run_inspect(const Request& request) {
  auto settled = settle_executable(request.target);
  if (!settled) return fail(std::move(settled.error()));
  return inspect_report(settled->exe, request);
}

Result<nlohmann::json> run_install_request(const Request& request) {
  auto settled = settle_executable(request.target);
  if (!settled) return fail(std::move(settled.error()));
  // One engine at a time changes a game folder, also while a failed install
  // restores it.
  auto lock = lock_game_folder(settled->folder);
  if (!lock) return fail(std::move(lock.error()));
  return install_flow(settled->exe, request);
}

Result<nlohmann::json> run_restore(const Request& request) {
  auto settled = settle_executable(request.target);
  if (!settled) return fail(std::move(settled.error()));
  {
    // Held until the files are back: a second engine on the same folder
    // would set aside and put back the same files at the same time.
    auto lock = lock_game_folder(settled->folder);
    if (!lock) return fail(std::move(lock.error()));
    if (auto restored = restore_from_rollback(settled->folder); !restored) return fail(std::move(restored.error()));
  }
  // The game's files stay restored even when the snapshot fails.
  auto snapshot = inspect_report(settled->exe, request);
  if (!snapshot) return fail(std::move(snapshot.error()));
  return nlohmann::json{{"message", kRestoreResultMessage}, {"snapshot", std::move(*snapshot)}};
}

Result<nlohmann::json> run_diagnose(const Request& request) {
  auto settled = settle_executable(request.target);
  if (!settled) return fail(std::move(settled.error()));
  return diagnose_report(settled->exe, request);
}

}  // namespace corvane
