// session_context.h — what every step of the session diagnosis shares: the
// game's folders and layout, the executable's name, the ReShade log that the
// steps read (after a launcher's log has been swapped out), the Wine compiler
// flag drawn from it, and the Feeder logs read so far, each read once.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "diagnose/session_logs.h"
#include "game/game_info.h"

namespace corvane {

struct SessionContext {
  const GameInfo* game = nullptr;
  std::filesystem::path game_dir;
  std::filesystem::path addon_dir;
  bool host64 = false;                     // 32-bit game or the Feeder's helper mode
  std::optional<std::string> target_name;  // the executable's file name, ASCII lower-cased
  std::optional<ReshadeLog> reshade_log;   // ReShade.log, else ReShade2.log, in the add-on folder
  bool wine_compiler = false;              // set once the ReShade log is final
  // Feeder and helper-host logs by path; several steps read the same file.
  std::map<std::filesystem::path, std::optional<FeederLog>> feeder_logs;
};

bool is_host64_layout(const GameInfo& game);

// Reads the ReShade log; the Wine compiler flag is left for after the swap.
SessionContext read_session_context(const GameInfo& game);

// Sets the Wine compiler flag from the ReShade log as it now stands.
void settle_wine_compiler_flag(SessionContext& context);

// The Feeder log at `file`, read the first time it is asked for.
const std::optional<FeederLog>& feeder_log_at(SessionContext& context, const std::filesystem::path& file);

}  // namespace corvane
