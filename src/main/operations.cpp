#include "main/operations.h"

#include <string_view>

#include <fmt/format.h>

#include "journal/game_folder_lock.h"
#include "journal/restore.h"
#include "main/diagnose_flow.h"
#include "main/inspect_report.h"
#include "main/target.h"

namespace corvane {
namespace {

// The install flow still to come settles its target first, so a bad target
// is reported the same way it will be once it exists.
Result<nlohmann::json> settled_but_not_built(const Request& request, std::string_view operation) {
  auto settled = settle_executable(request.target);
  if (!settled) return fail(std::move(settled.error()));
  return fail(fmt::format("The {} operation is not built yet in this engine version.", operation));
}

}  // namespace

Result<nlohmann::json> run_executables(const Request& request) { return list_executables(request.target); }

Result<nlohmann::json> run_inspect(const Request& request) {
  auto settled = settle_executable(request.target);
  if (!settled) return fail(std::move(settled.error()));
  return inspect_report(settled->exe, request);
}

Result<nlohmann::json> run_install(const Request& request) { return settled_but_not_built(request, "install"); }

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
