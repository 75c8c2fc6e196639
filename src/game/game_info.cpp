/*
 * Both folders derive from the executable path; add-ons move to host64 for 32-bit games or helper
 * mode.
 */
#include "game/game_info.h"

namespace corvane {

std::filesystem::path game_folder(const GameInfo& game) { return game.exe.parent_path(); }

std::filesystem::path addon_folder(const GameInfo& game) {
  if (game.bitness == 32 || game.helper_mode) return game_folder(game) / "host64";
  return game_folder(game);
}

}  // namespace corvane
