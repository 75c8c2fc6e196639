#include "main/operations.h"

#include "journal/restore.h"
#include "main/diagnose_flow.h"
#include "main/install_flow.h"
#include "main/inspect_report.h"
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
  return install_flow(settled->exe, request);
}

Result<nlohmann::json> run_restore(const Request& request) {
  auto settled = settle_executable(request.target);
  if (!settled) return fail(std::move(settled.error()));
  if (auto restored = restore_from_rollback(settled->folder); !restored) return fail(std::move(restored.error()));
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
