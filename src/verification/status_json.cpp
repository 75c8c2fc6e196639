// The status as the inspect report writes it. nlohmann::json objects keep
// their keys in a std::map, so they come out in ascending byte order.
#include "verification/session_status.h"

namespace corvane {

nlohmann::json session_status_json(const SessionStatus& status) {
  nlohmann::json findings = nlohmann::json::array();
  for (const StatusFinding& finding : status.findings) {
    findings.push_back({{"level", finding.level}, {"text", finding.text}});
  }
  auto optional_value = [](const auto& value) -> nlohmann::json {
    if (!value) return nullptr;
    return *value;
  };
  nlohmann::json object = nlohmann::json::object();
  object["state"] = session_state_text(status.state);
  object["label"] = status.label;
  object["summary"] = status.summary;
  object["resolution"] = optional_value(status.resolution);
  object["totalMs"] = optional_value(status.total_ms);
  object["modelMs"] = optional_value(status.model_ms);
  object["samples"] = status.samples;
  object["findings"] = std::move(findings);
  return object;
}

}  // namespace corvane
