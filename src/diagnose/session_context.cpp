/*
 * Builds the SessionContext that the diagnosis steps share, and fills its Feeder log cache on
 * demand.
 */
#include "diagnose/session_context.h"

#include "util/ascii_case.h"
#include "util/path_text.h"

namespace corvane {

bool is_host64_layout(const GameInfo& game) { return game.bitness == 32 || game.helper_mode; }

SessionContext read_session_context(const GameInfo& game) {
  SessionContext context;
  context.game = &game;
  context.game_dir = game_folder(game);
  context.addon_dir = addon_folder(game);
  context.host64 = is_host64_layout(game);
  if (game.exe.has_filename()) {
    context.target_name = util::ascii_lowercase(util::path_text_lossy(game.exe.filename()));
  }
  context.reshade_log = ReshadeLog::read(context.addon_dir / "ReShade.log");
  // ReShade2.log is read only when ReShade.log is absent or unreadable.
  if (!context.reshade_log) context.reshade_log = ReshadeLog::read(context.addon_dir / "ReShade2.log");
  return context;
}

void settle_wine_compiler_flag(SessionContext& context) {
  // Call only after the launcher-log swap, since it reads whichever log is current.
  context.wine_compiler = context.reshade_log && context.reshade_log->wine_compiler_line.has_value();
}

const std::optional<FeederLog>& feeder_log_at(SessionContext& context, const std::filesystem::path& file) {
  auto known = context.feeder_logs.find(file);
  // Each path is read at most once, and a missing file is cached as an empty optional; the
  // returned reference stays valid as later paths are added, because std::map nodes do not move.
  if (known == context.feeder_logs.end()) known = context.feeder_logs.emplace(file, FeederLog::read(file)).first;
  return known->second;
}

}  // namespace corvane
