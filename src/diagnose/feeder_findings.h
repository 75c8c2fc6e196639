// feeder_findings.h — the findings drawn from RUZA5-Feeder's logs and
// configuration, and from its 64-bit helper host's log: they close the list
// of the DLSS 5 add-on path in games without DLSS of their own.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "diagnose/findings.h"
#include "diagnose/session_context.h"

namespace corvane {

// Every file the Feeder findings read, as text (nullopt: absent).
struct FeederTexts {
  std::optional<std::string> feeder_log;       // ruza5-feed.log in the game folder
  std::optional<std::string> feeder_config;    // ruza5-feed.cfg in the game folder
  std::optional<std::string> helper_host_log;  // host64\ruza5-feed-host.log below the game folder
  std::optional<std::string> addon_host_log;   // ruza5-feed-host.log in the add-on folder
  std::optional<std::string> addon_marker;     // renodx-ruza5.addon64.velmora in the add-on folder
};

FeederTexts read_feeder_texts(const SessionContext& context);

// Nothing in native DLSS mode; otherwise reads the Feeder's files and adds
// their findings.
void add_feeder_findings(const SessionContext& context, std::vector<Finding>& out);

// The findings of texts already read; the caller has ruled out native DLSS.
void add_feeder_text_findings(const SessionContext& context, const FeederTexts& texts, std::vector<Finding>& out);

}  // namespace corvane
