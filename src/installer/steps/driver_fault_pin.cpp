/*
 * Decides whether the older add-on build is pinned: a fault line in either Feeder log wins,
 * otherwise a driver-fault.txt record matching the current driver version does.
 */
#include "installer/steps/driver_fault_pin.h"

#include <array>

#include "core/file_search.h"
#include "game/marker.h"
#include "installer/step_kit.h"
#include "net/release_lookup.h"
#include "platform/env.h"
#include "platform/files.h"
#include "settings/feeder_config.h"
#include "settings/settings_file.h"
#include "util/trim.h"
#include "util/utf8.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

constexpr std::array<std::string_view, 2> kFeederLogs = {"ruza5-feed.log", "ruza5-feed-host.log"};

std::optional<std::string> read_text(const fs::path& path, uint64_t max_bytes) {
  auto bytes = platform::read_file(path, max_bytes);
  if (!bytes || !util::is_valid_utf8(*bytes)) return std::nullopt;
  return *std::move(bytes);
}

bool fault_seen_in_logs(const fs::path& addon_folder) {
  // Both the add-on folder and its parent are searched, two logs each, so up to four files.
  for (const fs::path& folder : {addon_folder, addon_folder / ".."}) {
    for (std::string_view log : kFeederLogs) {
      // Only the first kFeederLogMaxBytes of a log are searched, and a file that yields no result
      // counts as no fault.
      const auto text = search_text_file(folder / log, kFeederLogMaxBytes, {kDriverFaultText});
      if (text && text->found[0]) return true;
    }
  }
  return false;
}

}  // namespace

fs::path driver_fault_file() { return settings_path().parent_path() / "driver-fault.txt"; }

bool driver_fault_pin_applies(const fs::path& addon_folder, const fs::path& fault_file,
                              const std::optional<std::string>& driver) {
  if (fault_seen_in_logs(addon_folder)) {
    // The record is written only when a driver version is known, and a failure to write it does
    // not change the answer.
    if (driver && kit::make_folders(fault_file.parent_path())) (void)platform::replace_file(fault_file, *driver);
    return true;
  }
  if (!driver) return false;
  auto recorded = read_text(fault_file, kMarkerMaxBytes);
  if (!recorded) return false;
  // Trimmed so a record ending in a newline still equals the version.
  if (util::trim_white_space(*recorded) == *driver) return true;
  (void)platform::remove_file(fault_file);
  return false;
}

bool user_pinned_addon_tag() {
  return platform::get_env(kRenodxTagVariable).presence != platform::EnvPresence::Absent &&
         platform::get_env(kRenodxTagSoftVariable).presence == platform::EnvPresence::Absent;
}

}  // namespace corvane
