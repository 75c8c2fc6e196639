// install_flow.h — the "install" operation for a settled executable: refuses
// what must not be installed over, chooses the route and exports its switches,
// backs the tracked files up into the rollback folder with the journal, runs
// the install, records its outcome, restores at once when it failed, and
// writes setup.json.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "installer/step_table.h"
#include "main/request.h"
#include "util/error.h"

namespace corvane {

inline constexpr std::string_view kExistingIntegrationRefusal =
    "An existing graphics integration is present. This prototype will not overwrite it. Remove it with its "
    "original manager before installing here.";
inline constexpr std::string_view kBackupProgressMessage = "Backing up original graphics files…";
inline constexpr std::string_view kRollbackExistsRefusal =
    "A RUZA5 setup or unfinished rollback already exists. Restore it before changing the setup.";
inline constexpr std::string_view kRecordFailedMessage =
    "Could not record the installation changes: {}. The rollback folder is retained; do not remove it.";
inline constexpr std::string_view kRestoredAfterFailureMessage =
    "Setup failed: {}. Original files were restored automatically.";
inline constexpr std::string_view kRecoveryNeedsAttentionMessage =
    "Setup failed: {}. Recovery needs attention: {}. Keep the rollback folder intact.";
inline constexpr std::string_view kInstalledMessage =
    "Setup installed. Launch normally, then run Check game logs to verify neural rendering.";
inline constexpr std::string_view kSetupRecordFileName = "setup.json";

// The text of setup.json: the request's api, inputMode, quality and route and
// the executable's file name (null without one), compact, keys in byte order,
// no line feed at the end.
std::string setup_record_text(const std::filesystem::path& exe, const Request& request);

// {"message": kInstalledMessage, "snapshot": inspect report} after a finished
// install; otherwise the first refusal or error, kBackupFailedMessage (the
// unfinished rollback folder removed again), the install's failure with the
// outcome of the automatic restore, or kRecordFailedMessage. The caller holds
// the game folder's lock. `steps` maps each step to its function (tests run
// plans of their own steps).
Result<nlohmann::json> install_flow(const std::filesystem::path& exe, const Request& request,
                                    const StepLookup& steps = step_function);

}  // namespace corvane
