#include "diagnose/session_context.h"

#include "diagnose/log_helpers.h"
#include "platform/files.h"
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
  context.reshade_log = read_game_file(context.addon_dir, "ReShade.log");
  if (!context.reshade_log) context.reshade_log = read_game_file(context.addon_dir, "ReShade2.log");
  return context;
}

void settle_wine_compiler_flag(SessionContext& context) {
  context.wine_compiler = context.reshade_log && contains(*context.reshade_log, "not yet implemented feature");
}

}  // namespace corvane
