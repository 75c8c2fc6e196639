// feeder_findings.h — the findings drawn from RUZA5-Feeder's logs and
// configuration, and from its 64-bit helper host's log: they close the list
// of the DLSS 5 add-on path in games without DLSS of their own.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "diagnose/findings.h"
#include "diagnose/session_context.h"
#include "diagnose/session_logs.h"

namespace corvane {

// What the Feeder findings read from the Feeder's files (nullopt: absent).
struct FeederFiles {
  std::optional<FeederLog> feeder_log;       // ruza5-feed.log in the game folder
  bool reduces_work_resolution = false;      // ruza5-feed.cfg in the game folder
  std::optional<FeederLog> helper_host_log;  // host64\ruza5-feed-host.log below the game folder
  std::optional<FeederLog> addon_host_log;   // ruza5-feed-host.log in the add-on folder
  bool classic_addon_marker = false;         // renodx-ruza5.addon64.velmora names the classic build
};

FeederFiles read_feeder_files(SessionContext& context);

// Nothing in native DLSS mode; otherwise reads the Feeder's files and adds
// their findings.
void add_feeder_findings(SessionContext& context, std::vector<Finding>& out);

// The findings of files already read; the caller has ruled out native DLSS.
void add_feeder_file_findings(const SessionContext& context, const FeederFiles& files, std::vector<Finding>& out);

}  // namespace corvane
