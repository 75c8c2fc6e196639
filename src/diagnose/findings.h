// findings.h — the session diagnosis: what ReShade, the neural add-on, the
// DX11 bridge and RUZA5-Feeder wrote in the last game session, with the files
// and registry values that explain common failures, as an ordered list of
// one-sentence findings at the level ok, warn or bad.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "game/game_info.h"

namespace corvane {

enum class FindingLevel : uint8_t { Ok = 0, Warn = 1, Bad = 2 };

// "ok", "warn" or "bad".
std::string_view finding_level_text(FindingLevel level);

struct Finding {
  std::string text;
  FindingLevel level = FindingLevel::Ok;

  bool operator==(const Finding&) const = default;
};

Finding finding_ok(std::string text);
Finding finding_warn(std::string text);
Finding finding_bad(std::string text);

// The findings of the game's last session, in the order the user reads them.
// Only reads; never fails: what cannot be read counts as absent.
std::vector<Finding> diagnose_findings(const GameInfo& game);

}  // namespace corvane
